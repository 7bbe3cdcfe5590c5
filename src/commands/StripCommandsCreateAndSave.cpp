// Create & Save: each entry runs through the ordered pipeline (get the
// picture and make its thumbnail; then write the TIFF, write the JPEG and
// hand the entry back), several entries at once within the memory budget.
//
// The files left behind are those of one thread working in index order:
// - an entry writes only once every entry before it has made its thumbnail,
//   so an error that ends the command at entry k (a failed conversion) leaves
//   nothing written by the entries after k;
// - entries that share an output name write one after another in index
//   order, so the highest index's files remain;
// - failures are gathered per entry and reported in index order.
#include <QString>

#include <algorithm>
#include <atomic>
#include <exception>
#include <vector>

#include "CommandMessages.h"
#include "CreateAndSaveSteps.h"
#include "NativePath.h"
#include "OrderedPipeline.h"
#include "PictureFiles.h"
#include "SourceFiles.h"
#include "StripCommands.h"
#include "TImageMViewModel.h"
#include "iexHelperFunctions.h"

namespace {

struct EntryWork {
  TOutputNames names;
  TMetadata metadata;      // the photo's, for its full-size TIFF
  std::int64_t bytes = 0;  // its admission's
  TPictureLease lent;
  TIEBitmap thumbnail;
  bool conversionFailed = false;
  bool abandoned = false;  // left untouched: cancelled, or after an error that ended the command
  TEntryWrites writes;
  QString fatalError;
  // A picture too large for the budget is read row by row from its file.
  std::shared_ptr<TPictureSource> source;
  TPageRowsHeader header;
  std::unique_ptr<TEntryFromRows> rows;
};

// What an entry read row by row holds in flight beside its file's bytes: a
// band of rows, a strip of its TIFF and the rows its thumbnail's filter covers.
constexpr std::int64_t kRowsWorkBytes = 64 << 20;

// The lowest entry whose error ends the command.
class EndOfCommand {
 public:
  explicit EndOfCommand(int count) : at_(count) {}
  void EndAt(int i) {
    for (int seen = at_; i < seen && !at_.compare_exchange_weak(seen, i);) {
    }
  }
  // Whether an error at or before i ended the command.
  bool EndedBefore(int i) const { return at_ < i; }
  int At() const { return at_; }

 private:
  std::atomic<int> at_;
};

// The entry's steps, in the pipeline's order.
class CreateAndSaveEntry {
 public:
  CreateAndSaveEntry(TImageMViewModel& model, const TSourceFiles& sources, const TThumbnailOptions& options,
                     const CommandControl& control, EndOfCommand& end)
      : model_(model), sources_(sources), options_(options), control_(control), end_(end) {}

  // The picture, and its thumbnail made beside it: the TIFF is written from
  // the full picture. A picture that cannot be had again ends the command
  // here, as the error of its thumbnail would. False: left out.
  bool Convert(int i, EntryWork& e, TOrderedPipeline& pipeline) {
    if (end_.EndedBefore(i)) return leaveOut(e);
    if (e.source) return ConvertRows(i, e, pipeline.StopFlag());
    // The picture is decoded into its lent copy before the store counts the
    // copy, and a TIFF with metadata is made in memory: the entry's
    // admission holds that room in the store's budget.
    try {
      e.lent = model_.Lend(i);
      // The store counts the copy itself from now on.
      pipeline.ReleaseAdmitted(i, std::int64_t(PictureBytes(*e.lent)));
      e.thumbnail = ThumbnailOf(*e.lent, options_);
    } catch (...) {
      e.conversionFailed = true;
      e.fatalError = ExceptionMessage(std::current_exception());
      end_.EndAt(i);
    }
    return true;
  }

  // As one thread would: the TIFF first, then, when the thumbnail was made,
  // the JPEG; after a cancel, entries that have not begun writing are left out.
  void WriteAndHandBack(int i, EntryWork& e) {
    const bool write = !end_.EndedBefore(i) && !control_.Cancelled();
    if (e.source) return WriteRows(i, e, write);
    bool converted = false;
    if (write && e.lent) {
      // The full size with the default TIFF options and the photo's metadata;
      // the thumbnail plain.
      TIOParams tiffParams;
      tiffParams.Metadata = e.metadata;
      const bool tiffWritten =
          WriteOutputFile(*e.lent, e.names.tiff, kCreateAndSaveFullSizeQuality, &tiffParams, sources_, i, e.writes);
      if (!e.conversionFailed) {
        const bool jpegWritten = WriteOutputFile(e.thumbnail, e.names.jpeg, kCreateAndSaveThumbnailQuality, nullptr,
                                                 sources_, i, e.writes);
        converted = tiffWritten && jpegWritten;
      }
    }
    // Only an entry whose two files were written holds its thumbnail from now on.
    try {
      if (converted) *e.lent = std::move(e.thumbnail);
      e.lent.HandBack(converted);
    } catch (...) {
      if (e.fatalError.isEmpty()) {
        e.fatalError = ExceptionMessage(std::current_exception());
        end_.EndAt(i);
      }
    }
    e.abandoned = !write;
  }

