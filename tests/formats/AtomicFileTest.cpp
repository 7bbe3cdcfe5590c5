/*
 * Checks that a write reaches its target only when committed, and that clean-up removes temporary
 * files by the process id in their names. The single-write tests use Write or an AtomicFile
 * directly, then look at the target's content, its permissions and the folder listing, where a
 * leftover shows as an extra name. The clean-up tests build such names from kTemporaryFilePrefix
 * and the id of an ended, a running or this process, run the removal and compare what is left. The
 * file-creation mask is shared by the whole process, so the threaded test sets it before its
 * workers start and puts it back after they have ended.
 */
#include "AtomicFile.h"
#include "NativePath.h"
#include "OwnFilesAtExit.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "FormatsTestSupport.h"
#include "PictureFiles.h"

#ifndef _WIN32
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace {

// A file that cannot be opened gives the same empty result as an empty file, so callers compare
// with content that is not empty.
QByteArray ReadAll(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void WriteFile(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(bytes);
}

// Everything in the folder, hidden files included: a stray temporary file shows here.
QStringList FolderEntries(const QString& folder) {
  return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
}

// True means that both open and commit succeeded. A cancelled write returns false just as a failed
// open does.
bool Write(const QString& path, const QByteArray& bytes, bool commit) {
  AtomicFile out(path.toStdString());
  if (!out.open()) return false;
  out.device().write(bytes);
  if (!commit) {
    out.cancel();
    return false;
  }
  return out.commit();
}

TEST(AtomicFile, NewFileGetsTheUsualPermissionsAndLeavesNoTemporaryFile) {
  QTemporaryDir dir;
  const QString path = dir.filePath("new.tif");
  ASSERT_TRUE(Write(path, "picture", true));
  EXPECT_EQ(ReadAll(path), "picture");
  EXPECT_EQ(FolderEntries(dir.path()), QStringList{"new.tif"});
  // Not the owner-only permissions of a temporary file.
  EXPECT_TRUE(QFile::permissions(path) & QFile::ReadOwner);
#ifndef _WIN32
  // With a mask of 022 others may read the new file, with 077 they may not.
  const mode_t mask = StartUmask();
  EXPECT_EQ(bool(QFile::permissions(path) & QFile::ReadOther), !(mask & S_IROTH));
#endif
}

#ifndef _WIN32
// The file-creation mask is the process's, shared by every thread: writes on
// many threads at once must each get it, and leave it as it was.
TEST(AtomicFile, ManyWritersAtOnceGiveEveryNewFileTheUsualMode) {
  // 12 workers with 84 files each make 1008 files per mask, half of them .tif and half .jpg.
  constexpr int kWorkers = 12;
  constexpr int kFilesEach = 84;
  for (const mode_t mask : {mode_t(022), mode_t(077)}) {
    const mode_t before = ::umask(mask);
    TempFolder folder;
    std::vector<std::thread> workers;
    for (int w = 0; w < kWorkers; ++w)
      workers.emplace_back([&, w] {
        // Each worker has its own parameters, so none are shared between the threads.
        TIOParams params;
        for (int i = 0; i < kFilesEach; ++i)
          WritePictureFile(folder.Path(std::to_string(w) + "-" + std::to_string(i) + (i % 2 ? ".tif" : ".jpg")),
                           PatternBitmap(4, 4), params);
      });
    for (std::thread& worker : workers) worker.join();
    int others = 0;
    for (const std::string& name : FilesIn(folder.Folder())) {
      struct stat status {};
      ASSERT_EQ(::stat(folder.Path(name).c_str(), &status), 0) << name;
      // A mask of 022 must give mode 0644, and 077 must give 0600. Differing files are counted, so
      // a failure is reported once and not for each file.
      if ((status.st_mode & 0777) != (0666 & ~mask)) ++others;
    }
    EXPECT_EQ(FilesIn(folder.Folder()).size(), std::size_t(kWorkers * kFilesEach));
    EXPECT_EQ(others, 0) << "files of another mode under umask " << std::oct << mask;
    // umask returns the mask it replaces, so this one call both checks the mask and restores the
    // earlier one.
    EXPECT_EQ(::umask(before), mask) << "the mask changed while the files were written";
  }
}
#endif

TEST(AtomicFile, ReplacingKeepsTheOldFilesPermissions) {
  QTemporaryDir dir;
  const QString path = dir.filePath("old.jpg");
  WriteFile(path, "old");
  // This is mode 0640. Under the common mask 022 a new file would get 0644, so a mode that was not
  // carried over shows.
  const QFile::Permissions odd = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup;
  ASSERT_TRUE(QFile::setPermissions(path, odd));
  ASSERT_TRUE(Write(path, "new", true));
  EXPECT_EQ(ReadAll(path), "new");
  EXPECT_EQ(QFile::permissions(path) & (QFile::ReadOther | QFile::ReadGroup | QFile::WriteGroup),
            QFile::Permissions(QFile::ReadGroup));
  EXPECT_EQ(FolderEntries(dir.path()), QStringList{"old.jpg"});
}

TEST(AtomicFile, CancelledOrUnfinishedWritesLeaveTheOldFileAndNothingElse) {
  QTemporaryDir dir;
  const QString path = dir.filePath("keep.png");
  WriteFile(path, "old");
  EXPECT_FALSE(Write(path, "half", false));
  {
    AtomicFile out(path.toStdString());  // dropped without commit, as when the writer throws
    ASSERT_TRUE(out.open());
    out.device().write("half");
  }
  EXPECT_EQ(ReadAll(path), "old");
  EXPECT_EQ(FolderEntries(dir.path()), QStringList{"keep.png"});
}

TEST(AtomicFile, TemporaryFilesOfDeadProcessesGoThoseOfRunningOnesStay) {
  TempFolder folder;
  const pid_t child = fork();
  if (child == 0) _exit(0);
  ASSERT_GT(child, 0);
  // Until it is waited for, an ended child still holds its id and would look like a running
  // process.
  waitpid(child, nullptr, 0);  // gone: its id names no process now
  const std::string dead = std::string(kTemporaryFilePrefix) + std::to_string(child) + "-abcdef";
  const std::string running = std::string(kTemporaryFilePrefix) + std::to_string(getppid()) + "-abcdef";
  const std::string mine = std::string(kTemporaryFilePrefix) + std::to_string(getpid()) + "-abcdef";
  for (const std::string& name : {dead, running, mine, std::string(".create-thumbnail-XyZ123"), std::string("a.tif")})
    WriteBytes(folder.Path(name), {1});
  RemoveDeadProcessesFiles(folder.Folder());
  std::vector<std::string> left = FilesIn(folder.Folder());
  // Both lists are sorted, so the order of the folder listing does not matter.
  std::sort(left.begin(), left.end());
  std::vector<std::string> expected{running, mine, ".create-thumbnail-XyZ123", "a.tif"};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(left, expected);
}

// The removal of a program that ends without waiting for its workers: its
// own temporary files and its own folders (many entries, more than one read
// of the folder) go; files of other processes, or with a longer id that
// starts like its own, stay.
TEST(AtomicFile, EndingAtOnceRemovesThisProcesssFilesOnly) {
  TempFolder output;
  TempFolder spoolParent;
  const std::string prefix = std::string(kTemporaryFilePrefix) + std::to_string(getpid());
  const std::string mine = prefix + "-abcdef";
  // If the id is 123 this name holds 1237, which a comparison of the leading digits alone would
  // take for this process's own.
  const std::string longerId = prefix + "7-abcdef";
  const std::string other = std::string(kTemporaryFilePrefix) + std::to_string(getppid()) + "-abcdef";
  for (const std::string& name : {mine, longerId, other, std::string("photo.tif")})
    WriteBytes(output.Path(name), {1});
  const std::string own = spoolParent.Path("spool");
  ASSERT_EQ(::mkdir(own.c_str(), 0700), 0);
  for (int i = 0; i < 1000; ++i) WriteBytes(own + "/" + std::to_string(i), {1});
  // Both folders are noted before the removal, which takes no arguments and has to know them
  // already.
  NoteTemporaryFileFolder(output.Folder());
  const int number = NoteOwnFolder(own);
  ASSERT_GE(number, 0);
  RemoveOwnFilesAtOnce();
  ForgetOwnFolder(number);
  std::vector<std::string> left = FilesIn(output.Folder());
  std::sort(left.begin(), left.end());
  std::vector<std::string> expected{longerId, other, "photo.tif"};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(left, expected);
  EXPECT_FALSE(PathExists(own));
}

TEST(AtomicFile, MissingFolderFailsWithAReason) {
  QTemporaryDir dir;
  // AtomicFile is used directly here because Write does not hand out the error text.
  AtomicFile out(dir.filePath("no/such/folder/x.tif").toStdString());
  EXPECT_FALSE(out.open());
  EXPECT_FALSE(out.errorString().isEmpty());
}

}  // namespace
