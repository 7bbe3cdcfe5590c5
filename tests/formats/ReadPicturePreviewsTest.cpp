// Preview reads: JPEG, JPEG 2000 and PDF pages decoded at the cheapest size
// that still holds the thumbnail, upright, with the full picture's
// parameters, and damaged files refused as a full read refuses them.
#include <gtest/gtest.h>

#include <QPainter>
#include <QPdfWriter>

#include <cmath>

#include "FormatsTestSupport.h"
#include "PictureFiles.h"
#include "QtCodecTesting.h"

namespace {

constexpr int kBox = 50;

// Red grows to the right, green downwards: a misplaced or turned preview shows.
TIEBitmap Smooth(int width, int height) {
  TIEBitmap bitmap(width, height, ie24RGB);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      bitmap.SetPixel(x, y, TRGB{std::uint8_t(x * 255 / width), std::uint8_t(y * 255 / height), 128});
  return bitmap;
}

void WriteSmooth(const std::string& path, int width, int height, int orientation) {
  TIOParams params;
  params.JPEG_Quality = 95;
  WritePictureFile(path, Smooth(width, height), params);
  if (orientation != 1) WriteBytes(path, WithExifOrientation(ReadBytes(path), orientation, false));
}

// A page of 4 x 3 inches, its left half red and its right half blue.
void WritePdf(const std::string& path) {
  QFile file(QString::fromStdString(path));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  QPdfWriter writer(&file);
  writer.setResolution(72);
  writer.setPageMargins(QMarginsF(0, 0, 0, 0));
  writer.setPageSize(QPageSize(QSizeF(4, 3), QPageSize::Inch));
  QPainter painter(&writer);
  painter.fillRect(QRectF(0, 0, 144, 216), Qt::red);
  painter.fillRect(QRectF(144, 0, 144, 216), Qt::blue);
}

std::vector<TPicturePage> Previews(const std::string& path, int boxWidth, int boxHeight) {
  std::vector<TPicturePage> pages;
  ReadPicturePreviews(ReadFileData(path)->Bytes(), boxWidth, boxHeight,
                      [&](TPicturePage&& page) { pages.push_back(std::move(page)); });
  return pages;
}

// The preview shows the picture: its pixels at a quarter and three quarters
// of each side are the full picture's there.
void ExpectSamePicture(const TIEBitmap& preview, const TIEBitmap& full) {
  for (double fx : {0.25, 0.75})
    for (double fy : {0.25, 0.75}) {
      const TRGB a = preview.Pixels(int(fx * preview.Width()), int(fy * preview.Height()));
      const TRGB b = full.Pixels(int(fx * full.Width()), int(fy * full.Height()));
      EXPECT_TRUE(SameColour(a, b, 24)) << fx << "," << fy;
    }
}

struct PreviewCase {
  const char* name;  // the extension decides the format
  int width, height, orientation;
};

class Preview : public ::testing::TestWithParam<PreviewCase> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(EnsureGuiApplication());
    const PreviewCase& c = GetParam();
    path_ = folder_.Path(c.name);
    if (QString(c.name).endsWith(".pdf")) {
      if (!PdfCodec()) GTEST_SKIP() << "the PDF plug-in is not built";
      WritePdf(path_);
    } else {
      WriteSmooth(path_, c.width, c.height, c.orientation);
    }
  }

  TempFolder folder_;
  std::string path_;
};

