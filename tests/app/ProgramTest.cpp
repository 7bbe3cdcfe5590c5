// The program as users start it: the real binary's --help, --version, bad
// usage and batch mode (with no display server), and the window started with
// files on its command line.
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTest>

#include "CommandLine.h"
#include "PictureFiles.h"
#include "TIOParams.h"
#include "Program.h"
#include "TColorBox.h"
#include "TImageMView.h"
#include "WindowTestSupport.h"

namespace {

std::string S(const QString& s) { return s.toStdString(); }

struct TRun {
  // Stays -1 when the program did not end normally, which matches none of the exit statuses 0, 1
  // and 2.
  int status = -1;
  QString out, err;
};

// Runs the program as a shell would, with no display server at hand.
TRun RunProgram(const QStringList& arguments, const QString& home = QString(), const QString& budgetVariable = QString()) {
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  // Removed so that the display, platform choice and memory budget of whoever runs the tests do
  // not reach the program.
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "CT_MEMORY_BUDGET"}) environment.remove(name);
  // An empty argument leaves the variable unset rather than setting it to an empty value.
  if (!budgetVariable.isEmpty()) environment.insert("CT_MEMORY_BUDGET", budgetVariable);
  if (!home.isEmpty()) {
    environment.insert("HOME", home);
    // The XDG folders take precedence over HOME where they are set, so inherited ones would lead
    // the program out of the test's home.
    environment.insert("XDG_CONFIG_HOME", home + "/.config");
    environment.insert("XDG_DATA_HOME", home + "/.local/share");
  }
  QProcess process;
  process.setProcessEnvironment(environment);
  process.start(CT_PROGRAM, arguments);
  TRun run;
  // Also true when the program could not be started or is still running after a minute. The second
  // wait lets the killed process end before its QProcess is destroyed.
  if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit) {
    ADD_FAILURE() << "the program did not end normally: " << S(arguments.join(' '));
    process.kill();
    process.waitForFinished();
    return run;
  }
  run.status = process.exitCode();
  // QProcess has collected both channels while waiting, so long output cannot block the program on
  // a full pipe.
  run.out = QString::fromLocal8Bit(process.readAllStandardOutput());
  run.err = QString::fromLocal8Bit(process.readAllStandardError());
  return run;
}

QByteArray Bytes(const QString& path) {
  QFile f(path);
  // A file that cannot be opened gives an empty array, the same as an empty file. Comparisons of
  // two folders therefore compare the lists of names first.
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Sorted by name and without subfolders, so the result can be compared with a fixed list.
QStringList FilesIn(const QString& folder) { return QDir(folder).entryList(QDir::Files, QDir::Name); }

}  // namespace

TEST(Program, HelpAndVersionListBothUsesWithoutADisplay) {
  const TRun help = RunProgram({"--help"});
  EXPECT_EQ(help.status, kExitSuccess);
  EXPECT_TRUE(help.out.contains("create-thumbnail [--memory-budget SIZE] [FILE...]")) << S(help.out);
  EXPECT_TRUE(help.out.contains("create-thumbnail --create-and-save [OPTIONS] FILE|FOLDER...")) << S(help.out);
  for (const char* exit : {"0  every file", "1  some file", "2  bad usage"})
    EXPECT_TRUE(help.out.contains(exit)) << exit;
  // Help that was asked for is ordinary output, so standard error stays empty.
  EXPECT_EQ(S(help.err), "");

  const TRun version = RunProgram({"--version"});
  EXPECT_EQ(version.status, kExitSuccess);
  // CT_VERSION has to be a string literal, since it is joined to its neighbours at compile time.
  EXPECT_EQ(S(version.out), "create-thumbnail " CT_VERSION "\n");
}

TEST(Program, BadUsageSaysWhyOnStandardErrorAndExitsWithItsOwnStatus) {
  // a.jpg is not created by this test: the bad number has to end the run with the usage status,
  // not with that of a failed file.
  const TRun run = RunProgram({"--create-and-save", "--shadow-offset", "four", "a.jpg"});
  EXPECT_EQ(run.status, kExitUsage);
  EXPECT_EQ(S(run.out), "");
  EXPECT_TRUE(run.err.contains("--shadow-offset: \"four\" is not a whole number")) << S(run.err);
  EXPECT_TRUE(run.err.contains("create-thumbnail --help")) << S(run.err);
}

