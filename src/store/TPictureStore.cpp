#include "TPictureStore.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "PictureFiles.h"
#include "PixelBufferPool.h"
#include "RedecodePolicy.h"
#include "TPictureSource.h"
#include "TSpool.h"

std::size_t PictureBytes(const TIEBitmap& picture) {
  std::size_t bytes = picture.RowStride() * std::size_t(picture.Height());
  if (picture.HasAlphaChannel()) bytes += std::size_t(picture.Width()) * std::size_t(picture.Height());
  if (picture.ColorProfile()) bytes += picture.ColorProfile()->size();
  return bytes + picture.Palette().size() * sizeof(TRGB);
}

namespace {

// Decoded pictures may hold this fraction of the budget when the files'
// bytes need the room (1/2: half the budget).
constexpr std::size_t kPictureShareDivisor = 2;

}  // namespace

struct TStoreEntry : std::enable_shared_from_this<TStoreEntry> {
  std::string fileName;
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
  std::list<TStoreEntry*>::iterator lruPosition;
  bool inLru = false;
  std::uint64_t generation = 0;  // counts the write-backs
  bool removed = false;

  std::unique_ptr<TIEBitmap> workingCopy;
  std::size_t workingBytes = 0;  // 0 once removed: the copy then leaves the budget
  int lendings = 0;

  std::shared_ptr<const void> thumbnail;
  std::size_t thumbnailBytes = 0;
  std::list<TStoreEntry*>::iterator thumbnailLruPosition;
  bool inThumbnailLru = false;

  // Held while the entry's picture is decoded (one thread decodes, the others
  // wait for it) and while its first lending is made or a lending is handed
  // back. Taken before the store's lock, never while holding it.
  std::mutex loadMutex;
  std::mutex lendMutex;

  // Whether the picture may be dropped: it can be had again.
  bool clean() const { return spilled || (source && !keepDecoded); }
};

struct TPictureStore::SourceUse {
  std::shared_ptr<TPictureSource> source;
  int entries = 0;
  bool counted = false;  // its bytes are in memory and in the budget
};

// --- leases ------------------------------------------------------------------------

TPictureLease::TPictureLease(TPictureLease&& other) noexcept
    : store_(std::exchange(other.store_, nullptr)),
      entry_(std::move(other.entry_)),
      picture_(std::exchange(other.picture_, nullptr)),
      saveOnExit_(other.saveOnExit_),
      onSaved_(std::move(other.onSaved_)) {}

TPictureLease& TPictureLease::operator=(TPictureLease&& other) noexcept {
  if (this != &other) {
    TPictureLease(std::move(*this));  // hands back what this held
    store_ = std::exchange(other.store_, nullptr);
    entry_ = std::move(other.entry_);
    picture_ = std::exchange(other.picture_, nullptr);
    saveOnExit_ = other.saveOnExit_;
    onSaved_ = std::move(other.onSaved_);
  }
  return *this;
}

TPictureLease::~TPictureLease() {
  try {
    HandBack(saveOnExit_);
  } catch (...) {
  }
}

void TPictureLease::HandBack(bool saveChanges) {
  if (!store_) return;
  TPictureStore* store = std::exchange(store_, nullptr);
  const TStoreEntryRef entry = std::move(entry_);
  picture_ = nullptr;
  const std::function<void()> onSaved = std::move(onSaved_);
  if (store->handBack(entry, saveChanges) && onSaved) onSaved();
}

// --- entries ---------------------------------------------------------------------------

TPictureStore::TPictureStore(std::size_t budget) : budget_(budget) {}

TPictureStore::~TPictureStore() = default;

std::vector<TStoreEntryRef> TPictureStore::Add(std::vector<Page> pages, std::size_t reservedWork) {
  std::vector<TStoreEntryRef> made;
  made.reserve(pages.size());
  for (Page& page : pages) {
    if (!page.Source && !page.Picture)
      throw std::invalid_argument("A stored page needs its file's bytes or its picture");
    auto entry = std::make_shared<TStoreEntry>();
    entry->fileName = std::move(page.FileName);
    entry->source = std::move(page.Source);
    entry->pageIndex = page.PageIndex;
    entry->keepDecoded = KeepsDecodedPicture(page.FileType);
    entry->picture = std::move(page.Picture);
    made.push_back(std::move(entry));
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (std::size_t i = 0; i < made.size(); ++i) {
      TStoreEntry& entry = *made[i];
      if (entry.source) useSource(entry.source);
      if (auto picture = std::move(entry.picture)) cachePicture(entry, std::move(picture));
      if (pages[i].Thumbnail) keepThumbnail(entry, std::move(pages[i].Thumbnail), pages[i].ThumbnailBytes);
    }
    // The pages' reservation becomes what they hold, in one step.
    used_ -= std::min(reservedWork, used_);
  }
  if (!made.empty()) makeRoom();
  return made;
}

