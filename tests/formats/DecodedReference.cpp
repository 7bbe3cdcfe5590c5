/*
 * Checks a decoded page against a reference picture on one 16-bit scale, whatever the page's pixel
 * format. ReferenceImage brings the reference to RGBA64, which ReferenceSample16 relies on when it
 * reads the rows; Sample16 does the widening for the page. FirstDifference compares sizes first,
 * then weighted samples pixel by pixel, and stops at the first one out of tolerance.
 */
#include "DecodedReference.h"

#include <cmath>
#include <cstdint>

QImage ReferenceImage(const std::string& path) {
  return QImage(QString::fromStdString(path)).convertToFormat(QImage::Format_RGBA64);
}

namespace {

// The page's sample c (0..2 colour, 3 alpha) of pixel x, in 16-bit units.
int Sample16(const TIEBitmap& page, int x, int y, int c) {
  // Times 257 maps 8 bits exactly onto 16: 255 becomes 65535. A page without alpha counts as
  // opaque.
  if (c == 3) return page.HasAlphaChannel() ? page.AlphaScanline(y)[x] * 257 : 65535;
  if (page.PixelFormat() == ie48RGB) return reinterpret_cast<const std::uint16_t*>(page.Scanline(y))[x * 3 + c];
  const TRGB rgb = page.Pixels(x, y);
  return (c == 0 ? rgb.r : c == 1 ? rgb.g : rgb.b) * 257;
}

int ReferenceSample16(const QImage& reference, int x, int y, int c) {
  const QRgba64 p = reinterpret_cast<const QRgba64*>(reference.constScanLine(y))[x];
  return c == 0 ? p.red() : c == 1 ? p.green() : c == 2 ? p.blue() : p.alpha();
}

}  // namespace

std::string FirstDifference(const TIEBitmap& page, const QImage& reference, double tolerance) {
  if (page.Width() != reference.width() || page.Height() != reference.height())
    return "size " + std::to_string(page.Width()) + " x " + std::to_string(page.Height()) + ", expected " +
           std::to_string(reference.width()) + " x " + std::to_string(reference.height());
  // An 8-bit alpha plane rounds a 16-bit reference alpha by up to half a level.
  const double alphaTolerance = std::max(tolerance, 0.5) * 257 + 0.5;
  for (int y = 0; y < page.Height(); ++y)
    for (int x = 0; x < page.Width(); ++x) {
      const double alpha = Sample16(page, x, y, 3), expectedAlpha = ReferenceSample16(reference, x, y, 3);
      for (int c = 3; c >= 0; --c) {
        const double got = c == 3 ? alpha : Sample16(page, x, y, c) * alpha / 65535;
        const double expected = c == 3 ? expectedAlpha : ReferenceSample16(reference, x, y, c) * expectedAlpha / 65535;
        // An alpha off by d moves a weighted colour by up to d, so that much is allowed on top:
        // with tolerance 1 and alphas 100 apart, 257 + 0.5 + 100 = 357.5.
        const double allowed = c == 3 ? alphaTolerance : tolerance * 257 + 0.5 + std::abs(alpha - expectedAlpha);
        if (std::abs(got - expected) > allowed)
          return "at " + std::to_string(x) + "," + std::to_string(y) + " channel " + "rgba"[c] + " is " +
                 std::to_string(got / 257) + ", expected " + std::to_string(expected / 257) + " (8-bit levels)";
      }
    }
  return std::string();
}
