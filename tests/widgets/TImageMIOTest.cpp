// Reading files into the strip and writing the strip into one file.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>

#include "PictureErrors.h"
#include "PictureFiles.h"
#include "TImageMView.h"
#include "WidgetTestSupport.h"

namespace {

// Drives the strip's MIO() object both ways: files are read in as one entry per page, and the
// strip or its selected entry is written to one file. The fixture replaces the page reader with
// one that serves fake files, so names, page indexes and sizes are known in advance. The saving
// tests add a temporary folder, load from the same fakes, and read the result back through
// ReadPictureFile or a second strip that keeps its own reader. Entries are checked through
// Params(i) and Model().Picture(i), which share one index.
class MIOTest : public ::testing::Test, public WithApp {
 protected:
  void SetUp() override {
    files.Add("one.tif", 1);
    files.Add("two.tif", 1);
    files.Add("three.tif", 3);
    // Two of the three pages arrive before the reader fails, so the failure test expects
    // broken.tif#0 and broken.tif#1 but no #2.
    files.Add("broken.tif", 3, /*failAfter=*/2);
    // The lambda keeps this fixture's address. Since files is declared before strip, it is
    // destroyed after the strip that holds the reader.
    strip.MIO().SetPageReader([this](const std::string& name, const std::function<void(TPicturePage&&)>& onPage) {
      files.Read(name, onPage);
    });
  }
  // Turns the entries into strings such as three.tif#1, so one comparison checks count, order and
  // page index together.
  std::vector<std::string> names() {
    std::vector<std::string> result;
    for (int i = 0; i < strip.ImageCount(); ++i)
      result.push_back(strip.MIO().Params(i).FileName + "#" + std::to_string(strip.MIO().Params(i).ImageIndex));
    return result;
  }
  FakeFiles files;
  TImageMView strip;
};

TEST_F(MIOTest, FilesIntoAnEmptyStripKeepTheirOrderAndSelectTheLastPage) {
  QSignalSpy userSelections(&strip, &TImageMView::imageSelected);
  int handlerCalls = 0;
  strip.OnImageSelect = [&](QObject*, int) { ++handlerCalls; };
  EXPECT_TRUE(strip.MIO().LoadFromFile("one.tif"));
  EXPECT_TRUE(strip.MIO().LoadFromFile("three.tif"));
  EXPECT_TRUE(strip.MIO().LoadFromFile("two.tif"));
  EXPECT_EQ(names(), (std::vector<std::string>{"one.tif#0", "three.tif#0", "three.tif#1", "three.tif#2", "two.tif#0"}));
  EXPECT_EQ(strip.SelectedImage(), 4);
  // Entry 2 is three.tif#1. Fake pages start 10 wide and grow by one per page index, so this one
  // is 11 wide.
  EXPECT_EQ(strip.Model().Picture(2)->Width(), 11) << "each page keeps its own picture";
  EXPECT_EQ(userSelections.count(), 0) << "the program's selections raise no event";
  EXPECT_EQ(handlerCalls, 0);
}

TEST_F(MIOTest, PagesGoRightAfterTheSelectedEntry) {
  for (int i = 0; i < 5; ++i) strip.MIO().LoadFromFile("one.tif");
  for (int i = 0; i < 5; ++i) strip.MIO().Params(i).ImageIndex = 100 + i;  // tell the old entries apart
  strip.SetSelectedImage(1);
  strip.MIO().LoadFromFile("three.tif");
  EXPECT_EQ(names(), (std::vector<std::string>{"one.tif#100", "one.tif#101", "three.tif#0", "three.tif#1",
                                               "three.tif#2", "one.tif#102", "one.tif#103", "one.tif#104"}));
  // Pages inserted after entry 1 take places 2, 3 and 4, and the last of them ends up selected.
  EXPECT_EQ(strip.SelectedImage(), 4);
}

TEST_F(MIOTest, FailureKeepsThePagesReadAndNamesTheFile) {
  strip.MIO().LoadFromFile("one.tif");
  try {
    strip.MIO().LoadFromFile("broken.tif");
    FAIL() << "no error";
  } catch (const PictureReadError& e) {
    EXPECT_NE(std::string(e.what()).find("broken.tif"), std::string::npos);
  }
  EXPECT_EQ(names(), (std::vector<std::string>{"one.tif#0", "broken.tif#0", "broken.tif#1"}));
  EXPECT_THROW(strip.MIO().LoadFromFile("missing.tif"), FileOpenError);
  EXPECT_EQ(strip.ImageCount(), 3);
}

TEST_F(MIOTest, ParamsOutsideTheListIsAListError) {
  strip.MIO().LoadFromFile("one.tif");
  EXPECT_THROW(strip.MIO().Params(1), EListError);
  EXPECT_THROW(strip.MIO().Params(-1), EListError);
}

class MIOSaveTest : public MIOTest {
 protected:
  std::string path(const char* name) { return QDir(dir.path()).filePath(name).toStdString(); }
  QTemporaryDir dir;
};

TEST_F(MIOSaveTest, NothingToWriteIsAnErrorAndCreatesNoFile) {
  const std::string target = path("out.tif");
  EXPECT_THROW(strip.MIO().SaveToFile(target, true), PictureWriteError);
  strip.MIO().LoadFromFile("one.tif");
  // The strip now holds an entry, but with selection -1 a save of the selected entry still has
  // nothing to write.
  strip.SetSelectedImage(-1);
  EXPECT_THROW(strip.MIO().SaveToFile(target, true), PictureWriteError) << "no selected entry";
  EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(target)));
  EXPECT_TRUE(QDir(dir.path()).isEmpty()) << "no temporary file left behind";
}

