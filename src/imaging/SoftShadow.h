#pragma once
// A soft drop shadow under a picture, flattened onto a background colour.
#include <cstdint>
#include <vector>

#include "IETypes.h"
#include "TColor.h"

class TIEBitmap;

// The growth of each side: 2 * |offset| + 5 * radius (a radius below 0
// counts as 0). Wide enough for the displacement on both sides and for the
// blur, which fades out within 2.5 * radius of the shape.
std::int64_t SoftShadowMargin(int radius, int offset);

// Grows the bitmap by SoftShadowMargin on each axis with the picture centred
// (the odd pixel of the margin going to the right and bottom), lays beneath it
// a shadow of its shape in shadowColor, blurred by a Gaussian of sigma
// radius / 2 and moved |offset| pixels towards `position` (iespAll and
// iespInner do not move it), and flattens everything onto background. Pixels
// of the picture with an alpha below 128 cast no shadow; the picture itself is
// blended by its alpha. The result is 24-bit RGB without an alpha channel.
// A result past the size guard throws PictureTooLargeError with the bitmap
// unchanged.
void AddSoftShadow(TIEBitmap& bitmap, int radius, int offset, TIEShadowPosition position, TColor shadowColor,
                   TColor background);

// Blurs a plane of shadow coverage (row-major, width x height) in place with
// a Gaussian of the given sigma, which reaches 5 sigma; samples beyond the
// plane count as 0. The blur of every soft shadow the program draws.
void BlurShadowPlane(std::vector<float>& plane, int width, int height, double sigma);
