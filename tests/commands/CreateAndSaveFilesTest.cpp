// The batch mode's one-pass Open and Create & Save against the window's two
// commands run one after the other: the same files, bytes and messages.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <map>

#include "CommandsTestSupport.h"
#include "CreateAndSaveFiles.h"
#include "CreateAndSaveSteps.h"
#include "MemoryBudget.h"
#include "NativePath.h"
#include "PictureFiles.h"
#include "StripCommands.h"
#include "TImageMIO.h"
#include "TImageMViewModel.h"

namespace {

// What a run leaves behind, with the output folder's name taken out of its messages.
struct Outcome {
  QStringList readFailures, writeFailures, written;
  QString fatalError;
  std::vector<int> entriesNotDone;
  std::map<QString, QByteArray> files;
};

Outcome Left(const QString& folder, const OpenResult& opened, const CreateAndSaveResult& saved) {
  Outcome o;
  for (const CommandFailure& f : opened.Failures) o.readFailures << f.Message;
  for (const CommandFailure& f : saved.Failures) o.writeFailures << QString(f.Message).replace(folder, "OUT/");
  for (const QString& w : saved.Written) o.written << QString(w).replace(folder, "OUT/");
  o.fatalError = saved.FatalError;
  o.entriesNotDone = saved.EntriesNotDone;
  for (const QString& name : Names(folder)) o.files[name] = Bytes(folder + name);
  return o;
}

class CreateAndSaveFilesTest : public CommandsFolderTest {
 protected:
  QStringList LargePictures();
};

}  // namespace

TEST_F(CreateAndSaveFilesTest, LeavesWhatOpenThenCreateAndSaveLeave) {
  QFile damaged(Path("damaged.png"));
  ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
  damaged.write("\x89PNG\r\n\x1a\nnot a picture");
  damaged.close();
  const QStringList files = {
      // Slow to write; the next file shares its base and must wait for it.
      Write("photo.jpg", Pattern(2000, 1500)),
      Write("photo.png", Pattern(160, 120)),
      WritePages("pages.tif", {QSize(120, 90), QSize(64, 48), QSize(200, 100)}),
      Write("pages-2.png", Pattern(30, 20)),  // its own name is one the pages before it would take
      Path("damaged.png"),
      Write("alpha.png", Pattern(90, 60, true)),
      Write("blocked.bmp", Pattern(40, 30)),  // a folder stands at its TIFF's name
      Path("missing.jpg"),
      WritePages("last.tif", {QSize(50, 40), QSize(70, 30)}),
  };
  TThumbnailOptions framed;
  framed.AddBorder = true;
  framed.AddShadow = true;
  framed.ShadowColor = clNavy;
  TThumbnailOptions tooLarge;
  tooLarge.AddShadow = true;
  tooLarge.ShadowOffset = 0x7FFFFFFF;  // no thumbnail can be made: the first entry ends the work
  struct Case {
    const char* what;
    TThumbnailOptions options;
    int workers;
  } cases[] = {{"defaults, one thread", {}, 1}, {"framed, six threads", framed, 6}, {"ended at once", tooLarge, 4}};

  int run = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetCommandWorkerCount(c.workers);
    const QString windowFolder = Folder(QString("window%1").arg(run)), batchFolder = Folder(QString("batch%1").arg(run));
    ++run;
    for (const QString& folder : {windowFolder, batchFolder}) QDir(folder).mkpath("blocked.tif");

    TImageMViewModel model;
    TImageMIO mio(model);
    StripCommands commands(model, mio);
    const OpenResult opened = commands.Open(files);
    const Outcome window = Left(windowFolder, opened, commands.CreateAndSave(windowFolder, c.options));
    const CreateAndSaveFilesResult done = CreateAndSaveFiles(files, batchFolder, c.options);
    const Outcome batch = Left(batchFolder, done.Opened, done.Saved);

    EXPECT_EQ(batch.readFailures, window.readFailures);
    EXPECT_EQ(batch.writeFailures, window.writeFailures);
    EXPECT_EQ(batch.written, window.written);
    EXPECT_EQ(S(batch.fatalError), S(window.fatalError));
    EXPECT_EQ(batch.entriesNotDone, window.entriesNotDone);
    EXPECT_EQ(done.Opened.EntriesRead, model.ImageCount());
    ASSERT_EQ(batch.files.size(), window.files.size());
    for (const auto& [name, bytes] : window.files) EXPECT_TRUE(batch.files.at(name) == bytes) << S(name);
  }
}

