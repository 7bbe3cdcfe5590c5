#pragma once
// The options of the tool panel that shape a thumbnail, as a plain value, and
// the conversion every command makes with them.
#include <memory>

#include "PictureCodec.h"
#include "TColor.h"
#include "TIEBitmap.h"
#include "iexHelperFunctions.h"

// The box every thumbnail command fits its thumbnails into.
constexpr int kThumbnailBoxWidth = 150;
constexpr int kThumbnailBoxHeight = 116;
// The shadow offset used when the offset text is not an integer.
constexpr int kDefaultShadowOffset = 4;

struct TThumbnailOptions {
  bool Stretch = false;
  bool AddBorder = false;
  TColor BorderColor = clWhite;
  bool AddShadow = false;
  int ShadowOffset = kDefaultShadowOffset;
  TColor ShadowColor = clBlack;
  TColor BackgroundColor = clWhite;
};

// Converts bitmap in place into a thumbnail fitting maxWidth x maxHeight with
// the options, a hard-edged shadow (blur radius 0) and Lanczos-3 resampling.
void ConvertToThumbnail(TIEBitmap& bitmap, const TThumbnailOptions& options, int maxWidth = kThumbnailBoxWidth,
                        int maxHeight = kThumbnailBoxHeight);
// The same thumbnail as a new bitmap; picture stays as it is.
TIEBitmap ThumbnailOf(const TIEBitmap& picture, const TThumbnailOptions& options, int maxWidth = kThumbnailBoxWidth,
                      int maxHeight = kThumbnailBoxHeight);
// The same thumbnail, made from the page's rows as they arrive (its shape:
// header); throws when the options cannot make one.
std::unique_ptr<TIEThumbnailRows> ThumbnailRowsOf(const TPageRowsHeader& header, const TThumbnailOptions& options,
                                                  int maxWidth = kThumbnailBoxWidth,
                                                  int maxHeight = kThumbnailBoxHeight);
