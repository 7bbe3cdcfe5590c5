// A small file of every extension the open dialog offers (but PIX, which no
// reader claims, and the layered format) reads into the right pages, sizes
// and colours. Files are written by the program's own writers where there
// is one; the read-only formats use the small committed files of tests/data.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "FormatsTestSupport.h"
#include "PictureFiles.h"

namespace {

// Four flat quarters, which every format keeps within a small error.
TIEBitmap Quarters(int width, int height) {
  TIEBitmap bitmap(width, height, ie24RGB);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      bitmap.SetPixel(x, y, TRGB{std::uint8_t(x < width / 2 ? 240 : 16), std::uint8_t(y < height / 2 ? 224 : 32), 96});
  return bitmap;
}

bool NearQuarters(const TIEBitmap& read, int width, int height) {
  if (read.Width() != width || read.Height() != height) return false;
  const TIEBitmap expected = Quarters(width, height);
  for (int qy : {height / 4, 3 * height / 4})
    for (int qx : {width / 4, 3 * width / 4}) {
      const TRGB a = read.Pixels(qx, qy), b = expected.Pixels(qx, qy);
      if (std::abs(a.r - b.r) > 16 || std::abs(a.g - b.g) > 16 || std::abs(a.b - b.b) > 16) return false;
    }
  return true;
}

struct ExtensionCase {
  const char* extension;
  int pages;  // written, and expected back
  int fileType;
};

class EveryExtension : public ::testing::TestWithParam<ExtensionCase> {};

TEST_P(EveryExtension, ReadsTheRightPagesSizesAndColours) {
  const ExtensionCase& c = GetParam();
  TempFolder folder;
  const std::string path = folder.Path(std::string("file.") + c.extension);
  std::vector<TIEBitmap> written;
  // Pages of their own sizes; a GIF's frames share its logical screen.
  const int grow = c.fileType == ioGIF ? 0 : 1;
  for (int i = 0; i < c.pages; ++i) written.push_back(Quarters(32 + 8 * i * grow, 24 + 4 * i * grow));
  if (c.pages == 1) {
    TIOParams params;
    params.JPEG_Quality = 95;
    WritePictureFile(path, written[0], params);
  } else {
    std::vector<TPageRef> pages;
    for (const TIEBitmap& bitmap : written) pages.push_back({&bitmap, nullptr});
    ASSERT_TRUE(WriteMultiPictureFile(path, pages, ioUnknown));
  }
  const auto pages = ReadPictureFile(path);
  ASSERT_EQ(int(pages.size()), c.pages) << c.extension;
  for (int i = 0; i < c.pages; ++i) {
    const TPicturePage& page = pages[std::size_t(i)];
    EXPECT_TRUE(NearQuarters(page.Bitmap, written[std::size_t(i)].Width(), written[std::size_t(i)].Height()))
        << c.extension << " page " << i;
    EXPECT_EQ(page.Params.FileType, c.fileType) << c.extension;
    EXPECT_EQ(page.Params.Width, page.Bitmap.Width());
    EXPECT_EQ(page.Params.ImageIndex, i);
    EXPECT_EQ(page.Params.ImageCount, c.pages);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Written, EveryExtension,
    ::testing::Values(ExtensionCase{"tif", 3, ioTIFF}, ExtensionCase{"tiff", 1, ioTIFF}, ExtensionCase{"fax", 1, ioTIFF},
                      ExtensionCase{"gif", 2, ioGIF}, ExtensionCase{"jpg", 1, ioJPEG}, ExtensionCase{"jpeg", 1, ioJPEG},
                      ExtensionCase{"jpe", 1, ioJPEG}, ExtensionCase{"pcx", 1, ioPCX}, ExtensionCase{"dib", 1, ioBMP},
                      ExtensionCase{"rle", 1, ioBMP}, ExtensionCase{"png", 1, ioPNG}, ExtensionCase{"tga", 1, ioTGA},
                      ExtensionCase{"targa", 1, ioTGA}, ExtensionCase{"vda", 1, ioTGA}, ExtensionCase{"icb", 1, ioTGA},
                      ExtensionCase{"vst", 1, ioTGA}, ExtensionCase{"pxm", 1, ioPXM}, ExtensionCase{"ppm", 1, ioPXM},
                      ExtensionCase{"jp2", 1, ioJP2}, ExtensionCase{"j2k", 1, ioJ2K}, ExtensionCase{"jpc", 1, ioJ2K},
                      ExtensionCase{"j2c", 1, ioJ2K}, ExtensionCase{"psd", 1, ioPSD}, ExtensionCase{"bmp", 1, ioBMP},
                      ExtensionCase{"ico", 3, ioICO}, ExtensionCase{"dcx", 2, ioDCX}),
    [](const auto& info) { return std::string(info.param.extension); });

// Grey and bilevel any-maps: their writers store the picture's own depth.
TEST(EveryExtension, GreyAndBilevelAnyMapsRead) {
  TempFolder folder;
  TIOParams params;
  TIEBitmap grey = Quarters(20, 10);
  grey.SetPixelFormat(ie8g);
  WritePictureFile(folder.Path("grey.pgm"), grey, params);
  EXPECT_TRUE(SamePixels(ReadPictureFile(folder.Path("grey.pgm")).at(0).Bitmap, grey));
  const TIEBitmap bilevel = PatternBitmap(20, 10, ie1g);
  WritePictureFile(folder.Path("bilevel.pbm"), bilevel, params);
  EXPECT_TRUE(SamePixels(ReadPictureFile(folder.Path("bilevel.pbm")).at(0).Bitmap, bilevel));
}

// The formats without a writer: a small committed file (tests/data/README.md).
// (Metafiles are drawn by Qt's SVG renderer, which needs the running
// program: their codec's own tests read them.)
TEST(EveryExtension, ReadOnlyFormatsRead) {
  TempFolder folder;
  const std::string data = CT_TEST_DATA_DIR;
  const struct {
    const char* source;
    const char* name;
  } files[] = {{"/fuzz/qtimage/seed-cur", "file.cur"}};
  for (const auto& file : files) {
    std::vector<std::uint8_t> bytes = ReadBytes(data + file.source);
    ASSERT_FALSE(bytes.empty()) << file.source;
    if (std::string(file.name) == "file.cur") bytes.erase(bytes.begin());  // the harness's file-type byte
    WriteBytes(folder.Path(file.name), bytes);
    const auto pages = ReadPictureFile(folder.Path(file.name));
    ASSERT_GE(pages.size(), 1u) << file.name;
    EXPECT_FALSE(pages[0].Bitmap.IsEmpty()) << file.name;
  }
}

}  // namespace