void TPictureStore::retireEntry(TStoreEntry& entry, Garbage& garbage) {
  entry.removed = true;
  // A lent copy lives on with its leases, outside the budget.
  used_ -= entry.workingBytes;
  entry.workingBytes = 0;
  uncachePicture(entry, garbage);
  releaseSource(entry, garbage);
  garbage.files.push_back(std::move(entry.spilled));
  dropThumbnail(entry, garbage);
}

void TPictureStore::Remove(const std::vector<TStoreEntryRef>& entries) {
  Garbage garbage;  // freed without the lock
  std::lock_guard<std::mutex> lock(mutex_);
  for (const TStoreEntryRef& entry : entries) retireEntry(*entry, garbage);
}

// --- lending ------------------------------------------------------------------------

TPictureLease TPictureStore::Lend(const TStoreEntryRef& entry) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (entry->lendings > 0) {
      ++entry->lendings;
      return TPictureLease(this, entry, entry->workingCopy.get());
    }
  }
  std::lock_guard<std::mutex> lending(entry->lendMutex);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (entry->lendings > 0) {  // another thread lent it meanwhile
      ++entry->lendings;
      return TPictureLease(this, entry, entry->workingCopy.get());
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
    entry->workingBytes = entry->removed ? 0 : PictureBytes(*copy);
    used_ += entry->workingBytes;
    entry->workingCopy = std::move(copy);
    entry->lendings = 1;
  }
  makeRoom();
  return TPictureLease(this, entry, lent);
}

void TPictureStore::countOff(TStoreEntry& entry, std::unique_ptr<TIEBitmap>& destroyed) {
  if (entry.lendings > 0 && --entry.lendings == 0) {
    destroyed = std::move(entry.workingCopy);
    used_ -= entry.workingBytes;
    entry.workingBytes = 0;
  }
}

bool TPictureStore::handBack(const TStoreEntryRef& entry, bool saveChanges) {
  std::lock_guard<std::mutex> lending(entry->lendMutex);
  std::unique_ptr<TIEBitmap> destroyed;  // freed without the lock
  Garbage garbage;
  std::shared_ptr<const TIEBitmap> written;
  const TIEBitmap* copy = nullptr;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!saveChanges) {
      countOff(*entry, destroyed);
      return false;
    }
    if (entry->lendings == 1) {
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
    // without the lock (the lending mutex keeps the copy where it is). The
    // lending is counted off even when that fails (no memory), so that an
    // entry is never left lent for good.
    try {
      written = std::make_shared<const TIEBitmap>(*copy);
    } catch (...) {
      std::lock_guard<std::mutex> lock(mutex_);
      countOff(*entry, destroyed);
      throw;
    }
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // The converted picture is the entry's from now on: nothing else gives it back.
    adoptPicture(*entry, std::move(written), garbage);
    if (copy) countOff(*entry, destroyed);
  }
  makeRoom();
  return true;
}

int TPictureStore::LendingCount(const TStoreEntryRef& entry) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return entry->lendings;
}

// --- pictures --------------------------------------------------------------------------

std::shared_ptr<const TIEBitmap> TPictureStore::Picture(const TStoreEntryRef& entry) {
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

bool TPictureStore::PictureInMemory(const TStoreEntryRef& entry) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return entry->picture != nullptr;
}

std::shared_ptr<const TIEBitmap> TPictureStore::decode(const TStoreEntryRef& entry) {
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

TIEBitmap TPictureStore::decodeAnew(const TStoreEntryRef& entry) {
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
      if (use != sourceIndex_.end()) touchSource(use->second);
    }
  }
  if (spilled) return TSpool::ReadPicture(*spilled);
  if (!source) throw std::logic_error("The entry of \"" + entry->fileName + "\" has lost its picture");
  const TSourceView view = source->View();
  return std::move(ReadPicturePage(view.Bytes, pageIndex).Bitmap);
}

