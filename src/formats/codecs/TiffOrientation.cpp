/*
 * Turns a stored picture upright by filling a second bitmap rather than shuffling pixels in place.
 * Each upright pixel asks StoredPosition where its source lies, so every destination pixel is
 * written exactly once whatever the turn. ApplyOrientation sizes the new bitmap, copies palette,
 * pixels and any alpha through that same mapping, then replaces the caller's bitmap with the
 * result.
 */
#include "TiffOrientation.h"

#include <cstring>

namespace {

struct Point {
  int x, y;
};

// Where the pixel shown at (x, y) of the upright picture is stored in a
// stored picture of width x height.
Point StoredPosition(int orientation, int x, int y, int width, int height) {
  switch (orientation) {
    case 2: return {width - 1 - x, y};               // mirrored left to right
    case 3: return {width - 1 - x, height - 1 - y};  // turned by 180 degrees
    case 4: return {x, height - 1 - y};              // mirrored top to bottom
    case 5: return {y, x};                           // transposed
    // For example, a stored 4 x 3 picture becomes 3 x 4: upright (0, 0) comes from stored (0, 2)
    // and upright (2, 3) from stored (3, 0).
    case 6: return {y, height - 1 - x};              // stored turned left: turn right
    case 7: return {width - 1 - y, height - 1 - x};  // transversed
    case 8: return {width - 1 - y, x};               // stored turned right: turn left
    default: return {x, y};
  }
}

void CopyPixels(const TIEBitmap& stored, TIEBitmap& upright, int orientation) {
  const int width = stored.Width(), height = stored.Height();
  if (stored.PixelFormat() == ie1g) {
    for (int y = 0; y < upright.Height(); ++y) {
      std::uint8_t* row = upright.Scanline(y);
      for (int x = 0; x < upright.Width(); ++x) {
        const Point p = StoredPosition(orientation, x, y, width, height);
        // The leftmost pixel is the highest bit: p.x = 10 is byte 1, shifted right by 5.
        const bool white = (stored.Scanline(p.y)[p.x >> 3] >> (7 - (p.x & 7))) & 1;
        // Only set bits are written, so the rows must start out zeroed.
        if (white) row[x >> 3] |= std::uint8_t(0x80 >> (x & 7));
      }
    }
    return;
  }
  // Pixels are copied as whole bytes, which is why the 1-bit format is handled above.
  const std::size_t bytes = std::size_t(TIEBitmap::BitsPerPixel(stored.PixelFormat()) / 8);
  for (int y = 0; y < upright.Height(); ++y) {
    std::uint8_t* row = upright.Scanline(y);
    for (int x = 0; x < upright.Width(); ++x) {
      const Point p = StoredPosition(orientation, x, y, width, height);
      std::memcpy(row + std::size_t(x) * bytes, stored.Scanline(p.y) + std::size_t(p.x) * bytes, bytes);
    }
  }
}

void CopyAlpha(const TIEBitmap& stored, TIEBitmap& upright, int orientation) {
  for (int y = 0; y < upright.Height(); ++y) {
    std::uint8_t* row = upright.AlphaScanline(y);
    for (int x = 0; x < upright.Width(); ++x) {
      const Point p = StoredPosition(orientation, x, y, stored.Width(), stored.Height());
      row[x] = stored.AlphaScanline(p.y)[p.x];
    }
  }
}

}  // namespace

bool IsKnownOrientation(int orientation) { return orientation >= 1 && orientation <= 8; }

void ApplyOrientation(TIEBitmap& bitmap, int orientation) {
  if (!IsKnownOrientation(orientation) || orientation == kUprightOrientation || bitmap.IsEmpty()) return;
  // This must agree with the cases of StoredPosition that exchange x and y, or the computed
  // positions would fall outside the stored picture.
  const bool swap = SwapsSides(orientation);
  TIEBitmap upright;
  upright.Allocate(swap ? bitmap.Height() : bitmap.Width(), swap ? bitmap.Width() : bitmap.Height(),
                   bitmap.PixelFormat());
  upright.Palette() = bitmap.Palette();
  CopyPixels(bitmap, upright, orientation);
  if (bitmap.HasAlphaChannel()) {
    upright.AddAlphaChannel();
    CopyAlpha(bitmap, upright, orientation);
  }
  // The stored bitmap is the source of both copies, so it is replaced only after they finish.
  bitmap = std::move(upright);
}
