// PNG, Windows bitmaps, icons and cursors, portable any-maps and GIF through
// Qt's readers and writers (GIF and several-image icons through Magick++).
#include <gtest/gtest.h>

#include <ostream>

#include <QImage>

#include "QtCodecTesting.h"

namespace {

// A picture in the given format whose colours survive every writer of the
// table: a gradient, grey or black-and-white as the format asks.
TIEBitmap PictureIn(TIEPixelFormat format, bool alpha) {
  TIEBitmap bitmap = format == ie8p ? PalettePicture() : Gradient(7, 5);
  if (format == ie1g) {
    bitmap = TIEBitmap(9, 5, ie1g);
    for (int y = 0; y < 5; ++y)
      for (int x = 0; x < 9; ++x) bitmap.SetPixel(x, y, (x + y) % 3 ? TRGB{255, 255, 255} : TRGB{0, 0, 0});
  } else if (format != ie8p) {
    bitmap.SetPixelFormat(format);
  }
  if (format == ie48RGB || format == ie16g)  // low bytes that an 8-bit path would lose
    for (int y = 0; y < bitmap.Height(); ++y) {
      auto* row = reinterpret_cast<std::uint16_t*>(bitmap.Scanline(y));
      for (std::size_t i = 0; i < bitmap.RowStride() / 2; ++i) row[i] = std::uint16_t(row[i] + 3 * i + 1);
    }
  if (alpha) {
    bitmap.AddAlphaChannel();
    for (int y = 0; y < bitmap.Height(); ++y)
      for (int x = 0; x < bitmap.Width(); ++x) bitmap.AlphaScanline(y)[x] = std::uint8_t(255 - x * 30 - y);
  }
  return bitmap;
}

struct QtCase {
  const char* name;
  int fileType;
  TIEPixelFormat written;
  bool alpha;
  TIEPixelFormat read;  // the format the reader gives back
  int bitsPerSample;
  int tolerance = 0;  // Qt's icon writer rounds colours through premultiplied alpha
  friend void PrintTo(const QtCase& c, std::ostream* os) { *os << c.name; }  // readable test names
};

class QtRoundTrip : public ::testing::TestWithParam<QtCase> {};

TEST_P(QtRoundTrip, KeepsSizeColoursAndDepth) {
  const QtCase& c = GetParam();
  const TIEBitmap original = PictureIn(c.written, c.alpha);
  const std::vector<TPicturePage> pages =
      ReadWith(QtImageCodec(), WriteWith(QtImageCodec(), c.fileType, original), c.fileType);
  ASSERT_EQ(pages.size(), 1u);
  const TIEBitmap& read = pages[0].Bitmap;
  ASSERT_EQ(read.Width(), original.Width());
  ASSERT_EQ(read.Height(), original.Height());
  EXPECT_EQ(read.PixelFormat(), c.read);
  EXPECT_EQ(read.HasAlphaChannel(), c.alpha);
  for (int y = 0; y < read.Height(); ++y)
    for (int x = 0; x < read.Width(); ++x) {
      ASSERT_TRUE(SameColour(read.Pixels(x, y), original.Pixels(x, y), c.tolerance)) << x << "," << y;
      if (c.alpha) {
        ASSERT_EQ(read.AlphaScanline(y)[x], original.AlphaScanline(y)[x]) << x << "," << y;
      }
    }
  if (c.read == c.written && (c.read == ie16g || c.read == ie48RGB)) {
    for (int y = 0; y < read.Height(); ++y)
      ASSERT_EQ(0, std::memcmp(read.Scanline(y), original.Scanline(y), read.RowStride())) << "16-bit row " << y;
  }
  const TIOParams& p = pages[0].Params;
  EXPECT_EQ(p.FileType, c.fileType);
  EXPECT_EQ(p.Width, original.Width());
  EXPECT_EQ(p.Height, original.Height());
  EXPECT_EQ(p.BitsPerSample, c.bitsPerSample);
  EXPECT_EQ(p.ImageCount, 1);
}

INSTANTIATE_TEST_SUITE_P(
    Formats, QtRoundTrip,
    ::testing::Values(QtCase{"png_rgb", ioPNG, ie24RGB, false, ie24RGB, 8},
                      QtCase{"png_rgba", ioPNG, ie24RGB, true, ie24RGB, 8},
                      QtCase{"png_grey", ioPNG, ie8g, false, ie8g, 8},
                      QtCase{"png_grey16", ioPNG, ie16g, false, ie16g, 16},
                      QtCase{"png_rgb48", ioPNG, ie48RGB, false, ie48RGB, 16},
                      QtCase{"png_palette", ioPNG, ie8p, false, ie8p, 8},
                      QtCase{"png_bilevel", ioPNG, ie1g, false, ie1g, 1},
                      QtCase{"bmp_rgb", ioBMP, ie24RGB, false, ie24RGB, 8},
                      QtCase{"bmp_palette", ioBMP, ie8p, false, ie8p, 8},
                      QtCase{"pbm", ioPXM, ie1g, false, ie1g, 1},
                      QtCase{"pgm", ioPXM, ie8g, false, ie8g, 8},
                      QtCase{"ppm", ioPXM, ie24RGB, false, ie24RGB, 8},
                      QtCase{"ico", ioICO, ie24RGB, true, ie24RGB, 8, 3}),
    [](const auto& info) { return std::string(info.param.name); });

std::vector<TPicturePage> ThreeIcons(QByteArray* bytes = nullptr) {
  const TIEBitmap a = Gradient(16, 16), b = Gradient(32, 32, 5), c = Gradient(48, 24, 9);
  const QByteArray ico = WriteWith(QtImageCodec(), ioICO, {&a, &b, &c});
  if (bytes) *bytes = ico;
  return ReadWith(QtImageCodec(), ico, ioICO);
}

TEST(QtImageCodec, ReadsEveryImageOfAnIcon) {
  const std::vector<TPicturePage> pages = ThreeIcons();
  ASSERT_EQ(pages.size(), 3u);
  const int widths[] = {16, 32, 48}, heights[] = {16, 32, 24}, seeds[] = {0, 5, 9};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(pages[i].Bitmap.Width(), widths[i]);
    EXPECT_EQ(pages[i].Bitmap.Height(), heights[i]);
    EXPECT_EQ(pages[i].Params.ImageIndex, i);
    EXPECT_EQ(pages[i].Params.ImageCount, 3);
    EXPECT_EQ(pages[i].Params.FileType, ioICO);
    EXPECT_TRUE(SameColour(pages[i].Bitmap.Pixels(3, 2), Gradient(48, 48, seeds[i]).Pixels(3, 2)));
  }
}

