#pragma once
// The strip's entries: each a stored picture with the I/O parameters it was
// read with, plus the selection and the lending of working copies. It holds no
// painting and no widget, so it can be tested and benchmarked alone.
//
// Lending rules: GetTIEBitmap lends a working copy of an entry's picture; the
// first lending makes the copy, later lendings of the same entry return that
// same copy (as the earlier borrower left it) and count one more lending.
// ReleaseBitmap counts one off; with saveChanges it first replaces the stored
// picture by the copy (size and format included), marks the list modified and
// drops the entry's cached thumbnail. The last hand-back destroys the copy.
// Handing back an entry that is not lent copies nothing; with saveChanges the
// list is still marked modified and the thumbnail dropped.
//
// Where the pictures live is the picture store's business (TPictureStore,
// which also holds the one memory budget and the strip's thumbnails within
// it): callers reach a stored picture only through Picture() (a read-only
// snapshot), the lending calls and Lend (a lease, which hands back what it
// borrowed when it goes).
//
// Threads: every call may come from any thread; the store's work runs
// outside the model's lock. Signals are emitted on the calling thread, never
// with the lock held.
#include <QImage>
#include <QObject>
#include <QSize>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "TIEBitmap.h"
#include "TIOParams.h"
#include "TPictureSource.h"
#include "TPictureStore.h"

class TSpool;

// An index outside the list: "List index out of bounds (N)".
class EListError : public std::runtime_error {
 public:
  explicit EListError(int index);
};

// One page to insert: where its picture comes from, and what is known of it.
struct TStoredPage {
  // The file's bytes as read at Open, shared by all pages of the file; may
  // be null only when Picture is given (the entry then has no bytes to
  // decode again, and its picture is spilled rather than dropped).
  std::shared_ptr<TPictureSource> Source;
  int PageIndex = 0;  // the page of Source, 0 first
  TIOParams Params;
  // The decoded full picture, when the reader has it already (optional).
  std::shared_ptr<const TIEBitmap> Picture;
  // The strip thumbnail, made by MakeThumbnail for the model's ThumbnailBox()
  // (optional: else it is made from the picture when first asked for).
  QImage Thumbnail;
};

class TImageMViewModel : public QObject {
  Q_OBJECT
 public:
  explicit TImageMViewModel(QObject* parent = nullptr);
  ~TImageMViewModel() override;

  int ImageCount() const;

  // -1 when nothing is selected. Setting an index outside -1..count-1 does
  // nothing. These are the program's selections: they raise selectionChanged,
  // never a user-selection event (that is the strip widget's).
  int SelectedImage() const;
  void SetSelectedImage(int idx);

  // Inserts an entry before position idx (idx == count appends) and returns
  // its index; the selection index moves with the entry it named. The
  // picture has no file bytes behind it: it is spilled, never dropped.
  int InsertImage(int idx, TIEBitmap picture, const TIOParams& params);
  int AppendImage(TIEBitmap picture, const TIOParams& params);  // at the end, as it is then
  // Inserts the pages, in their order, before position idx (clamped to the
  // list) as InsertImage does, with one entriesInserted signal for all of
  // them; returns the index of the first. No page: nothing happens.
  // std::invalid_argument for a page with neither Source nor Picture.
  // reservedWork is what the caller took from the budget for these pages
  // while they were read: it is given back as they go in, so that the
  // budget counts them neither twice nor not at all (on an exception it
  // stays reserved).
  int InsertStoredPages(int idx, std::vector<TStoredPage> pages, std::size_t reservedWork = 0);
  // Removes one entry (EListError outside the list; removing the selected
  // entry leaves nothing selected) or all; Clear leaves nothing selected and
  // the list unmodified. A working copy still lent stays valid until the
  // model goes.
  void DeleteImage(int idx);
  void Clear();

  // The lending calls; see the rules above. GetTIEBitmap gives nullptr for an
  // index outside the list; ReleaseBitmap raises EListError for one.
  // FullResolution has no effect: every lending is of the full-size picture.
  TIEBitmap* GetTIEBitmap(int idx, bool FullResolution = false);
  void ReleaseBitmap(int idx, bool saveChanges);
  // How many lendings of the entry are out (EListError outside the list).
  int LendingCount(int idx) const;
  // Lends the entry's working copy as a lease (EListError outside the list),
  // counted with the lendings above. The lease hands back to the entry it
  // borrowed from, wherever that entry has moved; saving changes there marks
  // the list modified and raises entryChanged, as ReleaseBitmap does. When
  // the lease goes without being handed back it hands back with
  // saveOnExit. ReleaseBitmap counts off only lendings of GetTIEBitmap.
  TPictureLease Lend(int idx, bool saveOnExit = false);
  // Hands the lease back as ReleaseBitmap(idx, saveChanges) would: to its own
  // entry when idx still names it; otherwise it stays lent (as the entry it
  // borrowed from was left by a hand-back to another index) and entry idx
  // is handed back as one not lent.
  void HandBackAt(TPictureLease lease, int idx, bool saveChanges);

