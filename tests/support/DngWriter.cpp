/*
 * Builds a small DNG file in memory through libtiff. MakeDng opens a TIFF handle on a MemoryFile,
 * and the Mem functions serve libtiff's reads, writes and seeks from its growing byte vector.
 * WriteRaw writes the main directory with the mosaic and, when a preview is wanted, announces one
 * sub-directory; WritePreview must follow directly, because libtiff makes the next directory
 * written that sub-directory. Check turns libtiff's failures into exceptions, and the handle is
 * closed on both paths before the bytes are given up.
 */
#include "DngWriter.h"

#include <tiffio.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

namespace {

// A growable file in memory for TIFFClientOpen.
struct MemoryFile {
  std::vector<std::uint8_t> bytes;
  // May lie past the end of bytes after a seek; reads then give nothing and a write enlarges the
  // vector.
  toff_t position = 0;
};

tsize_t MemRead(thandle_t h, tdata_t data, tsize_t size) {
  auto* f = static_cast<MemoryFile*>(h);
  // The comparison keeps the unsigned subtraction from wrapping when the position is past the end.
  // With 10 bytes and position 8, a read of 4 returns 2.
  const toff_t available = f->position < f->bytes.size() ? f->bytes.size() - f->position : 0;
  const tsize_t n = tsize_t(std::min<toff_t>(available, toff_t(size)));
  std::memcpy(data, f->bytes.data() + f->position, size_t(n));
  f->position += toff_t(n);
  return n;
}

tsize_t MemWrite(thandle_t h, tdata_t data, tsize_t size) {
  auto* f = static_cast<MemoryFile*>(h);
  // Grows only when the write passes the end, so libtiff can go back and patch offsets in place. A
  // gap left by a seek is filled with zeros.
  if (f->position + toff_t(size) > f->bytes.size()) f->bytes.resize(size_t(f->position + toff_t(size)));
  std::memcpy(f->bytes.data() + f->position, data, size_t(size));
  f->position += toff_t(size);
  return size;
}

toff_t MemSeek(thandle_t h, toff_t offset, int whence) {
  auto* f = static_cast<MemoryFile*>(h);
  // The offset is unsigned, but a negative step still works because the addition wraps around.
  // SEEK_SET needs no change.
  if (whence == SEEK_CUR) offset += f->position;
  if (whence == SEEK_END) offset += f->bytes.size();
  f->position = offset;
  return offset;
}

// Nothing is freed here: the MemoryFile is a local of MakeDng, which still needs its bytes after
// the close.
int MemClose(thandle_t) { return 0; }
toff_t MemSize(thandle_t h) { return static_cast<MemoryFile*>(h)->bytes.size(); }
// Answering 0 tells libtiff that the file cannot be mapped, so it uses the read function instead.
int MemMap(thandle_t, tdata_t*, toff_t*) { return 0; }
void MemUnmap(thandle_t, tdata_t, toff_t) {}

void Check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("MakeDng: ") + what);
}

// Camera white balance: the raw of a neutral grey has these channel ratios.
constexpr float kAsShotNeutral[3] = {0.55f, 1.0f, 0.72f};

