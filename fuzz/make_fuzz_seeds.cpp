// Writes small seed files for the harnesses: make_fuzz_seeds FOLDER creates
// FOLDER/jpeg, FOLDER/tiff and FOLDER/rawfax. The seeds come from this
// program's own writers and from libtiff, so no sample file is needed.
#include <QDir>
#include <QFile>

#include <cstdio>
#include <string>
#include <vector>

#include <tiffio.h>

#include "PictureFiles.h"

namespace {

int failures = 0;  // seeds that could not be written: the exit status says so

// Builds the same small picture on each run, so the seeds can be repeated. ie8p is filled by hand
// through its indices, which fixes a 16-entry palette. The other formats are drawn as 24-bit RGB
// first and then converted in place by SetPixelFormat.
TIEBitmap Pattern(int width, int height, TIEPixelFormat format) {
  if (format == ie8p) {
    TIEBitmap indexed(width, height, ie8p);
    indexed.Palette().resize(16);
    // Both computed channels stay within a byte: i * 16 runs from 0 to 240, 255 - i from 255 down
    // to 240.
    for (int i = 0; i < 16; ++i) indexed.Palette()[std::size_t(i)] = TRGB{std::uint8_t(i * 16), 0, std::uint8_t(255 - i)};
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) indexed.Scanline(y)[x] = std::uint8_t((x + y) % 16);
    return indexed;
  }
  TIEBitmap bitmap(width, height, ie24RGB);
  // The products may pass 255 and the cast keeps the low byte: x = 7 gives 280, stored as 24. The
  // ramps therefore restart within the picture.
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      bitmap.SetPixel(x, y, TRGB{std::uint8_t(x * 40), std::uint8_t(y * 30), std::uint8_t((x ^ y) * 20)});
  bitmap.SetPixelFormat(format);
  return bitmap;
}

// Catches the writer's exception so that one refused combination does not end the run. The callers
// have already counted n up by then, so a failed seed leaves a gap in the numbering.
void Write(const std::string& path, const TIEBitmap& bitmap, TIOParams params) {
  try {
    WritePictureFile(path, bitmap, params);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s: %s\n", path.c_str(), e.what());
    ++failures;
  }
}

// Two formats, three qualities and two scan modes make seed0.jpg to seed11.jpg. Neither 19 nor 11
// is a multiple of 8, so the last blocks of both directions are partly filled.
void JpegSeeds(const std::string& folder) {
  int n = 0;
  for (TIEPixelFormat format : {ie24RGB, ie8g})
    for (int quality : {5, 80, 100})
      for (bool progressive : {false, true}) {
        TIOParams params;
        params.JPEG_Quality = quality;
        params.JPEG_Progressive = progressive;
        Write(folder + "/seed" + std::to_string(n++) + ".jpg", Pattern(19, 11, format), params);
      }
}

// Six formats times seven compressions make seed0.tif to seed41.tif, with one file of a different
// layout beside them.
void TiffSeeds(const std::string& folder) {
  int n = 0;
  for (TIEPixelFormat format : {ie1g, ie8g, ie16g, ie8p, ie24RGB, ie48RGB})
    for (int compression : {ioTIFF_UNCOMPRESSED, ioTIFF_LZW, ioTIFF_ZIP, ioTIFF_PACKBITS, ioTIFF_JPEG, ioTIFF_G4FAX,
                            ioTIFF_G3FAX2D}) {
      TIOParams params;
      params.TIFF_Compression = compression;
      TIEBitmap bitmap = Pattern(13, 7, format);
      // Seven compressions per format shift the multiples of 3: the first format gets alpha with
      // compressions 0, 3 and 6, the second with 2 and 5, the third with 1 and 4. Three formats
      // thus cover all seven.
      if (n % 3 == 0) bitmap.AddAlphaChannel(200);
      Write(folder + "/seed" + std::to_string(n++) + ".tif", bitmap, params);
    }
  // Layouts only libtiff's RGBA reader takes: separate planes, tiles, CMYK.
  const std::string planar = folder + "/planar-tiled-cmyk.tif";
  if (TIFF* tif = TIFFOpen(planar.c_str(), "w")) {
    std::vector<std::uint8_t> tile(16 * 16 * 4, 77);
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, 20);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, 18);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 4);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_SEPARATED);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_SEPARATE);
    TIFFSetField(tif, TIFFTAG_TILEWIDTH, 16);
    TIFFSetField(tif, TIFFTAG_TILELENGTH, 16);
    // This orientation swaps rows and columns: the 20 x 18 stored here is shown as 18 x 20.
    TIFFSetField(tif, TIFFTAG_ORIENTATION, ORIENTATION_RIGHTTOP);
    // With separate planes a tile holds one sample per pixel, so 16 * 16 = 256 bytes are written.
    // 20 x 18 pixels take 2 x 2 tiles in each of 4 planes, 16 tiles in all.
    for (std::uint32_t t = 0; t < TIFFNumberOfTiles(tif); ++t) TIFFWriteEncodedTile(tif, t, tile.data(), 256);
    TIFFWriteDirectory(tif);
    TIFFClose(tif);
  }
}

