#pragma once
// The pictures of the strip's entries within the one memory budget, free of
// any widget library, so that the commands, the batch mode and the tests use
// it without a display.
//
// Each entry keeps what gives its picture back exactly as it was read: its
// file (TPictureSource) and the page index. Decoded pictures are a cache
// within the budget (the least recently used go first, and while files'
// bytes need the room they keep at most half of it). The bytes of files, the
// strip's thumbnails, lent working copies, work reserved by the commands and
// the pictures that cannot be decoded again (inserted or written back, and
// those of KeepsDecodedPicture) count against the budget too; past it a
// file's bytes are dropped (read again from the file, which stays
// referenced; see TPictureSource), those pictures go to the spool folder,
// and last the thumbnails are dropped (re-made when asked for). A working
// copy in a borrower's hands is never moved: the rest makes room for it.
// Memory kept idle outside the store for reuse (CountIdleMemory) takes its
// room in the budget as well, and is let go of before the thumbnails.
//
// Lending: Lend gives a working copy of an entry's picture as a lease. The
// first lending makes the copy; while it is out, later lendings of the same
// entry share that same copy (as the earlier borrower left it). A lease
// hands the copy back when it goes; with saveChanges it first replaces the
// stored picture (size and format included) and drops the entry's
// thumbnail. The last lease handed back destroys the copy. A lease keeps its
// entry's copy alive after the entry is removed; it must not outlive the
// store.
//
// Threads: every call may come from any thread. Decoding, copying and
// spilling a picture run outside the store's lock (one entry is decoded by
// one thread at a time; the others wait for its result), so that workers
// reading, lending and adding different entries run side by side.
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "TIEBitmap.h"
#include "TWorkBudget.h"

class TPictureSource;
class TSpool;
class TSpoolFile;
class TFileData;
class TPictureStore;
struct TStoreEntry;
using TStoreEntryRef = std::shared_ptr<TStoreEntry>;

// What a picture holds in memory: its rows, its alpha channel, its palette
// and its colour profile.
std::size_t PictureBytes(const TIEBitmap& picture);

// A working copy of an entry's picture, lent until the lease is handed back
// or goes. Move-only; an empty lease (default-made, moved from, handed back)
// holds nothing and hands back nothing.
class TPictureLease {
 public:
  TPictureLease() = default;
  TPictureLease(TPictureLease&& other) noexcept;
  TPictureLease& operator=(TPictureLease&& other) noexcept;
  TPictureLease(const TPictureLease&) = delete;
  TPictureLease& operator=(const TPictureLease&) = delete;
  // Hands the copy back as HandBack(the save-on-exit choice) does; an error
  // is dropped, since a destructor cannot report it.
  ~TPictureLease();

  TIEBitmap* get() const { return picture_; }
  TIEBitmap& operator*() const { return *picture_; }
  TIEBitmap* operator->() const { return picture_; }
  explicit operator bool() const { return picture_ != nullptr; }
  // Whether this lease holds a lending of that entry.
  bool BorrowedFrom(const TStoreEntryRef& entry) const { return picture_ && entry_ == entry; }

  // Hands the copy back now: with saveChanges the stored picture becomes the
  // copy (a copy of it while other lendings are out). The lending is counted
  // off even when that copy fails (no memory), which then throws. The lease
  // is empty afterwards.
  void HandBack(bool saveChanges);
  // Whether the hand-back on destruction saves the changes (false unless set).
  void SaveOnExit(bool saveChanges) { saveOnExit_ = saveChanges; }
  // Runs after a hand-back that saved the changes, without the store's lock.
  void OnSaved(std::function<void()> onSaved) { onSaved_ = std::move(onSaved); }

 private:
  friend class TPictureStore;
  TPictureLease(TPictureStore* store, TStoreEntryRef entry, TIEBitmap* picture)
      : store_(store), entry_(std::move(entry)), picture_(picture) {}

  TPictureStore* store_ = nullptr;
  TStoreEntryRef entry_;
  TIEBitmap* picture_ = nullptr;
  bool saveOnExit_ = false;
  std::function<void()> onSaved_;
};

class TPictureStore : public TWorkBudget {
 public:
  // One picture to keep.
  struct Page {
    // The file's bytes as read, shared by all pages of the file; may be null
    // only when Picture is given (the entry then has no bytes to decode
    // again, and its picture is spilled rather than dropped).
    std::shared_ptr<TPictureSource> Source;
    int PageIndex = 0;  // the page of Source, 0 first
    std::string FileName;  // for messages
    int FileType = 0;      // decides whether the picture is kept decoded
    // The decoded full picture, when the reader has it already (optional).
    std::shared_ptr<const TIEBitmap> Picture;
    // The strip's thumbnail of it (optional), and what it holds.
    std::shared_ptr<const void> Thumbnail;
    std::size_t ThumbnailBytes = 0;
  };

