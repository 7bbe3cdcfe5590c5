// The Photoshop, Targa and PCX/DCX files of tests/data/psd, tga and pcx,
// written by GIMP, ImageMagick, Pillow and a few by the script that made
// them all (tests/data/make-psd-tga-pcx.py), each read as a user's file is
// and compared with another program's decode of it. A reference kept as a
// 16-bit PNG says that the picture must be read at 16 bits, and the samples
// are compared at that depth.
#include <QFile>
#include <QImage>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "ManifestFile.h"
#include "PictureFiles.h"

namespace {

struct ReferenceFile {
  std::string file;
  int page = 0;
  std::string reference;
  int tolerance = 0;  // in 8-bit levels
  std::string writer;
};

std::vector<ReferenceFile> Manifest(const std::string& folder) {
  std::vector<ReferenceFile> files;
  for (const std::vector<std::string>& f : ReadManifest(folder, 5))
    files.push_back({f[0], std::stoi(f[1]), f[2], std::stoi(f[3]), f[4]});
  return files;
}

bool IsSixteenBit(const QImage& image) {
  switch (image.format()) {
    case QImage::Format_RGBA64:
    case QImage::Format_RGBX64:
    case QImage::Format_RGBA64_Premultiplied:
    case QImage::Format_Grayscale16: return true;
    default: return false;
  }
}

struct Sample16 {
  int r, g, b, a;
};

// The page's pixel in 16-bit levels, whatever its format.
Sample16 PixelOf(const TIEBitmap& page, int x, int y) {
  const int a = page.HasAlphaChannel() ? page.AlphaScanline(y)[x] * 257 : 65535;
  if (page.PixelFormat() == ie48RGB) {
    const auto* p = reinterpret_cast<const std::uint16_t*>(page.Scanline(y)) + 3 * x;
    return {p[0], p[1], p[2], a};
  }
  if (page.PixelFormat() == ie16g) {
    const int v = reinterpret_cast<const std::uint16_t*>(page.Scanline(y))[x];
    return {v, v, v, a};
  }
  const TRGB c = page.Pixels(x, y);
  return {c.r * 257, c.g * 257, c.b * 257, a};
}

// Where the page and the reference differ by more than the tolerance, the
// first such pixel; empty when they agree. Colours are compared as shown,
// weighted by alpha (a fully transparent pixel's colour is never seen).
std::string FirstDifference(const TIEBitmap& page, const QImage& reference, int tolerance) {
  if (page.Width() != reference.width() || page.Height() != reference.height())
    return "size " + std::to_string(page.Width()) + " x " + std::to_string(page.Height()) + ", expected " +
           std::to_string(reference.width()) + " x " + std::to_string(reference.height());
  const QImage expected = reference.convertToFormat(QImage::Format_RGBA64);
  const long allowed = long(tolerance) * 257 + 1;
  for (int y = 0; y < page.Height(); ++y) {
    const auto* row = reinterpret_cast<const QRgba64*>(expected.constScanLine(y));
    for (int x = 0; x < page.Width(); ++x) {
      const Sample16 got = PixelOf(page, x, y);
      const QRgba64 want = row[x];
      const auto shown = [](long colour, long a) { return colour * a / 65535; };
      const long channels[][2] = {{got.a, want.alpha()},
                                  {shown(got.r, got.a), shown(want.red(), want.alpha())},
                                  {shown(got.g, got.a), shown(want.green(), want.alpha())},
                                  {shown(got.b, got.a), shown(want.blue(), want.alpha())}};
      for (int c = 0; c < 4; ++c)
        if (std::labs(channels[c][0] - channels[c][1]) > allowed)
          return "at " + std::to_string(x) + "," + std::to_string(y) + " channel " + "argb"[c] + " is " +
                 std::to_string(channels[c][0] / 257.0) + ", expected " + std::to_string(channels[c][1] / 257.0) +
                 " (8-bit levels)";
    }
  }
  return std::string();
}

class ReferenceDecodes : public ::testing::TestWithParam<const char*> {};

TEST_P(ReferenceDecodes, EveryFileReadsAsAnotherProgramDecodesIt) {
  const std::string folder = std::string(CT_TEST_DATA_DIR) + "/" + GetParam() + "/";
  const std::vector<ReferenceFile> files = Manifest(folder);
  ASSERT_GE(files.size(), 10u) << "the list " << folder << "MANIFEST is missing or short";
  for (const ReferenceFile& f : files) {
    SCOPED_TRACE(f.file + " page " + std::to_string(f.page) + ", written by " + f.writer);
    const QImage reference(QString::fromStdString(folder + f.reference));
    ASSERT_FALSE(reference.isNull()) << f.reference;
    std::vector<TPicturePage> pages;
    try {
      pages = ReadPictureFile(folder + f.file);
    } catch (const std::exception& e) {
      ADD_FAILURE() << e.what();
      continue;
    }
    ASSERT_GT(int(pages.size()), f.page);
    const TPicturePage& page = pages[std::size_t(f.page)];
    if (IsSixteenBit(reference)) {
      EXPECT_EQ(page.Params.BitsPerSample, 16);
    }
    EXPECT_EQ(FirstDifference(page.Bitmap, reference, f.tolerance), "");
  }
}

INSTANTIATE_TEST_SUITE_P(Formats, ReferenceDecodes, ::testing::Values("psd", "tga", "pcx"));

}  // namespace
