// Targa, PCX, DCX and Photoshop files written through Magick++ and read back
// by the format's reader (the program's own), files as ImageMagick's
// command-line tool makes them, broken data refused; and the limits of
// ImageMagick's policy on the earlier reader through Magick++.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>

#include "FormatTable.h"
#include "QtCodecTesting.h"

namespace {

// The reader that the format table gives the file type.
const PictureCodec& ReaderOf(int fileType) { return *FormatOfType(fileType)->Codec(); }

void ExpectColours(const TIEBitmap& read, const TIEBitmap& expected, const char* what) {
  ASSERT_EQ(read.Width(), expected.Width()) << what;
  ASSERT_EQ(read.Height(), expected.Height()) << what;
  for (int y = 0; y < read.Height(); ++y)
    for (int x = 0; x < read.Width(); ++x)
      ASSERT_EQ(read.Pixels(x, y), expected.Pixels(x, y)) << what << " at " << x << "," << y;
}

struct MagickCase {
  const char* name;
  int fileType;
  bool alpha;
  friend void PrintTo(const MagickCase& c, std::ostream* os) { *os << c.name; }  // readable test names
};

class MagickRoundTrip : public ::testing::TestWithParam<MagickCase> {};

TEST_P(MagickRoundTrip, KeepsSizeAndColours) {
  TIEBitmap original = Gradient(11, 6);
  if (GetParam().alpha) original.AddAlphaChannel(128);
  const std::vector<TPicturePage> pages =
      ReadWith(ReaderOf(GetParam().fileType), WriteWith(MagickCodec(), GetParam().fileType, original),
               GetParam().fileType);
  ASSERT_EQ(pages.size(), 1u);
  ExpectColours(pages[0].Bitmap, original, GetParam().name);
  EXPECT_EQ(pages[0].Bitmap.HasAlphaChannel(), GetParam().alpha);
  if (GetParam().alpha) {
    EXPECT_EQ(pages[0].Bitmap.AlphaScanline(3)[4], 128);
  }
  EXPECT_EQ(pages[0].Params.FileType, GetParam().fileType);
  EXPECT_EQ(pages[0].Params.Width, 11);
  EXPECT_EQ(pages[0].Params.Height, 6);
  EXPECT_EQ(pages[0].Params.ImageCount, 1);
}

INSTANTIATE_TEST_SUITE_P(Formats, MagickRoundTrip,
                         ::testing::Values(MagickCase{"tga", ioTGA, false}, MagickCase{"tga_alpha", ioTGA, true},
                                           MagickCase{"pcx", ioPCX, false}, MagickCase{"psd", ioPSD, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// Other programs place a Targa's rows as its header says: ours must say top first.
TEST(MagickCodec, ATargaWrittenHereSaysItsRowsGoTopFirst) {
  const QByteArray tga = WriteWith(MagickCodec(), ioTGA, Gradient(11, 6));
  ASSERT_GT(tga.size(), 18);
  EXPECT_TRUE(tga[17] & 0x20) << "image descriptor " << int(std::uint8_t(tga[17]));
}

TEST(MagickCodec, ReadsEveryPageOfADcx) {
  const TIEBitmap a = Gradient(8, 5), b = Gradient(6, 9, 3), c = Gradient(4, 4, 7);
  const std::vector<TPicturePage> pages = ReadWith(ReaderOf(ioDCX), WriteWith(MagickCodec(), ioDCX, {&a, &b, &c}), ioDCX);
  ASSERT_EQ(pages.size(), 3u);
  const TIEBitmap* expected[] = {&a, &b, &c};
  for (int i = 0; i < 3; ++i) {
    ExpectColours(pages[i].Bitmap, *expected[i], "dcx page");
    EXPECT_EQ(pages[i].Params.ImageIndex, i);
    EXPECT_EQ(pages[i].Params.ImageCount, 3);
    EXPECT_EQ(pages[i].Params.FileType, ioDCX);
  }
}

// A layered Photoshop file gives one page: its flattened composite.
TEST(MagickCodec, ReadsTheCompositeOfALayeredPsd) {
  const TIEBitmap composite = Gradient(12, 8), layer1 = Gradient(12, 8, 40), layer2 = Gradient(12, 8, 20);
  const QByteArray psd = MadeByConvert(WriteWith(QtImageCodec(), ioPNG, composite), "PSD", {},
                                       {WriteWith(QtImageCodec(), ioPNG, layer1), WriteWith(QtImageCodec(), ioPNG, layer2)});
  ASSERT_FALSE(psd.isEmpty()) << "ImageMagick's convert is needed to make the fixture";
  const std::vector<TPicturePage> pages = ReadWith(ReaderOf(ioPSD), psd, ioPSD);
  ASSERT_EQ(pages.size(), 1u);
  ExpectColours(pages[0].Bitmap, composite, "composite");
}

// Files as another program writes them: run-length Targa, 8-bit palette PCX.
TEST(MagickCodec, ReadsFilesMadeByImageMagicksTool) {
  const TIEBitmap palette = PalettePicture();
  const QByteArray png = WriteWith(QtImageCodec(), ioPNG, palette);
  const struct {
    const char* what;
    QByteArray bytes;
    int fileType;
  } cases[] = {
      // ImageMagick writes a Targa's rows top first; unless told, its header
      // says bottom first, and the file is upside down (tests/data/other-writers).
      {"run-length targa", MadeByConvert(png, "TGA", {"-compress", "RLE", "-orient", "TopLeft"}), ioTGA},
      {"palette pcx", MadeByConvert(png, "PCX", {"-type", "Palette"}), ioPCX},
      {"two-page dcx", MadeByConvert(png, "DCX", {}, {png}), ioDCX},
  };
  for (const auto& c : cases) {
    ASSERT_FALSE(c.bytes.isEmpty()) << c.what << ": ImageMagick's convert is needed to make the fixture";
    const std::vector<TPicturePage> pages = ReadWith(ReaderOf(c.fileType), c.bytes, c.fileType);
    ASSERT_EQ(pages.size(), c.fileType == ioDCX ? 2u : 1u) << c.what;
    ExpectColours(pages.back().Bitmap, palette, c.what);
  }
}

// Grey and black-and-white files keep their depth.
TEST(MagickCodec, ReadsGreyAndBilevelFilesAsSuch) {
  TIEBitmap grey = Gradient(9, 5);
  grey.SetPixelFormat(ie8g);
  TIEBitmap bilevel(9, 5, ie1g);
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 9; ++x) bilevel.SetPixel(x, y, (x + 2 * y) % 3 ? TRGB{255, 255, 255} : TRGB{0, 0, 0});
  const struct {
    const char* what;
    const TIEBitmap* picture;
    const char* format;
    const char* type;
    int fileType;
    TIEPixelFormat read;
  } cases[] = {
      {"grey targa", &grey, "TGA", "Grayscale", ioTGA, ie8g},
      // ImageMagick 6 writes grey and bilevel PCX files as 24-bit planes,
      // which read as the RGB they are (Pillow's grey and 1-bit files below
      // read as grey and one bit).
      {"grey pcx", &grey, "PCX", "Grayscale", ioPCX, ie24RGB},
      {"bilevel pcx", &bilevel, "PCX", "Bilevel", ioPCX, ie24RGB},
  };
  for (const auto& c : cases) {
    const QByteArray bytes =
        MadeByConvert(WriteWith(QtImageCodec(), ioPNG, *c.picture), c.format, {"-type", c.type, "-orient", "TopLeft"});
    ASSERT_FALSE(bytes.isEmpty()) << c.what << ": ImageMagick's convert is needed to make the fixture";
    const std::vector<TPicturePage> pages = ReadWith(ReaderOf(c.fileType), bytes, c.fileType);
    ASSERT_EQ(pages.size(), 1u) << c.what;
    EXPECT_EQ(pages[0].Bitmap.PixelFormat(), c.read) << c.what;
    ExpectColours(pages[0].Bitmap, *c.picture, c.what);
  }
  for (const auto& [name, format] : {std::pair{"pillow-1bit.pcx", ie1g}, std::pair{"pillow-grey.pcx", ie8g}}) {
    QFile file(QString(CT_TEST_DATA_DIR) + "/pcx/" + name);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << name;
    const std::vector<TPicturePage> pages = ReadWith(ReaderOf(ioPCX), file.readAll(), ioPCX);
    ASSERT_EQ(pages.size(), 1u) << name;
    EXPECT_EQ(pages[0].Bitmap.PixelFormat(), format) << name;
  }
}

// ImageMagick's policy may allow fewer pixels than our guard (16384 wide on
// Debian): such a file is refused with a reason, or read if the policy allows.
TEST(MagickCodec, ReadsOrRefusesAPictureBeyondImageMagicksPolicy) {
  QByteArray tga = QByteArray::fromHex("000002000000000000000000204e01001820");  // 20000 x 1, 24-bit, top down
  tga.append(QByteArray(20000 * 3, char(90)));
  try {
    const std::vector<TPicturePage> pages = ReadWith(MagickCodec(), tga, ioTGA, "wide.tga");
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(pages[0].Bitmap.Width(), 20000);
  } catch (const PictureReadError& e) {
    EXPECT_NE(std::string(e.what()).find("ImageMagick"), std::string::npos) << e.what();
  }
}

namespace {

// A white one-bit Photoshop file, run-length encoded: about 1 MB for 484
// megapixels, so that large pictures cost a test nothing to make.
QByteArray WhiteBitmapPsd(int width, int height) {
  QByteArray row;
  for (int left = (width + 7) / 8; left > 0; left -= 128) {
    const int run = std::min(left, 128);
    row.append(char(run > 1 ? 257 - run : 0)).append(char(0));  // a repeated byte; 0 is white
  }
  auto big16 = [](QByteArray& b, int v) { b.append(char(v >> 8)).append(char(v)); };
  auto big32 = [&](QByteArray& b, int v) { big16(b, v >> 16), big16(b, v & 0xFFFF); };
  QByteArray psd("8BPS", 4);
  big16(psd, 1);                  // version
  psd.append(QByteArray(6, 0));   // reserved
  big16(psd, 1);                  // one channel
  big32(psd, height), big32(psd, width);
  big16(psd, 1), big16(psd, 0);   // one bit deep, bitmap mode
  big32(psd, 0), big32(psd, 0), big32(psd, 0);  // no colour table, resources, layers
  big16(psd, 1);                  // run-length encoded
  for (int y = 0; y < height; ++y) big16(psd, int(row.size()));
  psd.append(row.repeated(height));
  return psd;
}

}  // namespace

// Sizes within the program's guard that Debian's ImageMagick policy refuses
// (16384 pixels a side, 1 GiB of disk): the refusal says it is the policy,
// with its limits and the program's own.
TEST(MagickCodec, APictureThePolicyRefusesBelowTheGuardSaysSoWithTheLimits) {
  const struct {
    int width, height;
  } sizes[] = {{22000, 22000}, {16000, 16000}};  // beyond a side limit; beyond the memory
  for (const auto& size : sizes) {
    SCOPED_TRACE(size.width);
    const QByteArray psd = WhiteBitmapPsd(size.width, size.height);
    try {
      const std::vector<TPicturePage> pages = ReadWith(MagickCodec(), psd, ioPSD, "big.psd");
      GTEST_SKIP() << "the system's ImageMagick policy allows this picture, and decoding it takes too long for a test";
    } catch (const PictureReadError& e) {
      const std::string message = e.what();
      EXPECT_NE(message.find("\"big.psd\""), std::string::npos) << message;
      EXPECT_NE(message.find("system's ImageMagick policy allows (at most "), std::string::npos) << message;
      EXPECT_NE(message.find("the program's own limit of 500 megapixels"), std::string::npos) << message;
      EXPECT_NE(message.find("policy.xml"), std::string::npos) << message;
    }
  }
}

TEST(MagickCodec, RefusesBrokenFilesWithTheFileName) {
  const QByteArray tga = WriteWith(MagickCodec(), ioTGA, Gradient(16, 16));
  const QByteArray pcx = WriteWith(MagickCodec(), ioPCX, Gradient(16, 16));
  const QByteArray psd = WriteWith(MagickCodec(), ioPSD, Gradient(16, 16));
  QByteArray hugeTga = tga;
  hugeTga[12] = hugeTga[13] = hugeTga[14] = hugeTga[15] = char(0xFF);  // 65535 x 65535
  QByteArray garbagePsd = psd.left(26);
  for (int i = 0; i < 300; ++i) garbagePsd.append(char(i * 7 + 3));
  const struct {
    const char* what;
    QByteArray bytes;
    int fileType;
  } cases[] = {
      {"empty", QByteArray(), ioTGA},
      {"truncated targa", tga.left(30), ioTGA},
      {"targa claiming 65535 x 65535", hugeTga, ioTGA},
      {"truncated pcx", pcx.left(pcx.size() / 3), ioPCX},
      {"text as pcx", QByteArray("this is not a paintbrush picture, not at all"), ioPCX},
      {"text as dcx", QByteArray("this is not a multi-page paintbrush picture"), ioDCX},
      {"truncated psd", psd.left(40), ioPSD},
      {"psd header with garbage after it", garbagePsd, ioPSD},
  };
  for (const auto& c : cases) {
    try {
      const auto pages = ReadWith(ReaderOf(c.fileType), c.bytes, c.fileType, "bad.pic");
      ADD_FAILURE() << c.what << " was read as " << pages.size() << " pages";
    } catch (const PictureReadError& e) {
      EXPECT_NE(std::string(e.what()).find("\"bad.pic\""), std::string::npos) << c.what << ": " << e.what();
      // No trace of ImageMagick's empty in-memory file name.
      EXPECT_EQ(std::string(e.what()).find("`'"), std::string::npos) << c.what << ": " << e.what();
    }
  }
}

TEST(MagickCodec, ReadsTheKeptFuzzInputsCleanly) {
  const int types[] = {ioTGA, ioPCX, ioDCX, ioPSD};
  EXPECT_GT(ReadEveryFuzzInput("magick", MagickCodec(), 0, [&](std::uint8_t b) { return types[b % 4]; }), 0);
}

TEST(MagickCodec, WritesOrRefusesAVeryWidePictureWithoutAborting) {
  const TIEBitmap wide = Gradient(20000, 2);
  try {
    const std::vector<TPicturePage> pages = ReadWith(MagickCodec(), WriteWith(MagickCodec(), ioPCX, wide), ioPCX);
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(pages[0].Bitmap.Width(), 20000);
  } catch (const PictureWriteError& e) {
    EXPECT_NE(std::string(e.what()).find("ImageMagick"), std::string::npos) << e.what();
  }
}

}  // namespace
