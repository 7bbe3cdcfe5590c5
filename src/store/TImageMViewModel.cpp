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
#include "TSpool.h"

EListError::EListError(int index)
    : std::runtime_error("List index out of bounds (" + std::to_string(index) + ")") {}

namespace {

// What a picture holds in memory: its rows, its alpha channel, its palette
// and its colour profile.
std::size_t PictureBytes(const TIEBitmap& picture) {
  std::size_t bytes = picture.RowStride() * std::size_t(picture.Height());
  if (picture.HasAlphaChannel()) bytes += std::size_t(picture.Width()) * std::size_t(picture.Height());
  if (picture.ColorProfile()) bytes += picture.ColorProfile()->size();
  return bytes + picture.Palette().size() * sizeof(TRGB);
}

// Decoded pictures may hold this fraction of the budget when the files'
// bytes need the room (1/2: half the budget).
constexpr std::size_t kPictureShareDivisor = 2;

std::size_t InitialBudget() {
  try {
    return MemoryBudget();
  } catch (const std::invalid_argument& e) {
    qWarning("%s; the default memory budget is used", e.what());
    return DefaultMemoryBudget();
  }
}

}  // namespace

struct TImageMViewModel::Entry : std::enable_shared_from_this<Entry> {
  TIOParams params;
  // Where the picture comes back from: the file's bytes and the page...
  std::shared_ptr<TPictureSource> source;
  int pageIndex = 0;
  bool keepDecoded = false;  // ...unless it is not decoded again (spilled instead)
  // The picture as spooled, when it was spilled.
  std::shared_ptr<const TSpoolFile> spilled;
  // The decoded picture while it is in memory (shared, so that a snapshot
  // handed out by Picture() outlives a write-back), and the last one handed
  // out, which may still be alive in a caller's hands.
  std::shared_ptr<const TIEBitmap> picture;
  std::weak_ptr<const TIEBitmap> lastPicture;
  std::size_t pictureBytes = 0;
  std::list<Entry*>::iterator lruPosition;
  bool inLru = false;
  std::uint64_t generation = 0;  // counts the write-backs
  bool removed = false;

  std::unique_ptr<TIEBitmap> workingCopy;
  std::size_t workingBytes = 0;
  int lendings = 0;

  QImage thumbnail;
  QSize thumbnailBox;
  std::size_t thumbnailBytes = 0;
  std::list<Entry*>::iterator thumbnailLruPosition;
  bool inThumbnailLru = false;

  // Held while the entry's picture is decoded (one thread decodes, the others
  // wait for it) and while its first lending is made. Taken before the
  // model's lock, never while holding it.
  std::mutex loadMutex;
  std::mutex lendMutex;

  // Whether the picture may be dropped: it can be had again.
  bool clean() const { return spilled || (source && !keepDecoded); }
};

struct TImageMViewModel::SourceUse {
  std::shared_ptr<TPictureSource> source;
  int entries = 0;
  bool counted = false;  // its bytes are in memory and in the budget
};

TImageMViewModel::TImageMViewModel(QObject* parent) : QObject(parent), budget_(InitialBudget()) {
  KeepLargeAllocationsMapped();  // so that what the store lets go of leaves the process
}

TImageMViewModel::~TImageMViewModel() = default;

// --- entries and selection ----------------------------------------------------------

TImageMViewModel::Entry& TImageMViewModel::entryAt(int idx) {
  if (!validIndex(idx)) throw EListError(idx);
  return *entries_[std::size_t(idx)];
}

const TImageMViewModel::Entry& TImageMViewModel::entryAt(int idx) const {
  if (!validIndex(idx)) throw EListError(idx);
  return *entries_[std::size_t(idx)];
}

TImageMViewModel::EntryPtr TImageMViewModel::entryPtrAt(int idx) const {
  if (!validIndex(idx)) throw EListError(idx);
  return entries_[std::size_t(idx)];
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
    if (idx < -1 || idx >= int(entries_.size()) || idx == selected_) return;
    selected_ = idx;
  }
  // Signals go out without the lock, so that their receivers may call back.
  emit selectionChanged(idx);
}