TEST_F(CreateAndSaveFilesTest, CancelledLeavesNoPartialFileAndNamesWhatItLeftOut) {
  SetCommandWorkerCount(2);
  QStringList files;
  for (int i = 0; i < 30; ++i) files << Write(QString("p%1.png").arg(i), Pattern(400, 300));
  std::atomic<bool> cancel{false};
  CommandControl control;
  control.CancelRequested = &cancel;
  control.OnProgress = [&](int done, int total) {
    EXPECT_EQ(total, 30);
    if (done >= 1) cancel = true;
  };
  const QString out = Folder("out");
  // Room for a few pictures in flight: the reading cannot run far ahead of
  // the first write, however the threads are scheduled.
  SetMemoryBudget(std::size_t(1) << 20);
  const CreateAndSaveFilesResult done = CreateAndSaveFiles(files, out, TThumbnailOptions(), control);
  SetMemoryBudget(0);
  EXPECT_TRUE(done.Saved.Cancelled);
  EXPECT_LT(done.Opened.FilesDone, 10) << "the reading stops with the writing";
  // Every file read is either written whole (both files) or named as left out;
  // nothing half-written, no temporary file.
  const QStringList names = Names(out);
  for (const QString& name : names) EXPECT_FALSE(name.startsWith('.')) << S(name);
  for (int i = 0; i < done.Opened.EntriesRead; ++i) {
    const bool left = std::count(done.Saved.EntriesNotDone.begin(), done.Saved.EntriesNotDone.end(), i) > 0;
    EXPECT_EQ(names.contains(QString("p%1.tif").arg(i)), !left) << i;
    EXPECT_EQ(names.contains(QString("p%1_thumbnail.jpg").arg(i)), !left) << i;
  }
  EXPECT_EQ(names.size(), 2 * (done.Opened.EntriesRead - int(done.Saved.EntriesNotDone.size())));
}