  explicit TPictureStore(std::size_t budget);
  ~TPictureStore() override;
  TPictureStore(const TPictureStore&) = delete;
  TPictureStore& operator=(const TPictureStore&) = delete;

  // Keeps the pages, in one step; reservedWork is what the caller reserved
  // (TakeWork) for them while they were read: it becomes what they hold,
  // so that the budget counts them neither twice nor not at all (on an
  // exception it stays reserved). std::invalid_argument for a page with
  // neither Source nor Picture.
  std::vector<TStoreEntryRef> Add(std::vector<Page> pages, std::size_t reservedWork = 0);
  // Lets go of the entries: their memory leaves the budget (a working copy
  // still lent stays alive with its leases).
  void Remove(const std::vector<TStoreEntryRef>& entries);

  // A read-only snapshot of the stored picture, decoded at once when it is not
  // in memory. It stays valid, unchanged, after the entry is replaced or
  // removed. Throws the reader's or the spool's error when the picture cannot
  // be had again (no memory, the spool folder gone, its file changed in
  // place: SourceChangedError).
  std::shared_ptr<const TIEBitmap> Picture(const TStoreEntryRef& entry);
  bool PictureInMemory(const TStoreEntryRef& entry) const;

  // Lends the entry's working copy (see the lending rules above); throws as
  // Picture() does when the picture cannot be had.
  TPictureLease Lend(const TStoreEntryRef& entry);
  int LendingCount(const TStoreEntryRef& entry) const;

  // The strip's thumbnails, held for their owner as opaque objects: counted
  // against the budget and the last to go. CachedThumbnail gives the kept one
  // (null when none). ThumbnailBasis says what to make a new one from: the
  // source and page when the picture is not in memory (a preview decode is
  // cheaper), else no source (use Picture()); KeepThumbnail keeps one only
  // while the entry shows the picture of that basis.
  struct ThumbnailBasis {
    std::uint64_t Generation = 0;
    std::shared_ptr<TPictureSource> Source;
    int PageIndex = 0;
  };
  std::shared_ptr<const void> CachedThumbnail(const TStoreEntryRef& entry);
  bool HasThumbnail(const TStoreEntryRef& entry) const;
  ThumbnailBasis ThumbnailBasisOf(const TStoreEntryRef& entry) const;
  void KeepThumbnail(const TStoreEntryRef& entry, std::shared_ptr<const void> thumbnail, std::size_t bytes,
                     std::uint64_t generation);
  void DropThumbnails(const std::vector<TStoreEntryRef>& entries);

  // The stored picture becomes picture, as a lease handed back with
  // saveChanges makes it, without the old picture being had (one too large
  // for the budget is never decoded for it). False, and nothing changed,
  // while the entry is lent.
  bool Replace(const TStoreEntryRef& entry, TIEBitmap picture);

  // The budget and what the store holds now within it. Lowering it frees
  // memory at once.
  std::size_t Budget() const;
  void SetBudget(std::size_t bytes);
  std::size_t MemoryInUse() const;
  // Memory that a command's work in flight holds beside the entries (files'
  // bytes read, pictures being decoded, converted or written), counted
  // against the same budget: reserving first makes the room (decoded
  // pictures dropped, the rest spilled, waiting for the spool's writes).
  // Bytes that do not fit once the room is made (the rest is work or lent
  // out) are refused, unless forced: then they are reserved all the same,
  // and the caller bounds its own work. Every reservation is given back with
  // GiveWork. False, and nothing reserved, when *stop is set, or becomes set
  // between two spills: a cancelled command need not wait for the disk.
  bool TakeWork(std::size_t bytes, bool force, const std::atomic<bool>* stop) override;
  void GiveWork(std::size_t bytes) override;

  // Memory held idle outside the store, for reuse by the work it admits,
  // that the budget leaves room for: Held says how much there is now (it
  // is asked under the store's lock, so it must not call the store), and
  // Release(bytes) lets go of at least that much of it, or all. Work taking
  // its room is expected to reuse idle memory of its size, so that the two
  // count once. Nothing by default.
  struct IdleMemory {
    std::function<std::size_t()> Held;
    std::function<void(std::size_t)> Release;
  };
  void CountIdleMemory(IdleMemory idle);
  // The pixel buffer pool's idle buffers: what the program's stores count.
  static IdleMemory PooledPixelBuffers();