int TImageMViewModel::InsertImage(int idx, TIEBitmap picture, const TIOParams& params) {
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
  std::vector<EntryPtr> made;
  made.reserve(pages.size());
  std::vector<QImage> thumbnails;
  thumbnails.reserve(pages.size());
  for (TStoredPage& page : pages) {
    thumbnails.push_back(std::move(page.Thumbnail));
    if (!page.Source && !page.Picture)
      throw std::invalid_argument("A stored page needs its file's bytes or its picture");
    auto entry = std::make_shared<Entry>();
    entry->params = std::move(page.Params);
    entry->source = std::move(page.Source);
    entry->pageIndex = page.PageIndex;
    entry->keepDecoded = KeepsDecodedPicture(entry->params.FileType);
    entry->picture = std::move(page.Picture);
    made.push_back(std::move(entry));
  }
  int at = 0;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    at = std::clamp(idx, 0, int(entries_.size()));
    // The pages' reservation becomes what they hold, in one step.
    auto takeOverReservation = [&] { used_ -= std::min(reservedWork, used_); };
    if (made.empty()) {
      takeOverReservation();
      return at;
    }
    for (std::size_t i = 0; i < made.size(); ++i) {
      Entry& entry = *made[i];
      if (entry.source) useSource(entry.source);
      if (auto picture = std::move(entry.picture)) cachePicture(entry, std::move(picture));
      if (!thumbnails[i].isNull()) keepThumbnail(entry, std::move(thumbnails[i]), thumbnailBox_);
    }
    entries_.insert(entries_.begin() + at, made.begin(), made.end());
    takeOverReservation();
    if (selected_ >= at) selected_ += int(made.size());
  }
  emit entriesInserted(at, at + int(made.size()) - 1);
  makeRoom();
  return at;
}

void TImageMViewModel::retireWorkingCopy(Entry& entry) {
  // A borrower may still hold the pointer; it stays valid until the model goes.
  if (entry.workingCopy) orphanedCopies_.push_back(std::move(entry.workingCopy));
  used_ -= entry.workingBytes;
  entry.workingBytes = 0;
  entry.lendings = 0;
}

void TImageMViewModel::retireEntry(Entry& entry, Garbage& garbage) {
  entry.removed = true;
  retireWorkingCopy(entry);
  uncachePicture(entry, garbage);
  releaseSource(entry, garbage);
  garbage.files.push_back(std::move(entry.spilled));
  dropThumbnail(entry);
}

void TImageMViewModel::DeleteImage(int idx) {
  Garbage garbage;  // freed without the lock
  {
    std::lock_guard<std::mutex> lock(mutex_);
    retireEntry(entryAt(idx), garbage);
    entries_.erase(entries_.begin() + idx);
    if (selected_ == idx)
      selected_ = -1;
    else if (selected_ > idx)
      --selected_;
  }
  emit entryRemoved(idx);
}

void TImageMViewModel::Clear() {
  Garbage garbage;
  std::vector<EntryPtr> gone;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto& entry : entries_) retireEntry(*entry, garbage);
    gone.swap(entries_);
    selected_ = -1;
    modified_ = false;
  }
  emit cleared();
}

// --- lending ------------------------------------------------------------------------

TIEBitmap* TImageMViewModel::GetTIEBitmap(int idx, bool /*FullResolution*/) {
  EntryPtr entry;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!validIndex(idx)) return nullptr;
    entry = entries_[std::size_t(idx)];
    if (entry->lendings > 0) {
      ++entry->lendings;
      return entry->workingCopy.get();
    }
  }
  std::lock_guard<std::mutex> lending(entry->lendMutex);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (entry->lendings > 0) {  // another thread lent it meanwhile
      ++entry->lendings;
      return entry->workingCopy.get();
    }
  }
  // Copied, or decoded, without the lock. A picture not in memory is decoded
  // straight into the working copy: no second copy, and no cache entry for a
  // picture that its borrower is about to change.
  std::shared_ptr<const TIEBitmap> inMemory;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    inMemory = entry->picture ? entry->picture : entry->lastPicture.lock();
  }
  auto copy = std::make_unique<TIEBitmap>(inMemory ? TIEBitmap(*inMemory) : decodeAnew(entry));
  TIEBitmap* lent = copy.get();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    entry->workingBytes = PictureBytes(*copy);
    used_ += entry->workingBytes;
    entry->workingCopy = std::move(copy);
    entry->lendings = 1;
    if (entry->removed) retireWorkingCopy(*entry);
  }
  makeRoom();
  return lent;
}

