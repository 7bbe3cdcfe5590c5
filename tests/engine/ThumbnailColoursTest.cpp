// Thumbnails of pictures with real colour profiles come out in sRGB, as
// Pillow's ImageCms converts the same files.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "ColourReference.h"
#include "PictureFiles.h"
#include "PictureTestSupport.h"
#include "iexHelperFunctions.h"

namespace {

TEST(ThumbnailColours, PicturesWithAProfileBecomeSrgbOnceAsReferenceToolsConvertThem) {
  QTemporaryDir dir;
  const std::string folder = dir.path().toStdString();
  const std::string adobe = WriteTestProfile(folder, TestProfile::AdobeRgb);
  const std::string p3 = WriteTestProfile(folder, TestProfile::DisplayP3);
  struct Case {
    const char* name;
    std::string profile;
    const char* mode;
  } cases[] = {{"adobe.jpg", adobe, "RGB"},
               {"p3.png", p3, "RGB"},
               {"print.jpg", OtherCmykProfilePath(), "CMYK"},
               {"grey.png", GreyProfilePath(), "L"}};
  for (const Case& c : cases) {
    const std::string path = folder + "/" + c.name;
    MakeColourPicture(path, c.profile, c.mode);
    auto pages = ReadPictureFile(path);
    ASSERT_EQ(pages.size(), 1u) << c.name;
    TIEBitmap& bitmap = pages[0].Bitmap;
    // The picture is smaller than the box: the thumbnail holds its pixels, converted.
    IEConvertToThumbnail(bitmap, 150, 116, false, rfLanczos3, false, 0, false, 0, 0, 0, 0);
    ASSERT_EQ(bitmap.Width(), kColourPictureWidth) << c.name;
    EXPECT_EQ(bitmap.ColorProfile(), nullptr) << c.name;
    const std::vector<std::uint8_t> reference = SrgbReference(path);
    EXPECT_LE(MaxChannelDifference(RgbBytes(bitmap), reference), 2) << c.name;
    // A second conversion changes nothing: the colours are sRGB now.
    IEConvertToThumbnail(bitmap, 150, 116, false, rfLanczos3, false, 0, false, 0, 0, 0, 0);
    EXPECT_LE(MaxChannelDifference(RgbBytes(bitmap), reference), 2) << c.name;
  }
}

// The reference's sRGB pixels as a picture without a profile.
TIEBitmap SrgbPicture(const std::vector<std::uint8_t>& rgb) {
  TIEBitmap bitmap(kColourPictureWidth, kColourPictureHeight, ie24RGB);
  for (int y = 0; y < bitmap.Height(); ++y)
    std::copy_n(rgb.data() + std::size_t(y) * bitmap.RowStride(), bitmap.RowStride(), bitmap.Scanline(y));
  return bitmap;
}

TEST(ThumbnailColours, AResampledAndFramedThumbnailIsTheThumbnailOfTheSrgbPicture) {
  QTemporaryDir dir;
  const std::string folder = dir.path().toStdString();
  struct Case {
    const char* name;
    std::string profile;
    const char* mode;
  } cases[] = {{"adobe.jpg", WriteTestProfile(folder, TestProfile::AdobeRgb), "RGB"},
               {"grey.png", GreyProfilePath(), "L"}};
  const TColor red = 0x0000FF;
  for (const Case& c : cases) {
    const std::string path = folder + "/" + c.name;
    MakeColourPicture(path, c.profile, c.mode);
    TIEBitmap picture = ReadPictureFile(path).at(0).Bitmap;
    TIEBitmap reference = SrgbPicture(SrgbReference(path));
    // Stretched to the box, with a red border.
    for (TIEBitmap* b : {&picture, &reference})
      IEConvertToThumbnail(*b, 150, 116, true, rfLanczos3, true, red, false, 0, 0, 0, 0);
    ASSERT_EQ(picture.Width(), reference.Width()) << c.name;
    EXPECT_EQ(picture.ColorProfile(), nullptr) << c.name;
    EXPECT_EQ(picture.Pixels(0, 0), (TRGB{255, 0, 0})) << c.name;
    EXPECT_LE(MaxChannelDifference(RgbBytes(picture), RgbBytes(reference)), 2) << c.name;
  }
}

}  // namespace
