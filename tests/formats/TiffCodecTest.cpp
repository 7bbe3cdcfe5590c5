// TIFF reading and writing: every bitmap format and compression, several
// pages with their own parameters, the layouts libtiff's RGBA reader takes.
#include <gtest/gtest.h>

#include <tiffio.h>

#include <algorithm>
#include <cstring>
#include <functional>

#include "FormatsTestSupport.h"
#include "PictureFiles.h"
#include "QtCodecTesting.h"
#include "codecs/Codecs.h"

namespace {

// These tests write TIFF files into a temporary folder, read them back with ReadPictureFile and
// compare the pixels and parameters with what went in. One group goes through the program's own
// writers: a table of cases, each turned into a bitmap by CaseBitmap, and then tests for JPEG,
// several pages and refused writes. The other group has WriteRawTiff open a file with libtiff and
// hand it to a callback that sets the tags before it writes strips or tiles. The expected colours
// there are worked out by hand or taken from the source picture, so the reader is checked without
// relying on the writer.
struct TiffCase {
  const char* name;
  TIEPixelFormat format;
  bool alpha;
  int compression;  // asked for
  int compressionRead;  // what the file holds
};

class TiffRoundTrip : public ::testing::TestWithParam<TiffCase> {};

// The width of 37 is not a multiple of 8, so a bilevel row ends in a partly used byte (4 full
// bytes and 5 bits), which the fax and packed formats must also get right.
TIEBitmap CaseBitmap(const TiffCase& c) {
  TIEBitmap bitmap = PatternBitmap(37, 19, c.format);
  if (c.alpha) {
    bitmap.AddAlphaChannel();
    // The alpha falls from 255 at x = 0 to 255 - 36 * 6 = 39 at the last column. It never wraps,
    // so each column has its own value and a shifted or mirrored alpha row would show.
    for (int y = 0; y < bitmap.Height(); ++y)
      for (int x = 0; x < bitmap.Width(); ++x) bitmap.AlphaScanline(y)[x] = std::uint8_t(255 - x * 6);
  }
  return bitmap;
}

TEST_P(TiffRoundTrip, ReadsBackThePixelsExactly) {
  const TiffCase& c = GetParam();
  TempFolder folder;
  const TIEBitmap bitmap = CaseBitmap(c);
  TIOParams params;
  params.TIFF_Compression = c.compression;
  WritePictureFile(folder.Path("page.tif"), bitmap, params);
  const auto pages = ReadPictureFile(folder.Path("page.tif"));
  ASSERT_EQ(pages.size(), 1u);
  // An exact comparison works for the whole table because no row expects JPEG in the file: the
  // rows that ask for it expect LZW, which loses nothing.
  EXPECT_TRUE(SamePixels(pages[0].Bitmap, bitmap)) << c.name;
  EXPECT_EQ(pages[0].Params.TIFF_Compression, c.compressionRead);
  EXPECT_EQ(pages[0].Params.FileType, ioTIFF);
  EXPECT_EQ(pages[0].Params.Width, 37);
}

// The two compressions differ only in the last five rows: "rgb_asking_g4", for example, asks for a
// bilevel fax compression on a colour picture and must read back as LZW. The first field becomes
// part of the test's name, so it must be unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Formats, TiffRoundTrip,
    ::testing::Values(
        TiffCase{"rgb", ie24RGB, false, ioTIFF_UNCOMPRESSED, ioTIFF_UNCOMPRESSED},
        TiffCase{"rgb_lzw", ie24RGB, false, ioTIFF_LZW, ioTIFF_LZW},
        TiffCase{"rgb_zip", ie24RGB, false, ioTIFF_ZIP, ioTIFF_ZIP},
        TiffCase{"rgb_deflate", ie24RGB, false, ioTIFF_DEFLATE, ioTIFF_DEFLATE},
        TiffCase{"rgb_packbits", ie24RGB, false, ioTIFF_PACKBITS, ioTIFF_PACKBITS},
        TiffCase{"rgba", ie24RGB, true, ioTIFF_LZW, ioTIFF_LZW},
        TiffCase{"rgb48", ie48RGB, false, ioTIFF_ZIP, ioTIFF_ZIP},
        TiffCase{"rgba64", ie48RGB, true, ioTIFF_UNCOMPRESSED, ioTIFF_UNCOMPRESSED},
        TiffCase{"grey", ie8g, false, ioTIFF_PACKBITS, ioTIFF_PACKBITS},
        TiffCase{"grey_alpha", ie8g, true, ioTIFF_UNCOMPRESSED, ioTIFF_UNCOMPRESSED},
        TiffCase{"grey16", ie16g, false, ioTIFF_LZW, ioTIFF_LZW},
        TiffCase{"palette", ie8p, false, ioTIFF_LZW, ioTIFF_LZW},
        TiffCase{"bilevel", ie1g, false, ioTIFF_UNCOMPRESSED, ioTIFF_UNCOMPRESSED},
        TiffCase{"bilevel_g4", ie1g, false, ioTIFF_G4FAX, ioTIFF_G4FAX},
        TiffCase{"bilevel_g3_1d", ie1g, false, ioTIFF_G3FAX1D, ioTIFF_G3FAX1D},
        TiffCase{"bilevel_g3_2d", ie1g, false, ioTIFF_G3FAX2D, ioTIFF_G3FAX2D},
        TiffCase{"bilevel_rle", ie1g, false, ioTIFF_CCITT1D, ioTIFF_CCITT1D},
        // Compressions that cannot hold the picture give way to one that can.
        TiffCase{"rgb_asking_g4", ie24RGB, false, ioTIFF_G4FAX, ioTIFF_LZW},
        TiffCase{"palette_asking_jpeg", ie8p, false, ioTIFF_JPEG, ioTIFF_LZW},
        TiffCase{"rgb16_asking_jpeg", ie48RGB, false, ioTIFF_JPEG, ioTIFF_LZW},
        TiffCase{"rgba_asking_jpeg", ie24RGB, true, ioTIFF_JPEG, ioTIFF_LZW},
        TiffCase{"rgb_asking_unknown", ie24RGB, false, ioTIFF_UNKNOWN, ioTIFF_LZW}),
    [](const auto& info) { return std::string(info.param.name); });

