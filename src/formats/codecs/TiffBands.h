#pragma once
// A TIFF page's decoded samples, band by band, with every sample of a pixel
// together, whether the file stores strips or tiles, its samples contiguous
// or in separate planes: the layouts of 8 and 16 bits per sample that the
// reader takes at their full depth.
#include <tiffio.h>

#include <cstdint>
#include <functional>
#include <string>

struct TiffBandLayout {
  std::uint32_t width = 0, height = 0;
  std::uint16_t bytesPerSample = 1;  // 1 or 2
  std::uint16_t samplesPerPixel = 1;
  bool planar = false;  // one plane per sample
  bool tiled = false;
};

// Called with the rows first .. first + rows - 1, each rowBytes long
// (width * samplesPerPixel * bytesPerSample), one after another in data.
using TiffBandSink = std::function<void(std::uint32_t first, std::uint32_t rows, const std::uint8_t* data,
                                        std::size_t rowBytes)>;

// Decodes the current page of tif in bands. Calls fail, which must throw,
// with a reason for the reader's message when the data is damaged or its
// tiles are larger than any writer makes.
void ReadTiffBands(TIFF* tif, const TiffBandLayout& layout, const TiffBandSink& onBand,
                   const std::function<void(const std::string&)>& fail);
