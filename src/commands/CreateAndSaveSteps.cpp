/*
 * Works out the output names of Create & Save, writes the files and brings them to disk. Names
 * come first and from the whole list, since each depends on the entries before it and on the base
 * names of all. An entry is then written from a whole bitmap by WriteOutputFile, or band by band
 * by TEntryFromRows, whose TIFF still needs CommitTiff. Both ways record a failed write in
 * TEntryWrites instead of throwing. FlushWrittenFiles goes last, over the list of files written.
 */
#include "CreateAndSaveSteps.h"

#include <QElapsedTimer>

#include <chrono>
#include <map>
#include <string>

#include "CommandMessages.h"
#include "PictureFiles.h"
#include "NativePath.h"
#include "DiskFlush.h"
#include "SourceFiles.h"
#include "PathParts.h"
#include "WriteScope.h"
#include "iexHelperFunctions.h"

namespace {

// Names as the file system compares them: Windows file names do not tell
// letter case apart.
QString NameKey(const QString& name) { return kNativePathStyle == PathStyle::Windows ? name.toLower() : name; }

}  // namespace

TOutputNamer::TOutputNamer(const QStringList& files, const QString& folder) : folder_(folder) {
  std::map<QString, int> lastWithName;
  for (int i = 0; i < int(files.size()); ++i) {
    // For base names A, B, A this gives -1, -1, 0. lastWithName is overwritten each time, so an
    // entry points to the nearest earlier one with its name, not to the first.
    const QString key = NameKey(ExtractBaseName(files[i]));
    ownNames_.insert(key);
    auto found = lastWithName.find(key);
    previousSameName_.push_back(found == lastWithName.end() ? -1 : found->second);
    lastWithName[key] = i;
  }
}

TOutputNames TOutputNamer::NamesFor(const QString& file, int occurrence) const {
  QString base = ExtractBaseName(file);
  if (occurrence > 0) {
    // The occurrence-th numbered name that no entry has as its own.
    const QString stem = base;
    // With own base names A, A-2, A, A, occurrence 2 tries A-2 (taken, free stays 0), A-3 (free 1)
    // and A-4 (free 2), and stops with base at A-4.
    for (int number = 2, free = 0; free < occurrence; ++number) {
      base = stem + QLatin1Char('-') + QString::number(number);
      if (ownNames_.count(NameKey(base)) == 0) ++free;
    }
  }
  // folder_ is joined as it is, so it has to end with its separator.
  return TOutputNames{folder_ + base + QStringLiteral(".tif"), folder_ + base + QStringLiteral("_thumbnail.jpg")};
}

std::vector<TOutputNames> OutputNamesFor(const QStringList& entryFiles, const QString& folder) {
  const TOutputNamer namer(entryFiles, folder);
  std::vector<TOutputNames> names;
  std::vector<int> occurrence(std::size_t(entryFiles.size()), 0);
  for (int i = 0; i < int(entryFiles.size()); ++i) {
    const int previous = namer.PreviousWithSameName(i);
    // previous is below i, so its count is already set: base names A, B, A, A get 0, 0, 1, 2.
    occurrence[std::size_t(i)] = previous < 0 ? 0 : occurrence[std::size_t(previous)] + 1;
    names.push_back(namer.NamesFor(entryFiles[i], occurrence[std::size_t(i)]));
  }
  return names;
}

bool WriteOutputFile(TIEBitmap& bitmap, const QString& fileName, int quality, TIOParams* params,
                     const TSourceFiles& sources, int index, TEntryWrites& writes) {
  // A scope per write: each thread that writes keeps its own record.
  const TWriteScope scope(TExistingFilePolicy::TrashForeign);
  const auto noteTrashed = [&] {
    for (const std::string& name : scope.TrashedFiles()) writes.trashed << PathToQString(name);
  };
  try {
    // Inside the try, so that a refused name becomes this entry's failure like a failed write.
    sources.Protect(fileName);
    IEWriteBitmapToFile(bitmap, PathFromQString(fileName), quality, params);
    noteTrashed();
    writes.written << fileName;
    StartWritingToDisk(fileName);
    return true;
  } catch (...) {
    // An earlier file may already be in the trash when the write fails, so it is noted here as
    // well.
    noteTrashed();
    writes.failures.push_back(
        {index, fileName, MessageNamingFile(fileName, ExceptionMessage(std::current_exception()))});
    return false;
  }
}