TEST_F(MIOSaveTest, BlankNameWritesNothing) {
  strip.MIO().LoadFromFile("one.tif");
  EXPECT_FALSE(strip.MIO().SaveToFile("", true));
  EXPECT_FALSE(strip.MIO().SaveToFile("   ", true));
}

TEST_F(MIOSaveTest, SinglePictureFormatCreatesNoFile) {
  if (FileTypeFromName("x.jpg", true) != ioJPEG) GTEST_SKIP() << "format lists not available in this build";
  strip.MIO().LoadFromFile("one.tif");
  strip.SetSelectedImage(0);
  EXPECT_FALSE(strip.MIO().SaveToFile(path("out.jpg"), true));
  EXPECT_TRUE(QDir(dir.path()).isEmpty());
}

TEST_F(MIOSaveTest, SelectedEntryGoesIntoATiffReadableAgain) {
  strip.MIO().LoadFromFile("three.tif");
  strip.SetSelectedImage(1);
  const std::string target = path("out.tif");
  try {
    ASSERT_TRUE(strip.MIO().SaveToFile(target, true));
  } catch (const PictureWriteError& e) {
    // Only a build that cannot write the format skips here; another write error is rethrown and
    // fails the test.
    if (std::string(e.what()).find("not available") != std::string::npos) GTEST_SKIP() << e.what();
    throw;
  }
  const auto pages = ReadPictureFile(target);
  ASSERT_EQ(pages.size(), 1u) << "only the selected entry";
  // Entry 1 is three.tif#1, and its size of 11 x 21 differs from its neighbours' widths, so a
  // wrong page would show.
  EXPECT_EQ(pages[0].Bitmap.Width(), 11);
  EXPECT_EQ(pages[0].Bitmap.Height(), 21);
}

TEST_F(MIOSaveTest, WholeStripGoesIntoOneTiffAndComesBackPageByPage) {
  strip.MIO().LoadFromFile("one.tif");
  strip.MIO().LoadFromFile("three.tif");
  const std::string target = path("all.tif");
  ASSERT_TRUE(strip.MIO().SaveToFile(target, false));

  TImageMView other;
  // SetPageReader was called on the fixture's strip only, so this one reads the file from disk.
  EXPECT_TRUE(other.MIO().LoadFromFile(target));  // the real reader this time
  ASSERT_EQ(other.ImageCount(), 4);
  // One page of one.tif, then the three of three.tif, in strip order.
  const int widths[] = {10, 10, 11, 12};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(other.Model().Picture(i)->Width(), widths[i]) << "page " << i;
    EXPECT_EQ(other.MIO().Params(i).FileName, target);
  }
  EXPECT_EQ(other.SelectedImage(), 3);
}

TEST_F(MIOSaveTest, DamagedFileAddsNothingAndSaysWhichFile) {
  const std::string damaged = path("damaged.jpg");
  {
    // The inner scope makes the QFile destructor flush and close the file before the strip opens
    // it.
    QFile file(QString::fromStdString(damaged));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("\xFF\xD8\xFF\xE0 this is not a picture");
  }
  TImageMView other;
  try {
    other.MIO().LoadFromFile(damaged);
    ADD_FAILURE() << "no error";
  } catch (const std::exception& e) {
    EXPECT_NE(std::string(e.what()).find("damaged.jpg"), std::string::npos) << e.what();
  }
  // The strip was empty before, so after the failure it must still have no entries and no
  // selection.
  EXPECT_EQ(other.ImageCount(), 0);
  EXPECT_EQ(other.SelectedImage(), -1);
}

}  // namespace