void WriteRaw(TIFF* tif, const DngLayout& layout, bool withPreview) {
  // The claimed sizes replace the real ones in the header only, each on its own: with just
  // claimedWidth set, the height stays the real one.
  const std::uint32_t width = std::uint32_t(layout.claimedWidth ? layout.claimedWidth : layout.width);
  const std::uint32_t height = std::uint32_t(layout.claimedHeight ? layout.claimedHeight : layout.height);
  TIFFSetField(tif, TIFFTAG_SUBFILETYPE, 0);
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, width);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, height);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 16);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_CFA);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  // The whole picture is one strip, which is why the branch for claimed sizes can write its data
  // as strip 0 alone.
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, height);
  TIFFSetField(tif, TIFFTAG_ORIENTATION, std::uint16_t(layout.orientation));
  TIFFSetField(tif, TIFFTAG_MAKE, layout.make.c_str());
  TIFFSetField(tif, TIFFTAG_MODEL, layout.model.c_str());
  static const std::uint8_t version[4] = {1, 4, 0, 0};
  TIFFSetField(tif, TIFFTAG_DNGVERSION, version);
  TIFFSetField(tif, TIFFTAG_DNGBACKWARDVERSION, version);
  TIFFSetField(tif, TIFFTAG_UNIQUECAMERAMODEL, (layout.make + " " + layout.model).c_str());
  static const std::uint16_t repeat[2] = {2, 2};
  TIFFSetField(tif, TIFFTAG_CFAREPEATPATTERNDIM, repeat);
  // Colour codes of the 2 x 2 cell by rows: 0 red, 1 green, 2 blue. The channel choice in the
  // mosaic loop must agree with this order.
  static const std::uint8_t rggb[4] = {0, 1, 1, 2};
  TIFFSetField(tif, TIFFTAG_CFAPATTERN, 4, rggb);
  const float black = float(layout.black);
  TIFFSetField(tif, TIFFTAG_BLACKLEVEL, 1, &black);
  const std::uint32_t white = std::uint32_t(layout.white);
  TIFFSetField(tif, TIFFTAG_WHITELEVEL, 1, &white);
  // XYZ (D65) to the camera's space; here the camera sees linear sRGB.
  static const float xyzToCamera[9] = {3.2406f, -1.5372f, -0.4986f, -0.9689f, 1.8758f,
                                       0.0415f, 0.0557f,  -0.2040f, 1.0570f};
  TIFFSetField(tif, TIFFTAG_COLORMATRIX1, 9, xyzToCamera);
  TIFFSetField(tif, TIFFTAG_ASSHOTNEUTRAL, 3, kAsShotNeutral);
  TIFFSetField(tif, TIFFTAG_CALIBRATIONILLUMINANT1, 21);  // D65
  if (withPreview) {
    // The zero offset only reserves the place; libtiff fills it in when the preview's directory is
    // written. The field must be set before the raw directory goes out.
    toff_t subIfd[1] = {0};
    TIFFSetField(tif, TIFFTAG_SUBIFD, 1, subIfd);
  }
  if (layout.claimedWidth || layout.claimedHeight) {
    // A header that lies: only a few rows of data follow it.
    std::vector<std::uint16_t> data(size_t(layout.width) * size_t(layout.height), std::uint16_t(layout.black));
    // A raw strip is stored as given, so it may be shorter than the header implies. For the
    // default 64 x 48 it holds 6144 bytes, all at the black level.
    Check(TIFFWriteRawStrip(tif, 0, data.data(), tmsize_t(data.size() * 2)) >= 0, "claimed strip");
    Check(TIFFWriteDirectory(tif) == 1, "raw directory");
    return;
  }
  // The mosaic: R G / G B, each site the scene's channel through the camera's balance.
  std::vector<std::uint16_t> row(size_t(layout.width));
  for (int y = 0; y < layout.height; ++y) {
    for (int x = 0; x < layout.width; ++x) {
      double rgb[3];
      DngSceneColour(x, y, layout.width, layout.height, rgb);
      // Even rows alternate 0, 1 and odd rows 1, 2: (0, 0) is red, (1, 0) and (0, 1) are green,
      // (1, 1) is blue.
      const int channel = (y % 2 == 0) ? (x % 2 == 0 ? 0 : 1) : (x % 2 == 0 ? 1 : 2);
      const double level = rgb[channel] * kAsShotNeutral[channel];
      // With the default levels, the red site at (0, 0) has scene value 0.9, so 0.9 * 0.55 = 0.495
      // and 256 + 0.495 * 16127 rounds to 8239. Scene values and balance factors do not exceed 1,
      // so the result stays between black and white.
      row[size_t(x)] = std::uint16_t(std::lround(layout.black + level * (layout.white - layout.black)));
    }
    Check(TIFFWriteScanline(tif, row.data(), std::uint32_t(y), 0) == 1, "raw row");
  }
  Check(TIFFWriteDirectory(tif) == 1, "raw directory");
}

void WritePreview(TIFF* tif, const DngLayout& layout) {
  TIFFSetField(tif, TIFFTAG_SUBFILETYPE, FILETYPE_REDUCEDIMAGE);
  // The size comes from the layout and is not compared with the JPEG, so the caller must give the
  // size the JPEG really has.
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, std::uint32_t(layout.previewWidth));
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, std::uint32_t(layout.previewHeight));
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_JPEG);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_YCBCR);
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, std::uint32_t(layout.previewHeight));
  // The whole JPEG file is the one strip, tables included.
  Check(TIFFWriteRawStrip(tif, 0, const_cast<std::uint8_t*>(layout.previewJpeg.data()),
                          tmsize_t(layout.previewJpeg.size())) >= 0,
        "preview strip");
  Check(TIFFWriteDirectory(tif) == 1, "preview directory");
}

}  // namespace

void DngSceneColour(int x, int y, int width, int height, double rgb[3]) {
  // Measuring at pixel centres keeps u and v strictly between 0 and 1; column 0 of 64 gives about
  // 0.008.
  const double u = (x + 0.5) / width, v = (y + 0.5) / height;
  // Red grows to the right, green downwards, and blue fades away from the upper left corner, so a
  // turned or mirrored picture differs from the scene.
  rgb[0] = 0.1 + 0.8 * u;
  rgb[1] = 0.15 + 0.7 * v;
  rgb[2] = 0.2 + 0.6 * (1 - u) * (1 - v);
  // A bright patch in the upper left quarter shows where the picture's corner went.
  if (u < 0.25 && v < 0.25) rgb[0] = rgb[1] = rgb[2] = 0.9;
}

std::vector<std::uint8_t> MakeDng(const DngLayout& layout) {
  MemoryFile file;
  TIFF* tif = TIFFClientOpen("memory.dng", "w", &file, MemRead, MemWrite, MemSeek, MemClose, MemSize, MemMap,
                             MemUnmap);
  Check(tif != nullptr, "open");
  const bool withPreview = !layout.previewJpeg.empty();
  try {
    WriteRaw(tif, layout, withPreview);
    if (withPreview) WritePreview(tif, layout);
  } catch (...) {
    // Closing may still call the Mem functions, so it happens while the MemoryFile exists and
    // before the exception leaves.
    TIFFClose(tif);
    throw;
  }
  // libtiff may write pending data on closing, so the bytes are taken only afterwards.
  TIFFClose(tif);
  return file.bytes;
}
