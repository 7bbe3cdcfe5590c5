/*
 * Decodes the current TIFF page through libtiff into full-width bands, with the samples of each
 * pixel side by side, and hands them to the caller's sink from the top row down. ReadTiffBands
 * builds a BandReader for the one call and takes the strip or the tile path from the layout. Both
 * paths refill a single band buffer, so the sink must use or copy the rows before it returns.
 * Separate planes are decoded one by one and woven into that band by InterleavePlane. A short read
 * ends in fail, which has to throw because decoding would otherwise carry on.
 */
#include "TiffBands.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// Tiles this large hold a whole scanned page and more; a larger tile claimed
// by a file is damage, and its buffer would be a gigantic allocation.
constexpr std::uint64_t kMaxTileBytes = 256ull << 20;

std::size_t PixelBytes(const TiffBandLayout& layout) {
  return std::size_t(layout.bytesPerSample) * layout.samplesPerPixel;
}

// Copies one plane's samples (count of them) into every pixel's slot for sample s.
void InterleavePlane(const std::uint8_t* plane, std::size_t count, int s, const TiffBandLayout& layout,
                     std::uint8_t* pixels) {
  const std::size_t sampleBytes = layout.bytesPerSample, pixelBytes = PixelBytes(layout);
  // For 16-bit RGB and s = 1, writing starts at byte 2 and moves on 6 bytes a pixel, while the
  // plane advances by 2.
  std::uint8_t* out = pixels + std::size_t(s) * sampleBytes;
  for (std::size_t i = 0; i < count; ++i, plane += sampleBytes, out += pixelBytes) std::memcpy(out, plane, sampleBytes);
}

class BandReader {
 public:
  BandReader(TIFF* tif, const TiffBandLayout& layout, const std::function<void(const std::string&)>& fail)
      : tif_(tif), layout_(layout), fail_(fail), rowBytes_(std::size_t(layout.width) * PixelBytes(layout)) {}