// The preview is smaller than the picture but holds its thumbnail, with the
// full picture's parameters; on a side it is less than timesNeed times the
// thumbnail's size.
void ExpectPreviewHoldsTheThumbnail(const std::string& path, int box = kBox, int timesNeed = 2) {
  const std::vector<TPicturePage> full = ReadPictureFile(path);
  const std::vector<TPicturePage> previews = Previews(path, box, box);
  ASSERT_EQ(previews.size(), full.size());
  const TIOParams& params = full[0].Params;
  EXPECT_EQ(DescribedParams(previews[0].Params), DescribedParams(params));
  // The thumbnail's size, rounded up, must be there; the cheapest decode of
  // those a reader's steps offer that gives it is less than twice as large.
  const double scale = std::min(double(box) / params.Width, double(box) / params.Height);
  const int needWidth = int(std::ceil(params.Width * scale - 1e-9));
  const int needHeight = int(std::ceil(params.Height * scale - 1e-9));
  const TIEBitmap& preview = previews[0].Bitmap;
  EXPECT_GE(preview.Width(), needWidth);
  EXPECT_GE(preview.Height(), needHeight);
  EXPECT_LT(preview.Width(), timesNeed * needWidth);
  EXPECT_LT(preview.Height(), timesNeed * needHeight);
  EXPECT_LT(preview.Width(), full[0].Bitmap.Width());
  ExpectSamePicture(preview, full[0].Bitmap);
}

TEST_P(Preview, IsSmallerButHoldsTheThumbnailWithTheFullParameters) { ExpectPreviewHoldsTheThumbnail(path_); }

// Still WebP pictures of cwebp, with and without alpha, scaled by libwebp as
// they are decoded, to twice the thumbnail's size: the last step is Resample's.
TEST(ReadPicturePreviews, WebpStillsAreScaledWhileDecoded) {
  if (!WebpCodec()) GTEST_SKIP() << "the WebP codec is not built";
  for (const char* name : {"lossy.webp", "lossless-alpha.webp"}) {
    SCOPED_TRACE(name);
    ExpectPreviewHoldsTheThumbnail(std::string(CT_TEST_DATA_DIR) + "/webp/" + name, 20, 3);  // of 64 x 48
  }
}

INSTANTIATE_TEST_SUITE_P(Formats, Preview,
                         ::testing::Values(PreviewCase{"photo.jpg", 400, 300, 1},
                                           PreviewCase{"turned.jpg", 400, 200, 6},  // upright: 200 x 400
                                           PreviewCase{"photo.jp2", 400, 300, 1},
                                           PreviewCase{"tall.j2k", 150, 500, 1},
                                           PreviewCase{"page.pdf", 0, 0, 1}),
                         [](const auto& info) {
                           std::string name = info.param.name;
                           name[name.find('.')] = '_';
                           return name;
                         });

// A box as large as the picture, or one with no extent, gives the full
// picture; a format without a cheaper decode gives it too.
TEST(ReadPicturePreviews, GivesTheFullPictureWhenNothingSmallerHoldsTheThumbnail) {
  TempFolder folder;
  struct Case {
    const char* name;
    int boxWidth, boxHeight;
  } cases[] = {{"same.jpg", 64, 48}, {"enlarged.jpg", 640, 100}, {"nobox.jpg", 0, 0}, {"other.png", 8, 8}};
  for (const Case& c : cases) {
    const std::string path = folder.Path(c.name);
    WriteSmooth(path, 64, 48, 1);
    const std::vector<TPicturePage> full = ReadPictureFile(path);
    const std::vector<TPicturePage> previews = Previews(path, c.boxWidth, c.boxHeight);
    ASSERT_EQ(previews.size(), 1u) << c.name;
    EXPECT_TRUE(SamePixels(previews[0].Bitmap, full[0].Bitmap)) << c.name;
  }
}

// Damage anywhere in the data is found by a preview read too, with the words of a full read.
TEST(ReadPicturePreviews, RefusesADamagedFileAsTheFullReadDoes) {
  TempFolder folder;
  for (const char* name : {"cut.jpg", "cut.jp2"}) {
    const std::string path = folder.Path(name);
    WriteSmooth(path, 400, 300, 1);
    std::vector<std::uint8_t> bytes = ReadBytes(path);
    bytes.resize(bytes.size() * 3 / 4);
    WriteBytes(path, bytes);
    std::string full, preview;
    try {
      ReadPictureFile(path);
    } catch (const PictureReadError& e) {
      full = e.what();
    }
    try {
      Previews(path, kBox, kBox);
    } catch (const PictureReadError& e) {
      preview = e.what();
    }
    EXPECT_NE(full, "") << name;
    EXPECT_EQ(preview, full) << name;
  }
}

}  // namespace