void TImageMViewModel::ReleaseBitmap(int idx, bool saveChanges) {
  EntryPtr entry;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    entry = entryPtrAt(idx);
  }
  std::lock_guard<std::mutex> lending(entry->lendMutex);
  std::unique_ptr<TIEBitmap> destroyed;  // freed without the lock
  Garbage garbage;
  // The lending is counted off even when the copy back fails (no memory), so
  // that an entry is never left lent for good. Caller holds the lock.
  auto countOff = [&] {
    if (entry->lendings > 0 && --entry->lendings == 0) {
      destroyed = std::move(entry->workingCopy);
      used_ -= entry->workingBytes;
      entry->workingBytes = 0;
    }
  };
  std::shared_ptr<const TIEBitmap> written;
  const TIEBitmap* copy = nullptr;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!saveChanges) {
      countOff();
      return;
    }
    if (entry->lendings == 1 && entry->workingCopy) {
      // The last borrower hands it back: the copy itself becomes the picture.
      used_ -= entry->workingBytes;
      entry->workingBytes = 0;
      entry->lendings = 0;
      written = std::shared_ptr<const TIEBitmap>(std::move(entry->workingCopy));
    } else {
      copy = entry->workingCopy.get();
    }
  }
  if (copy) {
    // Other borrowers keep the copy: the picture is a copy of it, made
    // without the lock (the lending mutex keeps the copy where it is).
    try {
      written = std::make_shared<const TIEBitmap>(*copy);
    } catch (...) {
      std::lock_guard<std::mutex> lock(mutex_);
      countOff();
      throw;
    }
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (written) {
      // The converted picture is the entry's from now on: nothing else gives it back.
      uncachePicture(*entry, garbage);
      garbage.files.push_back(std::move(entry->spilled));
      releaseSource(*entry, garbage);
      ++entry->generation;
      if (!entry->removed) cachePicture(*entry, std::move(written));
    }
    modified_ = true;
    dropThumbnail(*entry);
    if (copy) countOff();
  }
  emit entryChanged(idx);
  makeRoom();
}

int TImageMViewModel::LendingCount(int idx) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return entryAt(idx).lendings;
}

// --- parameters and pictures -------------------------------------------------------------

TIOParams TImageMViewModel::Params(int idx) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return entryAt(idx).params;
}

std::shared_ptr<const TIEBitmap> TImageMViewModel::Picture(int idx) {
  EntryPtr entry;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    entry = entryPtrAt(idx);
  }
  return pictureOf(entry);
}

std::shared_ptr<const TIEBitmap> TImageMViewModel::pictureOf(const EntryPtr& entry) {
  std::shared_ptr<const TIEBitmap> picture;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (entry->picture) {
      touch(*entry);
      return entry->picture;
    }
    // A snapshot dropped from the cache may still be alive in a caller's hands.
    picture = entry->lastPicture.lock();
    if (picture && !entry->removed) cachePicture(*entry, picture);
  }
  if (!picture) picture = decode(entry);
  // A reader (the window showing the selected entry) does not wait for
  // another thread's spilling: that thread makes the room for it too.
  makeRoom(/*wait=*/false);
  return picture;
}

std::shared_ptr<const TIEBitmap> TImageMViewModel::decode(const EntryPtr& entry) {
  std::lock_guard<std::mutex> loading(entry->loadMutex);
  std::uint64_t generation = 0;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (entry->picture) {  // decoded by the thread we waited for
      touch(*entry);
      return entry->picture;
    }
    generation = entry->generation;
  }
  auto picture = std::make_shared<const TIEBitmap>(decodeAnew(entry));
  std::lock_guard<std::mutex> lock(mutex_);
  if (entry->picture) return entry->picture;  // written back meanwhile
  if (!entry->removed && entry->generation == generation) cachePicture(*entry, picture);
  return picture;
}

TIEBitmap TImageMViewModel::decodeAnew(const EntryPtr& entry) {
  std::shared_ptr<const TSpoolFile> spilled;
  std::shared_ptr<TPictureSource> source;
  int pageIndex = 0;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    spilled = entry->spilled;
    source = entry->source;
    pageIndex = entry->pageIndex;
    if (source && !spilled) {
      auto use = sourceIndex_.find(source.get());
      if (use != sourceIndex_.end()) sources_.splice(sources_.end(), sources_, use->second);
    }
  }
  if (spilled) return TSpool::ReadPicture(*spilled);
  if (!source) throw std::logic_error("The entry of \"" + entry->params.FileName + "\" has lost its picture");
  const TSourceView view = source->View();
  return std::move(ReadPicturePage(view.Bytes, pageIndex).Bitmap);
}

