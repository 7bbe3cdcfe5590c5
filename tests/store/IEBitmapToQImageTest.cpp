// Bitmaps turned into QImage for painting, and the strip's reduced copies.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "ColorProfiles.h"
#include "ColourReference.h"
#include "IEBitmapToQImage.h"
#include "PictureFiles.h"
#include "PictureTestSupport.h"

namespace {

// A picture with a different colour in every pixel, in each pixel format.
TIEBitmap pattern(TIEPixelFormat format) {
  if (format == ie8p) {
    // Every pixel its own palette entry; the palette ends before the last row.
    TIEBitmap bitmap(13, 7, ie8p);
    for (int i = 0; i < 13 * 6; ++i) bitmap.Palette().push_back(TRGB{std::uint8_t(i * 3), std::uint8_t(255 - i), 7});
    for (int y = 0; y < 7; ++y)
      for (int x = 0; x < 13; ++x) bitmap.Scanline(y)[x] = std::uint8_t(y * 13 + x);
    return bitmap;
  }
  TIEBitmap bitmap(13, 7, ie24RGB);
  for (int y = 0; y < 7; ++y)
    for (int x = 0; x < 13; ++x) bitmap.SetPixel(x, y, TRGB{std::uint8_t(x * 19), std::uint8_t(y * 36), std::uint8_t(x * y)});
  bitmap.SetPixelFormat(format);
  return bitmap;
}

TEST(IEBitmapToQImage, EveryFormatShowsTheColoursThePixelsHave) {
  for (TIEPixelFormat format : {ie1g, ie8p, ie8g, ie16g, ie24RGB, ie48RGB}) {
    const TIEBitmap bitmap = pattern(format);
    const QImage image = IEBitmapToQImage(bitmap);
    ASSERT_EQ(image.size(), QSize(13, 7)) << "format " << format;
    for (int y = 0; y < 7; ++y) {
      for (int x = 0; x < 13; ++x) {
        const TRGB want = bitmap.Pixels(x, y);
        EXPECT_EQ(QColor(image.pixel(x, y)), QColor(want.r, want.g, want.b)) << "format " << format << " at " << x << "," << y;
      }
    }
  }
}

TEST(IEBitmapToQImage, AlphaChannelIsCarried) {
  TIEBitmap bitmap = pattern(ie24RGB);
  bitmap.AddAlphaChannel(255);
  bitmap.AlphaScanline(3)[5] = 40;
  const QImage image = IEBitmapToQImage(bitmap);
  EXPECT_TRUE(image.hasAlphaChannel());
  EXPECT_EQ(qAlpha(image.pixel(5, 3)), 40);
  EXPECT_EQ(qRed(image.pixel(5, 3)), 95) << "not premultiplied";
  EXPECT_EQ(qAlpha(image.pixel(0, 0)), 255);
  EXPECT_TRUE(IEBitmapToQImage(TIEBitmap()).isNull());
}

TEST(IEBitmapThumbnail, LargePictureKeepsItsColoursAndProportions) {
  // Left half red, right half blue: the reduction must not mix the halves far
  // from the seam, whichever path it takes.
  for (TIEPixelFormat format : {ie24RGB, ie8p, ie48RGB}) {
    TIEBitmap bitmap(3000, 1000, format);
    if (format == ie8p) bitmap.Palette() = {TRGB{255, 0, 0}, TRGB{0, 0, 255}};
    for (int y = 0; y < 1000; ++y)
      for (int x = 0; x < 3000; ++x) bitmap.SetPixel(x, y, x < 1500 ? TRGB{255, 0, 0} : TRGB{0, 0, 255});
    const QImage thumb = IEBitmapThumbnail(bitmap, 150, 125);
    ASSERT_EQ(thumb.size(), QSize(150, 50)) << "format " << format;
    EXPECT_EQ(QColor(thumb.pixel(10, 25)), QColor(255, 0, 0));
    EXPECT_EQ(QColor(thumb.pixel(140, 25)), QColor(0, 0, 255));
    EXPECT_EQ(QColor(thumb.pixel(70, 0)), QColor(255, 0, 0)) << "edges stay";
  }
  EXPECT_EQ(IEBitmapThumbnail(pattern(ie24RGB), 150, 125).size(), QSize(13, 7)) << "never enlarged";
  EXPECT_EQ(IEBitmapThumbnail(SolidBitmap(2000, 1, TRGB{}), 150, 125).size(), QSize(150, 1));
}

// A decode shrunk while loading (a JPEG of 1500 x 1000 at 1/8 gives 188 x
// 125, rounded up) makes the thumbnail the full picture makes: its size is
// fitted from the full size, not from the decode's rounded one.
TEST(IEBitmapThumbnail, OfAShrunkDecodeIsFittedFromTheFullSize) {
  const TIEBitmap decoded = SolidBitmap(188, 125, TRGB{20, 40, 60});
  EXPECT_EQ(IEBitmapThumbnail(decoded, QSize(1500, 1000), 100, 100).size(), QSize(100, 67));
  EXPECT_EQ(IEBitmapThumbnail(SolidBitmap(1500, 1000, TRGB{}), 100, 100).size(), QSize(100, 67));
  EXPECT_EQ(IEBitmapThumbnail(decoded, QSize(), 100, 100).size(), QSize(100, 66)) << "no full size: the decode's";
  // A camera's preview of other proportions than the picture keeps its own.
  EXPECT_EQ(IEBitmapThumbnail(SolidBitmap(160, 90, TRGB{}), QSize(4000, 3000), 100, 100).size(), QSize(100, 56));
}

TEST(IEBitmapThumbnail, TransparentPixelsLeaveNoDarkFringe) {
  // White stripes on fully transparent black: reduced, the visible colour must
  // stay white wherever anything is visible.
  for (TIEPixelFormat format : {ie24RGB, ie8g}) {
    TIEBitmap bitmap(2000, 1000, format);
    bitmap.AddAlphaChannel(0);
    for (int y = 0; y < 1000; ++y)
      for (int x = 0; x < 2000; x += 2) {
        bitmap.SetPixel(x, y, TRGB{255, 255, 255});
        bitmap.AlphaScanline(y)[x] = 255;
      }
    const QImage thumb = IEBitmapThumbnail(bitmap, 150, 125).convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(thumb.size(), QSize(150, 75));
    const QRgb middle = thumb.pixel(75, 37);
    EXPECT_NEAR(qAlpha(middle), 128, 2) << "format " << format;
    EXPECT_GE(qRed(middle), 250) << "format " << format;
    EXPECT_GE(qBlue(middle), 250);
  }
}

// A photo-like picture: smooth gradients, fine stripes and a sharp-edged
// disc, optionally with a soft alpha ramp.
TIEBitmap photoLike(int width, int height, bool alpha) {
  TIEBitmap bitmap(width, height, ie24RGB);
  if (alpha) bitmap.AddAlphaChannel(255);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const int dx = x - width / 2, dy = y - height / 2;
      const bool disc = dx * dx + dy * dy < height * height / 9;
      const std::uint8_t stripe = (x / 3) % 2 ? 200 : 40;
      bitmap.SetPixel(x, y, disc ? TRGB{230, 40, 30}
                                 : TRGB{std::uint8_t(255 * x / width), stripe, std::uint8_t(255 * y / height)});
      if (alpha) bitmap.AlphaScanline(y)[x] = std::uint8_t(255 * x / width);
    }
  return bitmap;
}