// JPEG is lossy, so this case stays out of the exact round trip. A picture of one flat colour has
// no edges to blur, which leaves only small rounding differences in the colour.
TEST(TiffCodec, JpegCompressedPagesKeepTheirColours) {
  TempFolder folder;
  for (TIEPixelFormat format : {ie24RGB, ie8g}) {
    TIEBitmap flat(32, 32, format);
    for (int y = 0; y < 32; ++y)
      for (int x = 0; x < 32; ++x) flat.SetPixel(x, y, TRGB{200, 40, 90});
    TIOParams params;
    params.TIFF_Compression = ioTIFF_JPEG;
    params.JPEG_Quality = 90;
    WritePictureFile(folder.Path("jpeg.tif"), flat, params);
    const auto pages = ReadPictureFile(folder.Path("jpeg.tif"));
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(pages[0].Params.TIFF_Compression, ioTIFF_JPEG);
    EXPECT_EQ(pages[0].Bitmap.PixelFormat(), format);
    // The expected colour is read from the source bitmap and not taken from the literal above,
    // because an ie8g bitmap cannot hold a coloured pixel and stores a grey in its place.
    const TRGB expected = flat.Pixels(5, 5), read = pages[0].Bitmap.Pixels(5, 5);
    // The bound is on the sum over the three channels: being off by 3 in each still passes, while
    // 10 in a single channel fails.
    EXPECT_LE(std::abs(expected.r - read.r) + std::abs(expected.g - read.g) + std::abs(expected.b - read.b), 9);
  }
}