  void ReadStrips(const TiffBandSink& onBand) {
    std::uint32_t rowsPerStrip = layout_.height;
    TIFFGetFieldDefaulted(tif_, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
    // A missing tag reads as a huge default, which becomes one strip of the whole page; a zero
    // would keep the loop below from advancing. The height must be at least 1 for the clamp's
    // bounds to be in order.
    rowsPerStrip = std::clamp<std::uint32_t>(rowsPerStrip, 1, layout_.height);
    std::vector<std::uint8_t> band = Buffer(std::uint64_t(rowBytes_) * rowsPerStrip);
    const std::size_t planeRowBytes = std::size_t(layout_.width) * layout_.bytesPerSample;
    std::vector<std::uint8_t> plane = layout_.planar ? Buffer(std::uint64_t(planeRowBytes) * rowsPerStrip)
                                                     : std::vector<std::uint8_t>();
    for (std::uint32_t y = 0; y < layout_.height; y += rowsPerStrip) {
      // The last strip may be shorter: 100 rows in strips of 32 give bands at 0, 32, 64 and 96,
      // the last with 4 rows.
      const std::uint32_t rows = std::min(rowsPerStrip, layout_.height - y);
      if (!layout_.planar) {
        ReadStrip(TIFFComputeStrip(tif_, y, 0), band.data(), rowBytes_ * rows);
      } else {
        for (int s = 0; s < layout_.samplesPerPixel; ++s) {
          ReadStrip(TIFFComputeStrip(tif_, y, tsample_t(s)), plane.data(), planeRowBytes * rows);
          InterleavePlane(plane.data(), std::size_t(layout_.width) * rows, s, layout_, band.data());
        }
      }
      onBand(y, rows, band.data(), rowBytes_);
    }
  }

  void ReadTiles(const TiffBandSink& onBand) {
    std::uint32_t tileWidth = 0, tileHeight = 0;
    if (!TIFFGetField(tif_, TIFFTAG_TILEWIDTH, &tileWidth) || !TIFFGetField(tif_, TIFFTAG_TILELENGTH, &tileHeight) ||
        tileWidth == 0 || tileHeight == 0)
      fail_("a tiled page has no tile size");
    const std::uint64_t tileBytes = std::uint64_t(TIFFTileSize64(tif_));
    const std::uint64_t tilePixels = std::uint64_t(tileWidth) * tileHeight;
    const std::size_t tilePixelBytes = layout_.planar ? layout_.bytesPerSample : PixelBytes(layout_);
    // The copy below finds its rows from the tag sizes and the layout, so libtiff's own tile size
    // has to agree with them.
    if (tileBytes == 0 || tileBytes != tilePixels * tilePixelBytes) fail_("a page's tiles have no usable size");
    if (tileBytes > kMaxTileBytes) fail_("a page's tiles are larger than any writer makes");
    std::vector<std::uint8_t> tile = Buffer(tileBytes);
    const std::uint32_t bandRows = std::min(tileHeight, layout_.height);
    std::vector<std::uint8_t> band = Buffer(std::uint64_t(rowBytes_) * bandRows);
    std::vector<std::uint8_t> plane = layout_.planar ? Buffer(std::uint64_t(layout_.width) * layout_.bytesPerSample)
                                                     : std::vector<std::uint8_t>();
    for (std::uint32_t y = 0; y < layout_.height; y += tileHeight) {
      const std::uint32_t rows = std::min(tileHeight, layout_.height - y);
      for (std::uint32_t x = 0; x < layout_.width; x += tileWidth) {
        // Edge tiles are stored at full size with padding, which is cut off here: a width of 600
        // in tiles of 256 leaves 88 columns at x = 512. The stride inside the tile remains
        // tileWidth.
        const std::uint32_t columns = std::min(tileWidth, layout_.width - x);
        const int planes = layout_.planar ? layout_.samplesPerPixel : 1;
        for (int s = 0; s < planes; ++s) {
          const tmsize_t got = TIFFReadEncodedTile(tif_, TIFFComputeTile(tif_, x, y, 0, tsample_t(s)), tile.data(),
                                                   tmsize_t(tileBytes));
          if (got != tmsize_t(tileBytes)) fail_("the picture data of a page is damaged or truncated");
          for (std::uint32_t r = 0; r < rows; ++r) {
            const std::uint8_t* in = tile.data() + std::size_t(r) * tileWidth * tilePixelBytes;
            // This points at the first sample of pixel x; for planes, InterleavePlane adds the
            // offset of sample s.
            std::uint8_t* out = band.data() + std::size_t(r) * rowBytes_ + std::size_t(x) * PixelBytes(layout_);
            if (layout_.planar)
              InterleavePlane(in, columns, s, layout_, out);
            else
              std::memcpy(out, in, std::size_t(columns) * tilePixelBytes);
          }
        }
      }
      // The band is complete only once the whole row of tiles, in every plane, has been copied.
      onBand(y, rows, band.data(), rowBytes_);
    }
  }

 private:
  // Never more than one tile or the page's own rows (whose size the size
  // guard has checked).
  static std::vector<std::uint8_t> Buffer(std::uint64_t bytes) { return std::vector<std::uint8_t>(std::size_t(bytes)); }

  void ReadStrip(std::uint32_t strip, std::uint8_t* target, std::size_t bytes) const {
    // libtiff returns -1 on an error and a smaller count for short data, so one comparison catches
    // both.
    if (TIFFReadEncodedStrip(tif_, strip, target, tmsize_t(bytes)) != tmsize_t(bytes))
      fail_("the picture data of a page is damaged or truncated");
  }

  TIFF* tif_;
  // Held by reference, like fail_, so both must outlive the reader.
  const TiffBandLayout& layout_;
  const std::function<void(const std::string&)>& fail_;
  std::size_t rowBytes_;
};

}  // namespace

void ReadTiffBands(TIFF* tif, const TiffBandLayout& layout, const TiffBandSink& onBand,
                   const std::function<void(const std::string&)>& fail) {
  BandReader reader(tif, layout, fail);
  if (layout.tiled)
    reader.ReadTiles(onBand);
  else
    reader.ReadStrips(onBand);
}
