// TIEThumbnailRows: a picture fed in bands of rows gives, byte for byte, the
// thumbnail IEThumbnailOf makes of the whole picture, whatever the bands.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "ColourReference.h"
#include "iexHelperFunctions.h"

namespace {

// Each comparison makes one thumbnail from a whole picture and one from the same picture cut into
// bands, and demands equal bytes. Band() cuts the rows, StreamedThumbnail() feeds them to
// TIEThumbnailRows from the top down and calls Finish() after the last, and WholeThumbnail()
// passes the same options to IEThumbnailOf. Both helpers pass radius 0, so the shadows here are
// hard ones. The last test checks that the order of calls is enforced.
constexpr TColor kBorder = 0x0000FF, kShadow = 0x404040, kBackground = 0xFFFFFF;

// Noise in every byte, so that any sample read from the wrong row, column or
// channel shows; alpha with fully transparent and opaque runs.
TIEBitmap NoisePicture(int w, int h, TIEPixelFormat format, bool alpha, unsigned seed) {
  TIEBitmap b(w, h, format);
  // A fixed seed gives the same noise on every run, so a failure can be repeated.
  std::mt19937 random(seed);
  if (format == ie8p) {
    b.Palette().resize(200);
    for (TRGB& c : b.Palette()) c = TRGB{std::uint8_t(random()), std::uint8_t(random()), std::uint8_t(random())};
  }
  const std::size_t bytes = TIEBitmap::RowBytes(w, format);
  for (int y = 0; y < h; ++y) {
    std::uint8_t* row = b.Scanline(y);
    // In a palette picture each byte is an index, so it stays below the 200 entries set above;
    // other formats take the full byte range.
    for (std::size_t i = 0; i < bytes; ++i) row[i] = std::uint8_t(random() % (format == ie8p ? 200 : 256));
  }
  if (alpha) {
    b.AddAlphaChannel();
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        // About a quarter of the pixels are clear, a quarter opaque and the rest random.
        const unsigned r = random() % 4;
        b.AlphaScanline(y)[x] = r == 0 ? 0 : r == 1 ? 255 : std::uint8_t(random());
      }
  }
  return b;
}

// Rows first..first+count-1 of the picture as a band of its own.
TIEBitmap Band(const TIEBitmap& picture, int first, int count) {
  TIEBitmap band(picture.Width(), count, picture.PixelFormat());
  // A band must carry all that its bytes need to be understood: the palette for indexed pixels,
  // the profile for the colours and, where the picture has one, an alpha channel.
  band.Palette() = picture.Palette();
  band.SetColorProfile(picture.ColorProfile());
  if (picture.HasAlphaChannel()) band.AddAlphaChannel();
  for (int r = 0; r < count; ++r) {
    std::memcpy(band.Scanline(r), picture.Scanline(first + r), TIEBitmap::RowBytes(picture.Width(), picture.PixelFormat()));
    if (picture.HasAlphaChannel())
      std::memcpy(band.AlphaScanline(r), picture.AlphaScanline(first + r), std::size_t(picture.Width()));
  }
  return band;
}

// A failed ASSERT leaves only this function, so the calling loop goes on to its next case. Size,
// format and alpha are compared first because the row loop relies on them being equal.
void ExpectSamePixels(const TIEBitmap& a, const TIEBitmap& b, const std::string& what) {
  ASSERT_EQ(a.Width(), b.Width()) << what;
  ASSERT_EQ(a.Height(), b.Height()) << what;
  ASSERT_EQ(a.PixelFormat(), b.PixelFormat()) << what;
  ASSERT_EQ(a.HasAlphaChannel(), b.HasAlphaChannel()) << what;
  const std::size_t bytes = TIEBitmap::RowBytes(a.Width(), a.PixelFormat());
  for (int y = 0; y < a.Height(); ++y) {
    ASSERT_EQ(std::memcmp(a.Scanline(y), b.Scanline(y), bytes), 0) << what << ", row " << y;
    if (a.HasAlphaChannel()) {
      ASSERT_EQ(std::memcmp(a.AlphaScanline(y), b.AlphaScanline(y), std::size_t(a.Width())), 0)
          << what << ", alpha row " << y;
    }
  }
}

// The tables fill these by position, so the order of the fields matters: name, stretch, border,
// shadow, offset, box width, box height.
struct Options {
  const char* name;
  bool stretch = false, border = false, shadow = false;
  int offset = 0;
  int boxW = 150, boxH = 116;
};