// The pages differ in size, pixel format and compression, so a parameter or buffer carried over
// from one page to the next would show up in the comparison.
TEST(TiffCodec, SeveralPagesEachWithItsOwnParametersReadBackEqual) {
  TempFolder folder;
  const TIEBitmap colour = PatternBitmap(40, 30), bilevel = PatternBitmap(64, 20, ie1g),
                  palette = PatternBitmap(9, 50, ie8p);
  TIOParams first, second, third;
  first.TIFF_Compression = ioTIFF_LZW;
  // The two resolutions differ so that exchanging the axes would be noticed. The third page sets
  // none, and must read back with the defaults of TIOParams.
  first.DpiX = 300, first.DpiY = 150;
  first.TIFF_PageName = "cover";
  second.TIFF_Compression = ioTIFF_G4FAX;
  second.DpiX = second.DpiY = 200;
  third.TIFF_Compression = ioTIFF_PACKBITS;
  const std::string path = folder.Path("three.tiff");
  // Each picture is paired with a pointer to its own parameters, and the order of the list is the
  // order of the pages in the file.
  ASSERT_TRUE(WriteMultiPictureFile(path, {{&colour, &first}, {&bilevel, &second}, {&palette, &third}}, ioUnknown));

  const auto pages = ReadPictureFile(path);
  ASSERT_EQ(pages.size(), 3u);
  const TIEBitmap* written[3] = {&colour, &bilevel, &palette};
  const TIOParams* params[3] = {&first, &second, &third};
  for (int i = 0; i < 3; ++i) {
    const TIOParams& read = pages[std::size_t(i)].Params;
    EXPECT_TRUE(SamePixels(pages[std::size_t(i)].Bitmap, *written[i])) << i;
    EXPECT_EQ(read.TIFF_Compression, params[i]->TIFF_Compression) << i;
    EXPECT_EQ(read.DpiX, params[i]->DpiX) << i;
    EXPECT_EQ(read.DpiY, params[i]->DpiY) << i;
    // ImageIndex counts from 0, while ImageCount is the total and is the same on all three pages.
    EXPECT_EQ(read.ImageIndex, i);
    EXPECT_EQ(read.ImageCount, 3);
    EXPECT_EQ(read.FileName, path);
  }
  EXPECT_EQ(pages[0].Params.TIFF_PageName, "cover");
  EXPECT_EQ(pages[0].Params.TIFF_PhotometInterpret, ioTIFF_RGB);
  EXPECT_EQ(pages[1].Params.TIFF_PhotometInterpret, ioTIFF_WHITEISZERO);
  EXPECT_EQ(pages[1].Params.BitsPerSample, 1);
  EXPECT_EQ(pages[2].Params.TIFF_PhotometInterpret, ioTIFF_RGBPALETTE);
}

TEST(TiffCodec, MultiPageWritingRefusesNothingToWriteAndNonPagedFormats) {
  TempFolder folder;
  const TIEBitmap picture = PatternBitmap(4, 4);
  // The extension wins over the fallback type: a .jpg name is refused even though ioTIFF is
  // passed, since a JPEG file cannot hold pages.
  EXPECT_FALSE(WriteMultiPictureFile(folder.Path("strip.jpg"), {{&picture, nullptr}}, ioTIFF));
  EXPECT_FALSE(WriteMultiPictureFile("   ", {{&picture, nullptr}}, ioTIFF));
  // A blank name and an unsuitable format return false, but an empty list of pages throws. Callers
  // have to deal with both ways of failing.
  EXPECT_THROW(WriteMultiPictureFile(folder.Path("none.tif"), {}, ioTIFF), PictureWriteError);
  // Checked before the successful write below, this shows that none of the three refusals left a
  // file behind.
  EXPECT_TRUE(FilesIn(folder.Folder()).empty());
  // No extension: the fallback type when it holds pages, else TIFF.
  ASSERT_TRUE(WriteMultiPictureFile(folder.Path("noext"), {{&picture, nullptr}}, ioJPEG));
  // A little-endian TIFF starts with the letters "II", whereas a JPEG starts with the byte 0xFF,
  // so the first byte is enough to show that the ioJPEG fallback was not used.
  EXPECT_EQ(ReadBytes(folder.Path("noext"))[0], 'I');
}