// An image that cannot be decoded hides neither the others nor itself: they
// are read, and it is named.
TEST(QtImageCodec, ReadsTheGoodImagesOfAnIconAndNamesTheBadOne) {
  QByteArray ico;
  ThreeIcons(&ico);
  const std::size_t secondEntry = 6 + 16;
  const auto offset = std::uint32_t(std::uint8_t(ico[int(secondEntry + 12)])) |
                      std::uint32_t(std::uint8_t(ico[int(secondEntry + 13)])) << 8;
  for (int i = 0; i < 40; ++i) ico[int(offset) + i] = char(0x11);  // its header made nonsense
  FileBytes file{reinterpret_cast<const std::uint8_t*>(ico.constData()), std::size_t(ico.size()), "odd.ico"};
  std::vector<TPicturePage> pages;
  std::string error;
  try {
    QtImageCodec().Read(file, ioICO, [&pages](TPicturePage&& page) { pages.push_back(std::move(page)); });
  } catch (const PictureReadError& e) {
    error = e.what();
  }
  ASSERT_EQ(pages.size(), 2u);
  EXPECT_EQ(pages[0].Bitmap.Width(), 16);
  EXPECT_EQ(pages[1].Bitmap.Width(), 48);
  EXPECT_EQ(pages[1].Params.ImageIndex, 2);
  EXPECT_NE(error.find("\"odd.ico\": 1 of its 3 images cannot be decoded"), std::string::npos) << error;
}

// A cursor file is an icon file whose type word says 2 (and hot spots in
// place of the colour planes and depth).
TEST(QtImageCodec, ReadsEveryImageOfACursor) {
  QByteArray cursor;
  ThreeIcons(&cursor);
  cursor[2] = 2;
  const std::vector<TPicturePage> pages = ReadWith(QtImageCodec(), cursor, ioCUR);
  ASSERT_EQ(pages.size(), 3u);
  EXPECT_EQ(pages[2].Bitmap.Width(), 48);
  EXPECT_EQ(pages[2].Params.FileType, ioCUR);
  EXPECT_EQ(pages[2].Params.ImageIndex, 2);
}