// The strip's thumbnail looks as a smooth scale of the whole picture does
// (the way the strip made its thumbnails before): the size within a pixel,
// the pixels within a few levels on average.
TEST(IEBitmapThumbnail, LooksAsASmoothScaleOfTheWholePicture) {
  struct Case {
    int width, height;
    bool alpha;
  };
  for (const Case c : {Case{3000, 2000, false}, Case{2400, 3200, true}, Case{400, 300, false}}) {
    const TIEBitmap picture = photoLike(c.width, c.height, c.alpha);
    const QImage thumb = IEBitmapThumbnail(picture, 150, 125).convertToFormat(QImage::Format_ARGB32);
    // Fitted by rounding, where the smooth scale's fitting truncates.
    const QSize qtFitted = QSize(c.width, c.height).scaled(QSize(150, 125), Qt::KeepAspectRatio);
    const QSize fitted = thumb.size();
    EXPECT_LE(std::abs(fitted.width() - qtFitted.width()) + std::abs(fitted.height() - qtFitted.height()), 1);
    const QImage whole = IEBitmapToQImage(picture).convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const QImage expected =
        whole.scaled(fitted, Qt::IgnoreAspectRatio, Qt::SmoothTransformation).convertToFormat(QImage::Format_ARGB32);
    double total = 0;
    int worstAlpha = 0;
    for (int y = 0; y < fitted.height(); ++y)
      for (int x = 0; x < fitted.width(); ++x) {
        const QRgb a = thumb.pixel(x, y), b = expected.pixel(x, y);
        worstAlpha = std::max(worstAlpha, std::abs(qAlpha(a) - qAlpha(b)));
        if (qAlpha(b) < 32) continue;  // nearly invisible colours may differ
        total += std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b));
      }
    EXPECT_LE(total / (3.0 * fitted.width() * fitted.height()), 4.0) << c.width << " x " << c.height;
    EXPECT_LE(worstAlpha, 8) << c.width << " x " << c.height;
  }
}