// --- the budget ------------------------------------------------------------------------

void TImageMViewModel::cachePicture(Entry& entry, std::shared_ptr<const TIEBitmap> picture) {
  entry.pictureBytes = PictureBytes(*picture);
  used_ += entry.pictureBytes;
  cachedBytes_ += entry.pictureBytes;
  entry.lastPicture = picture;
  entry.picture = std::move(picture);
  entry.lruPosition = pictureLru_.insert(pictureLru_.end(), &entry);
  entry.inLru = true;
}

void TImageMViewModel::uncachePicture(Entry& entry, Garbage& garbage) {
  if (!entry.picture) return;
  used_ -= entry.pictureBytes;
  cachedBytes_ -= entry.pictureBytes;
  entry.pictureBytes = 0;
  garbage.pictures.push_back(std::move(entry.picture));
  entry.picture.reset();
  if (entry.inLru) pictureLru_.erase(entry.lruPosition);
  entry.inLru = false;
}

void TImageMViewModel::touch(Entry& entry) {
  if (entry.inLru) pictureLru_.splice(pictureLru_.end(), pictureLru_, entry.lruPosition);
}

void TImageMViewModel::useSource(const std::shared_ptr<TPictureSource>& source) {
  auto found = sourceIndex_.find(source.get());
  if (found == sourceIndex_.end()) {
    SourceUse use;
    use.source = source;
    use.counted = source->InMemory();
    if (use.counted) used_ += source->Size();
    found = sourceIndex_.emplace(source.get(), sources_.insert(sources_.end(), std::move(use))).first;
  }
  ++found->second->entries;
  sources_.splice(sources_.end(), sources_, found->second);
}

void TImageMViewModel::releaseSource(Entry& entry, Garbage& garbage) {
  if (!entry.source) return;
  auto found = sourceIndex_.find(entry.source.get());
  garbage.sources.push_back(std::move(entry.source));
  if (found == sourceIndex_.end() || --found->second->entries > 0) return;
  if (found->second->counted) used_ -= found->second->source->Size();
  sources_.erase(found->second);
  sourceIndex_.erase(found);
}

std::size_t TImageMViewModel::Budget() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return budget_;
}

void TImageMViewModel::SetBudget(std::size_t bytes) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    budget_ = bytes;
  }
  makeRoom();
}

bool TImageMViewModel::ReserveWork(std::size_t bytes, const std::atomic<bool>* abandoned) {
  // The room is made before the bytes count, under the room lock: workers
  // reserving side by side wait for the spilling their reservations need,
  // and none of them takes room another is still making.
  bool reserved = false;
  {
    std::lock_guard<std::mutex> room(roomMutex_);
    if (freeRoomFor(bytes, abandoned)) {
      std::lock_guard<std::mutex> lock(mutex_);
      used_ += bytes;
      reserved = true;
    }
  }
  // Requests that readers left while the room lock was held.
  if (roomWanted_) makeRoom(/*wait=*/false);
  return reserved;
}

void TImageMViewModel::ReleaseWork(std::size_t bytes) {
  std::lock_guard<std::mutex> lock(mutex_);
  used_ -= std::min(bytes, used_);
}

std::size_t TImageMViewModel::MemoryInUse() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return used_;
}

bool TImageMViewModel::PictureInMemory(int idx) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return entryAt(idx).picture != nullptr;
}

void TImageMViewModel::SetSpool(std::shared_ptr<TSpool> spool) {
  std::lock_guard<std::mutex> lock(mutex_);
  spool_ = std::move(spool);
}

std::shared_ptr<TSpool> TImageMViewModel::spool() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (spool_) return spool_;
  }
  auto shared = TSpool::Shared();  // made outside the lock: it touches the disk
  std::lock_guard<std::mutex> lock(mutex_);
  if (!spool_) spool_ = shared;
  return spool_;
}

void TImageMViewModel::makeRoom(bool wait) {
  // A reader that finds another thread making room leaves its request to that
  // thread instead of waiting. Whoever holds the room lock serves the requests
  // left meanwhile and looks once more after letting go, so that no request
  // is lost (a picture cached just then would stay over the budget).
  roomWanted_ = true;
  for (;;) {
    std::unique_lock<std::mutex> room(roomMutex_, std::defer_lock);
    if (wait)
      room.lock();
    else if (!room.try_lock())
      return;
    while (roomWanted_.exchange(false)) freeRoomFor(0);
    room.unlock();
    if (!roomWanted_) return;
    wait = false;
  }
}

