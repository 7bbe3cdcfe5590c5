// Thumbnails of pictures with real colour profiles come out in sRGB, as
// Pillow's ImageCms converts the same files.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "ColourReference.h"
#include "PictureFiles.h"
#include "iexHelperFunctions.h"

namespace {

std::vector<std::uint8_t> RgbBytes(const TIEBitmap& bitmap) {
  std::vector<std::uint8_t> bytes;
  for (int y = 0; y < bitmap.Height(); ++y)
    for (int x = 0; x < bitmap.Width(); ++x) {
      const TRGB c = bitmap.Pixels(x, y);
      bytes.insert(bytes.end(), {c.r, c.g, c.b});
    }
  return bytes;
}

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

}  // namespace