// Writes a TIFF with libtiff directly, for the layouts this program's writer
// never makes. fill(tif) sets the tags and writes the data.
void WriteRawTiff(const std::string& path, const std::function<void(TIFF*)>& fill) {
  // Mode "w" replaces an existing file, which lets the loops below reuse one name. A failed
  // ASSERT_NE leaves only this helper, not the test that called it.
  TIFF* tif = TIFFOpen(path.c_str(), "w");
  ASSERT_NE(tif, nullptr);
  fill(tif);
  // The directory comes after the data because it records where the strips or tiles were placed
  // and how long they are.
  TIFFWriteDirectory(tif);
  TIFFClose(tif);
}

// A 3 x 2 RGB page: its stored pixels are red, green, blue / white, black, grey.
const std::uint8_t kSixPixels[6][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}, {0, 0, 0}, {128, 128, 128}};

// With two rows per strip the whole page fits in one strip: a single one of 18 bytes when the
// samples are contiguous, or one of 6 bytes for each channel when they are separate.
void SixPixelTags(TIFF* tif, int orientation, bool planar) {
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, 3);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, 2);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, planar ? PLANARCONFIG_SEPARATE : PLANARCONFIG_CONTIG);
  TIFFSetField(tif, TIFFTAG_ORIENTATION, orientation);
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 2);
}

void WriteSixPixels(const std::string& path, int orientation, bool planar) {
  WriteRawTiff(path, [&](TIFF* tif) {
    SixPixelTags(tif, orientation, planar);
    if (!planar) {
      TIFFWriteEncodedStrip(tif, 0, const_cast<std::uint8_t*>(&kSixPixels[0][0]), 18);
      return;
    }
    // One strip per plane makes the strip number equal to the channel number. Plane 0, the reds of
    // the six pixels, is 255, 0, 0, 255, 0, 128.
    for (int channel = 0; channel < 3; ++channel) {
      std::uint8_t plane[6];
      for (int i = 0; i < 6; ++i) plane[i] = kSixPixels[i][channel];
      TIFFWriteEncodedStrip(tif, std::uint32_t(channel), plane, 6);
    }
  });
}

TEST(TiffCodec, OrientationIsAppliedOnEveryReadingPath) {
  TempFolder folder;
  // For each orientation, the stored index of the pixel shown at each
  // upright position, row by row.
  const std::vector<std::vector<int>> shown = {
      {0, 1, 2, 3, 4, 5}, {2, 1, 0, 5, 4, 3}, {5, 4, 3, 2, 1, 0}, {3, 4, 5, 0, 1, 2},
      {0, 3, 1, 4, 2, 5}, {3, 0, 4, 1, 5, 2}, {5, 2, 4, 1, 3, 0}, {2, 5, 1, 4, 0, 3}};
  for (bool planar : {false, true})
    for (int orientation = 1; orientation <= 8; ++orientation) {
      const std::string path = folder.Path("o.tif");
      WriteSixPixels(path, orientation, planar);
      const auto pages = ReadPictureFile(path);
      ASSERT_EQ(pages.size(), 1u);
      const TIEBitmap& upright = pages[0].Bitmap;
      // Orientations 5 to 8 exchange rows and columns, so the 3 x 2 page comes out 2 wide and 3
      // high.
      const bool swapped = orientation >= 5;
      ASSERT_EQ(upright.Width(), swapped ? 2 : 3) << orientation;
      EXPECT_EQ(pages[0].Params.Width, upright.Width());
      // The pixels have already been turned, so the parameter must say upright. If the stored
      // value were kept and written back, the next reader would turn them a second time.
      EXPECT_EQ(pages[0].Params.Orientation, 1);
      for (int i = 0; i < 6; ++i) {
        // For orientation 6 and i = 3, the upright width is 2, so the position is (1, 1). The
        // table gives stored pixel 1, and green is expected there.
        const int stored = shown[std::size_t(orientation - 1)][std::size_t(i)];
        const TRGB expected{kSixPixels[stored][0], kSixPixels[stored][1], kSixPixels[stored][2]};
        EXPECT_EQ(upright.Pixels(i % upright.Width(), i / upright.Width()), expected)
            << "orientation " << orientation << " planar " << planar << " position " << i;
      }
    }
}

