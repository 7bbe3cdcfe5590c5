// JPEG XL files written by Debian's cjxl, each read as a user's file and
// compared with the lossless sources, djxl's decode (also of floating-point
// samples, kept at 16 bits), or, for a JPEG recompressed into JPEG XL,
// libjpeg's decode of that JPEG turned upright (libjxl's inverse DCT differs
// from libjpeg's by a few levels).
// tests/data/make-new-readers.py remakes them.
#if CT_WITH_JXL
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>

#include "DecodedReference.h"
#include "FormatsTestSupport.h"
#include "PictureFiles.h"
#include "QtCodecTesting.h"

namespace {

const std::string kFolder = std::string(CT_TEST_DATA_DIR) + "/jxl/";

struct JxlSample {
  const char* file;
  int pages;
  int width, height;
  int bitsPerSample;
  bool alpha;
  double tolerance;  // 8-bit levels
  friend void PrintTo(const JxlSample& s, std::ostream* os) { *os << s.file; }
};

class JxlSamples : public ::testing::TestWithParam<JxlSample> {};

TEST_P(JxlSamples, ReadAsTheReferenceDecodesThem) {
  const JxlSample& s = GetParam();
  const std::vector<TPicturePage> pages = ReadPictureFile(kFolder + s.file);
  ASSERT_EQ(int(pages.size()), s.pages);
  for (int i = 0; i < s.pages; ++i) {
    SCOPED_TRACE("page " + std::to_string(i));
    const TPicturePage& page = pages[std::size_t(i)];
    EXPECT_EQ(page.Params.FileType, ioJXL);
    EXPECT_EQ(page.Params.ImageIndex, i);
    EXPECT_EQ(page.Params.ImageCount, s.pages);
    EXPECT_EQ(page.Params.Width, s.width);
    EXPECT_EQ(page.Params.Height, s.height);
    EXPECT_EQ(page.Params.BitsPerSample, s.bitsPerSample);
    EXPECT_EQ(page.Params.Orientation, 1);
    EXPECT_EQ(page.Bitmap.PixelFormat(), s.bitsPerSample == 16 ? ie48RGB : ie24RGB);
    EXPECT_EQ(page.Bitmap.HasAlphaChannel(), s.alpha);
    const std::string reference = kFolder + s.file + (s.pages > 1 ? "." + std::to_string(i) : "") + ".png";
    EXPECT_EQ(FirstDifference(page.Bitmap, ReferenceImage(reference), s.tolerance), "");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Files, JxlSamples,
    ::testing::Values(JxlSample{"sixteen-bit.jxl", 1, 64, 48, 16, false, 0},
                      JxlSample{"float.jxl", 1, 64, 48, 16, false, 0},
                      JxlSample{"lossy-alpha.jxl", 1, 64, 48, 8, true, 1},
                      // Stored 64 x 48 with orientation 6 (from the JPEG's EXIF): upright it is 48 x 64.
                      JxlSample{"from-jpeg-orientation-6.jxl", 1, 48, 64, 8, false, 4},
                      JxlSample{"animated.jxl", 3, 64, 48, 8, false, 0}),
    [](const auto& info) {
      std::string name = info.param.file;
      for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
      return name;
    });

TEST(JxlCodec, GreyStaysGreyWithItsAlpha) {
  const std::vector<TPicturePage> pages = ReadPictureFile(kFolder + "grey-alpha.jxl");
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_EQ(pages[0].Bitmap.PixelFormat(), ie8g);
  ASSERT_TRUE(pages[0].Bitmap.HasAlphaChannel());
  EXPECT_FALSE(pages[0].Params.ICC_Profile);  // grey with sRGB's curve
  EXPECT_EQ(FirstDifference(pages[0].Bitmap, ReferenceImage(kFolder + "grey-alpha.jxl.png"), 0), "");
}

TEST(JxlCodec, KeepsTheRecompressedJpegsExif) {
  const std::vector<TPicturePage> pages = ReadPictureFile(kFolder + "from-jpeg-orientation-6.jxl");
  ASSERT_EQ(pages.size(), 1u);
  ASSERT_TRUE(pages[0].Params.Metadata);
  EXPECT_FALSE(pages[0].Params.Metadata->Exif.empty());
}

TEST(JxlCodec, RefusesDamagedFilesAndIsFoundByItsContent) {
  TempFolder folder;
  WriteBytes(folder.Path("frames.png"), ReadBytes(kFolder + "animated.jxl"));  // a JPEG XL named as a PNG
  EXPECT_EQ(ReadPictureFile(folder.Path("frames.png")).size(), 3u);
  // A cut-off or damaged file gets our message alone: libjxl, which reports
  // every failure it meets on standard error, says nothing there.
  for (const std::string name : {"animated.jxl", "sixteen-bit.jxl", "lossy-alpha.jxl"}) {
    const std::vector<std::uint8_t> file = ReadBytes(kFolder + name);
    std::vector<std::uint8_t> damaged = file;
    std::fill_n(damaged.begin() + std::ptrdiff_t(file.size() / 2), 8, 0xFF);
    struct Case {
      std::string what;
      std::vector<std::uint8_t> bytes;
      const char* reason;
    };
    std::vector<Case> cases{{"damaged in the middle", damaged, "damaged"}};
    for (std::size_t size : {file.size() / 2, file.size() - 10, file.size() - 1, std::size_t(12)})
      cases.push_back({"cut to " + std::to_string(size),
                       std::vector<std::uint8_t>(file.begin(), file.begin() + std::ptrdiff_t(size)), "incomplete"});
    for (const Case& c : cases) {
      SCOPED_TRACE(name + " " + c.what);
      WriteBytes(folder.Path("bad.jxl"), c.bytes);
      testing::internal::CaptureStderr();
      std::string refusal;
      try {
        ReadPictureFile(folder.Path("bad.jxl"));
      } catch (const PictureReadError& e) {
        refusal = e.what();
      }
      EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
      EXPECT_NE(refusal.find(c.reason), std::string::npos) << refusal;
    }
  }
}

TEST(JxlCodec, ReadsTheKeptFuzzInputsCleanly) { EXPECT_GT(ReadEveryFuzzInput("jxl", *JxlCodec(), ioJXL), 0); }

}  // namespace

#endif  // CT_WITH_JXL