bool TImageMViewModel::freeRoomFor(std::size_t bytes, const std::atomic<bool>* abandoned) {
  Garbage garbage;  // freed when done, without the lock
  for (;;) {
    // A spill may wait for the disk: one given up stops after the current one.
    if (abandoned && abandoned->load()) return false;
    EntryPtr pictureToSpill;
    std::shared_ptr<TPictureSource> sourceToSpill;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (used_ + bytes <= budget_) return true;
      // Both lists run from the least recently used on.
      Entry* oldestPicture = pictureLru_.empty() ? nullptr : pictureLru_.front();
      SourceUse* oldestSource = nullptr;
      for (SourceUse& use : sources_)
        if (use.counted) {
          oldestSource = &use;
          break;
        }
      if (!oldestPicture && !oldestSource) {
        // The strip's thumbnails go last: re-made when next drawn (a preview
        // decode), they cost far more per byte than anything else here.
        if (thumbnailLru_.empty()) return true;  // what is left is lent out
        dropThumbnail(*thumbnailLru_.front());
        continue;
      }
      // Decoded pictures keep up to their share while files' bytes compete
      // for the room: a decode costs far more than reading spooled bytes.
      const bool pictureGoes = oldestPicture && (!oldestSource || cachedBytes_ > budget_ / kPictureShareDivisor);
      if (pictureGoes) {
        if (oldestPicture->clean()) {
          uncachePicture(*oldestPicture, garbage);
          continue;
        }
        pictureToSpill = oldestPicture->shared_from_this();
      } else {
        sourceToSpill = oldestSource->source;
      }
    }
    const bool spilled = pictureToSpill ? spillPicture(pictureToSpill) : spillSource(sourceToSpill);
    if (!spilled) return true;  // the spool refused: keep the rest in memory rather than lose it
  }
}

bool TImageMViewModel::spillPicture(const EntryPtr& entry) {
  std::shared_ptr<const TIEBitmap> picture;
  std::uint64_t generation = 0;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    picture = entry->picture;
    generation = entry->generation;
  }
  if (!picture) return true;
  std::shared_ptr<const TSpoolFile> file;
  try {
    // Pages of documents (the pictures kept decoded) are mostly flat colour and
    // shrink many times over; photos and thumbnails would only cost time.
    file = spool()->WritePicture(*picture, /*compress=*/entry->keepDecoded);
  } catch (const std::exception& e) {
    noteSpoolFailure(e.what());
    return false;
  }
  Garbage garbage;
  std::lock_guard<std::mutex> lock(mutex_);
  if (entry->removed || entry->generation != generation || entry->picture != picture) return true;
  entry->spilled = std::move(file);
  // A picture kept decoded needs its file's bytes no more.
  if (entry->keepDecoded) releaseSource(*entry, garbage);
  uncachePicture(*entry, garbage);
  return true;
}

// Counted, not told one by one: a full disk fails every spill alike, and a
// line for each would bury what else went wrong.
void TImageMViewModel::noteSpoolFailure(const std::string& reason) {
  std::lock_guard<std::mutex> lock(spoolFailureMutex_);
  if (spoolFailures_.Count++ == 0) spoolFailures_.FirstReason = reason;
}

TImageMViewModel::SpoolFailures TImageMViewModel::TakeSpoolFailures() {
  std::lock_guard<std::mutex> lock(spoolFailureMutex_);
  return std::exchange(spoolFailures_, SpoolFailures());
}

bool TImageMViewModel::spillSource(const std::shared_ptr<TPictureSource>& source) {
  try {
    source->Spill(*spool());
  } catch (const std::exception& e) {
    noteSpoolFailure(e.what());
    return false;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  auto found = sourceIndex_.find(source.get());
  if (found != sourceIndex_.end() && found->second->counted) {
    used_ -= source->Size();
    found->second->counted = false;
  }
  return true;
}

// --- thumbnails ----------------------------------------------------------------------

void TImageMViewModel::SetThumbnailBox(int maxWidth, int maxHeight) {
  std::lock_guard<std::mutex> lock(mutex_);
  thumbnailBox_ = QSize(maxWidth, maxHeight);
}

QSize TImageMViewModel::ThumbnailBox() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return thumbnailBox_;
}