TEST(TiffCodec, CmykAndFourBitPalettePagesComeInWithTheirTrueColours) {
  TempFolder folder;
  for (int bits : {8, 16}) {
    WriteRawTiff(folder.Path("cmyk.tif"), [bits](TIFF* tif) {
      TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, 2);
      TIFFSetField(tif, TIFFTAG_IMAGELENGTH, 1);
      TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, bits);
      TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 4);
      TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_SEPARATED);
      TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
      // The samples are cyan, magenta, yellow and black, with 255 for full ink. Magenta and yellow
      // together print red.
      std::uint8_t inks[8] = {0, 255, 255, 0, 0, 0, 0, 255};  // red, then black
      std::uint16_t wide[8];
      // Multiplying by 257 stretches 8 bits to the full 16-bit range exactly: 0 stays 0 and 255
      // becomes 65535.
      for (int i = 0; i < 8; ++i) wide[i] = std::uint16_t(inks[i] * 257);
      if (bits == 8)
        TIFFWriteEncodedStrip(tif, 0, inks, 8);
      else
        TIFFWriteEncodedStrip(tif, 0, wide, 16);
    });
    auto pages = ReadPictureFile(folder.Path("cmyk.tif"));
    ASSERT_EQ(pages.size(), 1u);
    // Without a profile of its own, through the standard printing profile:
    // a printed red, and black ink alone as a deep black.
    const TRGB red = pages[0].Bitmap.Pixels(0, 0), black = pages[0].Bitmap.Pixels(1, 0);
    // The colours pass through a printing profile, so they are held to limits and not to exact
    // values.
    EXPECT_GE(red.r, 200) << bits;
    EXPECT_LE(std::max(red.g, red.b), 70) << bits;
    EXPECT_LE(std::max({black.r, black.g, black.b}), 45) << bits;
    EXPECT_EQ(pages[0].Params.TIFF_PhotometInterpret, ioTIFF_CMYK);
    // The depth survives the colour conversion: 16-bit inks must give a 48-bit bitmap, not one cut
    // down to 24 bits.
    EXPECT_EQ(pages[0].Bitmap.PixelFormat(), bits == 16 ? ie48RGB : ie24RGB);
  }

  WriteRawTiff(folder.Path("p4.tif"), [](TIFF* tif) {
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, 2);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, 1);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 4);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_PALETTE);
    // A 4-bit palette needs 16 entries in each of the three arrays, and each entry is 16 bits
    // wide, so 65535 is full intensity.
    std::uint16_t red[16] = {}, green[16] = {}, blue[16] = {};
    red[1] = 65535, blue[2] = 65535;
    TIFFSetField(tif, TIFFTAG_COLORMAP, red, green, blue);
    // One byte holds both pixels, the high half first: index 1, which is red, and then index 2,
    // which is blue.
    std::uint8_t indexes[1] = {0x12};
    TIFFWriteEncodedStrip(tif, 0, indexes, 1);
  });
  auto pages = ReadPictureFile(folder.Path("p4.tif"));
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_EQ(pages[0].Bitmap.Pixels(0, 0), (TRGB{255, 0, 0}));
  EXPECT_EQ(pages[0].Bitmap.Pixels(1, 0), (TRGB{0, 0, 255}));
  EXPECT_EQ(pages[0].Params.BitsPerSample, 4);
}