// --- thumbnails ----------------------------------------------------------------------

std::shared_ptr<const void> TPictureStore::CachedThumbnail(const TStoreEntryRef& entry) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (entry->inThumbnailLru) thumbnailLru_.splice(thumbnailLru_.end(), thumbnailLru_, entry->thumbnailLruPosition);
  return entry->thumbnail;
}

bool TPictureStore::HasThumbnail(const TStoreEntryRef& entry) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return entry->thumbnail != nullptr;
}

TPictureStore::ThumbnailBasis TPictureStore::ThumbnailBasisOf(const TStoreEntryRef& entry) const {
  std::lock_guard<std::mutex> lock(mutex_);
  ThumbnailBasis basis;
  basis.Generation = entry->generation;
  // A picture out of memory need not be decoded whole for a thumbnail.
  if (!entry->picture && entry->lastPicture.expired() && entry->source && !entry->spilled) {
    basis.Source = entry->source;
    basis.PageIndex = entry->pageIndex;
  }
  return basis;
}

void TPictureStore::KeepThumbnail(const TStoreEntryRef& entry, std::shared_ptr<const void> thumbnail,
                                  std::size_t bytes, std::uint64_t generation) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Kept only if the entry is still there and still shows that picture.
    if (entry->removed || entry->generation != generation) return;
    keepThumbnail(*entry, std::move(thumbnail), bytes);
  }
  makeRoom(/*wait=*/false);
}

void TPictureStore::DropThumbnails(const std::vector<TStoreEntryRef>& entries) {
  Garbage garbage;
  std::lock_guard<std::mutex> lock(mutex_);
  for (const TStoreEntryRef& entry : entries) dropThumbnail(*entry, garbage);
}

void TPictureStore::keepThumbnail(TStoreEntry& entry, std::shared_ptr<const void> thumbnail, std::size_t bytes) {
  Garbage garbage;
  dropThumbnail(entry, garbage);
  entry.thumbnailBytes = bytes;
  entry.thumbnail = std::move(thumbnail);
  used_ += entry.thumbnailBytes;
  thumbnailBytes_ += entry.thumbnailBytes;
  entry.thumbnailLruPosition = thumbnailLru_.insert(thumbnailLru_.end(), &entry);
  entry.inThumbnailLru = true;
}

void TPictureStore::dropThumbnail(TStoreEntry& entry, Garbage& garbage) {
  if (entry.inThumbnailLru) thumbnailLru_.erase(entry.thumbnailLruPosition);
  entry.inThumbnailLru = false;
  used_ -= entry.thumbnailBytes;
  thumbnailBytes_ -= entry.thumbnailBytes;
  entry.thumbnailBytes = 0;
  if (entry.thumbnail) garbage.thumbnails.push_back(std::move(entry.thumbnail));
  entry.thumbnail.reset();
}

// --- the budget ------------------------------------------------------------------------

void TPictureStore::cachePicture(TStoreEntry& entry, std::shared_ptr<const TIEBitmap> picture) {
  entry.pictureBytes = PictureBytes(*picture);
  used_ += entry.pictureBytes;
  cachedBytes_ += entry.pictureBytes;
  entry.lastPicture = picture;
  entry.picture = std::move(picture);
  entry.lruPosition = pictureLru_.insert(pictureLru_.end(), &entry);
  entry.inLru = true;
}

void TPictureStore::uncachePicture(TStoreEntry& entry, Garbage& garbage) {
  if (!entry.picture) return;
  used_ -= entry.pictureBytes;
  cachedBytes_ -= entry.pictureBytes;
  entry.pictureBytes = 0;
  garbage.pictures.push_back(std::move(entry.picture));
  entry.picture.reset();
  if (entry.inLru) pictureLru_.erase(entry.lruPosition);
  entry.inLru = false;
}

void TPictureStore::touch(TStoreEntry& entry) {
  if (entry.inLru) pictureLru_.splice(pictureLru_.end(), pictureLru_, entry.lruPosition);
}

