/*
 * Draws the crosshair into two one-bit images, a bitmap and a mask, whose paired bits give each
 * cursor pixel its look. IECrosshairCursor picks the line style by platform, takes the shape from
 * IECrosshairShape and adds the hot spot.
 */
#include "IECursor.h"

#include <QImage>

namespace {

QImage blankMono() {
  QImage image(kCrosshairSize, kCrosshairSize, QImage::Format_Mono);
  image.setColorTable({qRgb(255, 255, 255), qRgb(0, 0, 0)});  // 0 = clear bit, 1 = set bit
  image.fill(0);
  return image;
}

bool onCrosshair(int x, int y) {
  const bool onLine = x == kCrosshairHotX || y == kCrosshairHotY;
  const bool crossing = x == kCrosshairHotX && y == kCrosshairHotY;
  return onLine && !crossing;
}

}  // namespace

bool PlatformInvertsCursors() {
#ifdef Q_OS_WIN
  return true;
#else
  return false;
#endif
}

TCursorShape IECrosshairShape(bool invertScreen) {
  QImage bitmap = blankMono(), mask = blankMono();
  for (int y = 0; y < kCrosshairSize; ++y) {
    for (int x = 0; x < kCrosshairSize; ++x) {
      if (!onCrosshair(x, y)) continue;
      if (invertScreen) {
        bitmap.setPixel(x, y, 1);  // bitmap 1, mask 0: the screen is inverted
      } else {
        mask.setPixel(x, y, 1);
        // Column 16 is black on even rows and row 15 on odd columns, so the four pixels next to
        // the crossing are all black.
        bitmap.setPixel(x, y, (x + y) % 2 == 0 ? 1 : 0);  // black and white dashes
      }
    }
  }
  return TCursorShape{QBitmap::fromImage(bitmap), QBitmap::fromImage(mask)};
}

QCursor IECrosshairCursor() {
  const TCursorShape shape = IECrosshairShape(PlatformInvertsCursors());
  return QCursor(shape.Bitmap, shape.Mask, kCrosshairHotX, kCrosshairHotY);
}
