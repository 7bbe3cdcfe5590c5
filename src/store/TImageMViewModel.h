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
// list is still marked modified and the thumbnail dropped. Every call holds
// the model's own lock for its duration.
//
// Where the pictures live is this class's business: callers reach a stored
// picture only through Picture() (a read-only snapshot) and the lending calls.
#include <QImage>
#include <QObject>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "TIEBitmap.h"
#include "TIOParams.h"

// An index outside the list: "List index out of bounds (N)".
class EListError : public std::runtime_error {
 public:
  explicit EListError(int index);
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
  // its index; the selection index moves with the entry it named.
  int InsertImage(int idx, TIEBitmap picture, const TIOParams& params);
  int AppendImage(TIEBitmap picture, const TIOParams& params);
  // Removes one entry (EListError outside the list; removing the selected
  // entry leaves nothing selected) or all; Clear leaves nothing selected and
  // the list unmodified. A working copy still lent stays valid until the
  // model goes.
  void DeleteImage(int idx);
  void Clear();

  // The lending calls; see the rules above. GetTIEBitmap gives nullptr for an
  // index outside the list; ReleaseBitmap raises EListError for one.
  // FullResolution has no effect: every entry keeps its full-size picture.
  TIEBitmap* GetTIEBitmap(int idx, bool FullResolution = false);
  void ReleaseBitmap(int idx, bool saveChanges);
  // How many lendings of the entry are out (EListError outside the list).
  int LendingCount(int idx) const;

  // The entry's I/O parameters (EListError outside the list). The reference
  // stays valid while the entry exists.
  TIOParams& Params(int idx);
  const TIOParams& Params(int idx) const;

  // A read-only snapshot of the stored picture (EListError outside the list).
  // It stays valid, unchanged, after the entry is replaced or removed.
  std::shared_ptr<const TIEBitmap> Picture(int idx) const;

  // The entry's thumbnail fitted into maxWidth x maxHeight (never enlarged),
  // made on the first request and cached until the picture is replaced, the
  // thumbnail dropped, or a different box is asked for.
  QImage Thumbnail(int idx, int maxWidth, int maxHeight);
  // Makes the thumbnails of several entries at once, spread over the imaging
  // threads (those already cached cost nothing).
  void MakeThumbnails(const std::vector<int>& indexes, int maxWidth, int maxHeight);
  bool HasCachedThumbnail(int idx) const;
  void DropThumbnail(int idx);
  void DropAllThumbnails();

  bool Modified() const;
  void SetModified(bool modified);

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
  Entry& entryAt(int idx);  // caller holds the lock
  const Entry& entryAt(int idx) const;
  bool validIndex(int idx) const { return idx >= 0 && idx < int(entries_.size()); }
  void retireWorkingCopy(Entry& entry);

  mutable std::mutex mutex_;
  std::vector<std::unique_ptr<Entry>> entries_;
  // Working copies of entries removed while lent: their borrowers may still
  // hold the pointer, so they live on until the model goes.
  std::vector<std::unique_ptr<TIEBitmap>> orphanedCopies_;
  int selected_ = -1;
  bool modified_ = false;
};