TICCProfile ProfileFromFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // The extra parentheses around the first iterator keep the line from being read as a function
  // declaration.
  const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return MakeICCProfile(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

TIEBitmap WholeThumbnail(const TIEBitmap& picture, const Options& o) {
  return IEThumbnailOf(picture, o.boxW, o.boxH, o.stretch, rfLanczos3, o.border, kBorder, o.shadow, 0, o.offset,
                       kShadow, kBackground);
}

// The picture fed in bands of the given heights, repeated to its end.
TIEBitmap StreamedThumbnail(const TIEBitmap& picture, const Options& o, const std::vector<int>& bandHeights) {
  // The whole picture's size, format and alpha are given up front, before any row is seen.
  TIEThumbnailRows rows(picture.Width(), picture.Height(), picture.PixelFormat(), picture.HasAlphaChannel(), o.boxW,
                        o.boxH, o.stretch, rfLanczos3, o.border, kBorder, o.shadow, 0, o.offset, kShadow, kBackground);
  for (int y = 0, i = 0; y < picture.Height(); ++i) {
    // The last band is cut to the rows that are left. With heights 1, 7, 64, 3 and 389 rows, five
    // rounds take 375, then come 1, 7 and 6 instead of 64. The heights must be positive, or y
    // would not advance.
    const int count = std::min(bandHeights[std::size_t(i) % bandHeights.size()], picture.Height() - y);
    rows.AddRows(Band(picture, y, count), y);
    y += count;
  }
  return rows.Finish();
}

TEST(ThumbnailRows, EveryFormatAndOptionGivesTheWholePicturesThumbnail) {
  const Options options[] = {{"plain"},
                             {"border", false, true},
                             {"shadow", false, false, true, 5},
                             {"border and negative shadow", false, true, true, -3},
                             {"stretched", true},
                             {"one side unbounded", false, false, false, 0, -1, 40}};
  const TIEPixelFormat formats[] = {ie1g, ie8p, ie8g, ie16g, ie24RGB, ie48RGB};
  unsigned seed = 1;
  for (TIEPixelFormat format : formats)
    for (bool alpha : {false, true}) {
      if (format == ie1g && alpha) continue;
      // A width of 503 leaves a 1-bit row with a partly used last byte: 62 full bytes and 7
      // pixels. All options share one picture per format and alpha setting.
      const TIEBitmap picture = NoisePicture(503, 389, format, alpha, seed++);
      for (const Options& o : options) {
        const std::string what = std::string(o.name) + ", format " + std::to_string(int(format)) +
                                 (alpha ? " with alpha" : "");
        ExpectSamePixels(StreamedThumbnail(picture, o, {1, 7, 64, 3}), WholeThumbnail(picture, o), what);
      }
    }
}

// Shapes where the window of rows behaves differently: a picture barely
// larger than the box, one enlarged (windows overlap most), one far taller
// than wide, one that keeps its height, and one that needs no resampling.
TEST(ThumbnailRows, ShapesOfPictureAndBandsGiveTheWholePicturesThumbnail) {
  // The band heights are set against the scale: 4000 rows shrunk to 116 need about 34 source rows
  // for each row made, while 23 rows enlarged to 93 use each source row about four times.
  struct Case {
    const char* what;
    int w, h;
    Options options;
    std::vector<int> bands;
  } cases[] = {{"just larger", 160, 120, {"plain"}, {5}},
               {"enlarged", 37, 23, {"stretched", true}, {2, 1}},
               {"tall and narrow", 9, 4000, {"plain"}, {64}},
               {"height kept", 300, 116, {"plain"}, {16}},
               {"small, kept as it is", 60, 40, {"border", false, true}, {7}},
               {"one band", 700, 500, {"plain"}, {500}}};
  for (const Case& c : cases)
    for (bool alpha : {false, true}) {
      const TIEBitmap picture = NoisePicture(c.w, c.h, ie48RGB, alpha, unsigned(c.w * c.h));
      ExpectSamePixels(StreamedThumbnail(picture, c.options, c.bands), WholeThumbnail(picture, c.options),
                       std::string(c.what) + (alpha ? " with alpha" : ""));
    }
}

// Colours go to sRGB band by band as they go for the whole picture.
TEST(ThumbnailRows, ProfilesAreConvertedAsForTheWholePicture) {
  QTemporaryDir folder;
  const struct {
    TIEPixelFormat format;
    TICCProfile profile;
  } cases[] = {{ie24RGB, ProfileFromFile(WriteTestProfile(folder.path().toStdString(), TestProfile::AdobeRgb))},
               {ie48RGB, ProfileFromFile(WriteTestProfile(folder.path().toStdString(), TestProfile::DisplayP3))},
               {ie8p, ProfileFromFile(WriteTestProfile(folder.path().toStdString(), TestProfile::AdobeRgb))},
               {ie16g, ProfileFromFile(GreyProfilePath())}};
  for (const auto& c : cases)
    for (const Options& o : {Options{"plain"}, Options{"border", false, true}}) {
      // If a profile failed to load, both thumbnails would be made without one and still agree, so
      // the comparison would prove nothing.
      ASSERT_TRUE(c.profile);
      TIEBitmap picture = NoisePicture(401, 333, c.format, true, 7);
      picture.SetColorProfile(c.profile);
      // Bands of 13 rows split the 333 into 25 full bands and one of 8, each carrying the profile.
      ExpectSamePixels(StreamedThumbnail(picture, o, {13}), WholeThumbnail(picture, o),
                       std::string(o.name) + ", format " + std::to_string(int(c.format)));
    }
}

TEST(ThumbnailRows, RowsOutOfOrderOrMissingAreRefused) {
  const TIEBitmap picture = NoisePicture(300, 200, ie24RGB, false, 3);
  TIEThumbnailRows rows(300, 200, ie24RGB, false, 150, 116, false, rfLanczos3, false, kBorder, false, 0, 0, kShadow,
                        kBackground);
  // Row 0 must come first, so a band starting at row 10 is refused. The refusal leaves the object
  // usable: the next call adds rows 0 to 99 to it.
  EXPECT_THROW(rows.AddRows(Band(picture, 10, 10), 10), std::exception);
  rows.AddRows(Band(picture, 0, 100), 0);
  // Only 100 of the 200 rows have arrived, so Finish() throws instead of returning a partial
  // thumbnail.
  EXPECT_THROW(rows.Finish(), std::exception);
}

}  // namespace