// Raw fax data: the strip of a Group 3 TIFF written by libtiff.
void RawFaxSeeds(const std::string& folder) {
  int n = 0;
  for (std::uint32_t options : {0u, std::uint32_t(GROUP3OPT_2DENCODING)})
    for (std::uint16_t fillOrder : {std::uint16_t(FILLORDER_LSB2MSB), std::uint16_t(FILLORDER_MSB2LSB)}) {
      const std::string tiffPath = folder + "/strip.tif";
      TIFF* tif = TIFFOpen(tiffPath.c_str(), "w");
      if (!tif) return;
      constexpr int kWidth = 1728, kRows = 12;
      TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, kWidth);
      TIFFSetField(tif, TIFFTAG_IMAGELENGTH, kRows);
      TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 1);
      TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX3);
      TIFFSetField(tif, TIFFTAG_GROUP3OPTIONS, options);
      TIFFSetField(tif, TIFFTAG_FILLORDER, fillOrder);
      TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
      // All rows go into one strip, so strip 0, read back below, holds the whole page.
      TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, kRows);
      for (int y = 0; y < kRows; ++y) {
        std::vector<std::uint8_t> row(kWidth / 8, 0);
        // Bytes 7 apart carry four black pixels, starting one byte later on each row and moving
        // one bit to the right: 0xF0, 0x78, 0x3C, 0x1E, then again. Neighbouring rows differ,
        // which gives the two-dimensional coding something to code.
        for (int x = y; x < kWidth / 8; x += 7) row[std::size_t(x)] = std::uint8_t(0xF0 >> (y % 4));
        TIFFWriteScanline(tif, row.data(), std::uint32_t(y), 0);
      }
      // Closing writes out the strip and the directory; the file can be opened for reading only
      // after that.
      TIFFClose(tif);
      tif = TIFFOpen(tiffPath.c_str(), "r");
      if (!tif) return;
      std::vector<std::uint8_t> raw(std::size_t(TIFFRawStripSize(tif, 0)));
      // Returns the encoded bytes without decoding them, so the two fill orders give seeds with
      // opposite bit order. An error gives -1, which the test of got below keeps from being
      // written.
      const tmsize_t got = TIFFReadRawStrip(tif, 0, raw.data(), tmsize_t(raw.size()));
      TIFFClose(tif);
      QFile::remove(QString::fromStdString(tiffPath));
      QFile out(QString::fromStdString(folder + "/seed" + std::to_string(n++) + ".g3f"));
      if (got > 0 && out.open(QIODevice::WriteOnly)) out.write(reinterpret_cast<const char*>(raw.data()), got);
    }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
    return 2;
  }
  const std::string root = argv[1];
  // mkpath also creates missing parents and accepts folders that exist, so the program can be run
  // again on the same FOLDER.
  for (const char* name : {"jpeg", "tiff", "rawfax"}) QDir().mkpath(QString::fromStdString(root + "/" + name));
  JpegSeeds(root + "/jpeg");
  TiffSeeds(root + "/tiff");
  RawFaxSeeds(root + "/rawfax");
  return failures == 0 ? 0 : 1;
}
