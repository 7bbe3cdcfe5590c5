#pragma once
// The one way a picture is made smaller for the screen: sizes fitted in one
// place and TIEBitmap::Resample, so that alpha is weighted in one place.
#include <cstdint>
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

// How far a decoder may shrink a picture while it loads it, when what it
// gives is then fitted into a box (the strip's thumbnails, made from it by
// ShrinkResampled): the least size it must still give on each side.
struct TLoadSize {
  std::int64_t Width = 0;
  std::int64_t Height = 0;
  // Whether a decode of width x height pixels gives at least this many.
  bool CoveredBy(std::int64_t width, std::int64_t height) const { return width >= Width && height >= Height; }
};
// The one decision every decoder's shrink-on-load follows, from the
// picture's full size and the box: the picture fitted into the box, the side
// across the box's limit rounded up (so never less than ShrinkInside gives);
// the full size, so no shrinking, where fitting would not make the picture
// smaller or the box has no extent. Exact for any size the size guard lets
// through.
TLoadSize LeastLoadSize(std::int64_t pictureWidth, std::int64_t pictureHeight, int boxWidth, int boxHeight);

// For a decoder that scales to any size while it decodes: the size to give,
// twice the least size on each side (ShrinkResampled's own first step leaves
// as much), so that the last reduction, and its weighting by alpha, is
// Resample's; the full size where that is not smaller.
TLoadSize ScaledLoadSize(std::int64_t pictureWidth, std::int64_t pictureHeight, int boxWidth, int boxHeight);
// The whole factor ShrinkResampled first shrinks a picture by for a target of
// width x height: one that leaves at least twice the target (below 2: none).
int ShrinkFactor(int pictureWidth, int pictureHeight, int width, int height);

// The picture reduced to exactly width x height (each side at most the
// picture's own). A picture far larger is first shrunk by a whole factor,
// each pixel the mean of its block, to no less than twice the target; then
// onShrunk, when given, works on that copy (cheaper than on the whole
// picture); then the rest is resampled: by the mean of the covered pixels
// while that still halves the copy, by a triangle filter below that.
// The colour profile is kept.
TIEBitmap ShrinkResampled(const TIEBitmap& picture, int width, int height,
                          const std::function<void(TIEBitmap&)>& onShrunk = {});
