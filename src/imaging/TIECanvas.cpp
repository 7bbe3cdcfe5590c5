/*
 * Draws lines and filled rectangles straight into the bitmap the canvas points to. Polyline leaves
 * clipping to SetPixel, while FillRect clips first because it copies raw bytes into the rows.
 * Neither calls Changed or UpdateOwner, so drawing alone notifies nobody.
 */
#include "TIECanvas.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "TIEBitmap.h"

void TIECanvas::Polyline(const std::vector<TPoint>& points) {
  const TRGB colour = ColorToRGB(Pen.Color);
  auto plot = [&](int x, int y) { bitmap_->SetPixel(x, y, colour); };
  if (points.size() == 1) plot(points[0].x, points[0].y);
  for (std::size_t i = 1; i < points.size(); ++i) {
    // Bresenham: every pixel of the segment, both ends included.
    int x0 = points[i - 1].x, y0 = points[i - 1].y;
    const int x1 = points[i].x, y1 = points[i].y;
    const int dx = std::abs(x1 - x0), sx = x0 < x1 ? 1 : -1;
    const int dy = -std::abs(y1 - y0), sy = y0 < y1 ? 1 : -1;
    // err weighs the column step against the row step, and one pass may take both. From (0,0) to
    // (3,1) it starts at 2 and plots (0,0), (1,0), (2,1), (3,1).
    int err = dx + dy;
    for (;;) {
      plot(x0, y0);
      if (x0 == x1 && y0 == y1) break;
      const int e2 = 2 * err;
      if (e2 >= dy) { err += dy; x0 += sx; }
      if (e2 <= dx) { err += dx; y0 += sy; }
    }
  }
}

void TIECanvas::FillRect(const TRect& rect) {
  const int left = std::max(rect.left, 0), top = std::max(rect.top, 0);
  const int right = std::min(rect.right, bitmap_->Width()), bottom = std::min(rect.bottom, bitmap_->Height());
  if (right <= left || bottom <= top) return;
  const TRGB colour = ColorToRGB(Brush.Color);
  const int bytes = TIEBitmap::BitsPerPixel(bitmap_->PixelFormat()) / 8;
  if (bytes == 0) {  // one bit per pixel: pixel by pixel
    for (int y = top; y < bottom; ++y)
      for (int x = left; x < right; ++x) bitmap_->SetPixel(x, y, colour);
    return;
  }
  // The colour in the bitmap's own format once, then copied along every row.
  bitmap_->SetPixel(left, top, colour);
  // Takes back what SetPixel stored, so the luma or the nearest palette entry is worked out once
  // per fill. The widest format, 48 bits, needs 6 of the 8 bytes.
  std::uint8_t pixel[8];
  std::memcpy(pixel, bitmap_->Scanline(top) + std::size_t(left) * bytes, std::size_t(bytes));
  for (int y = top; y < bottom; ++y) {
    std::uint8_t* p = bitmap_->Scanline(y) + std::size_t(left) * bytes;
    for (int x = left; x < right; ++x, p += bytes) std::memcpy(p, pixel, std::size_t(bytes));
  }
}
