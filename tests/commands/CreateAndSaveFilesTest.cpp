// The batch mode's one-pass Open and Create & Save against the window's two
// commands run one after the other: the same files, bytes and messages.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <map>

#include "CreateAndSaveFiles.h"
#include "PictureFiles.h"
#include "StripCommands.h"
#include "TImageMIO.h"
#include "TImageMViewModel.h"

namespace {

std::string S(const QString& s) { return s.toStdString(); }

// A picture whose pixels differ everywhere, so that any change shows.
TIEBitmap Pattern(int width, int height, bool alpha = false) {
  TIEBitmap bitmap(width, height, ie24RGB);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      bitmap.SetPixel(x, y, TRGB{std::uint8_t(x * 7 + y), std::uint8_t(y * 5), std::uint8_t((x ^ y) * 3)});
  if (alpha) {
    bitmap.AddAlphaChannel();
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) bitmap.AlphaScanline(y)[x] = std::uint8_t(x * 255 / std::max(1, width - 1));
  }
  return bitmap;
}

// Every name in a folder, hidden ones (temporary files) included.
QStringList Names(const QString& folder) {
  return QDir(folder).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
}

QByteArray Bytes(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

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

class CreateAndSaveFilesTest : public ::testing::Test {
 protected:
  ~CreateAndSaveFilesTest() override { SetCommandWorkerCount(0); }
  QString Path(const QString& name) const { return dir_.filePath(name); }
  QString Write(const QString& name, const TIEBitmap& bitmap) {
    TIOParams params;
    WritePictureFile(S(Path(name)), bitmap, params);
    return Path(name);
  }
  QString WritePages(const QString& name, const std::vector<QSize>& sizes) {
    std::vector<TIEBitmap> bitmaps;
    std::vector<TIOParams> params(sizes.size());
    for (QSize s : sizes) bitmaps.push_back(Pattern(s.width(), s.height()));
    std::vector<TPageRef> pages;
    for (std::size_t i = 0; i < sizes.size(); ++i) pages.push_back(TPageRef{&bitmaps[i], &params[i]});
    WriteMultiPictureFile(S(Path(name)), pages, ioTIFF);
    return Path(name);
  }
  QString Folder(const QString& name) {
    QDir(dir_.path()).mkpath(name);
    return Path(name) + "/";
  }
  QTemporaryDir dir_;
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
  const CreateAndSaveFilesResult done = CreateAndSaveFiles(files, out, TThumbnailOptions(), control);
  EXPECT_TRUE(done.Saved.Cancelled);
  EXPECT_LT(done.Opened.FilesDone, 30);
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
