// Reading files into the strip and writing the strip into one file.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "PictureErrors.h"
#include "PictureFiles.h"
#include "TImageMIO.h"
#include "TImageMViewModel.h"
#include "PictureTestSupport.h"

namespace {

// Gives each test an empty strip and a reader that serves made-up pages by name, so loading needs
// no real files.
class MIOTest : public ::testing::Test {
 protected:
  void SetUp() override {
    files.Add("one.tif", 1);
    files.Add("two.tif", 1);
    files.Add("three.tif", 3);
    // Hands over pages 0 and 1 and then fails, which leaves a partly read file to test with.
    files.Add("broken.tif", 3, /*failAfter=*/2);
    mio.SetPageReader([this](const std::string& name, const std::function<void(TPicturePage&&)>& onPage) {
      files.Read(name, onPage);
    });
  }
  // Writes each entry as file name and page index, such as "three.tif#2", so one comparison checks
  // order, origin and page number together.
  std::vector<std::string> names() {
    std::vector<std::string> result;
    for (int i = 0; i < model.ImageCount(); ++i)
      result.push_back(mio.Params(i).FileName + "#" + std::to_string(mio.Params(i).ImageIndex));
    return result;
  }
  // The order of these members matters: mio refers to model and its reader uses files, so mio is
  // declared last and destroyed first.
  FakeFiles files;
  TImageMViewModel model;
  TImageMIO mio{model};
};

TEST_F(MIOTest, FilesIntoAnEmptyStripKeepTheirOrderAndSelectTheLastPage) {
  EXPECT_TRUE(mio.LoadFromFile("one.tif"));
  EXPECT_TRUE(mio.LoadFromFile("three.tif"));
  EXPECT_TRUE(mio.LoadFromFile("two.tif"));
  EXPECT_EQ(names(), (std::vector<std::string>{"one.tif#0", "three.tif#0", "three.tif#1", "three.tif#2", "two.tif#0"}));
  EXPECT_EQ(model.SelectedImage(), 4);
  // Entry 2 is page 1 of three.tif. The fake pages are 10, 11 and 12 wide by page index, so the
  // width tells which page it is.
  EXPECT_EQ(model.Picture(2)->Width(), 11) << "each page keeps its own picture";
}

TEST_F(MIOTest, PagesGoRightAfterTheSelectedEntry) {
  for (const char* name : {"one.tif", "two.tif", "one.tif", "two.tif", "one.tif"}) mio.LoadFromFile(name);
  // With entry 1 selected, the three new pages take places 2 to 4 and the old entries 2 to 4 move
  // to 5 to 7. The selection ends on the last new page, 4.
  model.SetSelectedImage(1);
  mio.LoadFromFile("three.tif");
  EXPECT_EQ(names(), (std::vector<std::string>{"one.tif#0", "two.tif#0", "three.tif#0", "three.tif#1", "three.tif#2",
                                               "one.tif#0", "two.tif#0", "one.tif#0"}));
  EXPECT_EQ(model.SelectedImage(), 4);
}

TEST_F(MIOTest, FailureKeepsThePagesReadAndNamesTheFile) {
  mio.LoadFromFile("one.tif");
  try {
    mio.LoadFromFile("broken.tif");
    FAIL() << "no error";
  } catch (const PictureReadError& e) {
    EXPECT_NE(std::string(e.what()).find("broken.tif"), std::string::npos);
  }
  EXPECT_EQ(names(), (std::vector<std::string>{"one.tif#0", "broken.tif#0", "broken.tif#1"}));
  // Fails before any page arrives, so the count stays at the three entries already there.
  EXPECT_THROW(mio.LoadFromFile("missing.tif"), FileOpenError);
  EXPECT_EQ(model.ImageCount(), 3);
}

TEST_F(MIOTest, ParamsOutsideTheListIsAListError) {
  mio.LoadFromFile("one.tif");
  // With one entry only index 0 is valid. 1 is the first index past the end, and -1 is what the
  // model reports when nothing is selected.
  EXPECT_THROW(mio.Params(1), EListError);
  EXPECT_THROW(mio.Params(-1), EListError);
}

class MIOSaveTest : public MIOTest {
 protected:
  std::string path(const char* name) { return QDir(dir.path()).filePath(name).toStdString(); }
  // A real folder on disk, removed with its contents when the test ends. Tests that check it is
  // empty thereby also catch stray temporary files.
  QTemporaryDir dir;
};

TEST_F(MIOSaveTest, NothingToWriteIsAnErrorAndCreatesNoFile) {
  const std::string target = path("out.tif");
  EXPECT_THROW(mio.SaveToFile(target, true), PictureWriteError);
  mio.LoadFromFile("one.tif");
  // The strip now has a picture but no selection, and saving the selected entry must fail just as
  // it did with an empty strip.
  model.SetSelectedImage(-1);
  EXPECT_THROW(mio.SaveToFile(target, true), PictureWriteError) << "no selected entry";
  EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(target)));
  EXPECT_TRUE(QDir(dir.path()).isEmpty()) << "no temporary file left behind";
}

