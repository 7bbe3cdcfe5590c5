// Names outside ASCII, names that are not UTF-8 at all and paths longer than
// the system takes in one call: read from the command line's list and written
// by Create & Save into a desktop folder of a non-ASCII name.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPushButton>
#include <QTest>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <dirent.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "NativePath.h"
#include "PictureFiles.h"
#include "Program.h"
#include "TImageMView.h"
#include "WindowTestSupport.h"

namespace {

std::string S(const QString& s) { return s.toStdString(); }

// A folder path of about totalBytes under base, made a piece at a time: past
// PATH_MAX one mkdir() cannot take the whole path.
std::string MakeDeepFolder(const std::string& base, std::size_t totalBytes) {
  std::string path = base;
  int fd = ::open(base.c_str(), O_PATH | O_DIRECTORY);
  while (path.size() < totalBytes) {
    const std::string part(200, 'd');
    EXPECT_EQ(::mkdirat(fd, part.c_str(), 0755), 0);
    const int next = ::openat(fd, part.c_str(), O_PATH | O_DIRECTORY);
    ::close(fd);
    fd = next;
    path += "/" + part;
  }
  ::close(fd);
  return path;
}

// Moves a file to a name of any bytes, in a folder of any depth.
void MoveTo(const QString& from, const std::string& to) {
  const TParentFolder folder(to);
  ASSERT_TRUE(folder.IsOpen()) << std::strerror(folder.Error());
  ASSERT_EQ(::renameat(AT_FDCWD, QFile::encodeName(from).constData(), folder.Fd(), folder.Leaf().c_str()), 0)
      << std::strerror(errno);
}

// The names in a folder as the system gives them (Qt's listing drops those
// that are not text).
std::vector<std::string> EntriesIn(const std::string& folder) {
  std::vector<std::string> names;
  if (DIR* dir = ::opendir(folder.c_str())) {
    while (const dirent* entry = ::readdir(dir))
      if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) names.push_back(entry->d_name);
    ::closedir(dir);
  }
  return names;
}

// Qt's removal of a temporary folder walks names as text and paths in one
// call: it leaves these behind.
void RemoveTree(const std::string& path) {
  const std::string command = "rm -rf '" + path + "'";
  EXPECT_EQ(std::system(command.c_str()), 0);
}

bool IsPicture(const std::string& path) {
  try {
    return !ReadPictureFile(path).empty();
  } catch (...) {
    return false;
  }
}

}  // namespace

TEST_F(WindowTest, NamesInAnyLanguageOrNoneAndLongPathsAreReadAndWritten) {
  DesktopScope desktop(false);
  // The desktop of a Portuguese system.
  const QString home = QFileInfo(desktop.Folder()).path();
  const QString desktopFolder = home + QStringLiteral("/Área de trabalho");
  ASSERT_TRUE(QDir().mkpath(desktopFolder));
  ASSERT_TRUE(QDir().mkpath(home + "/.config"));
  QFile dirs(home + "/.config/user-dirs.dirs");
  ASSERT_TRUE(dirs.open(QIODevice::WriteOnly));
  dirs.write("XDG_DESKTOP_DIR=\"$HOME/\xC3\x81rea de trabalho\"\n");
  dirs.close();

  const std::string folder = PathFromQString(dir_.path());
  const std::string deep = MakeDeepFolder(folder, 4300);
  const struct {
    std::string path, base;
  } names[] = {
      {folder + "/Grüße aus München.png", "Grüße aus München"},
      {folder + "/Área de trabalho.png", "Área de trabalho"},
      {folder + "/写真.png", "写真"},
      {folder + "/caf\xE9 \xFF.png", "caf\xE9 \xFF"},  // Latin-1 bytes: not UTF-8
      {deep + "/deep.png", "deep"},
  };
  QStringList files;
  for (const auto& name : names) {
    MoveTo(MakePicture("picture.png", 40, 30), name.path);
    files << PathToQString(name.path);
  }
  OpenFilesAtStart(*form_, files);
  EXPECT_TRUE(QTest::qWaitFor([&] { return form_->ImageMView1->ImageCount() == int(std::size(names)); }, 20000));
  EXPECT_TRUE(boxes_.Messages().isEmpty()) << S(boxes_.Messages().join('\n'));
  // The status bar shows the bytes that are not text, escaped.
  ClickEntry(3);
  EXPECT_EQ(Panel(1), "caf\\xE9 \\xFF.png");

  Click(form_->CreateAndSaveAll1);
  EXPECT_TRUE(boxes_.Messages().isEmpty()) << S(boxes_.Messages().join('\n'));
  const std::string out = PathFromQString(desktopFolder) + "/";
  for (const auto& name : names) {
    EXPECT_TRUE(IsPicture(out + name.base + ".tif")) << name.base;
    EXPECT_TRUE(IsPicture(out + name.base + "_thumbnail.jpg")) << name.base;
  }
  EXPECT_EQ(EntriesIn(out).size(), 2 * std::size(names));

  // A failure names such a file as the locale shows it, the other bytes escaped.
  boxes_.Clear();
  ::chmod((out + "caf\xE9 \xFF.tif").c_str(), 0444);
  Click(form_->CreateAndSaveAll1);
  EXPECT_TRUE(boxes_.Messages().join('\n').contains(QStringLiteral("/Área de trabalho/caf\\xE9 \\xFF.tif")))
      << S(boxes_.Messages().join('\n'));
  RemoveTree(FolderOfPath(out + "x"));
  RemoveTree(folder + "/" + std::string(200, 'd'));
  RemoveTree(names[3].path);
}

TEST_F(WindowTest, OpenNamesEveryChosenFileThatIsNotRead) {
  const QString picture = MakePicture("a.png", 20, 10);
  QStringList chosen{picture};
  for (const char* name : {"flower.xyz", "layers.ien", "notes"}) {
    QFile f(Path(name));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("not a picture");
    chosen << Path(name);
  }
  OpenFiles(chosen);
  EXPECT_EQ(form_->ImageMView1->ImageCount(), 1);
  const QString message = boxes_.Messages().join('\n');
  for (const char* name : {"flower.xyz", "layers.ien", "notes"}) EXPECT_TRUE(message.contains(Path(name))) << S(message);
}
