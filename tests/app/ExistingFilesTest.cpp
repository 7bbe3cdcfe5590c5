// What Create & Save and Save As do with files already at their output names:
// the program's own earlier output is replaced, a file of someone else's goes
// to the trash (Create & Save) or is replaced as agreed (Save As), a
// read-only file is never replaced, and a link is written through.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QStorageInfo>
#include <QPushButton>

#include <functional>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "PictureFiles.h"
#include "TImageMView.h"
#include "WindowTestSupport.h"

namespace {

std::string S(const QString& s) { return s.toStdString(); }

QByteArray Bytes(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

int FirstPageWidth(const QString& path) {
  const std::vector<TPicturePage> pages = ReadPictureFile(path.toStdString());
  return pages.empty() ? 0 : pages.front().Bitmap.Width();
}

// Sets an environment variable for the life of the object.
class EnvironmentScope {
 public:
  EnvironmentScope(const char* name, const QByteArray& value)
      : name_(name), old_(qgetenv(name)), had_(qEnvironmentVariableIsSet(name)) {
    qputenv(name, value);
  }
  ~EnvironmentScope() {
    if (had_)
      qputenv(name_, old_);
    else
      qunsetenv(name_);
  }

 private:
  const char* name_;
  QByteArray old_;
  bool had_;
};

class ExistingFilesTest : public WindowTest {
 public:
  // This program's own output: a small TIFF or JPEG by the extension.
  void WriteOwn(const QString& path) {
    TIEBitmap bitmap = PatternBitmap(12, 10);
    TIOParams params;
    WritePictureFile(path.toStdString(), bitmap, params);
  }
  // A three-page TIFF of another program's: ours with the mark's text changed.
  void WriteForeignTiff(const QString& path) {
    QByteArray bytes = Bytes(MakeTiffPages("foreign.tif", {QSize(30, 20), QSize(40, 30), QSize(50, 40)}));
    ASSERT_TRUE(bytes.contains("Create Thumbnail"));
    bytes.replace("Create Thumbnail", "Another program");
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
  }
  void WriteForeignJpeg(const QString& path) { ASSERT_TRUE(QImage(20, 10, QImage::Format_RGB32).save(path)); }
};

struct ExistingFileCase {
  const char* name;
  const char* outputName;                       // the desktop file that is in the way
  std::function<void(ExistingFilesTest&, const QString& output, const QString& elsewhere)> prepare;
  bool trashed;                                  // the old file went to the trash and is named
  const char* failure;                           // the output is named as not written, with this reason
};

}  // namespace

TEST_F(ExistingFilesTest, CreateAndSaveReplacesOnlyItsOwnOutputAndKeepsEveryOtherFile) {
  const ExistingFileCase cases[] = {
      {"own earlier output", "photo.tif", [](ExistingFilesTest& t, const QString& out, const QString&) { t.WriteOwn(out); },
       false, nullptr},
      {"own earlier thumbnail", "photo_thumbnail.jpg",
       [](ExistingFilesTest& t, const QString& out, const QString&) { t.WriteOwn(out); }, false, nullptr},
      {"foreign multi-page TIFF", "photo.tif",
       [](ExistingFilesTest& t, const QString& out, const QString&) { t.WriteForeignTiff(out); }, true, nullptr},
      {"foreign JPEG", "photo_thumbnail.jpg",
       [](ExistingFilesTest& t, const QString& out, const QString&) { t.WriteForeignJpeg(out); }, true, nullptr},
      {"read-only own output", "photo.tif",
       [](ExistingFilesTest& t, const QString& out, const QString&) {
         t.WriteOwn(out);
         ASSERT_TRUE(QFile::setPermissions(out, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
       },
       false, "is read-only"},
      {"link to own output elsewhere", "photo.tif",
       [](ExistingFilesTest& t, const QString& out, const QString& elsewhere) {
         t.WriteOwn(elsewhere + "/target.tif");
         ASSERT_TRUE(QFile::link(elsewhere + "/target.tif", out));
       },
       false, nullptr},
      {"link to a foreign file elsewhere", "photo.tif",
       [](ExistingFilesTest& t, const QString& out, const QString& elsewhere) {
         t.WriteForeignTiff(elsewhere + "/target.tif");
         ASSERT_TRUE(QFile::link(elsewhere + "/target.tif", out));
       },
       true, nullptr},
  };
  const QString picture = MakePicture("photo.png", 300, 200);
  for (const ExistingFileCase& c : cases) {
    SCOPED_TRACE(c.name);
    DesktopScope desktop;
    QTemporaryDir data, elsewhere;
    const EnvironmentScope trash("XDG_DATA_HOME", data.path().toUtf8());
    const QString output = desktop.File(c.outputName);
    c.prepare(*this, output, elsewhere.path());
    const bool isLink = QFileInfo(output).isSymLink();
    const QString replaced = isLink ? QFileInfo(output).symLinkTarget() : output;
    const QByteArray before = Bytes(replaced);

    boxes_.Clear();
    form_->ImageMView1->Clear();
    OpenFiles({picture});
    Click(form_->CreateAndSaveAll1);

    const QString message = boxes_.Messages().join('\n');
    const QString trashed = data.filePath("Trash/files/" + QFileInfo(replaced).fileName());
    EXPECT_EQ(QFileInfo::exists(trashed), c.trashed) << S(message);
    // What went to the trash is named: through a link, its target.
    EXPECT_EQ(message.contains("\"" + (c.trashed ? replaced : output) + "\""), c.trashed || c.failure) << S(message);
    if (c.trashed) {
      EXPECT_TRUE(message.contains("trash")) << S(message);
      EXPECT_EQ(Bytes(trashed), before);
    }
    if (c.failure) {
      EXPECT_TRUE(message.contains(c.failure)) << S(message);
      EXPECT_EQ(Bytes(output), before);
    } else {
      EXPECT_NE(Bytes(replaced), before);
      EXPECT_EQ(FirstPageWidth(replaced), QString(c.outputName).endsWith(".tif") ? 300 : 150);
    }
    EXPECT_EQ(QFileInfo(output).isSymLink(), isLink);
    // The other output is written as ever, and no temporary file stays.
    EXPECT_EQ(desktop.Files(), QStringList({"photo.tif", "photo_thumbnail.jpg"}));
  }
}

TEST_F(ExistingFilesTest, CreateAndSaveNeitherWaitsOnNorReplacesAPipeAtAnOutputName) {
#ifdef _WIN32
  GTEST_SKIP() << "named pipes live apart from files on Windows";
#else
  DesktopScope desktop;
  QTemporaryDir data;
  const EnvironmentScope trash("XDG_DATA_HOME", data.path().toUtf8());
  const QString pipe = desktop.File("photo.tif");
  ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0644), 0);
  OpenFiles({MakePicture("photo.png", 300, 200)});
  Click(form_->CreateAndSaveAll1);
  ASSERT_EQ(boxes_.Messages().size(), 1);
  EXPECT_TRUE(boxes_.Messages().front().contains("\"" + pipe + "\"")) << S(boxes_.Messages().front());
  EXPECT_TRUE(boxes_.Messages().front().contains("is not a regular file")) << S(boxes_.Messages().front());
  struct stat status;
  ASSERT_EQ(::lstat(QFile::encodeName(pipe).constData(), &status), 0);
  EXPECT_TRUE(S_ISFIFO(status.st_mode));
  EXPECT_EQ(FirstPageWidth(desktop.File("photo_thumbnail.jpg")), 150);
#endif
}

TEST_F(ExistingFilesTest, CreateAndSaveKeepsAForeignFileWhenNoTrashTakesIt) {
  DesktopScope desktop;
  // No trash in the user's data folder (a file is in its way), and none at the
  // top of the desktop's file system unless this user may make one there.
  const QString top = QStorageInfo(desktop.Folder()).rootPath();
  if (QFileInfo(top).isWritable())
    GTEST_SKIP() << "this user may make a trash at the top of " << S(top) << ", so one always takes the file";
  QTemporaryDir data;
  QFile blocker(data.filePath("share"));
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  const EnvironmentScope trash("XDG_DATA_HOME", blocker.fileName().toUtf8());
  const QString output = desktop.File("photo.tif");
  WriteForeignTiff(output);
  const QByteArray before = Bytes(output);
  OpenFiles({MakePicture("photo.png", 300, 200)});
  Click(form_->CreateAndSaveAll1);
  ASSERT_EQ(boxes_.Messages().size(), 1);
  const QString message = boxes_.Messages().front();
  EXPECT_TRUE(message.contains("\"" + output + "\"")) << S(message);
  EXPECT_TRUE(message.contains("cannot be moved to the trash")) << S(message);
  EXPECT_EQ(Bytes(output), before);
  EXPECT_EQ(FirstPageWidth(desktop.File("photo_thumbnail.jpg")), 150);
  // Nothing was left in the working folder either.
  EXPECT_FALSE(QFileInfo::exists("files/photo.tif"));
}

TEST_F(ExistingFilesTest, SaveAsReplacesWhatTheUserAgreedToButNoReadOnlyFileOrLink) {
  QTemporaryDir data, elsewhere;
  const EnvironmentScope trash("XDG_DATA_HOME", data.path().toUtf8());
  OpenFiles({MakePicture("photo.png", 64, 48)});
  // Shown in the main view, whose picture the thumbnail file holds.
  form_->ImageMView1->SetSelectedImage(-1);
  PressKeyInStrip(Qt::Key_Home);

  // A file of someone else's: replaced, as the user agreed in the dialog.
  WriteForeignTiff(Path("foreign.tif"));
  dialogs_->Choose({Path("foreign.png")});
  Click(form_->SaveAs1);
  EXPECT_TRUE(boxes_.Messages().isEmpty()) << S(boxes_.Messages().join('\n'));
  EXPECT_EQ(FirstPageWidth(Path("foreign.tif")), 64);
  EXPECT_FALSE(QDir(data.filePath("Trash/files")).exists() &&
               !QDir(data.filePath("Trash/files")).isEmpty());

  // A link: its target is replaced, the link stays.
  const QString target = elsewhere.filePath("target.tif");
  WriteForeignTiff(target);
  ASSERT_TRUE(QFile::link(target, Path("linked.tif")));
  dialogs_->Choose({Path("linked.png")});
  Click(form_->SaveAs1);
  EXPECT_TRUE(boxes_.Messages().isEmpty()) << S(boxes_.Messages().join('\n'));
  EXPECT_TRUE(QFileInfo(Path("linked.tif")).isSymLink());
  EXPECT_EQ(FirstPageWidth(target), 64);

  // A read-only file: refused, left as it is.
  WriteOwn(Path("locked.tif"));
  ASSERT_TRUE(QFile::setPermissions(Path("locked.tif"), QFile::ReadOwner));
  const QByteArray before = Bytes(Path("locked.tif"));
  dialogs_->Choose({Path("locked.png")});
  Click(form_->SaveAs1);
  ASSERT_EQ(boxes_.Messages().size(), 1);
  EXPECT_TRUE(boxes_.Messages().front().contains(Path("locked.tif"))) << S(boxes_.Messages().front());
  EXPECT_TRUE(boxes_.Messages().front().contains("is read-only")) << S(boxes_.Messages().front());
  EXPECT_EQ(Bytes(Path("locked.tif")), before);
}
