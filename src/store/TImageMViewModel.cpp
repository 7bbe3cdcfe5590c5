/*
 * Keeps the ordered entries, the selection and the modified flag under one mutex, and leaves the
 * pictures, thumbnails and budget to the store. A typical call locks, copies the shared pointer or
 * store reference it needs, unlocks, calls the store, and locks again only to record the outcome;
 * signals follow once the lock is free. The list may therefore change in the middle of a call: the
 * shared pointer keeps the entry alive, and its removed flag tells the call that the entry has
 * left the list.
 */
#include "TImageMViewModel.h"

#include <utility>

#include <QDebug>
#include <algorithm>
#include <limits>

#include "IEBitmapToQImage.h"
#include "MemoryBudget.h"
#include "ParallelFor.h"
#include "PictureErrors.h"
#include "PictureFiles.h"
#include "RedecodePolicy.h"

EListError::EListError(int index)
    : std::runtime_error("List index out of bounds (" + std::to_string(index) + ")") {}

namespace {

// A strip thumbnail as the store holds it, with the box it was made for.
struct StripThumbnail {
  QImage image;
  QSize box;
};

// The store sees only an untyped pointer, and Thumbnail casts it back to StripThumbnail. Whatever
// is given to the store as a thumbnail must therefore be made here.
std::shared_ptr<const void> Held(QImage image, QSize box) {
  return std::make_shared<const StripThumbnail>(StripThumbnail{std::move(image), box});
}

std::size_t BytesOf(const QImage& image) { return std::size_t(image.sizeInBytes()); }

}  // namespace

struct TImageMViewModel::Entry {
  // Filled in before the entry joins the list and not changed afterwards, which is why Thumbnail
  // may read it without the lock.
  TIOParams params;
  TStoreEntryRef stored;
  std::vector<TPictureLease> lendings;  // GetTIEBitmap's, for ReleaseBitmap
  // Set by retire and read by GetTIEBitmap and noteSaved, in each case under the lock, to notice a
  // removal that happened while they worked without it.
  bool removed = false;
};

// The budget is read once, here: a later SetMemoryBudget does not reach this model, whose own
// SetBudget does. BudgetInForce is used so that a bad variable does not stop the model from being
// made.
TImageMViewModel::TImageMViewModel(QObject* parent) : QObject(parent), store_(BudgetInForce()) {
  KeepLargeAllocationsMapped();  // so that what the store lets go of leaves the process
}

TImageMViewModel::~TImageMViewModel() = default;

// --- entries and selection ----------------------------------------------------------

const TImageMViewModel::EntryPtr& TImageMViewModel::entryAt(int idx) const {
  // The reference returned points into entries_, so callers copy what they need from it before
  // they release the lock.
  if (!validIndex(idx)) throw EListError(idx);
  return entries_[std::size_t(idx)];
}

int TImageMViewModel::indexOf(const Entry* entry, int hint) const {
  // Entries seldom move while lent: where it was is looked at first.
  if (validIndex(hint) && entries_[std::size_t(hint)].get() == entry) return hint;
  for (std::size_t i = 0; i < entries_.size(); ++i)
    if (entries_[i].get() == entry) return int(i);
  return -1;
}

std::vector<TStoreEntryRef> TImageMViewModel::storedOf(const std::vector<EntryPtr>& entries) const {
  std::vector<TStoreEntryRef> stored;
  stored.reserve(entries.size());
  for (const EntryPtr& entry : entries) stored.push_back(entry->stored);
  return stored;
}

int TImageMViewModel::ImageCount() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return int(entries_.size());
}

int TImageMViewModel::SelectedImage() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return selected_;
}

void TImageMViewModel::SetSelectedImage(int idx) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Selecting the entry already selected also ends here, so that no signal is raised without a
    // change.
    if (idx < -1 || idx >= int(entries_.size()) || idx == selected_) return;
    selected_ = idx;
  }
  // Signals go out without the lock, so that their receivers may call back.
  emit selectionChanged(idx);
}

int TImageMViewModel::InsertImage(int idx, TIEBitmap picture, const TIOParams& params) {
  // One page without a Source, so the insertion has a single path for read and for made pictures.
  std::vector<TStoredPage> pages(1);
  pages[0].Params = params;
  pages[0].Picture = std::make_shared<const TIEBitmap>(std::move(picture));
  return InsertStoredPages(idx, std::move(pages));
}

int TImageMViewModel::AppendImage(TIEBitmap picture, const TIOParams& params) {
  // Clamped to the end under the lock, so that appends from several threads never collide.
  return InsertImage(std::numeric_limits<int>::max(), std::move(picture), params);
}

