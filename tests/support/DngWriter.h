#pragma once
// Small Bayer DNG files written through libtiff, which knows the DNG tags:
// a 16-bit RGGB mosaic of a smooth colour scene, its black and white
// levels, colour matrix and white balance, and optionally a JPEG preview in
// a sub-IFD, as cameras and converters store one.
#include <cstdint>
#include <string>
#include <vector>

struct DngLayout {
  int width = 64;
  int height = 48;
  int orientation = 1;  // TIFF/EXIF orientation of the raw
  int black = 256;
  int white = 16383;
  // Picture claimed by the header; 0 for the real size. The pixel data
  // written is that of width x height.
  std::int64_t claimedWidth = 0;
  std::int64_t claimedHeight = 0;
  // A complete JPEG file stored as the preview (none when empty), with its size.
  std::vector<std::uint8_t> previewJpeg;
  int previewWidth = 0;
  int previewHeight = 0;
  std::string make = "Testmaker";
  std::string model = "Bayer 1";
};

// The scene's linear colour at (x, y) of a width x height picture, 0..1.
void DngSceneColour(int x, int y, int width, int height, double rgb[3]);

// The DNG file's bytes; throws std::runtime_error when libtiff fails.
std::vector<std::uint8_t> MakeDng(const DngLayout& layout);