 private:
  // An entry read row by row: its TIFF made (not yet under its name) and its
  // thumbnail made as the rows are decoded.
  bool ConvertRows(int i, EntryWork& e, const std::atomic<bool>* stopped) {
    try {
      const TSourceView view = e.source->View();
      e.rows = std::make_unique<TEntryFromRows>(view.Bytes, e.header, e.names.tiff, TIOParams(), options_,
                                                kThumbnailBoxWidth, kThumbnailBoxHeight, sources_,
                                                [stopped] { return stopped && stopped->load(); });
      if (e.rows->ConversionFailed()) {
        e.conversionFailed = true;
        e.fatalError = e.rows->FatalError();
        end_.EndAt(i);
      }
    } catch (const TRowsStopped&) {
      return leaveOut(e);
    } catch (...) {
      e.rows.reset();
      e.conversionFailed = true;
      e.fatalError = ExceptionMessage(std::current_exception());
      end_.EndAt(i);
    }
    return true;
  }

  // Its TIFF takes its name, its JPEG is written; with both, the entry holds the thumbnail.
  void WriteRows(int i, EntryWork& e, bool write) {
    bool converted = false;
    if (write && e.rows) {
      const bool tiffWritten = e.rows->CommitTiff(i, e.writes);
      if (!e.conversionFailed) {
        const bool jpegWritten = WriteOutputFile(e.rows->Thumbnail(), e.names.jpeg, kCreateAndSaveThumbnailQuality,
                                                 nullptr, sources_, i, e.writes);
        converted = tiffWritten && jpegWritten;
      }
    }
    try {
      if (converted) model_.ReplacePicture(i, std::move(e.rows->Thumbnail()));
    } catch (...) {
      if (e.fatalError.isEmpty()) {
        e.fatalError = ExceptionMessage(std::current_exception());
        end_.EndAt(i);
      }
    }
    e.rows.reset();  // a TIFF left unnamed goes
    e.abandoned = !write;
  }

  static bool leaveOut(EntryWork& e) {
    e.abandoned = true;
    return false;
  }

  TImageMViewModel& model_;
  const TSourceFiles& sources_;
  const TThumbnailOptions& options_;
  const CommandControl& control_;
  EndOfCommand& end_;
};

}  // namespace

void StripCommands::SetFlusher(Flusher flusher) { flusher_ = std::move(flusher); }

CreateAndSaveResult StripCommands::CreateAndSave(const QString& folder, const TThumbnailOptions& options,
                                                 const CommandControl& control) {
  CreateAndSaveResult result;
  const int count = model_.ImageCount();
  if (count == 0) return result;
  const TSourceFiles sources(model_);

  std::vector<EntryWork> work(static_cast<std::size_t>(count));
  QStringList sourceFiles;
  for (int i = 0; i < count; ++i) sourceFiles << PathToQString(model_.Params(i).FileName);
  const std::vector<TOutputNames> names = OutputNamesFor(sourceFiles, folder);
  for (int i = 0; i < count; ++i) {
    EntryWork& e = work[std::size_t(i)];
    const TIOParams& params = model_.Params(i);
    e.names = names[std::size_t(i)];
    e.metadata = params.Metadata;
    e.bytes = EstimatedBytes(params);
    // A picture larger than the budget, out of memory and as it was read,
    // whose file holds a page read row by row, is never decoded whole.
    if (std::shared_ptr<TPictureSource> source = RowsSourceOf(i, e.header)) {
      e.source = std::move(source);
      e.bytes = kRowsWorkBytes + std::int64_t(e.source->Size());
    }
  }

  EndOfCommand end(count);
  CreateAndSaveEntry entry(model_, sources, options, control, end);
  using Order = TOrderedPipeline::Order;
  TOrderedPipeline pipeline(count, control);
  // The entries in flight take their room from the store's budget.
  pipeline.AdmitThrough(model_.Store(), [&](int i) { return work[std::size_t(i)].bytes; });
  pipeline.OnLeftOut([&](int i) { work[std::size_t(i)].abandoned = true; });
  pipeline.AddStage(Order::Any, [&](int i) { return entry.Convert(i, work[std::size_t(i)], pipeline); });
  pipeline.AddStage(Order::AfterEarlier, [&](int i) {
    entry.WriteAndHandBack(i, work[std::size_t(i)]);
    return true;
  });
  pipeline.Run(CommandWorkerCount());

  // The results in index order.
  for (int i = 0; i < count; ++i) {
    EntryWork& e = work[std::size_t(i)];
    result.Written << e.writes.written;
    result.Trashed << e.writes.trashed;
    for (CommandFailure& f : e.writes.failures) result.Failures.push_back(std::move(f));
    if (i == end.At() && !e.fatalError.isEmpty()) result.FatalError = e.fatalError;
    if (e.abandoned) {
      result.EntriesNotDone.push_back(i);
      result.EntriesNotDoneFiles << PathToQString(model_.Params(i).FileName);
    }
  }
  result.Cancelled = control.Cancelled();

  // The new files reach the disk before the command reports that it is done.
  FlushWrittenFiles(folder, result, flusher_);
  return result;
}
