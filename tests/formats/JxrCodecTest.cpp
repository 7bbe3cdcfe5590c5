// HD Photo / JPEG XR through jxrlib: samples written by JxrEncApp
// (tests/data/jxr), each compared with JxrDecApp's decode of the same file,
// previews from the file's reduced resolutions, and hostile files refused.
#include <gtest/gtest.h>

#if CT_WITH_JXR

#include <algorithm>
#include <cstdlib>

#include "FormatsTestSupport.h"
#include "PictureFiles.h"
#include "QtCodecTesting.h"

namespace {

std::string Sample(const std::string& name) { return std::string(CT_TEST_DATA_DIR) + "/jxr/" + name; }

// The largest difference of any sample, alpha included; sizes and formats must agree.
int MaxDifference(const TIEBitmap& a, const TIEBitmap& b) {
  // A mismatch returns 1048576, far above the 65535 that two 16-bit samples can differ by, so it
  // can't pass for a small difference. Returning here also keeps the loops below from indexing b
  // with the dimensions of a different picture.
  if (a.Width() != b.Width() || a.Height() != b.Height() || a.PixelFormat() != b.PixelFormat() ||
      a.HasAlphaChannel() != b.HasAlphaChannel())
    return 1 << 20;
  int worst = 0;
  const std::size_t rowBytes = a.RowStride();
  // Sixteen-bit samples have to be compared as whole numbers: 0x00FF and 0x0100 differ by 1, but
  // byte by byte they would seem to differ by 255.
  const bool sixteen = a.PixelFormat() == ie16g || a.PixelFormat() == ie48RGB;
  for (int y = 0; y < a.Height(); ++y) {
    if (sixteen) {
      const auto* p = reinterpret_cast<const std::uint16_t*>(a.Scanline(y));
      const auto* q = reinterpret_cast<const std::uint16_t*>(b.Scanline(y));
      for (std::size_t i = 0; i < rowBytes / 2; ++i) worst = std::max(worst, std::abs(int(p[i]) - int(q[i])));
    } else {
      for (std::size_t i = 0; i < rowBytes; ++i) worst = std::max(worst, std::abs(int(a.Scanline(y)[i]) - int(b.Scanline(y)[i])));
    }
    // Alpha has scanlines of its own, one byte per pixel, so the loops over the colour rows don't
    // cover it.
    if (a.HasAlphaChannel())
      for (int x = 0; x < a.Width(); ++x)
        worst = std::max(worst, std::abs(int(a.AlphaScanline(y)[x]) - int(b.AlphaScanline(y)[x])));
  }
  return worst;
}

TEST(JxrCodec, ReadsJxrEncAppsFilesAsJxrDecAppDecodesThem) {
  struct Case {
    const char* sample;
    TIEPixelFormat format;
    bool alpha;
  };
  for (const Case& c : {Case{"rgb-lossy.jxr", ie24RGB, false}, Case{"grey.wdp", ie8g, false},
                        Case{"rgb16.hdp", ie48RGB, false}, Case{"rgba.jxr", ie24RGB, true}}) {
    SCOPED_TRACE(c.sample);
    const auto pages = ReadPictureFile(Sample(c.sample));
    ASSERT_EQ(pages.size(), 1u);
    const TPicturePage& page = pages[0];
    EXPECT_EQ(page.Params.FileType, ioHDP);
    EXPECT_EQ(page.Bitmap.PixelFormat(), c.format);
    EXPECT_EQ(page.Bitmap.HasAlphaChannel(), c.alpha);
    EXPECT_EQ(page.Params.Width, 64);
    EXPECT_EQ(page.Params.Height, 48);
    // The reference name keeps the sample's extension, as in rgb-lossy.jxr.tif. It is read through
    // ReadPictureFile too, so a fault in TIFF reading would also show up here.
    const auto reference = ReadPictureFile(Sample(std::string(c.sample) + ".tif"));
    ASSERT_EQ(reference.size(), 1u);
    // Zero is right even for the lossy sample: both sides decode the same compressed data, so the
    // loss is the same in each.
    EXPECT_EQ(MaxDifference(page.Bitmap, reference[0].Bitmap), 0);
  }
}

TEST(JxrCodec, TheContainersTransformationTurnsThePictureUpright) {
  // turned.jxr is rgb-lossy.jxr with its transformation set to a quarter turn clockwise.
  const auto pages = ReadPictureFile(Sample("turned.jxr"));
  const auto stored = ReadPictureFile(Sample("rgb-lossy.jxr.tif"));
  ASSERT_EQ(pages.size(), 1u);
  const TIEBitmap& turned = pages[0].Bitmap;
  ASSERT_EQ(turned.Width(), 48);
  ASSERT_EQ(turned.Height(), 64);
  EXPECT_EQ(pages[0].Params.Width, 48);
  // The pixels are already turned, so the orientation has to read 1; otherwise a viewer that
  // honours it would turn the picture twice.
  EXPECT_EQ(pages[0].Params.Orientation, 1);
  int worst = 0;
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 48; ++x) {
      // A clockwise quarter turn brings the stored left column, read from the bottom up, to the
      // top row: turned (0, 0) is stored (0, 47), and turned (47, 0) is stored (0, 0).
      const TRGB a = turned.Pixels(x, y), b = stored[0].Bitmap.Pixels(y, 47 - x);
      worst = std::max({worst, std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b)});
    }
  EXPECT_EQ(worst, 0);
}

