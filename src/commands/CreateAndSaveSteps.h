#pragma once
// The steps that Create & Save shares with the batch mode's one pass: the
// output names, one output file written, the calling thread's watch over the
// workers, and the final flush to disk.
#include <QString>
#include <QStringList>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <set>
#include <vector>

#include <exception>
#include <memory>

#include "PictureCodec.h"
#include "StripCommands.h"
#include "TIEBitmap.h"
#include "TIOParams.h"
#include "ThumbnailOptions.h"

class TSourceFiles;

// An entry's two output files.
struct TOutputNames {
  QString tiff, jpeg;
};

// The output names of one Create & Save, so that no two entries write the
// same files: the first entry (in index order) with a base name keeps it;
// each later one takes NAME-2, NAME-3, ... in index order, skipping a number
// whose name is the own base name of some entry. The names depend only on
// the entries' files and their order.
class TOutputNamer {
 public:
  // files: the file of every entry (or, for the batch mode, of every file to read), in order.
  TOutputNamer(const QStringList& files, const QString& folder);
  // The names of the entry that is the occurrence-th (0 first) of those
  // whose file has the base name of file.
  TOutputNames NamesFor(const QString& file, int occurrence) const;
  // The index of the file before files[index] with the same base name, or -1.
  int PreviousWithSameName(int index) const { return previousSameName_[std::size_t(index)]; }

 private:
  QString folder_;
  std::set<QString> ownNames_;  // every file's base name, as compared
  std::vector<int> previousSameName_;
};

// The names of every entry, each entry given by its file, in index order.
std::vector<TOutputNames> OutputNamesFor(const QStringList& entryFiles, const QString& folder);

// What the writes of one entry left behind.
struct TEntryWrites {
  QStringList written;
  QStringList trashed;  // earlier files at its names, moved to the trash
  std::vector<CommandFailure> failures;
};

// Writes one output file, never over a file the pictures were read from, and
// starts its way to the disk. A failure is noted in writes, naming the file,
// and gives false; the files moved to the trash are noted either way.
bool WriteOutputFile(TIEBitmap& bitmap, const QString& fileName, int quality, TIOParams* params,
                     const TSourceFiles& sources, int index, TEntryWrites& writes);

// --- an entry made from its picture's rows ------------------------------------------

// Thrown out of TEntryFromRows when the command stops while the rows are read.
struct TRowsStopped {};

class TTiffFileRows;

// An entry whose picture is too large for the memory budget to be held: as
// its rows are decoded they go to its full-size TIFF (a temporary file) and to
// its thumbnail, so that the picture is never whole. The TIFF takes its name
// only at CommitTiff, once the entry's turn to write has come, so that the
// files left behind are those the whole picture would have left.
class TEntryFromRows {
 public:
  // Decodes file's page (of the shape header) with its TIFF to tiffName
  // (none when empty) with tiffParams, and its thumbnail with the options in
  // boxWidth x boxHeight. stopped is asked before each band. Throws the
  // read's error (PictureReadError naming the file) and TRowsStopped, the
  // TIFF's temporary file then gone; a TIFF that cannot be written, or a
  // thumbnail that cannot be made, is noted for later.
  TEntryFromRows(const FileBytes& file, const TPageRowsHeader& header, const QString& tiffName,
                 const TIOParams& tiffParams, const TThumbnailOptions& options, int boxWidth, int boxHeight,
                 const TSourceFiles& sources, const std::function<bool()>& stopped);
  ~TEntryFromRows();
  TEntryFromRows(const TEntryFromRows&) = delete;
  TEntryFromRows& operator=(const TEntryFromRows&) = delete;

  // Whether the thumbnail could not be made, and why (the error that ends the command).
  bool ConversionFailed() const { return conversionFailed_; }
  const QString& FatalError() const { return fatalError_; }
  TIEBitmap& Thumbnail() { return thumbnail_; }

  // Gives the TIFF its name, noted in writes as WriteOutputFile notes a
  // write (a failure of its making is noted here too); true when written.
  bool CommitTiff(int index, TEntryWrites& writes);

 private:
  QString tiffName_;
  std::unique_ptr<TTiffFileRows> tiff_;
  std::exception_ptr tiffError_;
  TIEBitmap thumbnail_;
  bool conversionFailed_ = false;
  QString fatalError_;
};

// Flushes the written files to disk before the command reports that it is
// done, timing it; a failure joins the command's fatal error.
void FlushWrittenFiles(const QString& folder, CreateAndSaveResult& result, const StripCommands::Flusher& flusher);
