#include "TIECanvas.h"

#include <algorithm>
#include <cstdlib>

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
  for (int y = top; y < bottom; ++y)
    for (int x = left; x < right; ++x) bitmap_->SetPixel(x, y, colour);
}