void TPictureStore::useSource(const std::shared_ptr<TPictureSource>& source) {
  auto found = sourceIndex_.find(source.get());
  if (found == sourceIndex_.end()) {
    SourceUse use;
    use.source = source;
    use.counted = source->InMemory();
    if (use.counted) used_ += source->Size();
    auto& list = use.counted ? sources_ : spilledSources_;
    found = sourceIndex_.emplace(source.get(), list.insert(list.end(), std::move(use))).first;
  }
  ++found->second->entries;
  touchSource(found->second);
}

void TPictureStore::touchSource(std::list<SourceUse>::iterator use) {
  auto& list = use->counted ? sources_ : spilledSources_;
  list.splice(list.end(), list, use);
}

void TPictureStore::adoptPicture(TStoreEntry& entry, std::shared_ptr<const TIEBitmap> picture, Garbage& garbage) {
  uncachePicture(entry, garbage);
  garbage.files.push_back(std::move(entry.spilled));
  releaseSource(entry, garbage);
  ++entry.generation;
  if (!entry.removed) cachePicture(entry, std::move(picture));
  dropThumbnail(entry, garbage);
}

void TPictureStore::releaseSource(TStoreEntry& entry, Garbage& garbage) {
  if (!entry.source) return;
  auto found = sourceIndex_.find(entry.source.get());
  garbage.sources.push_back(std::move(entry.source));
  entry.source.reset();
  if (found == sourceIndex_.end() || --found->second->entries > 0) return;
  if (found->second->counted) used_ -= found->second->source->Size();
  (found->second->counted ? sources_ : spilledSources_).erase(found->second);
  sourceIndex_.erase(found);
}

std::size_t TPictureStore::Budget() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return budget_;
}

void TPictureStore::SetBudget(std::size_t bytes) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    budget_ = bytes;
  }
  makeRoom();
}

bool TPictureStore::TakeWork(std::size_t bytes, bool force, const std::atomic<bool>* stop) {
  // The room is made before the bytes count, under the room lock: workers
  // reserving side by side wait for the spilling their reservations need,
  // and none of them takes room another is still making.
  bool taken = false;
  {
    Garbage garbage;  // freed once the others may make room again
    std::lock_guard<std::mutex> room(roomMutex_);
    if (freeRoomFor(bytes, garbage, stop)) {
      std::lock_guard<std::mutex> lock(mutex_);
      if (force || inUseWith(bytes, idleHeld()) <= budget_) {
        used_ += bytes;
        taken = true;
      }
    }
  }
  // Requests that readers left while the room lock was held.
  if (roomWanted_) makeRoom(/*wait=*/false);
  return taken;
}

void TPictureStore::GiveWork(std::size_t bytes) {
  std::lock_guard<std::mutex> lock(mutex_);
  used_ -= std::min(bytes, used_);
}

void TPictureStore::CountIdleMemory(IdleMemory idle) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    idle_ = std::move(idle);
  }
  makeRoom();
}

TPictureStore::IdleMemory TPictureStore::PooledPixelBuffers() {
  return {[] { return pixel_buffers::Counts().idleBytes; }, [](std::size_t bytes) { pixel_buffers::ReleaseIdle(bytes); }};
}

std::size_t TPictureStore::MemoryInUse() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return used_;
}

void TPictureStore::SetSpool(std::shared_ptr<TSpool> spool) {
  std::lock_guard<std::mutex> lock(mutex_);
  spool_ = std::move(spool);
}

std::shared_ptr<TSpool> TPictureStore::spool() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (spool_) return spool_;
  }
  auto shared = TSpool::Shared();  // made outside the lock: it touches the disk
  std::lock_guard<std::mutex> lock(mutex_);
  if (!spool_) spool_ = shared;
  return spool_;
}

void TPictureStore::makeRoom(bool wait) {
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
    Garbage garbage;
    while (roomWanted_.exchange(false)) freeRoomFor(0, garbage);
    room.unlock();
    if (!roomWanted_) return;
    wait = false;
  }
}