  // The spool used past the budget; TSpool::Shared() on first need unless set.
  void SetSpool(std::shared_ptr<TSpool> spool);
  // What could not be spooled since the last call (a full disk, a folder that
  // cannot be made): how often, and the first reason; the pictures and bytes
  // then stay in memory. A count of 0 when all went well.
  struct SpoolFailures {
    int Count = 0;
    std::string FirstReason;
  };
  SpoolFailures TakeSpoolFailures();

 private:
  friend class TPictureLease;
  struct SourceUse;
  // What a call lets go of, freed after the lock is released.
  struct Garbage {
    std::vector<std::shared_ptr<const TIEBitmap>> pictures;
    std::vector<std::shared_ptr<const TSpoolFile>> files;
    std::vector<std::shared_ptr<TPictureSource>> sources;
    std::vector<std::shared_ptr<const void>> thumbnails;
    std::vector<std::shared_ptr<const TFileData>> bytes;  // a source's, dropped
  };

  // Callers hold the lock.
  void retireEntry(TStoreEntry& entry, Garbage& garbage);
  void cachePicture(TStoreEntry& entry, std::shared_ptr<const TIEBitmap> picture);
  void uncachePicture(TStoreEntry& entry, Garbage& garbage);
  void touch(TStoreEntry& entry);
  void useSource(const std::shared_ptr<TPictureSource>& source);
  void touchSource(std::list<SourceUse>::iterator use);
  void releaseSource(TStoreEntry& entry, Garbage& garbage);
  void keepThumbnail(TStoreEntry& entry, std::shared_ptr<const void> thumbnail, std::size_t bytes);
  void dropThumbnail(TStoreEntry& entry, Garbage& garbage);
  void countOff(TStoreEntry& entry, std::unique_ptr<TIEBitmap>& destroyed);
  // A picture the entry's own from now on: its source, spill and thumbnail go.
  void adoptPicture(TStoreEntry& entry, std::shared_ptr<const TIEBitmap> picture, Garbage& garbage);

  // Without the lock.
  // Hands a lending back (TPictureLease::HandBack); true when it saved.
  bool handBack(const TStoreEntryRef& entry, bool saveChanges);
  std::shared_ptr<const TIEBitmap> decode(const TStoreEntryRef& entry);
  TIEBitmap decodeAnew(const TStoreEntryRef& entry);
  void makeRoom(bool wait = true);
  // Drops and spills until bytes more fit; the caller holds roomMutex_, and
  // frees what goes into garbage once it has let go of it. False when
  // *abandoned was set first.
  bool freeRoomFor(std::size_t bytes, Garbage& garbage, const std::atomic<bool>* abandoned = nullptr);
  bool spillPicture(const TStoreEntryRef& entry, Garbage& garbage);
  bool spillSource(const std::shared_ptr<TPictureSource>& source, Garbage& garbage);
  void noteSpoolFailure(const std::string& reason);
  std::shared_ptr<TSpool> spool();
  // Callers hold the lock. What is in use once bytes more are taken, the
  // idle memory included, of which the bytes are expected to reuse their size.
  std::size_t inUseWith(std::size_t bytes, std::size_t idle) const { return used_ + std::max(bytes, idle); }
  std::size_t idleHeld() const { return idle_.Held ? idle_.Held() : 0; }

  mutable std::mutex mutex_;
  std::size_t budget_ = 0;
  std::size_t used_ = 0;
  std::size_t cachedBytes_ = 0;  // the decoded pictures' part of used_
  std::size_t thumbnailBytes_ = 0;  // the strip thumbnails' part of used_
  IdleMemory idle_;  // beside used_, not in it
  // Decoded pictures and thumbnails in memory, the least recently used first.
  std::list<TStoreEntry*> pictureLru_;
  std::list<TStoreEntry*> thumbnailLru_;
  // The entries' sources whose bytes are in memory, and the others; each the
  // least recently used first, so that the next to drop is at hand.
  std::list<SourceUse> sources_;
  std::list<SourceUse> spilledSources_;
  std::unordered_map<const TPictureSource*, std::list<SourceUse>::iterator> sourceIndex_;
  std::shared_ptr<TSpool> spool_;
  std::mutex roomMutex_;  // one thread makes room at a time
  std::atomic<bool> roomWanted_{false};  // a request left for the thread making room
  std::mutex spoolFailureMutex_;
  SpoolFailures spoolFailures_;
};
