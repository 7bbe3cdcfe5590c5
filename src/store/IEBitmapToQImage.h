#pragma once
// Converting the program's bitmaps into QImage for painting, row by row
// (never a call per pixel).
#include <QImage>

#include "TIEBitmap.h"

// The whole picture; with an alpha channel the result is ARGB32
// (not premultiplied), else a format matching the bitmap's.
QImage IEBitmapToQImage(const TIEBitmap& bitmap);
// A fast reduced copy for thumbnails: the picture scaled, proportions kept,
// to fit maxWidth x maxHeight (never enlarged), smooth.
QImage IEBitmapThumbnail(const TIEBitmap& bitmap, int maxWidth, int maxHeight);
// The picture reduced smoothly to exactly size (each side at most the
// picture's own); large reductions average blocks of pixels first.
QImage IEBitmapReduced(const TIEBitmap& bitmap, QSize size);
