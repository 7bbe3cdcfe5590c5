// WebP files written by Debian's cwebp, gif2webp and img2webp, each read as
// a user's file and compared with dwebp's decode, or with the source itself
// for lossless files, and for animations with every composited frame (of
// ImageMagick's, for the GIF that gif2webp converted; Pillow's agreed when
// tests/data/make-new-readers.py made them).
#if CT_WITH_WEBP
#include <gtest/gtest.h>

#include <ostream>

#include "ColorProfiles.h"
#include "DecodedReference.h"
#include "FormatsTestSupport.h"
#include "codecs/PageSupport.h"
#include "PictureFiles.h"
#include "QtCodecTesting.h"

namespace {

const std::string kFolder = std::string(CT_TEST_DATA_DIR) + "/webp/";

struct WebpSample {
  const char* file;
  int pages;
  bool alpha;
  friend void PrintTo(const WebpSample& s, std::ostream* os) { *os << s.file; }
};

class WebpSamples : public ::testing::TestWithParam<WebpSample> {};

// libwebp decodes the stills for dwebp too, and the animations are lossless: exact.
TEST_P(WebpSamples, ReadAsTheReferenceDecodesThem) {
  const WebpSample& s = GetParam();
  const std::vector<TPicturePage> pages = ReadPictureFile(kFolder + s.file);
  ASSERT_EQ(int(pages.size()), s.pages);
  for (int i = 0; i < s.pages; ++i) {
    SCOPED_TRACE("page " + std::to_string(i));
    const TPicturePage& page = pages[std::size_t(i)];
    EXPECT_EQ(page.Params.FileType, ioWEBP);
    EXPECT_EQ(page.Params.ImageIndex, i);
    EXPECT_EQ(page.Params.ImageCount, s.pages);
    EXPECT_EQ(page.Params.Width, 64);
    EXPECT_EQ(page.Params.Height, 48);
    EXPECT_EQ(page.Bitmap.HasAlphaChannel(), s.alpha);
    const std::string reference = kFolder + s.file + (s.pages > 1 ? "." + std::to_string(i) : "") + ".png";
    EXPECT_EQ(FirstDifference(page.Bitmap, ReferenceImage(reference), 0), "");
  }
}

INSTANTIATE_TEST_SUITE_P(Files, WebpSamples,
                         ::testing::Values(WebpSample{"lossy.webp", 1, false}, WebpSample{"lossy-alpha.webp", 1, true},
                                           WebpSample{"lossless-alpha.webp", 1, true},
                                           WebpSample{"profile-exif.webp", 1, false},
                                           // a full frame, then smaller ones over it, one disposed of
                                           WebpSample{"gif2webp.webp", 4, false},
                                           WebpSample{"img2webp.webp", 6, false}),
                         [](const auto& info) {
                           std::string name = info.param.file;
                           for (char& c : name)
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           return name;
                         });

TEST(WebpCodec, KeepsTheProfileAndTheExif) {
  const std::vector<TPicturePage> pages = ReadPictureFile(kFolder + "profile-exif.webp");
  ASSERT_EQ(pages.size(), 1u);
  // cwebp copied the JPEG's Adobe RGB profile and EXIF.
  ASSERT_TRUE(pages[0].Params.ICC_Profile);
  EXPECT_EQ(pages[0].Bitmap.ColorProfile(), pages[0].Params.ICC_Profile);
  EXPECT_TRUE(NeedsSrgbConversion(pages[0].Bitmap));
  ASSERT_TRUE(pages[0].Params.Metadata);
  EXPECT_FALSE(pages[0].Params.Metadata->Exif.empty());
}

TEST(WebpCodec, AnAnimationStopsAtTheFilesPixelBound) {
  // One frame is the most a picture may hold: the file may bring four.
  SetReadPixelLimit(64 * 48);
  std::vector<TPicturePage> pages;
  std::string message;
  try {
    ReadPictureFile(kFolder + "img2webp.webp", [&](TPicturePage&& page) { pages.push_back(std::move(page)); });
  } catch (const PictureReadError& e) {
    message = e.what();
  }
  SetReadPixelLimit(0);
  EXPECT_EQ(pages.size(), 4u);
  EXPECT_NE(message.find("only the first 4 pages were read"), std::string::npos) << message;
}

TEST(WebpCodec, RefusesDamagedFilesAndIsFoundByItsContent) {
  const std::vector<std::uint8_t> bytes = ReadBytes(kFolder + "gif2webp.webp");
  TempFolder folder;
  WriteBytes(folder.Path("anim.gif"), bytes);  // a WebP named as a GIF
  EXPECT_EQ(ReadPictureFile(folder.Path("anim.gif")).size(), 4u);
  for (const std::string name : {"gif2webp.webp", "lossy.webp", "lossless-alpha.webp"}) {
    const std::vector<std::uint8_t> file = ReadBytes(kFolder + name);
    for (std::size_t size : {file.size() / 2, file.size() - 10, std::size_t(20)}) {
      SCOPED_TRACE(name + " cut to " + std::to_string(size));
      WriteBytes(folder.Path("cut.webp"), std::vector<std::uint8_t>(file.begin(), file.begin() + std::ptrdiff_t(size)));
      EXPECT_THROW(ReadPictureFile(folder.Path("cut.webp")), PictureReadError);
    }
  }
}

TEST(WebpCodec, ReadsTheKeptFuzzInputsCleanly) { EXPECT_GT(ReadEveryFuzzInput("webp", *WebpCodec(), ioWEBP), 0); }

}  // namespace

#endif  // CT_WITH_WEBP
