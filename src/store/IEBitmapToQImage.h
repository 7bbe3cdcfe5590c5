#pragma once
// Converting the program's bitmaps into QImage for painting, row by row
// (never a call per pixel).
#include <QImage>

#include "TIEBitmap.h"

// The whole picture; with an alpha channel the result is ARGB32
// (not premultiplied), else a format matching the bitmap's.
QImage IEBitmapToQImage(const TIEBitmap& bitmap);
// The strip's thumbnail: the picture fitted inside maxWidth x maxHeight
// (ShrinkInside: never enlarged), made by ShrinkResampled.
QImage IEBitmapThumbnail(const TIEBitmap& bitmap, int maxWidth, int maxHeight);
// The same from a decode of a picture of fullSize that may be smaller (a
// shrink-on-load holding LeastLoadSize): fitted from the full size, so that
// the thumbnail is the one the full picture gives, whichever decode made it.
QImage IEBitmapThumbnail(const TIEBitmap& decoded, QSize fullSize, int maxWidth, int maxHeight);
// The picture reduced to exactly size (each side at most the picture's own)
// by ShrinkResampled, then converted as IEBitmapToQImage.
QImage IEBitmapReduced(const TIEBitmap& bitmap, QSize size);
