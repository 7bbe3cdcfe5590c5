// The samples of the formats read through Qt's plug-ins, QtSvg, the DDS
// reader and FFmpeg, each written by another program and listed with a
// decode of it by another decoder in its folder's MANIFEST (one line per
// page: file, page, reference PNG, the largest difference allowed in a
// channel, the pages the file holds, the command that wrote it).
// tests/data/make-new-reader-samples.sh remakes them.
#include <QFile>
#include <QImage>
#include <QTextStream>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FormatsTestSupport.h"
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
  QFile manifest(QString::fromStdString(folder + "MANIFEST"));
  if (!manifest.open(QIODevice::ReadOnly | QIODevice::Text)) return files;
  QTextStream in(&manifest);
  while (!in.atEnd()) {
    const QString line = in.readLine().trimmed();
    if (line.isEmpty() || line.startsWith('#')) continue;
    const QStringList fields = line.split(' ');
    if (fields.size() < 6) continue;
    files.push_back({fields[0].toStdString(), fields[1].toInt(), fields[2].toStdString(), fields[3].toInt(),
                     fields[4].toInt(), fields.mid(5).join(' ').toStdString()});
  }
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