// The batch mode against the window's Create & Save, on the same files with
// the same options.
class BatchModeTest : public WindowTest {
 protected:
  void MakeMixedSet() {
    // A photo, a three-page TIFF, a picture with alpha, two files sharing a
    // base name, and a damaged file between them.
    QImage photo(320, 240, QImage::Format_RGB888);
    // Each channel varies differently, so swapped channels or shifted pixels would show. At x =
    // 300, y = 2 the colour is (44, 2, 88); y stays below 240 and needs no remainder.
    for (int y = 0; y < 240; ++y)
      for (int x = 0; x < 320; ++x) photo.setPixelColor(x, y, QColor(x % 256, y, (x * y) % 256));
    ASSERT_TRUE(photo.save(Path("photo.jpg"), "JPEG", 90));
    QImage alpha(100, 160, QImage::Format_ARGB32);
    alpha.fill(QColor(200, 40, 40, 0));
    // A fully transparent rim surrounds a green area whose alpha rises from 30 at (10, 20) to 228
    // at (89, 139), so partial transparency is covered too.
    for (int y = 20; y < 140; ++y)
      for (int x = 10; x < 90; ++x) alpha.setPixelColor(x, y, QColor(20, 200, 40, (x + y) % 256));
    ASSERT_TRUE(alpha.save(Path("alpha.png")));
    QFile damaged(Path("damaged.png"));
    ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
    // The PNG signature is right and what follows is not, so neither the name nor the first bytes
    // give the damage away.
    damaged.write("\x89PNG\r\n\x1a\nnot a picture");
    damaged.close();
    // The order matters for names and messages. same.one.png and same.bmp both come down to
    // "same", so one of them has to be written as same-2.
    files_ = {Path("photo.jpg"), MakeTiffPages("pages.tif", {QSize(300, 200), QSize(90, 140), QSize(64, 48)}),
              Path("alpha.png"), MakePicture("same.one.png", 200, 120), Path("damaged.png"),
              MakePicture("same.bmp", 60, 80)};
  }
  QStringList files_;
};

// The window writes first, into the desktop folder, and its files are the reference for the
// command's files in a folder of their own.
TEST_F(BatchModeTest, WritesWhatTheWindowsCreateAndSaveWritesAndNamesTheFailedFile) {
  MakeMixedSet();
  DesktopScope desktop;
  form_->AddBorder1->setChecked(true);
  form_->BorderColor1->SetSelected(clRed);
  form_->AddShadow1->setChecked(true);
  form_->ShadowOffset1->setText("6");
  form_->ShadowColor1->SetSelected(clNavy);
  // TColor keeps red in the lowest byte: FF is red, C0 green and 00 blue, which the command line
  // writes as #FFC000.
  form_->BackgroundColor1->SetSelected(0x00C0FF);  // #FFC000, a colour the list lacks
  OpenFiles(files_);
  ASSERT_EQ(boxes_.Messages().size(), 1);  // the damaged file
  // Cleared so that the check after the click sees only messages from saving.
  boxes_.Clear();
  Click(form_->CreateAndSaveAll1);
  ASSERT_TRUE(boxes_.Messages().isEmpty()) << S(boxes_.Messages().join('\n'));

  const QString out = Path("out");
  ASSERT_TRUE(QDir().mkpath(out));
  // These repeat the settings made in the window above, one for one. The colour names are given in
  // different cases on purpose: "Red" and "navy" must both be understood.
  const TRun run = RunProgram(QStringList{"--create-and-save", "--border", "--border-color", "Red", "--shadow",
                                          "--shadow-offset", "6", "--shadow-color", "navy", "--background-color",
                                          "#FFC000", "--output", out} +
                              files_);
  // One unreadable input sets the status, yet the other files are still written, as the lists
  // below show.
  EXPECT_EQ(run.status, kExitFilesFailed);
  EXPECT_TRUE(run.err.contains(Path("damaged.png"))) << S(run.err);
  EXPECT_EQ(S(run.out), "");

  const QStringList written = FilesIn(desktop.Folder());
  // Seven pictures, counting each TIFF page, give a full-size and a thumbnail file each, so 14
  // names. "pages-2" sorts before "pages." because the hyphen comes before the full stop.
  EXPECT_EQ(written, QStringList({"alpha.tif", "alpha_thumbnail.jpg", "pages-2.tif", "pages-2_thumbnail.jpg",
                                  "pages-3.tif", "pages-3_thumbnail.jpg", "pages.tif", "pages_thumbnail.jpg",
                                  "photo.tif", "photo_thumbnail.jpg", "same-2.tif", "same-2_thumbnail.jpg",
                                  "same.tif", "same_thumbnail.jpg"}));
  EXPECT_EQ(FilesIn(out), written);
  for (const QString& name : written) EXPECT_EQ(Bytes(out + "/" + name), Bytes(desktop.File(name))) << S(name);
}

