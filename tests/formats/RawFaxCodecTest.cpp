// Raw Group 3 fax files (no TIFF header) and fax names holding a TIFF.
#include <gtest/gtest.h>

#include <tiffio.h>

#include "FormatsTestSupport.h"
#include "PictureFiles.h"

namespace {

// The standard fax row length, which fills exactly 216 bytes, so no row has padding bits.
constexpr int kWidth = 1728;
constexpr int kRows = 40;

// Row y of the test page as fax data holds it (1 = black).
std::vector<std::uint8_t> FaxRow(int y) {
  std::vector<std::uint8_t> row(kWidth / 8, 0);
  // Each mark is four black pixels inside one byte. Row 5 starts at byte 5, steps by 7 and writes
  // 0x78; row 4 starts at byte 4, steps by 6 and writes 0xF0. Neighbouring rows start at different
  // bytes, so a lost or repeated row shows.
  for (int x = y % 9; x < kWidth / 8; x += 5 + y % 3) row[std::size_t(x)] = std::uint8_t(0xF0 >> (y % 4));
  return row;
}

// The coded data of a Group 3 page, as libtiff writes it inside a TIFF strip.
std::vector<std::uint8_t> RawG3(const std::string& scratch, std::uint32_t options, std::uint16_t fillOrder) {
  TIFF* tif = TIFFOpen(scratch.c_str(), "w");
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, kWidth);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, kRows);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 1);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX3);
  TIFFSetField(tif, TIFFTAG_GROUP3OPTIONS, options);
  // Must be set before the rows are written, since it decides the bit order in which libtiff
  // stores the coded bytes.
  TIFFSetField(tif, TIFFTAG_FILLORDER, fillOrder);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
  // Puts the whole page into strip 0, the only strip read back below.
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, kRows);
  for (int y = 0; y < kRows; ++y) TIFFWriteScanline(tif, FaxRow(y).data(), std::uint32_t(y), 0);
  // Closing flushes the coded strip and writes the directory, without which the file could not be
  // reopened for reading.
  TIFFClose(tif);
  tif = TIFFOpen(scratch.c_str(), "r");
  std::vector<std::uint8_t> raw(std::size_t(TIFFRawStripSize(tif, 0)));
  // The raw read neither decodes the strip nor reverses its bits, so the chosen fill order
  // survives into the result.
  raw.resize(std::size_t(TIFFReadRawStrip(tif, 0, raw.data(), tmsize_t(raw.size()))));
  TIFFClose(tif);
  return raw;
}

struct FaxCase {
  const char* name;
  std::uint32_t options;
  std::uint16_t fillOrder;
  int compression;
  // The coded strip carries no resolution, so the expected value goes with the name: 98 for .g3n,
  // 196 for the others.
  int dpiY;
};

class RawFax : public ::testing::TestWithParam<FaxCase> {};

TEST_P(RawFax, DecodesEveryRowWhateverTheCodingAndBitOrder) {
  const FaxCase& c = GetParam();
  TempFolder folder;
  const std::string path = folder.Path(c.name);
  WriteBytes(path, RawG3(folder.Path("scratch.tif"), c.options, c.fillOrder));
  const auto pages = ReadPictureFile(path);
  ASSERT_EQ(pages.size(), 1u);
  const TIEBitmap& page = pages[0].Bitmap;
  ASSERT_EQ(page.Width(), kWidth);
  ASSERT_EQ(page.Height(), kRows);
  ASSERT_EQ(page.PixelFormat(), ie1g);
  for (int y = 0; y < kRows; ++y) {
    const std::vector<std::uint8_t> black = FaxRow(y);
    // FaxRow has 1 for black while the bitmap has 1 for white, so 0xF0 must come back as 0x0F. The
    // cast drops the upper bits that ~ sets after promotion to int.
    for (int i = 0; i < kWidth / 8; ++i) ASSERT_EQ(page.Scanline(y)[i], std::uint8_t(~black[std::size_t(i)])) << y;
  }
  EXPECT_EQ(pages[0].Params.FileType, ioTIFF);
  EXPECT_EQ(pages[0].Params.TIFF_Compression, c.compression);
  EXPECT_EQ(pages[0].Params.DpiY, c.dpiY);
}

// The last name has its extension in capitals, so case must not matter. Tests are named by index
// because GoogleTest allows no dots in test names.
INSTANTIATE_TEST_SUITE_P(Codings, RawFax,
                         ::testing::Values(FaxCase{"lsb_1d.g3f", 0, FILLORDER_LSB2MSB, ioTIFF_G3FAX1D, 196},
                                           FaxCase{"msb_1d.g3n", 0, FILLORDER_MSB2LSB, ioTIFF_G3FAX1D, 98},
                                           FaxCase{"lsb_2d.fax", GROUP3OPT_2DENCODING, FILLORDER_LSB2MSB,
                                                   ioTIFF_G3FAX2D, 196},
                                           FaxCase{"msb_2d.G3F", GROUP3OPT_2DENCODING, FILLORDER_MSB2LSB,
                                                   ioTIFF_G3FAX2D, 196}),
                         [](const auto& info) { return std::to_string(info.index); });

TEST(RawFax, TheEndOfPageCodesAddNoRows) {
  TempFolder folder;
  for (std::uint16_t fillOrder : {std::uint16_t(FILLORDER_MSB2LSB), std::uint16_t(FILLORDER_LSB2MSB)}) {
    std::vector<std::uint8_t> raw = RawG3(folder.Path("scratch.tif"), 0, fillOrder);
    // Six end-of-line codes (0000 0000 0001), two to each three bytes.
    const std::vector<std::uint8_t> twoCodes = fillOrder == FILLORDER_MSB2LSB ? std::vector<std::uint8_t>{0x00, 0x10, 0x01}
                                                                              : std::vector<std::uint8_t>{0x00, 0x08, 0x80};
    // Three rounds of two codes make the six. In the other bit order each byte is mirrored, so
    // 0x10 becomes 0x08 and 0x01 becomes 0x80.
    for (int i = 0; i < 3; ++i) raw.insert(raw.end(), twoCodes.begin(), twoCodes.end());
    WriteBytes(folder.Path("page.g3f"), raw);
    const auto pages = ReadPictureFile(folder.Path("page.g3f"));
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(pages[0].Bitmap.Height(), kRows) << fillOrder;
  }
}

// The content has to win over the name here: a .fax file that holds a TIFF must not be decoded as
// bare fax codes.
TEST(RawFax, FaxNamesHoldingATiffAreReadAsTiff) {
  TempFolder folder;
  const TIEBitmap picture = PatternBitmap(30, 20);
  TIOParams params;
  WritePictureFile(folder.Path("page.fax"), picture, params);
  const auto pages = ReadPictureFile(folder.Path("page.fax"));
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_TRUE(SamePixels(pages[0].Bitmap, picture));
}

TEST(RawFax, DataThatIsNoFaxIsRefused) {
  TempFolder folder;
  std::vector<std::uint8_t> noise(3000);
  // A fixed sequence, the same on every run: it begins 0, 138, 25 and repeats after 251 bytes.
  for (std::size_t i = 0; i < noise.size(); ++i) noise[i] = std::uint8_t(i * 7919 % 251);
  WriteBytes(folder.Path("noise.g3f"), noise);
  EXPECT_THROW(ReadPictureFile(folder.Path("noise.g3f")), PictureReadError);
}

}  // namespace
