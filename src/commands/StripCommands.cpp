#include "StripCommands.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "CommandMessages.h"
#include "PictureFiles.h"
#include "SourceFiles.h"
#include "TIEBitmap.h"
#include "TImageIO.h"
#include "TImageMIO.h"
#include "TImageMViewModel.h"
#include "Unit1Helpers.h"
#include "WriteScope.h"
#include "iexHelperFunctions.h"

namespace {

std::string ToPath(const QString& path) { return path.toStdString(); }
QString FromPath(const std::string& path) { return QString::fromStdString(path); }

// Names the files whose earlier versions went to the trash.
QString TrashReport(QStringList trashed) {
  trashed.removeDuplicates();
  if (trashed.size() == 1)
    return QStringLiteral("The earlier \"%1\", which this program had not written, was moved to the trash")
        .arg(trashed.front());
  return FailureReport(QStringLiteral("%1 earlier files that this program had not written were moved to the trash:"),
                       trashed);
}

QStringList Messages(const std::vector<CommandFailure>& failures) {
  QStringList messages;
  for (const CommandFailure& f : failures) messages << f.Message;
  return messages;
}

}  // namespace

// --- results -------------------------------------------------------------------------

QString OpenResult::FailureMessage() const {
  return FailureReport(QStringLiteral("%1 files could not be read:"), Messages(Failures));
}

QString CreateAndSaveResult::FailureMessage() const {
  QStringList parts;
  if (!FatalError.isEmpty()) parts << FatalError;
  const QString failures = FailureReport(QStringLiteral("%1 files were not written:"), Messages(Failures));
  if (!failures.isEmpty()) parts << failures;
  if (!Trashed.isEmpty()) parts << TrashMessage();
  if (Cancelled && !EntriesNotDone.empty()) {
    QStringList entries;
    for (int idx : EntriesNotDone) entries << QString::number(idx);
    parts << QStringLiteral("Cancelled: %1 entries were not written (entries %2)")
                 .arg(EntriesNotDone.size())
                 .arg(entries.join(QStringLiteral(", ")));
  }
  return parts.join(QLatin1Char('\n'));
}

QString CreateAndSaveResult::TrashMessage() const { return Trashed.isEmpty() ? QString() : TrashReport(Trashed); }

SaveAsNames SaveAsFileNames(const QString& chosen) {
  const QString stem = PathFolderWithSeparator(chosen) + ExtractBaseName(chosen);
  return SaveAsNames{stem + QStringLiteral(".tif"), stem + QStringLiteral("_thumbnail.jpg")};
}

namespace {
std::atomic<int>& RequestedWorkers() {
  static std::atomic<int> count{0};
  return count;
}
}  // namespace

void SetCommandWorkerCount(int count) { RequestedWorkers().store(std::max(count, 0)); }

int CommandWorkerCount() {
  const int requested = RequestedWorkers().load();
  return requested > 0 ? requested : 1;
}

// --- the commands ----------------------------------------------------------------------

StripCommands::StripCommands(TImageMViewModel& model, TImageMIO& mio) : model_(model), mio_(mio) {}

OpenResult StripCommands::Open(const QStringList& files, const CommandControl& control) {
  OpenResult result;
  const int total = int(files.size());
  for (int i = 0; i < total; ++i) {
    if (control.Cancelled()) {
      result.Cancelled = true;
      break;
    }
    const QString& path = files[i];
    try {
      ReadPictureFile(ToPath(path), [&](TPicturePage&& page) {
        // Each page goes in right after the selected entry and becomes the
        // selected one, so the pages of one file, and the files, keep their order.
        const int selected = model_.SelectedImage();
        const int at = selected < 0 ? model_.ImageCount() : selected + 1;
        const int idx = model_.InsertImage(at, std::move(page.Bitmap), page.Params);
        model_.SetSelectedImage(idx);
        if (result.FirstEntry < 0) result.FirstEntry = idx;
        ++result.EntriesRead;
      });
    } catch (...) {
      result.Failures.push_back({i, path, MessageNamingFile(path, ExceptionMessage(std::current_exception()))});
    }
    ++result.FilesDone;
    if (control.OnProgress) control.OnProgress(result.FilesDone, total);
  }
  return result;
}