int TImageMViewModel::InsertStoredPages(int idx, std::vector<TStoredPage> pages, std::size_t reservedWork) {
  // Thumbnails handed in are recorded as made for this box; a request for another box makes a new
  // one.
  const QSize box = ThumbnailBox();
  std::vector<TPictureStore::Page> toStore;
  toStore.reserve(pages.size());
  std::vector<EntryPtr> made;
  made.reserve(pages.size());
  for (TStoredPage& page : pages) {
    TPictureStore::Page stored;
    stored.Source = std::move(page.Source);
    stored.PageIndex = page.PageIndex;
    stored.FileName = page.Params.FileName;
    stored.FileType = page.Params.FileType;
    stored.Picture = std::move(page.Picture);
    if (!page.Thumbnail.isNull()) {
      stored.ThumbnailBytes = BytesOf(page.Thumbnail);
      stored.Thumbnail = Held(std::move(page.Thumbnail), box);
    }
    toStore.push_back(std::move(stored));
    auto entry = std::make_shared<Entry>();
    entry->params = std::move(page.Params);
    made.push_back(std::move(entry));
  }
  // The store takes the pages before the list is touched, so an exception here leaves the list as
  // it was. The references are filled in before the entries become visible to other threads.
  std::vector<TStoreEntryRef> stored = store_.Add(std::move(toStore), reservedWork);
  for (std::size_t i = 0; i < made.size(); ++i) made[i]->stored = std::move(stored[i]);
  int at = 0;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Clamped under the same lock as the insertion: AppendImage's huge index becomes the count at
    // this moment.
    at = std::clamp(idx, 0, int(entries_.size()));
    if (made.empty()) return at;
    entries_.insert(entries_.begin() + at, made.begin(), made.end());
    // The selection follows its entry: with 3 selected, two pages inserted at 3 make it 5. No
    // selection (-1) stays as it is, because at is never negative. No selectionChanged is raised
    // for such a shift.
    if (selected_ >= at) selected_ += int(made.size());
  }
  emit entriesInserted(at, at + int(made.size()) - 1);
  return at;
}

// Called with the lock held. The leases must leave the entry, because they would otherwise go with
// it and take the working copy from under a borrower's pointer.
void TImageMViewModel::retire(const std::vector<EntryPtr>& gone) {
  for (const EntryPtr& entry : gone) {
    entry->removed = true;
    for (TPictureLease& lending : entry->lendings) orphanedLendings_.push_back(std::move(lending));
    entry->lendings.clear();
  }
}

void TImageMViewModel::DeleteImage(int idx) {
  std::vector<EntryPtr> gone;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Copied before the erase: an index outside the list throws with nothing changed, and the copy
    // keeps the entry alive for the store call below.
    gone.push_back(entryAt(idx));
    entries_.erase(entries_.begin() + idx);
    retire(gone);
    if (selected_ == idx)
      selected_ = -1;
    else if (selected_ > idx)
      --selected_;
  }
  store_.Remove(storedOf(gone));
  emit entryRemoved(idx);
}

void TImageMViewModel::Clear() {
  std::vector<EntryPtr> gone;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // The swap empties the list in one step, and the entries live on in gone until the store has
    // removed them.
    gone.swap(entries_);
    retire(gone);
    selected_ = -1;
    modified_ = false;
  }
  store_.Remove(storedOf(gone));
  emit cleared();
}

// --- lending ------------------------------------------------------------------------

TIEBitmap* TImageMViewModel::GetTIEBitmap(int idx, bool /*FullResolution*/) {
  EntryPtr entry;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!validIndex(idx)) return nullptr;
    entry = entries_[std::size_t(idx)];
  }
  TPictureLease lease = store_.Lend(entry->stored);
  TIEBitmap* lent = lease.get();
  // The entry may have been removed while the store was lending. retire has then already collected
  // its leases, so this one goes straight to the orphaned ones.
  std::lock_guard<std::mutex> lock(mutex_);
  (entry->removed ? orphanedLendings_ : entry->lendings).push_back(std::move(lease));
  return lent;
}

void TImageMViewModel::ReleaseBitmap(int idx, bool saveChanges) {
  EntryPtr entry;
  TPictureLease lease;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    entry = entryAt(idx);
    if (!entry->lendings.empty()) {
      // Which lending is taken does not matter, since they all share one working copy.
      lease = std::move(entry->lendings.back());
      entry->lendings.pop_back();
    }
  }
  // Done without the lock, with an empty lease when the entry was not lent. Leases from
  // GetTIEBitmap carry no OnSaved callback, so the steps below do what noteSaved does for those
  // from Lend.
  lease.HandBack(saveChanges);
  if (!saveChanges) return;
  // Also for an entry not lent: the list is modified and the entry redrawn.
  store_.DropThumbnails({entry->stored});
  {
    std::lock_guard<std::mutex> lock(mutex_);
    modified_ = true;
  }
  emit entryChanged(idx);
}

