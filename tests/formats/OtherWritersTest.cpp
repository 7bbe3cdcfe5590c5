// Files written by other programs (ImageMagick, GraphicsMagick, Pillow,
// netpbm, libtiff's and OpenJPEG's tools, libjpeg-turbo's cjpeg), each read
// as a user's file would be and compared with a decode of the same file by
// another library. A fault that our writer and our reader share cannot pass
// here. tests/data/make-other-writers.sh remakes the files and the list.
#include <QFile>
#include <QImage>
#include <QTextStream>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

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
  QFile manifest(QString::fromStdString(kFolder + "MANIFEST"));
  if (!manifest.open(QIODevice::ReadOnly | QIODevice::Text)) return files;
  QTextStream in(&manifest);
  while (!in.atEnd()) {
    const QString line = in.readLine().trimmed();
    if (line.isEmpty() || line.startsWith('#')) continue;
    const QStringList fields = line.split(' ');
    if (fields.size() < 5) continue;
    files.push_back({fields[0].toStdString(), fields[1].toInt(), fields[2].toStdString(), fields[3].toInt(),
                     fields.mid(4).join(' ').toStdString()});
  }
  return files;
}

// Where the page and the reference differ by more than the tolerance, the
// first such pixel; empty when they agree. Colours are compared as they show,
// weighted by their alpha: a reader that keeps colours premultiplied (Qt's
// icon reader) loses the colour of nearly transparent pixels, which no one sees.
std::string FirstDifference(const TIEBitmap& page, const QImage& reference, int tolerance) {
  if (page.Width() != reference.width() || page.Height() != reference.height())
    return "size " + std::to_string(page.Width()) + " x " + std::to_string(page.Height()) + ", expected " +
           std::to_string(reference.width()) + " x " + std::to_string(reference.height());
  for (int y = 0; y < page.Height(); ++y) {
    for (int x = 0; x < page.Width(); ++x) {
      const QRgb expected = reference.pixel(x, y);
      const int alpha = page.HasAlphaChannel() ? page.AlphaScanline(y)[x] : 255;
      const TRGB got = page.Pixels(x, y);
      const auto shown = [](int colour, int a) { return (colour * a + 127) / 255; };
      const int channels[][2] = {{alpha, qAlpha(expected)},
                                 {shown(got.r, alpha), shown(qRed(expected), qAlpha(expected))},
                                 {shown(got.g, alpha), shown(qGreen(expected), qAlpha(expected))},
                                 {shown(got.b, alpha), shown(qBlue(expected), qAlpha(expected))}};
      for (int c = 0; c < 4; ++c)
        if (std::abs(channels[c][0] - channels[c][1]) > tolerance)
          return "at " + std::to_string(x) + "," + std::to_string(y) + " channel " + "argb"[c] + " is " +
                 std::to_string(channels[c][0]) + ", expected " + std::to_string(channels[c][1]);
    }
  }
  return std::string();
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
