#include "ThumbnailOptions.h"

#include "iexHelperFunctions.h"

void ConvertToThumbnail(TIEBitmap& bitmap, const TThumbnailOptions& o, int maxWidth, int maxHeight) {
  IEConvertToThumbnail(bitmap, maxWidth, maxHeight, o.Stretch, rfLanczos3, o.AddBorder, o.BorderColor, o.AddShadow,
                       0, o.ShadowOffset, o.ShadowColor, o.BackgroundColor);
}

TIEBitmap ThumbnailOf(const TIEBitmap& picture, const TThumbnailOptions& o, int maxWidth, int maxHeight) {
  return IEThumbnailOf(picture, maxWidth, maxHeight, o.Stretch, rfLanczos3, o.AddBorder, o.BorderColor, o.AddShadow, 0,
                       o.ShadowOffset, o.ShadowColor, o.BackgroundColor);
}