namespace {

// 16-bit noise in every sample, alpha with wholly clear and opaque runs.
QImage NoiseImage(int w, int h, QImage::Format format) {
  QImage image(w, h, QImage::Format_RGBA64);
  std::uint32_t state = std::uint32_t(w * 7919 + h);
  for (int y = 0; y < h; ++y) {
    auto* row = reinterpret_cast<quint16*>(image.scanLine(y));
    for (int i = 0; i < 4 * w; ++i) {
      state = state * 1664525u + 1013904223u;
      row[i] = quint16(state >> 16);
    }
    for (int x = 0; x < w; x += 3) row[4 * x + 3] = x % 2 ? 0 : 65535;
  }
  return image.convertToFormat(format);
}

// Files of the layouts read row by row, each beyond kSmallBudget (checked),
// with a small one and a damaged one among them.
constexpr std::size_t kSmallBudget = 200 << 10;

QStringList CreateAndSaveFilesTest::LargePictures() {
  const auto save = [&](const QString& name, const QImage& image) {
    EXPECT_TRUE(image.save(Path(name)));
    return Path(name);
  };
  TIEBitmap deep(420, 260, ie48RGB);
  for (int y = 0; y < deep.Height(); ++y)
    for (int x = 0; x < deep.Width(); ++x) reinterpret_cast<std::uint16_t*>(deep.Scanline(y))[3 * x] = std::uint16_t(x * y * 37);
  deep.AddAlphaChannel();
  for (int y = 0; y < deep.Height(); ++y) deep.AlphaScanline(y)[y % deep.Width()] = 0;
  const QString cut = save("cut.png", NoiseImage(500, 400, QImage::Format_RGB888));
  QFile damaged(cut);
  EXPECT_TRUE(damaged.open(QIODevice::ReadWrite));
  damaged.resize(damaged.size() / 2);
  damaged.close();
  const QStringList files = {save("rgba16.png", NoiseImage(600, 380, QImage::Format_RGBA64)),
                             Write("small.png", Pattern(40, 30)),
                             save("rgb8.png", NoiseImage(700, 300, QImage::Format_RGB888)),
                             cut,
                             save("grey16.tif", NoiseImage(333, 520, QImage::Format_Grayscale16)),
                             Write("deep.tif", deep),
                             save("rgb8-2.png", NoiseImage(310, 900, QImage::Format_ARGB32))};
  for (const QString& file : files) {
    if (file.contains("small")) continue;
    TPageRowsHeader header;
    EXPECT_TRUE(PictureRowsHeader(ReadFileData(S(file))->Bytes(), header)) << S(file);
    EXPECT_GT(DecodedBytes(header), std::int64_t(kSmallBudget)) << S(file);
  }
  return files;
}

void ExpectSameOutcome(const Outcome& got, const Outcome& expected) {
  EXPECT_EQ(got.readFailures, expected.readFailures);
  EXPECT_EQ(got.writeFailures, expected.writeFailures);
  EXPECT_EQ(got.written, expected.written);
  EXPECT_EQ(S(got.fatalError), S(expected.fatalError));
  EXPECT_EQ(got.entriesNotDone, expected.entriesNotDone);
  ASSERT_EQ(got.files.size(), expected.files.size());
  for (const auto& [name, bytes] : expected.files) EXPECT_TRUE(got.files.at(name) == bytes) << S(name);
}

}  // namespace

// A picture larger than the budget is read and written row by row, never
// whole: the files it leaves, their bytes and the messages are those of the
// whole read, for every layout, option and failure.
TEST_F(CreateAndSaveFilesTest, PicturesBeyondTheBudgetLeaveWhatTheWholeReadLeaves) {
  const QStringList files = LargePictures();
  TThumbnailOptions framed;
  framed.AddBorder = true;
  framed.AddShadow = true;
  framed.ShadowOffset = -6;
  TThumbnailOptions stretched;
  stretched.Stretch = true;
  TThumbnailOptions tooLarge;
  tooLarge.AddShadow = true;
  tooLarge.ShadowOffset = 0x7FFFFFFF;
  TBatchOutput lzw;
  lzw.TiffCompression = ioTIFF_LZW;
  TBatchOutput thumbnailsOnly;
  thumbnailsOnly.ThumbnailsOnly = true;
  thumbnailsOnly.BoxWidth = 600;
  thumbnailsOnly.BoxHeight = 500;
  struct Case {
    const char* what;
    TThumbnailOptions options;
    TBatchOutput output;
    int workers;
  } cases[] = {{"defaults", {}, {}, 3},
               {"framed, LZW", framed, lzw, 1},
               {"stretched, thumbnails only in a large box", stretched, thumbnailsOnly, 4},
               {"ended at once", tooLarge, {}, 2}};
  int run = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetCommandWorkerCount(c.workers);
    const QString wholeFolder = Folder(QString("whole%1").arg(run)), rowsFolder = Folder(QString("rows%1").arg(run));
    ++run;
    SetMemoryBudget(std::size_t(1) << 30);
    const CreateAndSaveFilesResult whole = CreateAndSaveFiles(files, wholeFolder, c.options, {}, c.output);
    SetMemoryBudget(kSmallBudget);
    const CreateAndSaveFilesResult rows = CreateAndSaveFiles(files, rowsFolder, c.options, {}, c.output);
    SetMemoryBudget(0);
    const Outcome expected = Left(wholeFolder, whole.Opened, whole.Saved);
    EXPECT_EQ(rows.Opened.EntriesRead, whole.Opened.EntriesRead);
    EXPECT_FALSE(expected.written.isEmpty());
    ExpectSameOutcome(Left(rowsFolder, rows.Opened, rows.Saved), expected);
  }
}