void StripCommands::Thumbnail(const TThumbnailOptions& options, const std::function<void(const TIEBitmap&)>& show) {
  const int idx = model_.SelectedImage();
  if (idx < 0) return;
  TIEBitmap* lent = model_.GetTIEBitmap(idx, false);
  if (!lent) throw EListError(idx);
  // The picture goes back, converted as far as the work got, to the entry
  // selected when the work ends.
  try {
    ConvertToThumbnail(*lent, options);
    if (show) show(*lent);
  } catch (...) {
    try {
      model_.ReleaseBitmap(model_.SelectedImage(), true);
    } catch (...) {
      // The work's error is the one to report.
    }
    throw;
  }
  model_.ReleaseBitmap(model_.SelectedImage(), true);
}

void StripCommands::SaveAs(const SaveAsNames& names, TImageIO& viewIO) {
  // Nothing selected: nothing to write (the strip would leave an empty file).
  if (model_.SelectedImage() < 0)
    throw std::runtime_error("No picture is selected. Select a picture in the strip, then save it");
  const TSourceFiles sources(model_);
  const TWriteScope replacing(TExistingFilePolicy::Replace);
  sources.Protect(names.Tiff);
  mio_.SaveToFile(ToPath(names.Tiff), true);
  sources.Protect(names.Jpeg);
  viewIO.SaveToFile(ToPath(names.Jpeg), 0);
}

CreateAndSaveResult StripCommands::CreateAndSave(const QString& folder, const TThumbnailOptions& options,
                                                 const CommandControl& control) {
  CreateAndSaveResult result;
  const int count = model_.ImageCount();
  const TSourceFiles sources(model_);
  // Writes one file; a failure is noted, naming the file, and the work goes on.
  auto write = [&](int idx, TIEBitmap& bitmap, const QString& fileName, int quality) {
    // A scope per write: each thread that writes keeps its own record.
    const TWriteScope scope(TExistingFilePolicy::TrashForeign);
    const auto noteTrashed = [&] {
      for (const std::string& name : scope.TrashedFiles()) result.Trashed << FromPath(name);
    };
    try {
      sources.Protect(fileName);
      IEWriteBitmapToFile(bitmap, ToPath(fileName), quality, nullptr);
      noteTrashed();
      result.Written << fileName;
      return true;
    } catch (...) {
      noteTrashed();
      result.Failures.push_back(
          {idx, fileName, MessageNamingFile(fileName, ExceptionMessage(std::current_exception()))});
      return false;
    }
  };
  for (int i = 0; i < count; ++i) {
    if (control.Cancelled()) {
      result.Cancelled = true;
      for (int j = i; j < count; ++j) result.EntriesNotDone.push_back(j);
      break;
    }
    TIEBitmap* lent = model_.GetTIEBitmap(i, false);
    if (!lent) throw EListError(i);
    bool converted = false;
    try {
      const QString base = folder + ExtractBaseName(FromPath(model_.Params(i).FileName));
      const bool tiffWritten = write(i, *lent, base + QStringLiteral(".tif"), kCreateAndSaveFullSizeQuality);
      ConvertToThumbnail(*lent, options);
      const bool jpegWritten =
          write(i, *lent, base + QStringLiteral("_thumbnail.jpg"), kCreateAndSaveThumbnailQuality);
      converted = tiffWritten && jpegWritten;
    } catch (...) {
      // An error outside the writes (the conversion) ends the command; the
      // entry goes back unchanged.
      result.FatalError = ExceptionMessage(std::current_exception());
      model_.ReleaseBitmap(i, false);
      for (int j = i + 1; j < count; ++j) result.EntriesNotDone.push_back(j);
      break;
    }
    // Only an entry whose two files were written holds its thumbnail from now on.
    model_.ReleaseBitmap(i, converted);
    if (control.OnProgress) control.OnProgress(i + 1, count);
  }
  return result;
}
