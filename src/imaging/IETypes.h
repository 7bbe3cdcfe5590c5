#pragma once
// Enumerations shared by the bitmap, the resampler and the thumbnail engine.
// Their numeric values are fixed: callers and stored settings use the numbers.

enum TIEPixelFormat {
  ienull = 0,   // no pixels
  ie1g = 1,     // 1 bit per pixel, packed, most significant bit first; 1 = white, 0 = black
  ie8p = 2,     // 8-bit index into a palette of up to 256 colours
  ie8g = 3,     // 8-bit grey
  ie16g = 4,    // 16-bit grey
  ie24RGB = 5,  // 8 bits per channel, bytes in the order R, G, B
  ie48RGB = 8,  // 16 bits per channel (native byte order), in the order R, G, B
};

enum TResampleFilter {
  rfNone = 0,
  rfTriangle,
  rfHermite,
  rfBell,
  rfBSpline,
  rfLanczos3,
  rfMitchell,
  rfNearest,
  rfLinear,
  rfFastLinear,
  rfBilinear,
  rfBicubic,
  rfProjectBW,
  rfProjectWB,
  rfWICNearestNeighbor,
  rfWICLinear,
  rfWICCubic,
  rfWICFant,
  rfWICCubicHQ,
};
constexpr int kResampleFilterCount = 19;

enum TIEShadowPosition { iespTopLeft = 0, iespTopRight, iespBottomLeft, iespBottomRight, iespAll, iespInner };

enum TIEUpdateReason {
  ieurDefault = 0,
  ieurResized,
  ieurPixelFormat,
  ieurZoomed,
  ieurScrolled,
  ieurImageEdited,
};