  // A copy of the entry's I/O parameters (EListError outside the list),
  // taken under the lock so that the call is as thread-safe as the others.
  TIOParams Params(int idx) const;

  // A read-only snapshot of the stored picture (EListError outside the list),
  // decoded at once when it is not in memory. It stays valid, unchanged,
  // after the entry is replaced or removed. Throws the reader's or the
  // spool's error when the picture cannot be had again (no memory, the spool
  // folder gone, its file changed in place: SourceChangedError). Not const:
  // bringing the picture back changes what the budget holds.
  std::shared_ptr<const TIEBitmap> Picture(int idx);

  // The box the strip draws its thumbnails in (device pixels), set by the
  // strip from its styling; Open makes the thumbnails it hands in for it.
  void SetThumbnailBox(int maxWidth, int maxHeight);
  QSize ThumbnailBox() const;
  // The strip thumbnail of a picture: exactly what Thumbnail() makes.
  static QImage MakeThumbnail(const TIEBitmap& picture, int maxWidth, int maxHeight);
  // The same from a decode of the page that may be smaller (a preview read),
  // fitted from the page's full size in its parameters.
  static QImage MakeThumbnail(const TIEBitmap& decoded, const TIOParams& params, int maxWidth, int maxHeight);

  // The entry's thumbnail fitted into maxWidth x maxHeight (never enlarged),
  // made on the first request and cached until the picture is replaced, the
  // thumbnail dropped, or a different box is asked for. The cached
  // thumbnails count against the budget; they are the last to go (re-made
  // when next asked for). A picture not in
  // memory is not decoded whole for it: the cheapest decode with enough
  // pixels is used, as Open does. A null image when the picture cannot be
  // had (the reason goes to the log; Picture() throws it).
  QImage Thumbnail(int idx, int maxWidth, int maxHeight);
  // Makes the thumbnails of several entries at once, spread over the imaging
  // threads (those already cached cost nothing).
  void MakeThumbnails(const std::vector<int>& indexes, int maxWidth, int maxHeight);
  bool HasCachedThumbnail(int idx) const;
  void DropAllThumbnails();

  bool Modified() const;
  void SetModified(bool modified);

  // The memory budget of this model (MemoryBudget() when it was made) and
  // what it holds now within it. Lowering it frees memory at once.
  std::size_t Budget() const;
  void SetBudget(std::size_t bytes);
  std::size_t MemoryInUse() const;
  // Whether the entry's decoded picture is in memory now (for tests).
  bool PictureInMemory(int idx) const;
  // The file whose page is the entry's picture while that picture is out of
  // memory and as it was read (its page in *pageIndex), so that a command
  // may read it itself, row by row; null otherwise.
  std::shared_ptr<TPictureSource> SourceOfPicture(int idx, int* pageIndex) const;
  // The entry's picture becomes picture, as a lending handed back with
  // saveChanges makes it (the list modified, entryChanged raised), without
  // the old picture being had. False, with nothing changed, while it is lent.
  bool ReplacePicture(int idx, TIEBitmap picture);
  // The spool used past the budget; TSpool::Shared() on first need unless set.
  void SetSpool(std::shared_ptr<TSpool> spool);
  // What could not be spooled since the last call (a full disk, a folder that
  // cannot be made): how often, and the first reason; the pictures and bytes
  // then stay in memory. A count of 0 when all went well.
  using SpoolFailures = TPictureStore::SpoolFailures;
  SpoolFailures TakeSpoolFailures();
  // The store behind the entries, whose budget the commands' work shares.
  TPictureStore& Store() { return store_; }

 signals:
  // Entries were inserted at first..last, or one was removed, or all were.
  void entriesInserted(int first, int last);
  void entryRemoved(int idx);
  void cleared();
  // The entry's thumbnail was dropped and must be drawn anew.
  void entryChanged(int idx);
  void selectionChanged(int idx);

 private:
  struct Entry;
  using EntryPtr = std::shared_ptr<Entry>;

  // Callers hold the lock.
  const EntryPtr& entryAt(int idx) const;
  bool validIndex(int idx) const { return idx >= 0 && idx < int(entries_.size()); }
  int indexOf(const Entry* entry, int hint) const;
  // Takes the entries out of the list; their lendings of GetTIEBitmap live
  // on (their borrowers may still hold the pointer) until the model goes.
  void retire(const std::vector<EntryPtr>& gone);
  std::vector<TStoreEntryRef> storedOf(const std::vector<EntryPtr>& entries) const;
  void noteSaved(const std::weak_ptr<Entry>& entry, int lentAt);

  static QImage previewThumbnail(const TPictureSource& source, int pageIndex, QSize box, std::size_t budget);

  TPictureStore store_;  // first made, last gone: the leases below hand back into it
  mutable std::mutex mutex_;
  std::vector<EntryPtr> entries_;
  std::vector<TPictureLease> orphanedLendings_;
  int selected_ = -1;
  bool modified_ = false;
  QSize thumbnailBox_{100, 100};
};