TEST(TiffCodec, PremultipliedAlphaComesInWithItsTrueColours) {
  TempFolder folder;
  for (bool planar : {false, true}) {  // contiguous strips and separate planes
    WriteRawTiff(folder.Path("assoc.tif"), [planar](TIFF* tif) {
      TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, 2);
      TIFFSetField(tif, TIFFTAG_IMAGELENGTH, 1);
      TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
      TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 4);
      TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
      TIFFSetField(tif, TIFFTAG_PLANARCONFIG, planar ? PLANARCONFIG_SEPARATE : PLANARCONFIG_CONTIG);
      // This tag marks the fourth sample as alpha already multiplied into the colours. Without it
      // the reader would have no reason to divide the alpha out again.
      const std::uint16_t extra[1] = {EXTRASAMPLE_ASSOCALPHA};
      TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, extra);
      // Half-transparent red (stored premultiplied: 128, 0, 0), then opaque blue.
      const std::uint8_t pixels[2][4] = {{128, 0, 0, 128}, {0, 0, 255, 255}};
      if (!planar) {
        TIFFWriteEncodedStrip(tif, 0, const_cast<std::uint8_t*>(&pixels[0][0]), 8);
        return;
      }
      for (int channel = 0; channel < 4; ++channel) {
        std::uint8_t plane[2] = {pixels[0][channel], pixels[1][channel]};
        TIFFWriteEncodedStrip(tif, std::uint32_t(channel), plane, 2);
      }
    });
    const auto pages = ReadPictureFile(folder.Path("assoc.tif"));
    ASSERT_EQ(pages.size(), 1u);
    const TIEBitmap& page = pages[0].Bitmap;
    ASSERT_TRUE(page.HasAlphaChannel()) << planar;
    // Dividing the alpha out gives 128 * 255 / 128 = 255. A reader that skipped this step would
    // return a dark red of 128.
    EXPECT_EQ(page.Pixels(0, 0), (TRGB{255, 0, 0})) << planar;
    EXPECT_NEAR(page.AlphaScanline(0)[0], 128, 1) << planar;
    EXPECT_EQ(page.Pixels(1, 0), (TRGB{0, 0, 255})) << planar;
    EXPECT_EQ(page.AlphaScanline(0)[1], 255) << planar;
  }
}

// The picture (16 bits per sample, with alpha) stored by libtiff in separate
// planes and/or in 16 x 16 tiles.
void WriteSixteenBitLayout(const std::string& path, const TIEBitmap& picture, bool planar, bool tiled) {
  const int colours = picture.PixelFormat() == ie48RGB ? 3 : 1, samples = colours + 1;
  const auto sample = [&](int x, int y, int s) -> std::uint16_t {
    // The bitmap's alpha has 8 bits, so it is widened by 257: 7 becomes 1799 (0x0707), which
    // narrows back to exactly 7. The colour samples are already 16 bits wide and are copied as
    // they are.
    if (s == colours) return std::uint16_t(picture.AlphaScanline(y)[x] * 257);
    return reinterpret_cast<const std::uint16_t*>(picture.Scanline(y))[x * colours + s];
  };
  WriteRawTiff(path, [&](TIFF* tif) {
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, picture.Width());
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, picture.Height());
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 16);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, samples);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, colours == 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, planar ? PLANARCONFIG_SEPARATE : PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
    const std::uint16_t extra[1] = {EXTRASAMPLE_UNASSALPHA};
    TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, extra);
    const int tileSide = 16;
    // A strip is treated as one block as large as the picture, so the same loops serve strips and
    // tiles. A 37 x 19 picture takes 3 x 2 tiles in each plane.
    const int blockWidth = tiled ? tileSide : picture.Width(), blockHeight = tiled ? tileSide : picture.Height();
    if (tiled) {
      TIFFSetField(tif, TIFFTAG_TILEWIDTH, tileSide);
      TIFFSetField(tif, TIFFTAG_TILELENGTH, tileSide);
    } else {
      TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, picture.Height());
    }
    // In separate planes a block carries one sample per pixel, and the outer loop runs once for
    // each plane. Otherwise a single pass writes all samples interleaved.
    const int perBlock = planar ? 1 : samples;
    std::vector<std::uint16_t> block(std::size_t(blockWidth) * blockHeight * perBlock);
    for (int plane = 0; plane < (planar ? samples : 1); ++plane)
      for (int by = 0; by < picture.Height(); by += blockHeight)
        for (int bx = 0; bx < picture.Width(); bx += blockWidth) {
          // The buffer is reused, and tiles at the right and bottom edges are only partly covered:
          // the third tile across starts at column 32 and holds just 5 picture columns. Clearing
          // it keeps the previous tile's samples out of the padding.
          std::fill(block.begin(), block.end(), 0);
          for (int y = by; y < std::min(by + blockHeight, picture.Height()); ++y)
            for (int x = bx; x < std::min(bx + blockWidth, picture.Width()); ++x)
              for (int s = 0; s < perBlock; ++s)
                block[(std::size_t(y - by) * blockWidth + (x - bx)) * perBlock + s] = sample(x, y, planar ? plane : s);
          // The size is that of the full block, even for an edge tile, because a tile is stored
          // whole, padding included.
          const tmsize_t bytes = tmsize_t(block.size() * 2);
          if (tiled)
            TIFFWriteEncodedTile(tif, TIFFComputeTile(tif, bx, by, 0, tsample_t(plane)), block.data(), bytes);
          else
            TIFFWriteEncodedStrip(tif, TIFFComputeStrip(tif, by, tsample_t(plane)), block.data(), bytes);
        }
  });
}