TEST_F(BatchModeTest, WithEverythingWrittenExitsWithSuccessIntoTheDesktopFolder) {
  DesktopScope desktop;
  // Without --output the program looks for the desktop folder itself, so the folder's parent is
  // passed as its home.
  const TRun run = RunProgram({"--create-and-save", MakePicture("one.png", 40, 30)}, QFileInfo(desktop.Folder()).path());
  EXPECT_EQ(run.status, kExitSuccess) << S(run.err);
  EXPECT_EQ(FilesIn(desktop.Folder()), QStringList({"one.tif", "one_thumbnail.jpg"}));
}

TEST_F(BatchModeTest, WithoutAFolderToWriteIntoOrWithABadBudgetStopsBeforeReading) {
  const QString picture = MakePicture("one.png", 40, 30);
  DesktopScope noDesktop(false);
  const QString home = QFileInfo(noDesktop.Folder()).path();
  // Each case breaks one thing: no folder found, a missing folder, a file given as the folder, and
  // an unreadable budget in the environment.
  struct Case {
    QStringList arguments;
    QString budgetVariable;
    QString message;
  } cases[] = {
      {{"--create-and-save", picture}, "", "Could not find Documents folder location.\nUse --output DIR to choose a folder.\n"},
      {{"--create-and-save", "--output", Path("missing"), picture}, "",
       "The output folder \"" + Path("missing") + "\" does not exist.\n"},
      {{"--create-and-save", "-o", picture, picture}, "", "The output folder \"" + picture + "\" is not a folder.\n"},
      {{"--create-and-save", "--output", Path(""), picture}, "2 pounds",
       "CT_MEMORY_BUDGET: Invalid memory budget \"2 pounds\": give a size such as 1500M, 2G or a number of bytes.\n"},
  };
  for (const Case& c : cases) {
    const TRun run = RunProgram(c.arguments, home, c.budgetVariable);
    EXPECT_EQ(run.status, kExitUsage);
    // The whole text is compared, so a further message, such as one about reading the picture,
    // would fail the case.
    EXPECT_EQ(S(run.err), S(c.message));
  }
  EXPECT_TRUE(noDesktop.Files().isEmpty());
}

// The window started with files reads them as Open reads the same files.
TEST_F(BatchModeTest, TheWindowStartedWithFilesReadsThemAsOpenDoes) {
  MakeMixedSet();
  OpenFiles(files_);
  // What Open reports and the order of its entries are kept as the reference for the second
  // window.
  const QStringList openMessages = boxes_.Messages();
  ASSERT_EQ(openMessages.size(), 1);
  std::vector<std::string> opened;
  for (int i = 0; i < form_->ImageMView1->ImageCount(); ++i) opened.push_back(form_->ImageMView1->MIO().Params(i).FileName);
  boxes_.Clear();

  TForm1 started;
  int selections = 0;
  // The window's own handler is kept and still called, so counting the selections does not change
  // what the window does.
  auto handler = started.ImageMView1->OnImageSelect;
  started.ImageMView1->OnImageSelect = [&](QObject* sender, int idx) {
    ++selections;
    handler(sender, idx);
  };
  OpenFilesAtStart(started, files_);
  started.show();
  EXPECT_EQ(started.ImageMView1->ImageCount(), 0);  // read once the message loop runs
  // The damaged file's message serves as the sign that reading has ended; without such a file this
  // wait would run out.
  EXPECT_TRUE(QTest::qWaitFor([&] { return !boxes_.Messages().isEmpty(); }, 10000));

  std::vector<std::string> read;
  for (int i = 0; i < started.ImageMView1->ImageCount(); ++i) read.push_back(started.ImageMView1->MIO().Params(i).FileName);
  EXPECT_EQ(read, opened);
  EXPECT_EQ(boxes_.Messages(), openMessages);
  EXPECT_EQ(started.ImageMView1->SelectedImage(), 0);
  // The first entry is highlighted, but no selection event is fired, just as after Open.
  EXPECT_EQ(selections, 0);
}

