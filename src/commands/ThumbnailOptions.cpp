/*
 * Hands one set of options to the engine's three ways of making a thumbnail: in place, as a new
 * bitmap, and from rows as they arrive. The filter and blur radius are fixed alike in each, so the
 * results agree.
 */
#include "ThumbnailOptions.h"

#include "iexHelperFunctions.h"

void ConvertToThumbnail(TIEBitmap& bitmap, const TThumbnailOptions& o, int maxWidth, int maxHeight) {
  // The shadow comes out of the box: offset 4 leaves 146 x 112 of 150 x 116 for the picture.
  IEConvertToThumbnail(bitmap, maxWidth, maxHeight, o.Stretch, rfLanczos3, o.AddBorder, o.BorderColor, o.AddShadow,
                       0, o.ShadowOffset, o.ShadowColor, o.BackgroundColor);
}

TIEBitmap ThumbnailOf(const TIEBitmap& picture, const TThumbnailOptions& o, int maxWidth, int maxHeight) {
  return IEThumbnailOf(picture, maxWidth, maxHeight, o.Stretch, rfLanczos3, o.AddBorder, o.BorderColor, o.AddShadow, 0,
                       o.ShadowOffset, o.ShadowColor, o.BackgroundColor);
}

std::unique_ptr<TIEThumbnailRows> ThumbnailRowsOf(const TPageRowsHeader& header, const TThumbnailOptions& o,
                                                  int maxWidth, int maxHeight) {
  // The size is planned in the constructor, so an oversized result throws before any row arrives.
  return std::make_unique<TIEThumbnailRows>(header.Width, header.Height, header.Format, header.Alpha, maxWidth,
                                            maxHeight, o.Stretch, rfLanczos3, o.AddBorder, o.BorderColor, o.AddShadow,
                                            0, o.ShadowOffset, o.ShadowColor, o.BackgroundColor);
}
