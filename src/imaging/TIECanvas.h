#pragma once
// A drawing surface over a bitmap's pixels: one-pixel solid pen, solid brush.
// Colours are drawn as ColorToRGB gives them: a system colour as its current
// RGB value from the system colour table, clNone and clDefault from their low
// 24 bits (clNone white, clDefault black). Drawing writes the colour in the
// bitmap's own pixel format and leaves the alpha channel alone.
#include <vector>

#include "TColor.h"

class TIEBitmap;

struct TPoint {
  int x = 0, y = 0;
};

// Left and top edges inclusive, right and bottom edges exclusive.
struct TRect {
  int left = 0, top = 0, right = 0, bottom = 0;
};

struct TIEPen {
  TColor Color = clBlack;
};

struct TIEBrush {
  TColor Color = clWhite;
};

class TIECanvas {
 public:
  explicit TIECanvas(TIEBitmap& bitmap) : bitmap_(&bitmap) {}

  TIEPen Pen;
  TIEBrush Brush;

  // Joins the points in order with the pen; every pixel of every segment,
  // both end points included, takes the pen colour. Pixels outside the
  // bitmap are clipped.
  void Polyline(const std::vector<TPoint>& points);
  // Paints the rectangle with the brush, clipped to the bitmap; a rectangle
  // without area (right <= left or bottom <= top) paints nothing.
  void FillRect(const TRect& rect);

 private:
  friend class TIEBitmap;
  TIEBitmap* bitmap_;
};