TEST(QtImageCodec, ReadsEveryFrameOfAGif) {
  TIEBitmap first = PalettePicture(), second = PalettePicture();
  for (int x = 0; x < 4; ++x) second.Scanline(1)[x] = 2;  // the second frame differs in row 1
  std::vector<TIOParams> params(2);
  params[0].FormatOptions["GIF_Delay"] = "25";
  params[1].FormatOptions["GIF_Delay"] = "40";
  QByteArray gif;
  QBuffer buffer(&gif);
  buffer.open(QIODevice::WriteOnly);
  QtImageCodec().Write(buffer, ioGIF, {{&first, &params[0]}, {&second, &params[1]}});
  const std::vector<TPicturePage> pages = ReadWith(QtImageCodec(), gif, ioGIF);
  ASSERT_EQ(pages.size(), 2u);
  for (int i = 0; i < 2; ++i) {
    const TIEBitmap& expected = i == 0 ? first : second;
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 4; ++x) ASSERT_EQ(pages[i].Bitmap.Pixels(x, y), expected.Pixels(x, y)) << i << ":" << x << "," << y;
    EXPECT_EQ(pages[i].Params.ImageIndex, i);
    EXPECT_EQ(pages[i].Params.ImageCount, 2);
  }
  EXPECT_EQ(pages[0].Params.FormatOptions.at("GIF_Delay"), "25");
  EXPECT_EQ(pages[1].Params.FormatOptions.at("GIF_Delay"), "40");
}

// Frames of different sizes share the file's screen: each reads back whole
// on a screen of the largest size, nothing of one frame left under the next.
TEST(QtImageCodec, KeepsGifFramesOfDifferentSizesWhole) {
  const TIEBitmap large = Gradient(15, 11), small = Gradient(9, 7, 50);
  const std::vector<TPicturePage> pages =
      ReadWith(QtImageCodec(), WriteWith(QtImageCodec(), ioGIF, {&large, &small}), ioGIF);
  ASSERT_EQ(pages.size(), 2u);
  for (const TPicturePage& page : pages) {
    EXPECT_EQ(page.Bitmap.Width(), 15);
    EXPECT_EQ(page.Bitmap.Height(), 11);
  }
  EXPECT_EQ(pages[0].Bitmap.Pixels(13, 10), large.Pixels(13, 10));
  EXPECT_EQ(pages[1].Bitmap.Pixels(3, 3), small.Pixels(3, 3));
  EXPECT_NE(pages[1].Bitmap.Pixels(13, 10), large.Pixels(13, 10));
}

// Run-length bitmaps (.rle, and .bmp files using it) as ImageMagick writes them.
TEST(QtImageCodec, ReadsRunLengthBitmaps) {
  const TIEBitmap palette = PalettePicture();
  const QByteArray rle = MadeByConvert(WriteWith(QtImageCodec(), ioPNG, palette), "BMP3",
                                       {"-type", "Palette", "-compress", "RLE"});
  ASSERT_FALSE(rle.isEmpty()) << "ImageMagick's convert is needed to make the fixture";
  ASSERT_EQ(rle[30], 1) << "the fixture is not RLE8";  // BI_RLE8 in the header's compression field
  const std::vector<TPicturePage> pages = ReadWith(QtImageCodec(), rle, ioBMP);
  ASSERT_EQ(pages.size(), 1u);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) ASSERT_EQ(pages[0].Bitmap.Pixels(x, y), palette.Pixels(x, y)) << x << "," << y;
}

TEST(QtImageCodec, RefusesAHugeBitmapHeaderBeforeDecoding) {
  QByteArray bmp = WriteWith(QtImageCodec(), ioBMP, Gradient(4, 4));
  const qint32 huge = 100000;
  bmp.replace(18, 4, QByteArray(reinterpret_cast<const char*>(&huge), 4));  // little-endian width
  bmp.replace(22, 4, QByteArray(reinterpret_cast<const char*>(&huge), 4));  // and height
  EXPECT_THROW(ReadWith(QtImageCodec(), bmp, ioBMP, "huge.bmp"), PictureReadError);
}