// Pages of 16 bits per sample in planes or tiles come in at their full depth
// and are written back at it.
TEST(TiffCodec, SixteenBitPlanesAndTilesKeepTheirDepth) {
  TempFolder folder;
  struct Layout {
    const char* name;
    bool planar, tiled;
  } layouts[] = {{"planes", true, false}, {"tiles", false, true}, {"tiled planes", true, true}};
  for (TIEPixelFormat format : {ie48RGB, ie16g}) {
    TIEBitmap picture = PatternBitmap(37, 19, format);
    picture.AddAlphaChannel();
    // Only row 3 gets a ramp, from 0 to 36 * 7 = 252 without wrapping. The other rows keep the
    // alpha that AddAlphaChannel gave them.
    for (int x = 0; x < picture.Width(); ++x) picture.AlphaScanline(3)[x] = std::uint8_t(x * 7);
    for (const Layout& layout : layouts) {
      const std::string path = folder.Path("layout.tif");
      WriteSixteenBitLayout(path, picture, layout.planar, layout.tiled);
      const auto pages = ReadPictureFile(path);
      ASSERT_EQ(pages.size(), 1u) << layout.name;
      EXPECT_TRUE(SamePixels(pages[0].Bitmap, picture)) << layout.name << ", format " << format;
      EXPECT_EQ(pages[0].Params.BitsPerSample, 16) << layout.name;

      // The page is written with the parameters it was read with, as when a user opens a file and
      // saves it again.
      TIOParams written = pages[0].Params;
      WritePictureFile(folder.Path("back.tif"), pages[0].Bitmap, written);
      // libtiff opens the result directly, so the depth checked is the one stored in the file and
      // not one reported by this program's reader.
      TIFF* tif = TIFFOpen(folder.Path("back.tif").c_str(), "r");
      ASSERT_NE(tif, nullptr);
      std::uint16_t bits = 0;
      TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
      TIFFClose(tif);
      EXPECT_EQ(bits, 16) << layout.name;
    }
  }
}

}  // namespace

// The result must be above 0, so a run that counts no inputs fails instead of passing unnoticed.
TEST(TiffCodec, ReadsTheKeptFuzzInputsCleanly) { EXPECT_GT(ReadEveryFuzzInput("tiff", TiffCodec(), ioTIFF), 0); }