// The largest difference of one channel between an image and R, G, B bytes.
int differenceFrom(const QImage& image, const std::vector<std::uint8_t>& rgb) {
  const QImage converted = image.convertToFormat(QImage::Format_RGB888);
  std::vector<std::uint8_t> bytes;
  for (int y = 0; y < converted.height(); ++y)
    bytes.insert(bytes.end(), converted.constScanLine(y), converted.constScanLine(y) + converted.width() * 3);
  return MaxChannelDifference(bytes, rgb);
}

TEST(IEBitmapToQImage, APictureWithAProfileIsShownAndReducedInSrgb) {
  QTemporaryDir dir;
  const std::string folder = dir.path().toStdString();
  const std::string path = folder + "/photo.jpg";
  MakeColourPicture(path, WriteTestProfile(folder, TestProfile::DisplayP3), "RGB");
  const TIEBitmap picture = ReadPictureFile(path).at(0).Bitmap;
  const std::vector<std::uint8_t> reference = SrgbReference(path);
  EXPECT_LE(differenceFrom(IEBitmapToQImage(picture), reference), 2);

  // Reduced by averaging blocks, then converted (the cheap order for the
  // strip): as the sRGB picture itself would be, within a level more.
  TIEBitmap srgb(kColourPictureWidth, kColourPictureHeight, ie24RGB);
  for (int y = 0; y < srgb.Height(); ++y)
    std::copy_n(reference.data() + std::size_t(y) * srgb.RowStride(), srgb.RowStride(), srgb.Scanline(y));
  const QImage expected = IEBitmapThumbnail(srgb, 8, 6).convertToFormat(QImage::Format_RGB888);
  std::vector<std::uint8_t> expectedBytes;
  for (int y = 0; y < expected.height(); ++y)
    expectedBytes.insert(expectedBytes.end(), expected.constScanLine(y), expected.constScanLine(y) + expected.width() * 3);
  EXPECT_LE(differenceFrom(IEBitmapThumbnail(picture, 8, 6), expectedBytes), 3);
}

}  // namespace

#if CT_WITH_DICOM
// A DICOM file's window is a steep grey tone curve over part of its 16-bit
// levels: the screen's picture and the strip's thumbnail go through it at
// 16 bits, as the engine's conversion does, not through 256 levels.
TEST(IEBitmapToQImage, DeepGreyPicturesGoThroughTheirProfileAtTheirOwnDepth) {
  const auto pages = ReadPictureFile(std::string(CT_TEST_DATA_DIR) + "/dicom/grey16-window.dcm");
  ASSERT_EQ(pages.size(), 1u);
  TIEBitmap expected = pages[0].Bitmap;
  ConvertToSrgb(expected);
  const QImage shown = IEBitmapToQImage(pages[0].Bitmap);
  const QImage reduced = IEBitmapReduced(pages[0].Bitmap, QSize(16, 12));
  int worst = 0;
  for (int y = 0; y < expected.Height(); ++y)
    for (int x = 0; x < expected.Width(); ++x)
      worst = std::max(worst, std::abs(qGray(shown.pixel(x, y)) - expected.Pixels(x, y).r));
  EXPECT_LE(worst, 1);
  // Each pixel of the reduced copy is near the mean of its 4 x 4 block.
  worst = 0;
  for (int y = 0; y < 12; ++y)
    for (int x = 0; x < 16; ++x) {
      if (x < 3 && y < 3) continue;  // the bright corner's edge
      int sum = 0;
      for (int dy = 0; dy < 4; ++dy)
        for (int dx = 0; dx < 4; ++dx) sum += expected.Pixels(4 * x + dx, 4 * y + dy).r;
      worst = std::max(worst, std::abs(qGray(reduced.pixel(x, y)) - sum / 16));
    }
  EXPECT_LE(worst, 3);
}
#endif