// The window's Open and Create & Save of such pictures: never whole either,
// the same files, and the entries written hold the same thumbnails.
TEST_F(CreateAndSaveFilesTest, WindowPicturesBeyondTheBudgetLeaveWhatTheWholeReadLeaves) {
  const QStringList files = LargePictures();
  TThumbnailOptions framed;
  framed.AddBorder = true;
  framed.AddShadow = true;
  TThumbnailOptions tooLarge;
  tooLarge.AddShadow = true;
  tooLarge.ShadowOffset = 0x7FFFFFFF;
  struct Case {
    const char* what;
    TThumbnailOptions options;
    int workers;
  } cases[] = {{"defaults", {}, 3}, {"framed", framed, 1}, {"ended at once", tooLarge, 2}};
  int run = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetCommandWorkerCount(c.workers);
    Outcome outcomes[2];
    std::vector<QByteArray> pictures[2];
    for (int small = 0; small < 2; ++small) {
      const QString folder = Folder(QString("window%1-%2").arg(run).arg(small));
      TImageMViewModel model;
      model.SetBudget(small ? kSmallBudget : std::size_t(1) << 30);
      TImageMIO mio(model);
      StripCommands commands(model, mio);
      const OpenResult opened = commands.Open(files);
      outcomes[small] = Left(folder, opened, commands.CreateAndSave(folder, c.options));
      for (int i = 0; i < model.ImageCount(); ++i) {
        const std::shared_ptr<const TIEBitmap> picture = model.Picture(i);
        pictures[small].push_back(picture->Width() > 200 ? QByteArray("full")
                                                         : QByteArray(reinterpret_cast<const char*>(picture->Scanline(0)),
                                                                      int(picture->RowStride() * picture->Height())));
      }
    }
    ++run;
    EXPECT_FALSE(outcomes[0].written.isEmpty());
    ExpectSameOutcome(outcomes[1], outcomes[0]);
    EXPECT_EQ(pictures[1], pictures[0]);
  }
}

// The window's Thumbnail of such a picture is made from its rows (the same
// thumbnail), and the main view gets it reduced to a quarter of the budget.
TEST_F(CreateAndSaveFilesTest, WindowThumbnailAndViewOfPicturesBeyondTheBudget) {
  const QStringList files = LargePictures();
  TThumbnailOptions framed;
  framed.AddBorder = true;
  framed.AddShadow = true;
  std::vector<QByteArray> thumbnails[2];
  for (int small = 0; small < 2; ++small) {
    TImageMViewModel model;
    model.SetBudget(small ? kSmallBudget : std::size_t(1) << 30);
    TImageMIO mio(model);
    StripCommands commands(model, mio);
    commands.Open(files);
    for (int i = 0; i < model.ImageCount(); ++i) {
      const TIOParams params = model.Params(i);
      TIEBitmap reduced;
      const bool large = params.Width * params.Height > 40 * 30;
      ASSERT_EQ(commands.ReducedPicture(i, reduced), small && large) << S(PathToQString(params.FileName));
      if (small && large) {
        EXPECT_LT(reduced.Width(), params.Width);
        EXPECT_LE(reduced.RowStride() * std::size_t(reduced.Height()), kSmallBudget / 4);
        EXPECT_GT(reduced.RowStride() * std::size_t(reduced.Height()), kSmallBudget / 64);
      }
      model.SetSelectedImage(i);
      commands.Thumbnail(framed);
      const std::shared_ptr<const TIEBitmap> thumbnail = model.Picture(i);
      thumbnails[small].push_back(QByteArray(reinterpret_cast<const char*>(thumbnail->Scanline(0)),
                                             int(thumbnail->RowStride() * thumbnail->Height())));
    }
  }
  ASSERT_EQ(thumbnails[1].size(), 6u);
  EXPECT_EQ(thumbnails[1], thumbnails[0]);
}
