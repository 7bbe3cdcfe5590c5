#pragma once
// Exact conversions between Qt's QImage and the program's TIEBitmap, for the
// codecs that decode or encode through Qt (image readers and writers, SVG
// drawing of metafiles).
#include <QImage>

#include "TIEBitmap.h"

// The picture in the nearest bitmap format: black-and-white -> ie1g, a
// palette -> ie8p, grey -> ie8g / ie16g, more than 8 bits per channel ->
// ie48RGB, anything else -> ie24RGB; transparency goes into the bitmap's
// separate alpha channel. Throws PictureTooLargeError past the size guard.
TIEBitmap BitmapFromQImage(const QImage& image);

// The bitmap as a QImage of the same depth: ie1g -> Mono (0 black, 1 white),
// ie8p -> Indexed8, ie8g -> Grayscale8, ie16g -> Grayscale16, ie24RGB ->
// RGB888, ie48RGB -> RGBX64; with an alpha channel ARGB32 or RGBA64.
QImage QImageFromBitmap(const TIEBitmap& bitmap);
