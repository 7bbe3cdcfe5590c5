#pragma once
// Comparing a page read by this program with another decoder's output of
// the same file, saved as a PNG of 8 or 16 bits a channel.
#include <QImage>

#include <string>

#include "TIEBitmap.h"

// The reference PNG, as 16-bit RGBA (null when it cannot be read).
QImage ReferenceImage(const std::string& path);

// Where the page and the reference differ by more than tolerance (in 8-bit
// levels; fractions count for 16-bit pictures), the first such pixel; empty
// when they agree. Colours are compared as shown, weighted by alpha, so the
// colour of a transparent pixel, which no one sees, does not count.
std::string FirstDifference(const TIEBitmap& page, const QImage& reference, double tolerance);