bool TPictureStore::freeRoomFor(std::size_t bytes, Garbage& garbage, const std::atomic<bool>* abandoned) {
  bool idleReleased = false;  // once: buffers given back meanwhile stay counted
  for (;;) {
    // A spill may wait for the disk: one given up stops after the current one.
    if (abandoned && abandoned->load()) return false;
    TStoreEntryRef pictureToSpill;
    std::shared_ptr<TPictureSource> sourceToSpill;
    std::function<void(std::size_t)> releaseIdle;
    std::size_t idleToRelease = 0;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      const std::size_t idle = idleHeld();
      if (inUseWith(bytes, idle) <= budget_) return true;
      // Both lists run from the least recently used on.
      TStoreEntry* oldestPicture = pictureLru_.empty() ? nullptr : pictureLru_.front();
      SourceUse* oldestSource = sources_.empty() ? nullptr : &sources_.front();
      if (oldestPicture || oldestSource) {
        // Decoded pictures keep up to their share while files' bytes compete
        // for the room: a decode costs far more than reading spooled bytes.
        const bool pictureGoes = oldestPicture && (!oldestSource || cachedBytes_ > budget_ / kPictureShareDivisor);
        if (pictureGoes && oldestPicture->clean()) {
          uncachePicture(*oldestPicture, garbage);
          continue;
        }
        if (pictureGoes)
          pictureToSpill = oldestPicture->shared_from_this();
        else
          sourceToSpill = oldestSource->source;
      } else if (idle > bytes && idle_.Release && !idleReleased) {
        // Idle buffers go next: one made anew costs its page faults, far
        // less than a thumbnail re-made.
        idleReleased = true;
        releaseIdle = idle_.Release;
        idleToRelease = std::min(inUseWith(bytes, idle) - budget_, idle - bytes);
      } else {
        // The strip's thumbnails go last: re-made when next drawn (a preview
        // decode), they cost far more per byte than anything else here. They
        // stay when dropping them all would not make the room anyway (the
        // rest is lent out, or the bytes are more than the budget): a huge
        // page's thumbnail re-made is a decode of the whole page, outside the
        // budget, while the work that asked goes over it all the same.
        if (thumbnailLru_.empty() || inUseWith(bytes, idle) - thumbnailBytes_ > budget_) return true;
        dropThumbnail(*thumbnailLru_.front(), garbage);
        continue;
      }
    }
    if (releaseIdle) {
      releaseIdle(idleToRelease);  // outside the lock: it frees memory
      continue;
    }
    const bool spilled = pictureToSpill ? spillPicture(pictureToSpill, garbage) : spillSource(sourceToSpill, garbage);
    if (!spilled) return true;  // the spool refused: keep the rest in memory rather than lose it
  }
}

bool TPictureStore::spillPicture(const TStoreEntryRef& entry, Garbage& garbage) {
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
  std::lock_guard<std::mutex> lock(mutex_);
  garbage.pictures.push_back(picture);
  if (entry->removed || entry->generation != generation || entry->picture != picture) return true;
  entry->spilled = std::move(file);
  // A picture kept decoded needs its file's bytes no more.
  if (entry->keepDecoded) releaseSource(*entry, garbage);
  uncachePicture(*entry, garbage);
  return true;
}

// Counted, not told one by one: a full disk fails every spill alike, and a
// line for each would bury what else went wrong.
void TPictureStore::noteSpoolFailure(const std::string& reason) {
  std::lock_guard<std::mutex> lock(spoolFailureMutex_);
  if (spoolFailures_.Count++ == 0) spoolFailures_.FirstReason = reason;
}

TPictureStore::SpoolFailures TPictureStore::TakeSpoolFailures() {
  std::lock_guard<std::mutex> lock(spoolFailureMutex_);
  return std::exchange(spoolFailures_, SpoolFailures());
}

bool TPictureStore::spillSource(const std::shared_ptr<TPictureSource>& source, Garbage& garbage) {
  try {
    garbage.bytes.emplace_back();
    source->Spill(*spool(), &garbage.bytes.back());
  } catch (const std::exception& e) {
    noteSpoolFailure(e.what());
    return false;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  auto found = sourceIndex_.find(source.get());
  if (found != sourceIndex_.end() && found->second->counted) {
    used_ -= source->Size();
    found->second->counted = false;
    spilledSources_.splice(spilledSources_.end(), sources_, found->second);
  }
  return true;
}

bool TPictureStore::Replace(const TStoreEntryRef& entry, TIEBitmap picture) {
  std::lock_guard<std::mutex> lending(entry->lendMutex);
  auto written = std::make_shared<const TIEBitmap>(std::move(picture));
  Garbage garbage;  // freed without the lock
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (entry->lendings > 0) return false;
    // As a hand-back with changes: the new picture is the entry's from now on.
    adoptPicture(*entry, std::move(written), garbage);
  }
  makeRoom();
  return true;
}
