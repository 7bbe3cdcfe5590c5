#pragma once
// The one way a picture is made smaller for the screen: sizes fitted in one
// place and TIEBitmap::Resample, so that alpha is weighted in one place.
#include <functional>

#include "IETypes.h"
#include "TIEBitmap.h"

struct TFittedSize {
  int Width = 0;
  int Height = 0;
  bool operator==(const TFittedSize& other) const { return Width == other.Width && Height == other.Height; }
};

// The largest size of the picture's proportions inside maxWidth x maxHeight,
// each side at least 1.
TFittedSize FitInside(int pictureWidth, int pictureHeight, int maxWidth, int maxHeight);
// As FitInside, but never larger than the picture itself.
TFittedSize ShrinkInside(int pictureWidth, int pictureHeight, int maxWidth, int maxHeight);

// The picture reduced to exactly width x height (each side at most the
// picture's own). A picture far larger is first shrunk by a whole factor,
// each pixel the mean of its block, to no less than twice the target; then
// onShrunk, when given, works on that copy (cheaper than on the whole
// picture); then the rest is resampled: by the mean of the covered pixels
// while that still halves the copy, by a triangle filter below that.
// The colour profile is kept.
TIEBitmap ShrinkResampled(const TIEBitmap& picture, int width, int height,
                          const std::function<void(TIEBitmap&)>& onShrunk = {});
