#pragma once
// The work of the window's commands on the strip: Open (of a list of files),
// Thumbnail, Save As and Create & Save. Nothing here touches a widget, so the
// window, the batch mode and the tests drive the same code.
//
// Open and Create & Save spread their work over worker threads, but what they
// leave behind (the entries and their order, the files written, the failures
// and their order) is exactly what one thread doing the work in index order
// would leave. Their results come back as values; the caller decides how to
// show them.
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "CommandControl.h"
#include "PictureCodec.h"
#include "ThumbnailOptions.h"

class TImageIO;
class TImageMIO;
class TImageMViewModel;
class TIEBitmap;
class TPictureSource;
struct TStoredPage;

// Create & Save writes small thumbnails (JPEG quality 3 of 100); the quality
// passed with the full-size TIFF plays no part.
constexpr int kCreateAndSaveThumbnailQuality = 3;
constexpr int kCreateAndSaveFullSizeQuality = 1;

// One file that was not read or not written.
struct CommandFailure {
  int Index = -1;    // the file's place in Open's list, or the entry's index
  QString FileName;  // the file concerned
  QString Message;   // the whole message, naming the file
};

struct OpenResult {
  int FirstEntry = -1;   // where the first entry read was inserted; -1: none
  int EntriesRead = 0;   // entries inserted, one per page read
  int FilesDone = 0;     // files tried: every file, unless cancelled
  bool Cancelled = false;
  std::vector<CommandFailure> Failures;  // in the order of the files
  // What the picture store could not spool (a full disk), in one message.
  QString SpoolFailure;

  // The one message naming every file that could not be read, and the spool
  // failure; empty when all went well.
  QString FailureMessage() const;
};

// The one message for what the picture store could not spool; empty for a count of 0.
QString SpoolFailureMessage(int count, const QString& firstReason);

struct CreateAndSaveResult {
  QStringList Written;                   // the files written, in entry order
  // The output names whose earlier file, one this program had not written,
  // went to the user's trash before the new file took its place, in entry order.
  QStringList Trashed;
  std::vector<CommandFailure> Failures;  // every file not written, in entry order
  // Entries left untouched (nothing written, picture unchanged) because the
  // command was cancelled or ended early, in index order.
  std::vector<int> EntriesNotDone;
  QStringList EntriesNotDoneFiles;  // the files those entries were read from
  // The error that ended the command before its last entry; empty: none.
  QString FatalError;
  bool Cancelled = false;
  double FlushSeconds = 0;  // the time spent flushing the new files to disk

  // The one message the window raises: the fatal error, the files not written,
  // after a cancel the entries left out, and the files moved to the trash;
  // empty when all went well.
  QString FailureMessage() const;
  // The lines naming the files moved to the trash; empty when none was.
  QString TrashMessage() const;
  // How many files were written, and where: the last line of a message.
  QString WrittenMessage(const QString& folder) const;
};

// The two names Save As writes for a name chosen in its dialog: only the
// chosen name's folder and base count ("/o/a.b.png" -> "/o/a.tif", "/o/a_thumbnail.jpg").
struct SaveAsNames {
  QString Tiff, Jpeg;
};
SaveAsNames SaveAsFileNames(const QString& chosen);

// How many worker threads Open and Create & Save use; by default (0) one per
// processor this process may run on.
void SetCommandWorkerCount(int count);
int CommandWorkerCount();

class StripCommands {
 public:
  // Works on the model's entries; mio writes the strip's file for Save As.
  StripCommands(TImageMViewModel& model, TImageMIO& mio);

  // Reads the files into the strip, each file's pages in file order, inserted
  // after the selected entry (at the end when none is selected) in the list's
  // order; the last entry inserted is left selected. Every file is tried; the
  // files that cannot be read are named in the result. After a cancel the
  // entries already read stay, in order, and the remaining files are not read.
  OpenResult Open(const QStringList& files, const CommandControl& control = {});

  // Converts the selected entry's picture into its thumbnail (box 150 x 116)
  // and stores it back. show, when given, runs on the converted picture
  // before it is handed back. On every path the picture is handed back, with
  // write-back, to the entry selected at that moment; errors pass on.
  // Nothing happens when no entry is selected.
  // A picture larger than the memory budget is converted from its file's
  // rows, never whole (the same thumbnail).
  void Thumbnail(const TThumbnailOptions& options, const std::function<void(const TIEBitmap&)>& show = {});

  // The entry's picture when it is larger than the memory budget, out of
  // memory and read row by row from its file: shrunk from those rows by the
  // least whole factor that brings it within a quarter of the budget (each
  // pixel the mean of its block), its colour profile kept. False, reduced
  // untouched, for any other entry: its picture is to be had whole.
  bool ReducedPicture(int idx, TIEBitmap& reduced);

  // Writes the selected entry's stored picture to names.Tiff (through the
  // strip's I/O) and viewIO's picture to names.Jpeg, with viewIO's options.
  // Throws when no entry is selected, when a name is a file the strip was read
  // from, or when a write fails (a failed TIFF stops the JPEG from being tried).
  // Existing files are replaced, as the user agreed in the dialog, but never a
  // read-only one; a link is written through to its target.
  void SaveAs(const SaveAsNames& names, TImageIO& viewIO);

  // Writes every entry into folder (ending in a separator): its picture at
  // full size as base + ".tif", its thumbnail as base + "_thumbnail.jpg" at
  // quality 3, base being the entry's file name cut before its first ".";
  // entries sharing a base leave the files of the highest index. An entry
  // whose two files were written is converted in place into its thumbnail;
  // any other is handed back unchanged, so that a retry writes its full
  // picture. The new files are flushed to disk before this returns. An
  // existing file at an output name is replaced when this program wrote it;
  // any other goes to the user's trash first (named in Trashed), and stays
  // where it is, its output named as failed, when no trash takes it.
  CreateAndSaveResult CreateAndSave(const QString& folder, const TThumbnailOptions& options,
                                    const CommandControl& control = {});

  // Where Open's pages come from (empty: the file read into memory once and
  // decoded by its format). Called on worker threads.
  using PageReader = std::function<void(const QString& fileName, const PageSink& onPage)>;
  void SetPageReader(PageReader reader) { reader_ = std::move(reader); }

  // What flushes Create & Save's new files to disk (empty: FlushFilesToDisk).
  using Flusher = std::function<void(const QString& folder, const QStringList& files)>;
  void SetFlusher(Flusher flusher);

 private:
  // The file and shape of an entry's picture read row by row when it is
  // larger than the budget, out of memory and as it was read (see
  // ReducedPicture); null source otherwise, and when its file cannot be had
  // (the whole read then names what is wrong).
  std::shared_ptr<TPictureSource> RowsSourceOf(int idx, TPageRowsHeader& header);
  static std::int64_t EstimatedBytes(const TIOParams& params);

  // Reads one file's pages as the strip keeps them; on a worker thread.
  void ReadStoredPages(const QString& fileName, const std::function<SinkAnswer(TStoredPage&&)>& onPage);

  TImageMViewModel& model_;
  TImageMIO& mio_;
  PageReader reader_;
  Flusher flusher_;
};