TEST(QtImageCodec, RefusesBrokenFilesWithTheFileName) {
  const QByteArray png = WriteWith(QtImageCodec(), ioPNG, Gradient(16, 16));
  QByteArray gif;
  {
    TIEBitmap p = PalettePicture();
    gif = WriteWith(QtImageCodec(), ioGIF, p);
  }
  QByteArray icoGarbage;
  ThreeIcons(&icoGarbage);
  for (int i = 6; i < icoGarbage.size(); ++i) icoGarbage[i] = char(i * 13);
  QByteArray icoOvercounted;
  ThreeIcons(&icoOvercounted);
  icoOvercounted[4] = char(200);  // entries past the end of the file
  const struct {
    const char* what;
    QByteArray bytes;
    int fileType;
  } cases[] = {
      {"empty", QByteArray(), ioPNG},
      {"truncated png", png.left(png.size() / 2), ioPNG},
      {"truncated gif", gif.left(20), ioGIF},
      {"text as bmp", QByteArray("BM this is not a bitmap"), ioBMP},
      {"png read as bmp", png, ioBMP},
      {"icon directory of garbage", icoGarbage, ioICO},
      {"icon counting more images than it holds", icoOvercounted, ioICO},
      {"text as pnm", QByteArray("P7 nonsense"), ioPXM},
  };
  for (const auto& c : cases) {
    testing::internal::CaptureStderr();  // the message is ours alone: no reader's complaint beside it
    try {
      const auto pages = ReadWith(QtImageCodec(), c.bytes, c.fileType, "bad.pic");
      ADD_FAILURE() << c.what << " was read as " << pages.size() << " pages";
    } catch (const PictureReadError& e) {
      EXPECT_NE(std::string(e.what()).find("\"bad.pic\""), std::string::npos) << c.what << ": " << e.what();
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << c.what;
  }
}

// Qt's readers hand cut bitmaps and GIF frames over as whole pictures
// (black, or unfinished, below the cut); the codec refuses them.
TEST(QtImageCodec, RefusesTruncatedBitmaps) {
  const QByteArray bmp = WriteWith(QtImageCodec(), ioBMP, Gradient(90, 70));
  const QByteArray rle = MadeByConvert(WriteWith(QtImageCodec(), ioPNG, Gradient(90, 70)), "BMP3",
                                       {"-colors", "16", "-type", "Palette", "-compress", "RLE"});
  ASSERT_FALSE(rle.isEmpty()) << "ImageMagick's convert is needed to make the fixture";
  ASSERT_EQ(ReadWith(QtImageCodec(), rle, ioBMP).size(), 1u);  // whole, it reads
  for (const QByteArray* whole : {&bmp, &rle})
    for (int percent : {1, 25, 50, 90, 99}) {
      const QByteArray cut = whole->left(whole->size() * percent / 100);
      EXPECT_THROW(ReadWith(QtImageCodec(), cut, ioBMP, "cut.bmp"), PictureReadError)
          << (whole == &bmp ? "plain" : "run-length") << " cut to " << percent << "%";
    }
}

TEST(QtImageCodec, KeepsTheWholeFramesOfATruncatedGif) {
  const TIEBitmap first = Gradient(20, 12), second = Gradient(20, 12, 30);
  const QByteArray gif = WriteWith(QtImageCodec(), ioGIF, {&first, &second});
  std::vector<TPicturePage> pages;
  const QByteArray cut = gif.left(gif.size() - 40);  // into the second frame's data
  FileBytes file{reinterpret_cast<const std::uint8_t*>(cut.constData()), std::size_t(cut.size()), "cut.gif"};
  try {
    QtImageCodec().Read(file, ioGIF, [&pages](TPicturePage&& page) { pages.push_back(std::move(page)); });
    FAIL() << "the cut GIF was read whole";
  } catch (const PictureReadError& e) {
    EXPECT_NE(std::string(e.what()).find("frame 2"), std::string::npos) << e.what();
  }
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_EQ(pages[0].Bitmap.Pixels(5, 5), first.Pixels(5, 5));
}

// Qt writes whole rows, padding included: none of it may be memory the
// program held before (freed memory is dirtied first to show it).
TEST(QtImageCodec, WritesOneBitRowsWithCleanPadding) {
  TIEBitmap bilevel(23, 9, ie1g);
  for (int y = 0; y < 9; ++y) bilevel.SetPixel(y, y, TRGB{255, 255, 255});
  for (int i = 0; i < 64; ++i) std::vector<std::uint8_t>(4 * 9, 0xFF);
  const QByteArray bmp = WriteWith(QtImageCodec(), ioBMP, {&bilevel});
  const auto byteAt = [&](int i) { return std::uint8_t(bmp.at(i)); };
  const int pixels = byteAt(10) | byteAt(11) << 8;
  ASSERT_EQ(bmp.size(), pixels + 9 * 4);  // rows of 23 bits take 4 bytes each
  for (int row = 0; row < 9; ++row) {
    EXPECT_EQ(byteAt(pixels + 4 * row + 2) & 0x01, 0) << row;  // the bit after the 23rd pixel
    EXPECT_EQ(byteAt(pixels + 4 * row + 3), 0) << row;
  }
}

TEST(QtImageCodec, RefusesToWriteAnEmptyPicture) {
  EXPECT_THROW(WriteWith(QtImageCodec(), ioPNG, TIEBitmap()), PictureWriteError);
  const TIEBitmap a = Gradient(2, 2);
  EXPECT_THROW(WriteWith(QtImageCodec(), ioPNG, {&a, &a}), PictureWriteError);
}

TEST(QtImageCodec, ReadsTheKeptFuzzInputsCleanly) {
  const int types[] = {ioPNG, ioBMP, ioICO, ioCUR, ioPXM, ioGIF};
  EXPECT_GT(ReadEveryFuzzInput("qtimage", QtImageCodec(), 0, [&](std::uint8_t b) { return types[b % 6]; }), 0);
}

// Found by fuzzing: ImageMagick aborted the process on a picture wider than
// its policy's limit (16384 pixels on Debian). Now either written or refused.
TEST(QtImageCodec, WritesOrRefusesAVeryWideGifWithoutAborting) {
  TIEBitmap wide(20000, 1, ie8g);
  try {
    const std::vector<TPicturePage> pages = ReadWith(QtImageCodec(), WriteWith(QtImageCodec(), ioGIF, wide), ioGIF);
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(pages[0].Bitmap.Width(), 20000);
  } catch (const PictureWriteError& e) {
    EXPECT_NE(std::string(e.what()).find("20000 x 1"), std::string::npos) << e.what();
  }
}

}  // namespace