QImage TImageMViewModel::MakeThumbnail(const TIEBitmap& picture, int maxWidth, int maxHeight) {
  return IEBitmapThumbnail(picture, maxWidth, maxHeight);
}

QImage TImageMViewModel::Thumbnail(int idx, int maxWidth, int maxHeight) {
  const QSize box(maxWidth, maxHeight);
  EntryPtr entry;
  std::uint64_t generation = 0;
  std::shared_ptr<TPictureSource> previewSource;
  int pageIndex = 0;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    entry = entryPtrAt(idx);
    if (!entry->thumbnail.isNull() && entry->thumbnailBox == box) {
      thumbnailLru_.splice(thumbnailLru_.end(), thumbnailLru_, entry->thumbnailLruPosition);
      return entry->thumbnail;
    }
    generation = entry->generation;
    // A picture out of memory need not be decoded whole for a thumbnail.
    if (!entry->picture && entry->lastPicture.expired() && entry->source && !entry->spilled) {
      previewSource = entry->source;
      pageIndex = entry->pageIndex;
    }
  }
  // Made without the lock: the snapshot cannot change under us.
  QImage thumbnail;
  try {
    thumbnail = previewSource ? previewThumbnail(*previewSource, pageIndex, box)
                              : MakeThumbnail(*pictureOf(entry), maxWidth, maxHeight);
  } catch (const std::exception& e) {
    // The strip draws an empty cell; Picture() reports the reason to whoever asks for it.
    qWarning("No thumbnail for \"%s\": %s", entry->params.FileName.c_str(), e.what());
    return QImage();
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Kept only if the entry is still there and still shows that picture.
    if (entry->removed || entry->generation != generation) return thumbnail;
    keepThumbnail(*entry, thumbnail, box);
  }
  makeRoom(/*wait=*/false);
  return thumbnail;
}

QImage TImageMViewModel::previewThumbnail(const TPictureSource& source, int pageIndex, QSize box) {
  // The cheapest decode with enough pixels for the box (as Open makes its
  // thumbnails); the pages after the one wanted are not read.
  struct Found {};
  TIEBitmap preview;
  int page = 0;
  const TSourceView view = source.View();
  try {
    ReadPicturePreviews(view.Bytes, box.width(), box.height(), [&](TPicturePage&& read) {
      if (page++ < pageIndex) return;
      preview = std::move(read.Bitmap);
      throw Found{};
    });
  } catch (const Found&) {
  }
  if (preview.IsEmpty()) throw PictureReadError("Cannot read \"" + source.FileName() + "\": the page is missing");
  return MakeThumbnail(preview, box.width(), box.height());
}

void TImageMViewModel::MakeThumbnails(const std::vector<int>& indexes, int maxWidth, int maxHeight) {
  // Thumbnail() scales without the lock, so the entries are made side by side.
  ParallelFor(0, int(indexes.size()), 1, [&](int first, int last) {
    for (int i = first; i < last; ++i) Thumbnail(indexes[std::size_t(i)], maxWidth, maxHeight);
  });
}

bool TImageMViewModel::HasCachedThumbnail(int idx) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return !entryAt(idx).thumbnail.isNull();
}

void TImageMViewModel::keepThumbnail(Entry& entry, QImage thumbnail, QSize box) {
  dropThumbnail(entry);
  entry.thumbnailBytes = std::size_t(thumbnail.sizeInBytes());
  entry.thumbnail = std::move(thumbnail);
  entry.thumbnailBox = box;
  used_ += entry.thumbnailBytes;
  entry.thumbnailLruPosition = thumbnailLru_.insert(thumbnailLru_.end(), &entry);
  entry.inThumbnailLru = true;
}

void TImageMViewModel::dropThumbnail(Entry& entry) {
  if (entry.inThumbnailLru) thumbnailLru_.erase(entry.thumbnailLruPosition);
  entry.inThumbnailLru = false;
  used_ -= entry.thumbnailBytes;
  entry.thumbnailBytes = 0;
  entry.thumbnail = QImage();
  entry.thumbnailBox = QSize();
}

void TImageMViewModel::DropAllThumbnails() {
  int count = 0;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto& entry : entries_) dropThumbnail(*entry);
    count = int(entries_.size());
  }
  for (int i = 0; i < count; ++i) emit entryChanged(i);
}

bool TImageMViewModel::Modified() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return modified_;
}

void TImageMViewModel::SetModified(bool modified) {
  std::lock_guard<std::mutex> lock(mutex_);
  modified_ = modified;
}
