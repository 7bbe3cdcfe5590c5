// Files written by other programs (ImageMagick, GraphicsMagick, Pillow,
// netpbm, libtiff's and OpenJPEG's tools, libjpeg-turbo's cjpeg), each read
// as a user's file would be and compared with a decode of the same file by
// another library. A fault that our writer and our reader share cannot pass
// here. tests/data/make-other-writers.sh remakes the files and the list.
#include <QFile>
#include <QImage>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "FormatsTestSupport.h"
#include "ManifestFile.h"
#include "PictureFiles.h"

namespace {

const std::string kFolder = std::string(CT_TEST_DATA_DIR) + "/other-writers/";

struct OtherWriterFile {
  std::string file;
  int page = 0;
  std::string reference;  // an RGBA PNG
  int tolerance = 0;      // the largest difference allowed in any channel
  std::string writer;     // the command that wrote it
};

std::vector<OtherWriterFile> Manifest() {
  std::vector<OtherWriterFile> files;
  for (const std::vector<std::string>& f : ReadManifest(kFolder, 5))
    files.push_back({f[0], std::stoi(f[1]), f[2], std::stoi(f[3]), f[4]});
  return files;
}

}  // namespace

TEST(OtherWriters, EveryFileReadsAsAnotherLibraryDecodesIt) {
  const std::vector<OtherWriterFile> files = Manifest();
  ASSERT_GE(files.size(), 50u) << "the list " << kFolder << "MANIFEST is missing or short";
  for (const OtherWriterFile& f : files) {
    SCOPED_TRACE(f.file + " page " + std::to_string(f.page) + ", written by " + f.writer);
    const QImage reference = QImage(QString::fromStdString(kFolder + f.reference)).convertToFormat(QImage::Format_ARGB32);
    ASSERT_FALSE(reference.isNull()) << f.reference;
    std::vector<TPicturePage> pages;
    try {
      pages = ReadPictureFile(kFolder + f.file);
    } catch (const std::exception& e) {
      ADD_FAILURE() << e.what();
      continue;
    }
    ASSERT_GT(int(pages.size()), f.page);
    EXPECT_EQ(FirstDifference(pages[std::size_t(f.page)].Bitmap, reference, f.tolerance), "");
  }
}