TEST_F(MIOSaveTest, BlankNameWritesNothing) {
  // With a picture loaded, the blank name is what decides the result: false, not an exception.
  mio.LoadFromFile("one.tif");
  EXPECT_FALSE(mio.SaveToFile("", true));
  EXPECT_FALSE(mio.SaveToFile("   ", true));
}

TEST_F(MIOSaveTest, SinglePictureFormatCreatesNoFile) {
  if (FileTypeFromName("x.jpg", true) != ioJPEG) GTEST_SKIP() << "format lists not available in this build";
  mio.LoadFromFile("one.tif");
  model.SetSelectedImage(0);
  EXPECT_FALSE(mio.SaveToFile(path("out.jpg"), true));
  EXPECT_TRUE(QDir(dir.path()).isEmpty());
}

TEST_F(MIOSaveTest, SelectedEntryGoesIntoATiffReadableAgain) {
  mio.LoadFromFile("three.tif");
  // Page 1 measures 11 by 21, unlike its neighbours, so the size read back proves that the right
  // entry was written.
  model.SetSelectedImage(1);
  const std::string target = path("out.tif");
  try {
    ASSERT_TRUE(mio.SaveToFile(target, true));
  } catch (const PictureWriteError& e) {
    // Only an error saying that the format is not available turns into a skip; any other write
    // error is thrown on and fails the test.
    if (std::string(e.what()).find("not available") != std::string::npos) GTEST_SKIP() << e.what();
    throw;
  }
  const auto pages = ReadPictureFile(target);
  ASSERT_EQ(pages.size(), 1u) << "only the selected entry";
  EXPECT_EQ(pages[0].Bitmap.Width(), 11);
  EXPECT_EQ(pages[0].Bitmap.Height(), 21);
}

TEST_F(MIOSaveTest, WholeStripGoesIntoOneTiffAndComesBackPageByPage) {
  mio.LoadFromFile("one.tif");
  mio.LoadFromFile("three.tif");
  const std::string target = path("all.tif");
  ASSERT_TRUE(mio.SaveToFile(target, false));

  TImageMViewModel otherModel;
  TImageMIO otherMIO{otherModel};
  EXPECT_TRUE(otherMIO.LoadFromFile(target));  // the real reader this time
  ASSERT_EQ(otherModel.ImageCount(), 4);
  // One page from one.tif, then the three of three.tif, in strip order.
  const int widths[] = {10, 10, 11, 12};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(otherModel.Picture(i)->Width(), widths[i]) << "page " << i;
    // The pages now belong to the file they were read from; the names they had before saving do
    // not come back.
    EXPECT_EQ(otherMIO.Params(i).FileName, target);
  }
  EXPECT_EQ(otherModel.SelectedImage(), 3);
}

TEST_F(MIOSaveTest, DamagedFileAddsNothingAndSaysWhichFile) {
  const std::string damaged = path("damaged.jpg");
  {
    // The inner block closes the file, so its bytes are on disk before it is read.
    QFile file(QString::fromStdString(damaged));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Starts with the marker bytes of a JPEG and goes on as plain text, so it looks like a picture
    // until it is decoded. The space after \xE0 also ends that hex escape.
    file.write("\xFF\xD8\xFF\xE0 this is not a picture");
  }
  TImageMViewModel otherModel;
  TImageMIO otherMIO{otherModel};
  try {
    otherMIO.LoadFromFile(damaged);
    // Unlike FAIL(), this does not leave the test, so the checks on the untouched strip still run.
    ADD_FAILURE() << "no error";
  } catch (const std::exception& e) {
    EXPECT_NE(std::string(e.what()).find("damaged.jpg"), std::string::npos) << e.what();
  }
  EXPECT_EQ(otherModel.ImageCount(), 0);
  EXPECT_EQ(otherModel.SelectedImage(), -1);
}

}  // namespace
