// HEIF and AVIF files written by Debian's heif-enc and avifenc, each read as
// a user's file and compared with the decode of the format's own tool
// (heif-convert, avifdec; the transformations that avifdec leaves to its
// caller applied by ImageMagick). tests/data/make-new-readers.py remakes them.
#if CT_WITH_HEIF
#include <QColorSpace>
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <ostream>

#include "ColorProfiles.h"
#include "DecodedReference.h"
#include "FormatsTestSupport.h"
#include "PictureFiles.h"
#include "QtCodecTesting.h"

namespace {

const std::string kFolder = std::string(CT_TEST_DATA_DIR) + "/heif/";

struct HeifSample {
  const char* file;
  int width, height;
  int bitsPerSample;
  bool alpha;
  double tolerance;  // 8-bit levels
  friend void PrintTo(const HeifSample& s, std::ostream* os) { *os << s.file; }
};

class HeifSamples : public ::testing::TestWithParam<HeifSample> {};

TEST_P(HeifSamples, ReadAsTheFormatsOwnToolDecodesThem) {
  const HeifSample& s = GetParam();
  const std::vector<TPicturePage> pages = ReadPictureFile(kFolder + s.file);
  ASSERT_EQ(pages.size(), 1u);
  const TPicturePage& page = pages[0];
  EXPECT_EQ(page.Params.FileType, ioHEIF);
  EXPECT_EQ(page.Params.Width, s.width);
  EXPECT_EQ(page.Params.Height, s.height);
  EXPECT_EQ(page.Params.BitsPerSample, s.bitsPerSample);
  EXPECT_EQ(page.Params.SamplesPerPixel, s.alpha ? 4 : 3);
  EXPECT_EQ(page.Params.Orientation, 1);
  EXPECT_EQ(page.Bitmap.PixelFormat(), s.bitsPerSample == 16 ? ie48RGB : ie24RGB);
  EXPECT_EQ(page.Bitmap.HasAlphaChannel(), s.alpha);
  const QImage reference = ReferenceImage(kFolder + s.file + ".png");
  ASSERT_FALSE(reference.isNull());
  EXPECT_EQ(FirstDifference(page.Bitmap, reference, s.tolerance), "");
}

// libheif decodes HEIC for both sides (exact); avifdec converts YCbCr with
// its own arithmetic (libyuv), within a level or two.
INSTANTIATE_TEST_SUITE_P(
    Files, HeifSamples,
    ::testing::Values(HeifSample{"lossy.heic", 64, 48, 8, false, 0}, HeifSample{"alpha-thumbnail.heic", 64, 48, 8, true, 0},
                      // heif-convert widens 10 bits by shifting (v << 6), up to a quarter level below the exact scale.
                      HeifSample{"ten-bit.heic", 64, 48, 16, false, 0.25},
                      // The EXIF says "rotate 90" but only repeats the (absent) HEIF rotation: ignored.
                      HeifSample{"exif-orientation-6.heic", 64, 48, 8, false, 0},
                      HeifSample{"ten-bit-alpha.avif", 64, 48, 16, true, 1.5},
                      HeifSample{"twelve-bit.avif", 64, 48, 16, false, 1.5},
                      HeifSample{"rotate-mirror.avif", 48, 64, 8, false, 2},
                      HeifSample{"clean-aperture.avif", 56, 40, 8, false, 2},
                      // An image sequence: its primary image, the first of its three frames (with avifenc's opaque alpha).
                      HeifSample{"sequence.avifs", 64, 48, 8, true, 2},
                      // A sequence of frame tracks alone, with no primary image: its first frame.
                      HeifSample{"tracks-only.avifs", 64, 48, 8, false, 2}),
    [](const auto& info) {
      std::string name = info.param.file;
      for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
      return name;
    });

std::vector<TPicturePage> Previews(const std::string& file, int boxWidth, int boxHeight) {
  const std::shared_ptr<const TFileData> data = ReadFileData(file);
  std::vector<TPicturePage> pages;
  ReadPicturePreviews(data->Bytes(), boxWidth, boxHeight, [&](TPicturePage&& page) { pages.push_back(std::move(page)); });
  return pages;
}

TEST(HeifCodec, PreviewsUseTheFilesThumbnailOnlyWhereItCoversTheBox) {
  struct Case {
    int boxWidth, boxHeight, decodedWidth;
  };
  // The file holds a 32 x 24 thumbnail of its 64 x 48 picture.
  for (const Case c : {Case{30, 20, 32}, Case{32, 24, 32}, Case{40, 40, 64}, Case{0, 0, 64}}) {
    SCOPED_TRACE(std::to_string(c.boxWidth) + " x " + std::to_string(c.boxHeight));
    const std::vector<TPicturePage> pages = Previews(kFolder + "alpha-thumbnail.heic", c.boxWidth, c.boxHeight);
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(pages[0].Bitmap.Width(), c.decodedWidth);
    EXPECT_EQ(pages[0].Bitmap.Height(), c.decodedWidth * 3 / 4);
    EXPECT_TRUE(pages[0].Bitmap.HasAlphaChannel());
    EXPECT_EQ(pages[0].Params.Width, 64);
    EXPECT_EQ(pages[0].Params.Height, 48);
  }
}

// The colour box says Display P3 (no ICC profile): the profile made from it
// gives the colours Qt's own Display P3 colour space gives.
TEST(HeifCodec, ColourDescriptionBecomesAProfile) {
  std::vector<TPicturePage> pages = ReadPictureFile(kFolder + "display-p3.avif");
  ASSERT_EQ(pages.size(), 1u);
  TIEBitmap& bitmap = pages[0].Bitmap;
  ASSERT_TRUE(pages[0].Params.ICC_Profile);
  ASSERT_TRUE(NeedsSrgbConversion(bitmap));
  // Lossless RGB: the stored numbers are the source's own.
  const QImage stored = ReferenceImage(kFolder + "display-p3.avif.png");
  ASSERT_EQ(FirstDifference(bitmap, stored, 0), "");
  QImage expected = stored.convertToFormat(QImage::Format_RGB32);
  expected.setColorSpace(QColorSpace::DisplayP3);
  expected.convertToColorSpace(QColorSpace::SRgb);
  ConvertToSrgb(bitmap);
  EXPECT_EQ(FirstDifference(bitmap, expected.convertToFormat(QImage::Format_RGBA64), 2), "");
  // And it is not sRGB's: the conversion moved the saturated patch.
  EXPECT_NE(FirstDifference(bitmap, stored, 2), "");
}

TEST(HeifCodec, KeepsTheExifForTheFullSizeTiff) {
  const std::vector<TPicturePage> pages = ReadPictureFile(kFolder + "exif-orientation-6.heic");
  ASSERT_EQ(pages.size(), 1u);
  ASSERT_TRUE(pages[0].Params.Metadata);
  EXPECT_FALSE(pages[0].Params.Metadata->Exif.empty());
}

long PeakMemoryKiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

TEST(HeifCodec, RefusesAHugeClaimedSizeBeforeDecoding) {
  const long before = PeakMemoryKiB();
  try {
    ReadPictureFile(kFolder + "claims-100000x100000.heic");
    FAIL() << "the file was read";
  } catch (const PictureReadError& e) {
    EXPECT_NE(std::string(e.what()).find("claims-100000x100000.heic"), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find("100000 x 100000"), std::string::npos) << e.what();
  }
  EXPECT_LT(PeakMemoryKiB() - before, 64 * 1024);
}

TEST(HeifCodec, RefusesDamagedFilesAndIsFoundByItsContent) {
  std::vector<std::uint8_t> bytes = ReadBytes(kFolder + "lossy.heic");
  TempFolder folder;
  WriteBytes(folder.Path("photo.jpg"), bytes);  // a HEIC named as a JPEG
  const std::vector<TPicturePage> pages = ReadPictureFile(folder.Path("photo.jpg"));
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_EQ(pages[0].Params.FileType, ioHEIF);
  for (std::size_t size : {bytes.size() / 2, bytes.size() - 100, std::size_t(40)}) {
    SCOPED_TRACE(size);
    WriteBytes(folder.Path("cut.heic"), std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + std::ptrdiff_t(size)));
    try {
      ReadPictureFile(folder.Path("cut.heic"));
      ADD_FAILURE() << "read";
    } catch (const PictureReadError& e) {
      EXPECT_EQ(std::string(e.what()).find('\n'), std::string::npos) << e.what();  // one line, however libheif ends it
    }
  }
}

TEST(HeifCodec, ReadsTheKeptFuzzInputsCleanly) { EXPECT_GT(ReadEveryFuzzInput("heif", *HeifCodec(), ioHEIF), 0); }

}  // namespace

#endif  // CT_WITH_HEIF
