#pragma once
// The main view's crosshair: 32 x 32, a vertical line through column 16 and a
// horizontal line through row 15 across the whole cursor, the crossing pixel
// left clear, hot spot (16, 15). Where the platform can invert the screen
// beneath a cursor (Windows), the lines invert it; elsewhere they are drawn in
// alternating black and white dashes so that they show on any background.
#include <QBitmap>
#include <QCursor>

constexpr int kCrosshairSize = 32;
constexpr int kCrosshairHotX = 16;
constexpr int kCrosshairHotY = 15;

struct TCursorShape {
  QBitmap Bitmap;  // with Mask, in QCursor's convention: 1/1 black, 0/1 white,
  QBitmap Mask;    // 0/0 transparent, 1/0 inverted (Windows only)
};

// Whether the platform draws the 1/0 cursor pixels by inverting the screen.
bool PlatformInvertsCursors();
// The crosshair's pixels; invertScreen picks the inverting (XOR) lines.
TCursorShape IECrosshairShape(bool invertScreen);
// The crosshair for the running platform.
QCursor IECrosshairCursor();
