// JPEG 2000 files and code streams: lossless round trips of every pixel
// format, the header's size checked before decoding, broken data refused.
#include <gtest/gtest.h>

#include <ostream>

#include <openjpeg-2.5/openjpeg.h>

#include "QtCodecTesting.h"

namespace {

// One picture to round-trip; bitsPerSample is the depth the reader must report for it, so 1 for
// ie1g and 16 for the wide formats.
struct RoundTripCase {
  const char* name;
  TIEPixelFormat format;
  bool alpha;
  int bitsPerSample;
  friend void PrintTo(const RoundTripCase& c, std::ostream* os) { *os << c.name; }  // readable test names
};

// Starts from a 13 x 9 gradient and converts it, so each case differs in format and alpha but
// never in size.
TIEBitmap Picture(const RoundTripCase& c) {
  TIEBitmap bitmap = Gradient(13, 9);
  bitmap.SetPixelFormat(c.format);
  if (c.format == ie16g || c.format == ie48RGB)  // use the low byte too
    for (int y = 0; y < bitmap.Height(); ++y) {
      auto* row = reinterpret_cast<std::uint16_t*>(bitmap.Scanline(y));
      const int samples = c.format == ie48RGB ? 3 : 1;
      // i counts samples, not pixels: in ie48RGB the last one of a row is 38, so row 8 adds 38 * 7
      // + 8 = 274 there. Sums past 65535 wrap.
      for (int i = 0; i < bitmap.Width() * samples; ++i) row[i] = std::uint16_t(row[i] + i * 7 + y);
    }
  if (c.alpha) {
    bitmap.AddAlphaChannel();
    // The largest value is 12 * 19 + 8 = 236, so nothing wraps and neighbouring pixels differ in
    // alpha.
    for (int y = 0; y < bitmap.Height(); ++y)
      for (int x = 0; x < bitmap.Width(); ++x) bitmap.AlphaScanline(y)[x] = std::uint8_t(x * 19 + y);
  }
  return bitmap;
}

// Size and format are checked first because the row comparison reads a's stride from both
// pictures. The whole stride counts, so any padding must match too. A failed ASSERT leaves only
// this function; the calling test goes on.
void ExpectSamePicture(const TIEBitmap& a, const TIEBitmap& b) {
  ASSERT_EQ(a.Width(), b.Width());
  ASSERT_EQ(a.Height(), b.Height());
  ASSERT_EQ(a.PixelFormat(), b.PixelFormat());
  ASSERT_EQ(a.HasAlphaChannel(), b.HasAlphaChannel());
  for (int y = 0; y < a.Height(); ++y) {
    ASSERT_EQ(0, std::memcmp(a.Scanline(y), b.Scanline(y), a.RowStride())) << "row " << y;
    if (a.HasAlphaChannel()) {
      ASSERT_EQ(0, std::memcmp(a.AlphaScanline(y), b.AlphaScanline(y), std::size_t(a.Width()))) << "alpha row " << y;
    }
  }
}

class Jpeg2000RoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

TEST_P(Jpeg2000RoundTrip, IsLosslessInFilesAndCodeStreams) {
  const TIEBitmap original = Picture(GetParam());
  // The same picture goes through the JP2 container and the bare code stream, and the reader must
  // report the type it was given.
  for (int fileType : {ioJP2, ioJ2K}) {
    const QByteArray bytes = WriteWith(Jpeg2000Codec(), fileType, original);
    const std::vector<TPicturePage> pages = ReadWith(Jpeg2000Codec(), bytes, fileType);
    ASSERT_EQ(pages.size(), 1u);
    ExpectSamePicture(original, pages[0].Bitmap);
    const TIOParams& p = pages[0].Params;
    EXPECT_EQ(p.FileType, fileType);
    EXPECT_EQ(p.Width, 13);
    EXPECT_EQ(p.Height, 9);
    EXPECT_EQ(p.BitsPerSample, GetParam().bitsPerSample);
    EXPECT_EQ(p.ImageIndex, 0);
    EXPECT_EQ(p.ImageCount, 1);
  }
}

// The names become part of the test names, so they must be unique and hold only letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(Formats, Jpeg2000RoundTrip,
                         ::testing::Values(RoundTripCase{"rgb", ie24RGB, false, 8},
                                           RoundTripCase{"rgba", ie24RGB, true, 8},
                                           RoundTripCase{"grey", ie8g, false, 8},
                                           RoundTripCase{"greyalpha", ie8g, true, 8},
                                           RoundTripCase{"grey16", ie16g, false, 16},
                                           RoundTripCase{"rgb48", ie48RGB, false, 16},
                                           RoundTripCase{"bilevel", ie1g, false, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

// The picture comes back as ie24RGB, so the two are compared by the colour each pixel shows, not
// by their stored rows.
TEST(Jpeg2000Codec, WritesPalettePicturesAsTheirColours) {
  const TIEBitmap palette = PalettePicture();
  const std::vector<TPicturePage> pages = ReadWith(Jpeg2000Codec(), WriteWith(Jpeg2000Codec(), ioJP2, palette), ioJP2);
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_EQ(pages[0].Bitmap.PixelFormat(), ie24RGB);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) EXPECT_EQ(pages[0].Bitmap.Pixels(x, y), palette.Pixels(x, y));
}

// A header claiming 100000 x 100000 pixels is refused from the header alone.
TEST(Jpeg2000Codec, RefusesAHugeHeaderBeforeDecoding) {
  QByteArray stream = WriteWith(Jpeg2000Codec(), ioJ2K, Gradient(8, 8));
  ASSERT_EQ(std::uint8_t(stream[2]), 0xFF);  // SOC, then SIZ: marker, length, Rsiz, Xsiz, Ysiz
  ASSERT_EQ(std::uint8_t(stream[3]), 0x51);
  // 0x000186A0 is 65536 + 34464 = 100000.
  const char huge[4] = {0x00, 0x01, char(0x86), char(0xA0)};  // 100000, big-endian
  // SOC and the SIZ marker, length and Rsiz take two bytes each, which puts Xsiz at byte 8 and
  // Ysiz at 12. Replacing four bytes with four keeps all later offsets.
  stream.replace(8, 4, QByteArray(huge, 4));
  stream.replace(12, 4, QByteArray(huge, 4));
  try {
    ReadWith(Jpeg2000Codec(), stream, ioJ2K, "huge.j2k");
    FAIL() << "the huge picture was read";
  } catch (const PictureReadError& e) {
    EXPECT_NE(std::string(e.what()).find("huge.j2k"), std::string::npos) << e.what();
  }
}

TEST(Jpeg2000Codec, RefusesBrokenDataWithTheFileName) {
  const QByteArray file = WriteWith(Jpeg2000Codec(), ioJP2, Gradient(16, 16));
  const QByteArray stream = WriteWith(Jpeg2000Codec(), ioJ2K, Gradient(16, 16));
  QByteArray garbage = stream.left(60);
  // The bytes are the same on every run; as 37 is odd, the low byte runs through all 256 values
  // before it repeats.
  for (int i = 0; i < 400; ++i) garbage.append(char(i * 37 + 11));
  const struct {
    const char* what;
    QByteArray bytes;
    int fileType;
  } cases[] = {
      {"empty", QByteArray(), ioJ2K},
      {"truncated file", file.left(file.size() / 2), ioJP2},
      {"truncated stream", stream.left(stream.size() / 2), ioJ2K},
      {"garbage after the header", garbage, ioJ2K},
      {"text", QByteArray("not a picture at all"), ioJP2},
      {"a JP2 file read as a code stream", file, ioJ2K},
  };
  for (const auto& c : cases) {
    try {
      ReadWith(Jpeg2000Codec(), c.bytes, c.fileType, "bad.jp2");
      // ADD_FAILURE, unlike FAIL, lets the remaining cases run.
      ADD_FAILURE() << c.what << " was read";
    } catch (const PictureReadError& e) {
      EXPECT_NE(std::string(e.what()).find("\"bad.jp2\""), std::string::npos) << c.what << ": " << e.what();
    }
  }
}

TEST(Jpeg2000Codec, ReadsTheKeptFuzzInputsCleanly) {
  // The lambda picks the format from a byte's lowest bit: odd is read as a code stream, even as a
  // JP2 file. A result of zero fails the test.
  EXPECT_GT(ReadEveryFuzzInput("jpeg2000", Jpeg2000Codec(), 0, [](std::uint8_t b) { return b & 1 ? ioJ2K : ioJP2; }), 0);
}

// Another encoder's kind of file: luma and chroma (sYCC), the chroma at half
// resolution both ways. The left half is red, the right half blue.
QByteArray SubsampledYccFile(const QString& path) {
  // Returns the file's bytes, or an empty array if encoding or reading back fails.
  const OPJ_UINT32 w = 8, h = 4;
  opj_image_cmptparm_t params[3];
  std::memset(params, 0, sizeof(params));
  for (int c = 0; c < 3; ++c) {
    // dx and dy are the spacing of samples on the full grid: chroma of 4 x 2 samples spaced by 2
    // covers the same 8 x 4 pixels as luma.
    params[c].dx = params[c].dy = c == 0 ? 1 : 2;
    params[c].w = c == 0 ? w : w / 2;
    params[c].h = c == 0 ? h : h / 2;
    params[c].prec = 8;
  }
  opj_image_t* image = opj_image_create(3, params, OPJ_CLRSPC_SYCC);
  // opj_image_create leaves the picture's extent unset, and the encoder takes the size from it.
  image->x1 = w;
  image->y1 = h;
  const int red[3] = {95, 103, 203}, blue[3] = {67, 203, 116};  // Y, Cb, Cr of (200, 50, 50) and (50, 50, 200)
  // x * dx turns a sample's column into a picture column: chroma column 1 is at 2 (red), column 2
  // at 4 (blue). The colour edge thus falls between chroma samples, and none has to mix both.
  for (int c = 0; c < 3; ++c)
    for (OPJ_UINT32 y = 0; y < params[c].h; ++y)
      for (OPJ_UINT32 x = 0; x < params[c].w; ++x)
        image->comps[c].data[y * params[c].w + x] = (x * params[c].dx < w / 2 ? red : blue)[c];
  opj_cparameters_t p;
  opj_set_default_encoder_parameters(&p);
  p.tcp_numlayers = 1;
  // Rate 0 for the single layer means lossless, so the decoder gets exactly the numbers stored
  // above.
  p.tcp_rates[0] = 0;
  p.cp_disto_alloc = 1;
  p.numresolution = 2;
  // The components are luma and chroma already, and the multi-component transform needs three of
  // equal size.
  p.tcp_mct = 0;
  opj_codec_t* codec = opj_create_compress(OPJ_CODEC_JP2);
  opj_stream_t* stream = opj_stream_create_default_file_stream(path.toLocal8Bit().constData(), OPJ_FALSE);
  const bool ok = opj_setup_encoder(codec, &p, image) && opj_start_compress(codec, image, stream) &&
                  opj_encode(codec, stream) && opj_end_compress(codec, stream);
  // Destroying the stream closes the file, so this must come before the file is read back.
  opj_stream_destroy(stream);
  opj_destroy_codec(codec);
  opj_image_destroy(image);
  QFile file(path);
  return ok && file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TEST(Jpeg2000Codec, ReadsSubsampledYccAsRgb) {
  QTemporaryDir dir;
  const QByteArray bytes = SubsampledYccFile(dir.filePath("ycc.jp2"));
  ASSERT_FALSE(bytes.isEmpty());
  const std::vector<TPicturePage> pages = ReadWith(Jpeg2000Codec(), bytes, ioJP2);
  ASSERT_EQ(pages.size(), 1u);
  const TIEBitmap& b = pages[0].Bitmap;
  ASSERT_EQ(b.Width(), 8);
  ASSERT_EQ(b.Height(), 4);
  EXPECT_EQ(b.PixelFormat(), ie24RGB);
  // Columns 3 and 4 touch the colour edge, so chroma blended across it would exceed the tolerance
  // of 3, which leaves room for rounding in the YCC values.
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 8; ++x)
      EXPECT_TRUE(SameColour(b.Pixels(x, y), x < 4 ? TRGB{200, 50, 50} : TRGB{50, 50, 200}, 3))
          << x << "," << y << ": " << int(b.Pixels(x, y).r) << " " << int(b.Pixels(x, y).g) << " "
          << int(b.Pixels(x, y).b);
}

}  // namespace