TPictureLease TImageMViewModel::Lend(int idx, bool saveOnExit) {
  EntryPtr entry;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    entry = entryAt(idx);
  }
  TPictureLease lease = store_.Lend(entry->stored);
  lease.SaveOnExit(saveOnExit);
  // The weak pointer keeps a lease from holding a removed entry alive. The model itself is
  // captured as a plain pointer, so it must outlive a lease that may still save.
  lease.OnSaved([this, weak = std::weak_ptr<Entry>(entry), idx] { noteSaved(weak, idx); });
  return lease;
}

void TImageMViewModel::noteSaved(const std::weak_ptr<Entry>& weak, int lentAt) {
  int idx = -1;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    const EntryPtr entry = weak.lock();
    if (!entry || entry->removed) return;  // a removed entry has nothing to redraw
    // The entry may have moved since it was lent: lent at 4, with two pages then inserted at 0, it
    // is found at 6, and that is the index the signal carries.
    idx = indexOf(entry.get(), lentAt);
    modified_ = true;
  }
  emit entryChanged(idx);
}

void TImageMViewModel::HandBackAt(TPictureLease lease, int idx, bool saveChanges) {
  EntryPtr entry;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    entry = entryAt(idx);
  }
  if (lease.BorrowedFrom(entry->stored)) {
    lease.HandBack(saveChanges);
    return;
  }
  ReleaseBitmap(idx, saveChanges);
  // The lease's own entry stays lent, as a hand-back to another index leaves it.
  std::lock_guard<std::mutex> lock(mutex_);
  orphanedLendings_.push_back(std::move(lease));
}

int TImageMViewModel::LendingCount(int idx) const {
  TStoreEntryRef stored;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stored = entryAt(idx)->stored;
  }
  return store_.LendingCount(stored);
}

// --- parameters and pictures -------------------------------------------------------------

TIOParams TImageMViewModel::Params(int idx) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return entryAt(idx)->params;
}

std::shared_ptr<const TIEBitmap> TImageMViewModel::Picture(int idx) {
  TStoreEntryRef stored;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stored = entryAt(idx)->stored;
  }
  // Called without the lock, since bringing a picture back may mean decoding it, and other calls
  // should not wait for that.
  return store_.Picture(stored);
}

std::shared_ptr<TPictureSource> TImageMViewModel::SourceOfPicture(int idx, int* pageIndex) const {
  TStoreEntryRef stored;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stored = entryAt(idx)->stored;
  }
  const TPictureStore::ThumbnailBasis basis = store_.ThumbnailBasisOf(stored);
  if (pageIndex) *pageIndex = basis.PageIndex;
  return basis.Source;
}

bool TImageMViewModel::ReplacePicture(int idx, TIEBitmap picture) {
  EntryPtr entry;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    entry = entryAt(idx);
  }
  // The store refuses while the picture is lent; nothing is marked or signalled then.
  if (!store_.Replace(entry->stored, std::move(picture))) return false;
  noteSaved(entry, idx);
  return true;
}

bool TImageMViewModel::PictureInMemory(int idx) const {
  TStoreEntryRef stored;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stored = entryAt(idx)->stored;
  }
  return store_.PictureInMemory(stored);
}

// --- the budget ------------------------------------------------------------------------

std::size_t TImageMViewModel::Budget() const { return store_.Budget(); }
void TImageMViewModel::SetBudget(std::size_t bytes) { store_.SetBudget(bytes); }
std::size_t TImageMViewModel::MemoryInUse() const { return store_.MemoryInUse(); }
void TImageMViewModel::SetSpool(std::shared_ptr<TSpool> spool) { store_.SetSpool(std::move(spool)); }
TImageMViewModel::SpoolFailures TImageMViewModel::TakeSpoolFailures() { return store_.TakeSpoolFailures(); }

// --- thumbnails ----------------------------------------------------------------------

void TImageMViewModel::SetThumbnailBox(int maxWidth, int maxHeight) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Cached thumbnails are not dropped here. Each keeps the box it was made for, so Thumbnail
  // notices the difference when it is next asked.
  thumbnailBox_ = QSize(maxWidth, maxHeight);
}

QSize TImageMViewModel::ThumbnailBox() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return thumbnailBox_;
}