namespace {

std::uint32_t PngCrc(const QByteArray& bytes) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (const char c : bytes) {
    crc ^= std::uint8_t(c);
    for (int k = 0; k < 8; ++k) crc = crc & 1 ? 0xEDB88320u ^ (crc >> 1) : crc >> 1;
  }
  return crc ^ 0xFFFFFFFFu;
}

QByteArray BigEndian(std::uint32_t value) {
  const char bytes[4] = {char(value >> 24), char(value >> 16), char(value >> 8), char(value)};
  return QByteArray(bytes, 4);
}

QByteArray PngChunk(const char* type, const QByteArray& data, bool goodCrc = true) {
  const QByteArray body = QByteArray(type) + data;
  return BigEndian(std::uint32_t(data.size())) + body + BigEndian(PngCrc(body) ^ (goodCrc ? 0 : 1));
}

// A 3 x 2 grey PNG (values 0, 100, 200 in each row) at 3780 dots per metre, with a text chunk whose CRC is wrong.
QByteArray GreyPngWithBadTextChunk() {
  const QByteArray rows("\0\0\x64\xC8\0\0\x64\xC8", 8);
  const QByteArray idat = qCompress(rows).mid(4);  // the zlib stream without Qt's length prefix
  const QByteArray header = BigEndian(3) + BigEndian(2) + QByteArray("\x08\0\0\0\0", 5);  // 8-bit grey
  const QByteArray physical = BigEndian(3780) + BigEndian(3780) + QByteArray("\x01", 1);
  return QByteArray("\x89PNG\r\n\x1A\n", 8) + PngChunk("IHDR", header) + PngChunk("pHYs", physical) +
         PngChunk("tEXt", QByteArray("Comment\0damaged", 15), false) + PngChunk("IDAT", idat) +
         PngChunk("IEND", QByteArray());
}

}  // namespace

// libpng's own complaints never reach standard error: a PNG with a damaged
// ancillary chunk reads whole (with its resolution), a cut one is refused
// with our message only.
TEST(QtImageCodec, PngProblemsAreOursToTellAndStayOffStandardError) {
  const QByteArray png = GreyPngWithBadTextChunk();
  testing::internal::CaptureStderr();
  const auto pages = ReadWith(QtImageCodec(), png, ioPNG, "text.png");
  std::string refusal;
  try {
    ReadWith(QtImageCodec(), png.left(png.size() - 30), ioPNG, "cut.png");
  } catch (const PictureReadError& e) {
    refusal = e.what();
  }
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  ASSERT_EQ(pages.size(), 1u);
  const TIEBitmap& bitmap = pages[0].Bitmap;
  EXPECT_EQ(bitmap.PixelFormat(), ie8g);
  EXPECT_EQ(bitmap.Pixels(1, 1), (TRGB{100, 100, 100}));
  EXPECT_EQ(bitmap.Pixels(2, 0), (TRGB{200, 200, 200}));
  EXPECT_EQ(pages[0].Params.DpiX, 96);
  EXPECT_EQ(pages[0].Params.DpiY, 96);
  EXPECT_NE(refusal.find("\"cut.png\""), std::string::npos) << refusal;
}