void FlushWrittenFiles(const QString& folder, CreateAndSaveResult& result, const StripCommands::Flusher& flusher) {
  QElapsedTimer flushTimer;
  flushTimer.start();
  try {
    if (flusher)
      flusher(folder, result.Written);
    else
      FlushFilesToDisk(folder, result.Written);
  } catch (...) {
    const QString message = ExceptionMessage(std::current_exception());
    // Joined to an earlier fatal error, which would otherwise be lost.
    result.FatalError = result.FatalError.isEmpty() ? message : result.FatalError + QLatin1Char('\n') + message;
  }
  result.FlushSeconds = double(flushTimer.nsecsElapsed()) / 1e9;
}

// --- an entry made from its picture's rows ---------------------------------------------

TEntryFromRows::TEntryFromRows(const FileBytes& file, const TPageRowsHeader& header, const QString& tiffName,
                               const TIOParams& tiffParams, const TThumbnailOptions& options, int boxWidth,
                               int boxHeight, const TSourceFiles& sources, const std::function<bool()>& stopped)
    : tiffName_(tiffName) {
  const auto conversionFailed = [this] {
    conversionFailed_ = true;
    fatalError_ = ExceptionMessage(std::current_exception());
  };
  // Options that cannot make a thumbnail are refused before any row, as for a whole picture.
  std::unique_ptr<TIEThumbnailRows> thumbnail;
  try {
    thumbnail = ThumbnailRowsOf(header, options, boxWidth, boxHeight);
  } catch (...) {
    conversionFailed();
  }
  if (!tiffName.isEmpty()) {
    try {
      const TWriteScope scope(TExistingFilePolicy::TrashForeign);
      sources.Protect(tiffName);
      tiff_ = std::make_unique<TTiffFileRows>(PathFromQString(tiffName), header, tiffParams);
    } catch (...) {
      tiffError_ = std::current_exception();
    }
  }
  // Reads on even if neither the TIFF nor the thumbnail is left to feed, so that a read error is
  // still thrown.
  ReadPictureRows(file, [&](const TIEBitmap& band, int firstRow) {
    // Leaves the constructor, so the destructor does not run; tiff_ is released as an already
    // built member.
    if (stopped && stopped()) throw TRowsStopped{};
    if (tiff_) {
      try {
        tiff_->AddRows(band, firstRow);
      } catch (...) {
        // Kept for CommitTiff to report. With tiff_ reset, the following bands skip the TIFF while
        // the thumbnail goes on.
        tiffError_ = std::current_exception();
        tiff_.reset();
      }
    }
    if (thumbnail) {
      try {
        thumbnail->AddRows(band, firstRow);
      } catch (...) {
        conversionFailed();
        thumbnail.reset();
      }
    }
  });
  if (!thumbnail) return;
  try {
    thumbnail_ = thumbnail->Finish();
  } catch (...) {
    conversionFailed();
  }
}

// Defined here because the header only declares TTiffFileRows, and unique_ptr needs the whole type
// to delete it.
TEntryFromRows::~TEntryFromRows() = default;

// For an entry given a TIFF name, and once: tiff_ is gone afterwards. An error kept from the
// constructor is thrown again inside the try, so that it is recorded like a failed commit.
bool TEntryFromRows::CommitTiff(int index, TEntryWrites& writes) {
  const TWriteScope scope(TExistingFilePolicy::TrashForeign);
  const auto noteTrashed = [&] {
    for (const std::string& name : scope.TrashedFiles()) writes.trashed << PathToQString(name);
  };
  try {
    if (tiffError_) std::rethrow_exception(tiffError_);
    tiff_->Commit();
    tiff_.reset();
    noteTrashed();
    writes.written << tiffName_;
    StartWritingToDisk(tiffName_);
    return true;
  } catch (...) {
    tiff_.reset();
    noteTrashed();
    writes.failures.push_back(
        {index, tiffName_, MessageNamingFile(tiffName_, ExceptionMessage(std::current_exception()))});
    return false;
  }
}
