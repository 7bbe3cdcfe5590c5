// The samples of the formats read through QtSvg and the WBMP, DDS and
// FFmpeg readers, each written by another program and listed with a
// decode of it by another decoder in its folder's MANIFEST (one line per
// page: file, page, reference PNG, the largest difference allowed in a
// channel, the pages the file holds, the command that wrote it).
// tests/data/make-new-reader-samples.sh remakes them.
#include <QFile>
#include <QImage>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FormatsTestSupport.h"
#include "ManifestFile.h"
#include "PictureFiles.h"
#include "QtCodecTesting.h"

namespace {

struct SampleFile {
  std::string file;
  int page = 0;
  std::string reference;
  int tolerance = 0;
  int pages = 1;
  std::string writer;
};

std::string Folder(const std::string& name) { return std::string(CT_TEST_DATA_DIR) + "/" + name + "/"; }

std::vector<SampleFile> Manifest(const std::string& folder) {
  std::vector<SampleFile> files;
  for (const std::vector<std::string>& f : ReadManifest(folder, 6))
    files.push_back({f[0], std::stoi(f[1]), f[2], std::stoi(f[3]), std::stoi(f[4]), f[5]});
  return files;
}

class SampleFiles : public testing::TestWithParam<const char*> {};

}  // namespace

TEST_P(SampleFiles, EveryPageReadsAsAnotherDecoderDecodesIt) {
  ASSERT_TRUE(EnsureGuiApplication());
  const std::string folder = Folder(GetParam());
  const std::vector<SampleFile> files = Manifest(folder);
  ASSERT_FALSE(files.empty()) << "the list " << folder << "MANIFEST is missing or empty";
  for (const SampleFile& f : files) {
    SCOPED_TRACE(f.file + " page " + std::to_string(f.page) + ", written by " + f.writer);
    const QImage reference =
        QImage(QString::fromStdString(folder + f.reference)).convertToFormat(QImage::Format_ARGB32);
    ASSERT_FALSE(reference.isNull()) << f.reference;
    std::vector<TPicturePage> pages;
    try {
      pages = ReadPictureFile(folder + f.file);
    } catch (const std::exception& e) {
      ADD_FAILURE() << e.what();
      continue;
    }
    ASSERT_EQ(int(pages.size()), f.pages);
    EXPECT_EQ(pages[std::size_t(f.page)].Params.ImageCount, f.pages);
    EXPECT_EQ(FirstDifference(pages[std::size_t(f.page)].Bitmap, reference, f.tolerance), "");
  }
}

const char* const kSampleFolders[] = {
    "wbmp", "svg",
#if CT_WITH_DDS
    "dds",
#endif
#if CT_WITH_AVI
    "avi",
#endif
};

INSTANTIATE_TEST_SUITE_P(Formats, SampleFiles, testing::ValuesIn(kSampleFolders),
                         [](const testing::TestParamInfo<const char*>& info) { return std::string(info.param); });
