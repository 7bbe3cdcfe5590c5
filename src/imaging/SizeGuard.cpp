/*
 * Tests a picture's size against the side and pixel limits, either as a yes-or-no answer or as an
 * exception naming the size.
 */
#include "SizeGuard.h"

#include <string>

#include "ImagingError.h"

bool PictureSizeAllowed(std::int64_t width, std::int64_t height) {
  // The sides are tested first, so the product is at most 10^12 and cannot overflow 64 bits.
  return width >= 0 && height >= 0 && width <= kMaxPictureSide && height <= kMaxPictureSide &&
         width * height <= kMaxPicturePixels;
}

void CheckPictureSize(std::int64_t width, std::int64_t height) {
  if (width < 0 || height < 0)
    throw ImagingError("Invalid picture size " + std::to_string(width) + " x " + std::to_string(height));
  if (!PictureSizeAllowed(width, height))
    throw PictureTooLargeError("The picture of " + std::to_string(width) + " x " + std::to_string(height) +
                               " pixels is larger than the limit of " +
                               std::to_string(kMaxPicturePixels / 1'000'000) + " megapixels");
}
