#pragma once
// Pictures are read upright: the orientation of the TIFF tag (and of EXIF,
// which uses the same tag) turned into the picture a viewer would show.
#include "TIEBitmap.h"

// Orientation values 1..8 of the TIFF/EXIF orientation tag: 1 is upright;
// 5..8 swap width and height. Other values mean upright.
constexpr int kUprightOrientation = 1;
bool IsKnownOrientation(int orientation);
// Whether the upright picture's width is the stored height.
inline bool SwapsSides(int orientation) { return orientation >= 5 && orientation <= 8; }

// Turns the bitmap upright in place (pixels, palette and alpha channel).
// Throws PictureTooLargeError when there is no memory for the copy.
void ApplyOrientation(TIEBitmap& bitmap, int orientation);
