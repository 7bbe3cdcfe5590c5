#include "StripCommands.h"

#include <QCoreApplication>

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "CommandMessages.h"
#include "PictureFiles.h"
#include "RedecodePolicy.h"
#include "TPictureSource.h"
#include "NativePath.h"
#include "ProcessorCount.h"
#include "SourceFiles.h"
#include "TIEBitmap.h"
#include "TImageIO.h"
#include "TImageMIO.h"
#include "TImageMViewModel.h"
#include "PathParts.h"
#include "WriteScope.h"

namespace {

std::string ToPath(const QString& path) { return PathFromQString(path); }

// Names the files whose earlier versions went to the trash.
QString TrashReport(QStringList trashed) {
  trashed.removeDuplicates();
  if (trashed.size() == 1)
    return QCoreApplication::translate("StripCommands", "The earlier \"%1\", which this program had not written, was moved to the trash")
        .arg(trashed.front());
  return FailureReport(QCoreApplication::translate("StripCommands", "%1 earlier files that this program had not written were moved to the trash:"),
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
  QStringList parts;
  const QString failures =
      FailureReport(QCoreApplication::translate("StripCommands", "%1 files could not be read:"), Messages(Failures));
  if (!failures.isEmpty()) parts << failures;
  if (!SpoolFailure.isEmpty()) parts << SpoolFailure;
  return parts.join(QLatin1Char('\n'));
}

QString SpoolFailureMessage(int count, const QString& firstReason) {
  if (count == 0) return QString();
  return QCoreApplication::translate("StripCommands",
                                     "Pictures beyond the memory budget stay in memory (%1 of them): the spool "
                                     "folder takes no more. %2")
      .arg(count)
      .arg(firstReason);
}

QString CreateAndSaveResult::FailureMessage() const {
  QStringList parts;
  if (!FatalError.isEmpty()) parts << FatalError;
  const QString failures = FailureReport(QCoreApplication::translate("StripCommands", "%1 files were not written:"), Messages(Failures));
  if (!failures.isEmpty()) parts << failures;
  if (!Trashed.isEmpty()) parts << TrashMessage();
  if (Cancelled && !EntriesNotDone.empty()) {
    // Each entry by its number in the strip (from 1, as the user counts) and its file.
    QStringList entries;
    for (std::size_t i = 0; i < EntriesNotDone.size(); ++i)
      entries << QStringLiteral("%1: \"%2\"").arg(EntriesNotDone[i] + 1).arg(EntriesNotDoneFiles.value(int(i)));
    const QString heading = QCoreApplication::translate("StripCommands", "Cancelled: %1 entries were not written:");
    parts << (entries.size() == 1 ? heading.arg(1) + QLatin1Char('\n') + entries.front()
                                  : FailureReport(heading, entries));
  }
  return parts.join(QLatin1Char('\n'));
}

QString CreateAndSaveResult::WrittenMessage(const QString& folder) const {
  const int written = int(Written.size());
  if (written == 1) return QCoreApplication::translate("StripCommands", "1 file was written to \"%1\".").arg(folder);
  return QCoreApplication::translate("StripCommands", "%1 files were written to \"%2\".").arg(written).arg(folder);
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
  if (requested > 0) return requested;
  return AvailableProcessorCount();
}

// --- the commands ----------------------------------------------------------------------

StripCommands::StripCommands(TImageMViewModel& model, TImageMIO& mio) : model_(model), mio_(mio) {}

// The bytes an entry holds in flight, estimated from the size it was read
// with: its lent picture and, when the TIFF carries metadata (it is then
// made in memory before it is written), the TIFF too. The thumbnail beside
// them is small.
std::int64_t StripCommands::EstimatedBytes(const TIOParams& params) {
  const int bits = std::max(std::max(params.BitsPerSample, 1) * std::max(params.SamplesPerPixel, 1), 24);
  const std::int64_t picture =
      std::max<std::int64_t>(params.Width, 0) * std::max<std::int64_t>(params.Height, 0) * bits / 8;
  return params.Metadata ? 2 * picture : picture;
}

std::shared_ptr<TPictureSource> StripCommands::RowsSourceOf(int idx, TPageRowsHeader& header) {
  const TIOParams params = model_.Params(idx);
  const std::int64_t budget = std::int64_t(model_.Budget());
  if (params.Metadata || EstimatedBytes(params) <= budget) return nullptr;
  int page = 0;
  std::shared_ptr<TPictureSource> source = model_.SourceOfPicture(idx, &page);
  if (!source || page != 0) return nullptr;
  try {
    if (!PictureRowsHeader(source->View().Bytes, header, budget)) return nullptr;
  } catch (...) {
    return nullptr;  // the whole read names what is wrong
  }
  return source;
}

bool StripCommands::ReducedPicture(int idx, TIEBitmap& reduced) {
  TPageRowsHeader header;
  const std::shared_ptr<TPictureSource> source = RowsSourceOf(idx, header);
  if (!source) return false;
  // The least whole factor whose reduction fits a quarter of the budget.
  const std::int64_t limit = WholePreviewLimit(model_.Budget()), bytes = DecodedBytes(header);
  int factor = 2;
  while (bytes / (std::int64_t(factor) * factor) > limit) ++factor;
  reduced = ShrunkPictureRows(source->View().Bytes, header, factor);
  return true;
}

void StripCommands::Thumbnail(const TThumbnailOptions& options, const std::function<void(const TIEBitmap&)>& show) {
  const int idx = model_.SelectedImage();
  if (idx < 0) return;
  TPageRowsHeader header;
  if (const std::shared_ptr<TPictureSource> source = RowsSourceOf(idx, header)) {
    // Made from the rows, then stored as a converted picture is, in the entry selected at the end.
    const std::unique_ptr<TIEThumbnailRows> rows = ThumbnailRowsOf(header, options);
    const TSourceView view = source->View();
    ReadPictureRows(view.Bytes, [&](const TIEBitmap& band, int firstRow) { rows->AddRows(band, firstRow); });
    TIEBitmap thumbnail = rows->Finish();
    if (show) show(thumbnail);
    model_.ReplacePicture(model_.SelectedImage(), std::move(thumbnail));
    return;
  }
  TPictureLease lent = model_.Lend(idx);
  // The picture goes back, converted as far as the work got, to the entry
  // selected when the work ends.
  auto handBack = [&] { model_.HandBackAt(std::move(lent), model_.SelectedImage(), true); };
  try {
    ConvertToThumbnail(*lent, options);
    if (show) show(*lent);
  } catch (...) {
    try {
      handBack();
    } catch (...) {
      // The work's error is the one to report.
    }
    throw;
  }
  handBack();
}

void StripCommands::SaveAs(const SaveAsNames& names, TImageIO& viewIO) {
  // Nothing selected: nothing to write (the strip would leave an empty file).
  if (model_.SelectedImage() < 0)
    throw std::runtime_error(NoSelectionMessage().toStdString());
  const TSourceFiles sources(model_);
  const TWriteScope replacing(TExistingFilePolicy::Replace);
  sources.Protect(names.Tiff);
  mio_.SaveToFile(ToPath(names.Tiff), true);
  sources.Protect(names.Jpeg);
  viewIO.SaveToFile(ToPath(names.Jpeg), 0);
}
