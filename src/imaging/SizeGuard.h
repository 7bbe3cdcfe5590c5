#pragma once
#include <cstddef>
#include <cstdint>

// The largest picture the program accepts. 500 megapixels holds every camera
// and scanner picture in use (a 200 MP photo, a 1200 dpi A3 scan) while a
// 48-bit picture of that size (3 GB) still fits the memory of a desktop.
constexpr std::int64_t kMaxPicturePixels = 500'000'000;
// No side may exceed this: it keeps every coordinate product within 32 bits
// of headroom for the resampler's tables.
constexpr std::int64_t kMaxPictureSide = 1'000'000;

// Throws PictureTooLargeError (naming the size) unless width x height is
// within the guard; negative sizes are refused as well.
void CheckPictureSize(std::int64_t width, std::int64_t height);
bool PictureSizeAllowed(std::int64_t width, std::int64_t height);