QImage TImageMViewModel::MakeThumbnail(const TIEBitmap& picture, int maxWidth, int maxHeight) {
  return IEBitmapThumbnail(picture, maxWidth, maxHeight);
}

QImage TImageMViewModel::MakeThumbnail(const TIEBitmap& decoded, const TIOParams& params, int maxWidth,
                                       int maxHeight) {
  // The size comes from the parameters, not from the decode: a 4000 x 3000 page read at 1000 x 750
  // is still fitted as 4000 x 3000, giving 100 x 75 in a box of 100 x 100.
  return IEBitmapThumbnail(decoded, QSize(params.Width, params.Height), maxWidth, maxHeight);
}

QImage TImageMViewModel::Thumbnail(int idx, int maxWidth, int maxHeight) {
  const QSize box(maxWidth, maxHeight);
  EntryPtr entry;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    entry = entryAt(idx);
  }
  // The shared pointer keeps the cached thumbnail alive while it is looked at, even if the store
  // drops it meanwhile.
  if (auto held = store_.CachedThumbnail(entry->stored)) {
    const auto& cached = *static_cast<const StripThumbnail*>(held.get());
    if (cached.box == box) return cached.image;
  }
  // Taken before any pixels are read. Its Generation goes back with the finished thumbnail, so
  // that the store can tell which state of the picture it was made from.
  const TPictureStore::ThumbnailBasis basis = store_.ThumbnailBasisOf(entry->stored);
  // Made without the lock: the snapshot cannot change under us.
  QImage thumbnail;
  try {
    thumbnail = basis.Source ? previewThumbnail(*basis.Source, basis.PageIndex, box, store_.Budget())
                             : MakeThumbnail(*store_.Picture(entry->stored), maxWidth, maxHeight);
  } catch (const std::exception& e) {
    // The strip draws an empty cell; Picture() reports the reason to whoever asks for it.
    qWarning("No thumbnail for \"%s\": %s", entry->params.FileName.c_str(), e.what());
    // The failure is not cached, so the next request tries again.
    return QImage();
  }
  store_.KeepThumbnail(entry->stored, Held(thumbnail, box), BytesOf(thumbnail), basis.Generation);
  return thumbnail;
}

QImage TImageMViewModel::previewThumbnail(const TPictureSource& source, int pageIndex, QSize box,
                                          std::size_t budget) {
  // The cheapest decode with enough pixels for the box (as Open makes its
  // thumbnails); the pages after the one wanted are not read.
  TIEBitmap preview;
  TIOParams params;
  int page = 0;
  const TSourceView view = source.View();
  ReadPicturePreviews(view.Bytes, box.width(), box.height(), [&](TPicturePage&& read) {
    // Counts the pages passed over: for pageIndex 2, pages 0 and 1 go on, and the third is kept
    // and ends the read.
    if (page++ < pageIndex) return SinkAnswer::GoOn;
    preview = std::move(read.Bitmap);
    params = std::move(read.Params);
    return SinkAnswer::Stop;
  }, WholePreviewLimit(budget));
  // Reached when the read ended before the wanted page. Thumbnail catches this, logs it and
  // returns a null image.
  if (preview.IsEmpty()) throw PictureReadError("Cannot read \"" + source.FileName() + "\": the page is missing");
  return MakeThumbnail(preview, params, box.width(), box.height());
}

void TImageMViewModel::MakeThumbnails(const std::vector<int>& indexes, int maxWidth, int maxHeight) {
  // Thumbnail() scales without the lock, so the entries are made side by side.
  ParallelFor(0, int(indexes.size()), 1, [&](int first, int last) {
    // The images returned are dropped; what counts is that Thumbnail leaves them in the store's
    // cache.
    for (int i = first; i < last; ++i) Thumbnail(indexes[std::size_t(i)], maxWidth, maxHeight);
  });
}

bool TImageMViewModel::HasCachedThumbnail(int idx) const {
  TStoreEntryRef stored;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stored = entryAt(idx)->stored;
  }
  return store_.HasThumbnail(stored);
}

void TImageMViewModel::DropAllThumbnails() {
  std::vector<EntryPtr> all;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // A copy of the list, so that the store and the receivers of the signals are called without
    // the lock.
    all = entries_;
  }
  store_.DropThumbnails(storedOf(all));
  for (int i = 0; i < int(all.size()); ++i) emit entryChanged(i);
}

bool TImageMViewModel::Modified() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return modified_;
}

void TImageMViewModel::SetModified(bool modified) {
  std::lock_guard<std::mutex> lock(mutex_);
  modified_ = modified;
}