TEST_F(BatchModeTest, NamesOnStandardErrorTheFilesItMovedToTheTrash) {
  DesktopScope desktop;
  const QString home = QFileInfo(desktop.Folder()).path();
  // A picture of another program's at an output name.
  ASSERT_TRUE(QImage(20, 10, QImage::Format_RGB32).save(desktop.File("one_thumbnail.jpg")));
  // Read before the run, since afterwards a different picture has this name.
  const QByteArray before = Bytes(desktop.File("one_thumbnail.jpg"));
  const TRun run = RunProgram({"--create-and-save", MakePicture("one.png", 40, 30)}, home);
  EXPECT_EQ(run.status, kExitSuccess) << S(run.err);
  EXPECT_TRUE(run.err.contains(desktop.File("one_thumbnail.jpg")) && run.err.contains("trash")) << S(run.err);
  // The home's trash lies under XDG_DATA_HOME, which RunProgram points into the test's home. Equal
  // bytes show that the old picture was moved there whole.
  EXPECT_EQ(Bytes(home + "/.local/share/Trash/files/one_thumbnail.jpg"), before);
  EXPECT_NE(Bytes(desktop.File("one_thumbnail.jpg")), before);
}

// The options for what the window fixes: each has its effect, and given with
// the window's values they write exactly what no option writes.
TEST_F(BatchModeTest, OptionsForWhatTheWindowFixesHaveTheWindowsValuesAsDefaults) {
  const QString photo = MakePicture("photo.png", 400, 300);
  // Each call writes into a new folder and returns its path with a slash, ready for a file name.
  // EXPECT is used because ASSERT cannot stand in a lambda that returns a value.
  const auto run = [&](const QString& name, const QStringList& options) {
    const QString out = Path(name);
    EXPECT_TRUE(QDir().mkpath(out));
    const TRun r = RunProgram(QStringList{"--create-and-save", "-q", "-o", out} + options + QStringList{photo});
    EXPECT_EQ(r.status, kExitSuccess) << S(r.err);
    return out + "/";
  };
  const QString plain = run("plain", {});
  // These are the defaults spelled out. The two jobs also show that the number of workers leaves
  // the bytes unchanged.
  const QString given =
      run("given", {"--quality", "3", "--box", "150x116", "--tiff-compression", "none", "--jobs", "2"});
  EXPECT_EQ(FilesIn(given), FilesIn(plain));
  for (const QString& name : FilesIn(plain)) EXPECT_EQ(Bytes(given + name), Bytes(plain + name)) << S(name);

  const QString small = run("small", {"--quality", "90", "--box", "64x40", "--thumbnails-only"});
  EXPECT_EQ(FilesIn(small), QStringList({"photo_thumbnail.jpg"}));
  const std::vector<TPicturePage> thumbnail = ReadPictureFile(S(small + "photo_thumbnail.jpg"));
  ASSERT_EQ(thumbnail.size(), 1u);
  // The height limits the size: 40 / 300 is less than 64 / 400, and 400 x 40 / 300 = 53.3 gives
  // 53.
  EXPECT_EQ(thumbnail[0].Params.Width, 53);  // 400 x 300 fitted into 64 x 40
  EXPECT_EQ(thumbnail[0].Params.Height, 40);
  EXPECT_EQ(thumbnail[0].Params.FormatOptions.at(kEstimatedJpegQualityOption), "90");

  const TIEBitmap full = ReadPictureFile(S(plain + "photo.tif")).front().Bitmap;
  // All three compressions are lossless, so the pixels must equal those of the uncompressed file
  // while the file gets smaller. The thumbnail is a JPEG and must not change at all.
  for (const auto& [kind, compression] : std::vector<std::pair<QString, int>>{
           {"lzw", ioTIFF_LZW}, {"deflate", ioTIFF_ZIP}, {"zstd", ioTIFF_ZSTD}}) {
    SCOPED_TRACE(S(kind));
    const QString packed = run(kind, {"--tiff-compression", kind});
    const TPicturePage page = ReadPictureFile(S(packed + "photo.tif")).front();
    EXPECT_EQ(page.Params.TIFF_Compression, compression);
    EXPECT_TRUE(SamePicture(page.Bitmap, full));
    EXPECT_LT(Bytes(packed + "photo.tif").size(), Bytes(plain + "photo.tif").size());
    EXPECT_EQ(Bytes(packed + "photo_thumbnail.jpg"), Bytes(plain + "photo_thumbnail.jpg"));
  }

  // Values just outside the quality range, a box with one side missing or zero, an unknown
  // compression and a word for a number.
  for (const QStringList& bad : {QStringList{"--quality", "0"}, QStringList{"--quality", "101"}, QStringList{"--box", "150"},
                                 QStringList{"--box", "0x10"}, QStringList{"--tiff-compression", "rle"},
                                 QStringList{"--jobs", "none"}}) {
    const TRun r = RunProgram(QStringList{"--create-and-save"} + bad + QStringList{photo});
    EXPECT_EQ(r.status, kExitUsage) << S(bad.join(' '));
    // The message has to name the option at fault, for example "--quality:".
    EXPECT_TRUE(r.err.contains("--" + bad[0].mid(2) + ":")) << S(r.err);
  }
}