TEST(JxrCodec, PreviewsDecodeAReducedResolutionWithTheFullPicturesParameters) {
  const auto data = ReadFileData(Sample("preview.jxr"));
  std::vector<TPicturePage> previews;
  // Fitted into 40 x 40, the 256 x 192 picture becomes 40 x 30. An eighth, 32 x 24, would be too
  // small, so 64 x 48 is expected.
  ReadPicturePreviews(data->Bytes(), 40, 40, [&](TPicturePage&& page) { previews.push_back(std::move(page)); });
  ASSERT_EQ(previews.size(), 1u);
  // A quarter of 256 x 192 is the smallest reduction that holds 40 x 30.
  const auto reference = ReadPictureFile(Sample("preview.jxr.quarter.tif"));
  EXPECT_LE(MaxDifference(previews[0].Bitmap, reference[0].Bitmap), 0);
  const auto full = ReadPictureFile(Sample("preview.jxr"));
  EXPECT_EQ(full[0].Bitmap.Width(), 256);
  // The parameters have to match those of the full read, although the preview's bitmap is smaller.
  EXPECT_EQ(DescribedParams(previews[0].Params), DescribedParams(full[0].Params));
}

TEST(JxrCodec, RefusesHostileFilesCleanly) {
  TempFolder folder;
  const std::vector<std::uint8_t> whole = ReadBytes(Sample("rgb16.hdp"));
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
  };
  // The two cuts take iterators at 400 and 40 bytes, so rgb16.hdp must stay at least 400 bytes
  // long if the sample is ever replaced.
  for (const Case& c : {Case{"truncated.jxr", std::vector<std::uint8_t>(whole.begin(), whole.begin() + 400)},
                        Case{"header.jxr", std::vector<std::uint8_t>(whole.begin(), whole.begin() + 40)},
                        Case{"text.wdp", std::vector<std::uint8_t>(300, 'x')},
                        // Data on which jxrlib reads out of bounds: its decode runs apart and fails alone.
                        Case{"oob.jxr", ReadBytes(std::string(CT_TEST_DATA_DIR) + "/fuzz/jxr/crash-ee075fe10e7f.jxr")}}) {
    SCOPED_TRACE(c.name);
    WriteBytes(folder.Path(c.name), c.bytes);
    try {
      ReadPictureFile(folder.Path(c.name));
      // Reached only if nothing was thrown. An exception of another type isn't caught below and
      // fails the test as well.
      ADD_FAILURE() << "read";
    } catch (const PictureReadError& e) {
      EXPECT_NE(std::string(e.what()).find(c.name), std::string::npos) << e.what();
    }
  }
}

// The result must be above zero, so a run that reports nothing fails instead of passing unnoticed.
TEST(JxrCodec, ReadsTheKeptFuzzInputsCleanly) { EXPECT_GT(ReadEveryFuzzInput("jxr", *JxrCodec(), ioHDP), 0); }

}  // namespace

#endif  // CT_WITH_JXR
