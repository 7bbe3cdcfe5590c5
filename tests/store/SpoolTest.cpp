// The spool folder: private, removed with its last holder and at exit, and
// the folders of processes that died are removed at the next start.
#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>

#include <sys/stat.h>

#include "PictureTestSupport.h"
#include "TImageMViewModel.h"
#include "TPictureSource.h"
#include "TSpool.h"

namespace {

// The test program runs itself as a child that makes a spool and exits, or dies.
const char* const kChildMode = "CT_SPOOL_TEST_CHILD";
// The "crash" child passes this folder straight to TSpool::Create. The "exit" child never reads it
// and finds its place through XDG_CACHE_HOME.
const char* const kChildParent = "CT_SPOOL_TEST_PARENT";

// Searches at every depth, because the default parent lies one level down, in create-thumbnail
// under the cache folder. Hidden folders count too, so a leftover cannot escape the search by its
// name.
QStringList SpoolFolders(const QString& parent) {
  QStringList found;
  QDirIterator it(parent, {"create-thumbnail-spool-*"}, QDir::Dirs | QDir::Hidden, QDirIterator::Subdirectories);
  while (it.hasNext()) found << it.next();
  return found;
}

// Blocks until the child ends, for at most 20 seconds, and returns the spool folder the child
// printed. Afterwards the caller can look at what the child left on disk.
QString RunChild(const char* mode, const QString& parent) {
  QProcess child;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(kChildMode, mode);
  environment.insert(kChildParent, parent);
  // TSpool::Shared() is given no folder by the child, so this variable keeps its spool inside the
  // test's folder and out of the user's real cache.
  environment.insert("XDG_CACHE_HOME", parent);
  child.setProcessEnvironment(environment);
  // Until exec the forked child still runs this program's image, so the link leads to this same
  // binary whatever its name or place. The filter keeps the child from running the other tests and
  // starting children itself.
  child.start("/proc/self/exe", {"--gtest_filter=SpoolChild.Run"});
  EXPECT_TRUE(child.waitForFinished(20000));
  const QString output = QString::fromLocal8Bit(child.readAllStandardOutput());
  const int at = output.indexOf("SPOOL:");
  EXPECT_GE(at, 0) << output.toStdString();
  // Skips the six characters of "SPOOL:" and stops at the line end, since gtest prints its own
  // lines around it: "SPOOL:/tmp/a/b\n[  OK  ]" gives "/tmp/a/b".
  return output.mid(at + 6).section('\n', 0, 0);
}

TEST(SpoolChild, Run) {
  const char* mode = std::getenv(kChildMode);
  if (!mode) GTEST_SKIP() << "only run as the child of the spool tests";
  if (std::string(mode) == "crash") {
    auto spool = TSpool::Create(QString::fromLocal8Bit(std::getenv(kChildParent)));
    std::printf("SPOOL:%s\n", spool->Folder().toLocal8Bit().constData());
    // Standard output is a pipe here and so fully buffered, and _Exit does not flush it. Without
    // this call the parent would never see the folder name.
    std::fflush(stdout);
    std::_Exit(0);  // as a crash would: nothing is cleaned up
  }
  // A model that spills into the program's spool and is never destroyed, and
  // a normal exit: the folder goes all the same.
  auto* model = new TImageMViewModel;
  // So small a budget that even an 8 by 8 picture has to go to disk; the file count below confirms
  // that it did.
  model->SetBudget(1);
  model->AppendImage(SolidBitmap(8, 8, TRGB{1, 2, 3}), PageParams("a.tif", 8, 8));
  std::printf("SPOOL:%s\n", TSpool::Shared()->Folder().toLocal8Bit().constData());
  // QDir::Files without QDir::Hidden passes over dot files, so the lock is counted only as long as
  // its name does not start with a dot.
  ASSERT_EQ(QDir(TSpool::Shared()->Folder()).entryList(QDir::Files).size(), 2) << "the lock and the picture";
}

TEST(Spool, OwnFolderIsPrivateAndGoesWithItsLastFile) {
  QTemporaryDir parent;
  auto spool = TSpool::Create(parent.path());
  const QString folder = spool->Folder();
  struct stat info {};
  ASSERT_EQ(::stat(folder.toLocal8Bit().constData(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  const std::uint8_t bytes[] = {1, 2, 3};
  auto file = spool->Write(bytes, sizeof(bytes));
  ASSERT_EQ(::stat(file->Path().toLocal8Bit().constData(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  // Drops the test's own hold on the spool. From here on only the written file keeps the folder
  // alive.
  spool.reset();
  EXPECT_TRUE(QFileInfo::exists(file->Path())) << "a file keeps its folder";
  file.reset();
  EXPECT_FALSE(QFileInfo::exists(folder));
}

TEST(Spool, RemovedWhenTheProgramExits) {
  QTemporaryDir parent;
  const QString folder = RunChild("exit", parent.path());
  // Guards the next check: a child that spooled somewhere else would also leave this folder empty.
  EXPECT_TRUE(folder.startsWith(parent.path())) << folder.toStdString();
  EXPECT_EQ(SpoolFolders(parent.path()), QStringList());
}

TEST(Spool, FoldersOfDeadProcessesGoAtTheNextStartThoseOfLiveOnesStay) {
  QTemporaryDir parent;
  const QString dead = RunChild("crash", parent.path());
  // Shows that the folder really outlived its process; otherwise its absence below would prove
  // nothing.
  ASSERT_TRUE(QFileInfo(dead).isDir());
  // Held to the end of the test, so its folder belongs to a running process while the next spool
  // starts beside it.
  auto live = TSpool::Create(parent.path());
  // Shares the parent but lacks the spool name prefix, so a start must leave it alone.
  const QString other = QDir(parent.path()).filePath("not-a-spool");
  QDir().mkpath(other);

  auto next = TSpool::Create(parent.path());
  EXPECT_FALSE(QFileInfo::exists(dead));
  EXPECT_TRUE(QFileInfo(live->Folder()).isDir());
  EXPECT_TRUE(QFileInfo(other).isDir());
}

// Restores an environment variable when it goes.
class EnvironmentScope {
 public:
  // The old value is taken in the initialiser list, before the body overwrites it. The separate
  // flag is needed because qgetenv returns an empty array both for an unset variable and for an
  // empty one.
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
  // Only the pointer is kept, so the name must outlive the scope; the string literals used here
  // do.
  const char* name_;
  QByteArray old_;
  bool had_;
};

TEST(Spool, AStartRemovesWhatDeadProcessesLeftWithoutSpoolingItself) {
  QTemporaryDir home;
  const QString cache = home.filePath("cache");
  const EnvironmentScope cacheHome("XDG_CACHE_HOME", cache.toUtf8());
  const QString dead = RunChild("crash", cache + "/create-thumbnail");
  ASSERT_TRUE(QFileInfo(dead).isDir());
  auto running = TSpool::Create(cache + "/create-thumbnail");
  // Takes no folder and works on the default parent. With XDG_CACHE_HOME set above, that is
  // cache/create-thumbnail, the same folder the child and the running spool use.
  TSpool::RemoveLeftBehind();
  EXPECT_FALSE(QFileInfo::exists(dead));
  EXPECT_TRUE(QFileInfo(running->Folder()).isDir());
}

TEST(Spool, ARelativeCacheHomeIsIgnored) {
  QTemporaryDir home;
  // Moves the fallback, .cache under the home folder, into the temporary folder, so the user's own
  // cache is not touched.
  const EnvironmentScope homeScope("HOME", home.path().toUtf8());
  for (const char* cacheHome : {"relative/cache", "", "./cache"}) {
    const EnvironmentScope cacheScope("XDG_CACHE_HOME", cacheHome);
    EXPECT_EQ(TSpool::DefaultParentFolder(), home.path() + "/.cache/create-thumbnail") << cacheHome;
    // Run for each value so that a relative path taken at face value would show up:
    // "relative/cache" would leave "relative" in the working folder, "./cache" would leave
    // "cache".
    TSpool::RemoveLeftBehind();
  }
  EXPECT_FALSE(QFileInfo::exists("relative")) << "a folder made in the working folder";
  EXPECT_FALSE(QFileInfo::exists("cache"));
  const EnvironmentScope cacheScope("XDG_CACHE_HOME", home.filePath("absolute").toUtf8());
  EXPECT_EQ(TSpool::DefaultParentFolder(), home.filePath("absolute") + "/create-thumbnail");
}

TEST(Spool, APictureComesBackWithItsColourProfileCompressedOrNot) {
  QTemporaryDir parent;
  auto spool = TSpool::Create(parent.path());
  TIEBitmap picture(5, 3, ie48RGB);
  picture.Scanline(1)[4] = 77;
  picture.AddAlphaChannel(9);
  // Seven bytes are far less than the 128-byte header of a real ICC profile, so the spool has to
  // carry them unread and unchanged.
  const std::vector<std::uint8_t> profile = {1, 2, 3, 4, 5, 6, 7};
  picture.SetColorProfile(MakeICCProfile(profile.data(), profile.size()));
  for (const bool compress : {false, true}) {
    // The file handle is a temporary that lives until the end of this statement, long enough for
    // the read. The checks below run after it has gone.
    const TIEBitmap back = spool->ReadPicture(*spool->WritePicture(picture, compress));
    ASSERT_TRUE(back.ColorProfile());
    EXPECT_EQ(*back.ColorProfile(), profile);
    EXPECT_EQ(back.Scanline(1)[4], 77);
    ASSERT_TRUE(back.HasAlphaChannel());
    EXPECT_EQ(back.AlphaScanline(2)[4], 9);
  }
}

// Needs a folder on a file system with clones (XFS with reflink, Btrfs):
// CT_TEST_REFLINK_DIR names it; elsewhere only the copy is taken.
TEST(Spool, ClonesAFileStillAsReadAndCopiesOneThatChanged) {
  const char* folder = std::getenv("CT_TEST_REFLINK_DIR");
  if (!folder) GTEST_SKIP() << "set CT_TEST_REFLINK_DIR to a folder on a file system with clones";
  QTemporaryDir dir(QDir(folder).filePath("clone-XXXXXX"));
  auto spool = TSpool::Create(dir.filePath("spool"));
  const std::string kept = dir.filePath("kept.bin").toStdString(), changed = dir.filePath("changed.bin").toStdString();
  for (const std::string& name : {kept, changed}) {
    QFile file(QString::fromStdString(name));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(1 << 16, 'a'));
  }
  auto keptSource = TPictureSource::ReadFile(kept);
  auto changedSource = TPictureSource::ReadFile(changed);
  {
    QFile file(QString::fromStdString(changed));
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    // ReadWrite does not truncate, so the file keeps its 65536 bytes and only the first one
    // differs. The size alone cannot reveal the change.
    file.write("b");
  }
  keptSource->Spill(*spool);
  EXPECT_TRUE(spool->LastWriteWasClone());
  changedSource->Spill(*spool);
  EXPECT_FALSE(spool->LastWriteWasClone()) << "the file is no longer what was read";
  {
    QFile file(QString::fromStdString(kept));  // a clone does not follow its original
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    file.write("c");
  }
  // Both must still begin with 'a': the kept one although its original now begins with 'c', the
  // changed one although its file had 'b' before the spill.
  for (const auto& source : {keptSource, changedSource}) {
    const TSourceView view = source->View();
    ASSERT_EQ(view.Bytes.size, std::size_t(1) << 16);
    EXPECT_EQ(view.Bytes.data[0], 'a') << source->FileName();
  }
}

}  // namespace