// Short options, folders as inputs, and a summary line that a script's log keeps.
TEST_F(BatchModeTest, FollowsTheConventionsOfCommandLineTools) {
  EXPECT_EQ(S(RunProgram({"-V"}).out), "create-thumbnail " CT_VERSION "\n");
  EXPECT_TRUE(RunProgram({"-h"}).out.contains("--thumbnails-only"));

  // The folders come first, because rename does not create them.
  ASSERT_TRUE(QDir().mkpath(Path("photos/trip")));
  ASSERT_TRUE(QFile::rename(MakePicture("b.png", 40, 30), Path("photos/b.png")));
  ASSERT_TRUE(QFile::rename(MakePicture("a.png", 40, 30), Path("photos/a.png")));
  ASSERT_TRUE(QFile::rename(MakePicture("c.png", 40, 30), Path("photos/trip/c.png")));
  QFile notes(Path("photos/notes.txt"));
  ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
  notes.write("not a picture");
  notes.close();

  // Without --recursive, trip/c.png is left out. notes.txt is passed over in both runs and does
  // not count as a failure, so the status is success.
  for (const bool recursive : {false, true}) {
    SCOPED_TRACE(recursive);
    const QString out = Path(recursive ? "deep" : "flat");
    ASSERT_TRUE(QDir().mkpath(out));
    QStringList arguments = {"--create-and-save", "-o", out, Path("photos")};
    if (recursive) arguments.insert(1, "--recursive");
    const TRun r = RunProgram(arguments);
    EXPECT_EQ(r.status, kExitSuccess) << S(r.err);
    // Two files for each picture: the summary says 4 for the flat run and 6 for the deep one.
    QStringList expected = {"a.tif", "a_thumbnail.jpg", "b.tif", "b_thumbnail.jpg"};
    if (recursive) expected << "c.tif" << "c_thumbnail.jpg";
    EXPECT_EQ(FilesIn(out), expected);
    // Not a terminal: no progress, but the summary.
    EXPECT_EQ(S(r.err), S(QString("wrote %1 files to %2/\n").arg(expected.size()).arg(out)));
  }

  const QString out = Path("quiet");
  ASSERT_TRUE(QDir().mkpath(out));
  const TRun quiet = RunProgram({"--create-and-save", "-q", "-o", out, Path("photos/a.png"), Path("photos/none.png")});
  EXPECT_EQ(quiet.status, kExitFilesFailed);
  // -q drops the summary but not the failures, so a script still learns which file went wrong.
  EXPECT_TRUE(quiet.err.contains(Path("photos/none.png")) && !quiet.err.contains("wrote")) << S(quiet.err);
  const TRun loud = RunProgram({"--create-and-save", "-o", out, Path("photos/a.png"), Path("photos/none.png")});
  // The summary counts files written but inputs failed: a.png alone gives two files, and none.png
  // is the one failure. The failure's own message comes earlier, hence endsWith.
  EXPECT_TRUE(loud.err.endsWith(QString("wrote 2 files to %1/; 1 file failed\n").arg(out))) << S(loud.err);
  // A single file tests the singular wording.
  const TRun one = RunProgram({"--create-and-save", "--thumbnails-only", "-o", out, Path("photos/a.png")});
  EXPECT_EQ(S(one.err), S(QString("wrote 1 file to %1/\n").arg(out)));
}

// Lists longer than a command line: names one a line, or NUL-separated, from a
// file or standard input, read after the names given.
TEST_F(BatchModeTest, ReadsTheFilesAListNames) {
  const QString a = MakePicture("a.png", 40, 30), b = MakePicture("b c.png", 40, 30);
  const QString odd = MakePicture("line\nbreak.png", 40, 30);
  // The file is closed when the lambda returns, so its content is on disk before the program reads
  // it.
  const auto writeList = [&](const QString& name, const QByteArray& content) {
    QFile list(Path(name));
    EXPECT_TRUE(list.open(QIODevice::WriteOnly));
    list.write(content);
    return Path(name);
  };
  // The space belongs to the name "b c.png", and an empty line stands between the two names.
  const QString lines = writeList("lines.txt", (b + "\n\n" + Path("missing.png") + "\n").toUtf8());
  // With NUL as the separator a line break can be part of a name, which a list of lines could not
  // express.
  const QString nulls = writeList("nulls.txt", (odd + '\0' + b + '\0').toUtf8());
  // In the first case a.png comes from the arguments and "b c.png" from the list, so both sources
  // must be used together.
  const struct {
    QStringList arguments;
    QStringList written;
    int status;
  } cases[] = {
      {{a, "--files-from", lines}, {"a.tif", "a_thumbnail.jpg", "b c.tif", "b c_thumbnail.jpg"}, kExitFilesFailed},
      {{"-0", "--files-from", nulls}, {"b c.tif", "b c_thumbnail.jpg", "line\nbreak.tif", "line\nbreak_thumbnail.jpg"}, kExitSuccess},
  };
  int run = 0;
  for (const auto& c : cases) {
    // A folder for each case, out0 and out1, keeps the files of one from showing up in the other.
    const QString out = Path(QString("out%1").arg(run++));
    ASSERT_TRUE(QDir().mkpath(out));
    const TRun r = RunProgram(QStringList{"--create-and-save", "-q", "-o", out} + c.arguments);
    EXPECT_EQ(r.status, c.status) << S(r.err);
    EXPECT_EQ(FilesIn(out), c.written);
    if (c.status == kExitFilesFailed) {
      EXPECT_TRUE(r.err.contains(Path("missing.png"))) << S(r.err);
    }
  }

  // "-" reads standard input.
  const QString out = Path("piped");
  ASSERT_TRUE(QDir().mkpath(out));
  // RunProgram has no way to feed standard input, so the process is started by hand here.
  QProcess process;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.remove("DISPLAY");
  process.setProcessEnvironment(environment);
  process.start(CT_PROGRAM, {"--create-and-save", "-q", "-o", out, "--files-from", "-"});
  ASSERT_TRUE(process.waitForStarted());
  process.write((a + "\n").toUtf8());
  // Closing the channel, once the name has been sent, marks the end of the list; without it the
  // program would go on waiting for more names.
  process.closeWriteChannel();
  ASSERT_TRUE(process.waitForFinished(60000));
  EXPECT_EQ(process.exitCode(), kExitSuccess) << S(QString::fromLocal8Bit(process.readAllStandardError()));
  EXPECT_EQ(FilesIn(out), QStringList({"a.tif", "a_thumbnail.jpg"}));

  // A list that cannot be read counts as bad usage, unlike a missing picture named in a list.
  EXPECT_EQ(RunProgram({"--create-and-save", "--files-from", Path("none.txt")}).status, kExitUsage);
  // -0 only says how a list is separated, so it is refused when no list is given.
  EXPECT_EQ(RunProgram({"--create-and-save", "-0", a}).status, kExitUsage);
}
