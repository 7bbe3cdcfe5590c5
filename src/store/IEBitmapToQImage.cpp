#include "IEBitmapToQImage.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "ColorProfiles.h"
#include "PixelFormats.h"
#include "Shrink.h"

namespace {

QImage rgbImage(const TIEBitmap& bitmap) {
  QImage image(bitmap.Width(), bitmap.Height(), QImage::Format_RGB888);
  const std::size_t rowBytes = std::size_t(bitmap.Width()) * 3;
  for (int y = 0; y < bitmap.Height(); ++y) std::memcpy(image.scanLine(y), bitmap.Scanline(y), rowBytes);
  return image;
}

QImage rgb48Image(const TIEBitmap& bitmap) {
  QImage image(bitmap.Width(), bitmap.Height(), QImage::Format_RGB888);
  for (int y = 0; y < bitmap.Height(); ++y) RowToRGB8(bitmap, y, image.scanLine(y));
  return image;
}

QImage greyImage(const TIEBitmap& bitmap) {
  QImage image(bitmap.Width(), bitmap.Height(), QImage::Format_Grayscale8);
  for (int y = 0; y < bitmap.Height(); ++y)
    std::memcpy(image.scanLine(y), bitmap.Scanline(y), std::size_t(bitmap.Width()));
  return image;
}

QImage grey16Image(const TIEBitmap& bitmap) {
  QImage image(bitmap.Width(), bitmap.Height(), QImage::Format_Grayscale8);
  for (int y = 0; y < bitmap.Height(); ++y) {
    const auto* in = reinterpret_cast<const std::uint16_t*>(bitmap.Scanline(y));
    std::uint8_t* out = image.scanLine(y);
    for (int x = 0; x < bitmap.Width(); ++x) out[x] = std::uint8_t(in[x] >> 8);
  }
  return image;
}

QImage monoImage(const TIEBitmap& bitmap) {
  // Same bit order as ours: most significant bit first, 1 = white.
  QImage image(bitmap.Width(), bitmap.Height(), QImage::Format_Mono);
  image.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
  const std::size_t rowBytes = (std::size_t(bitmap.Width()) + 7) / 8;
  for (int y = 0; y < bitmap.Height(); ++y) std::memcpy(image.scanLine(y), bitmap.Scanline(y), rowBytes);
  return image;
}

QImage paletteImage(const TIEBitmap& bitmap) {
  QImage image(bitmap.Width(), bitmap.Height(), QImage::Format_Indexed8);
  QVector<QRgb> colours(256, qRgb(0, 0, 0));  // indexes past the palette's end are black
  const auto& palette = bitmap.Palette();
  for (std::size_t i = 0; i < palette.size() && i < 256; ++i)
    colours[int(i)] = qRgb(palette[i].r, palette[i].g, palette[i].b);
  image.setColorTable(colours);
  for (int y = 0; y < bitmap.Height(); ++y)
    std::memcpy(image.scanLine(y), bitmap.Scanline(y), std::size_t(bitmap.Width()));
  return image;
}

// The image's colours from the profile to sRGB, in place, for the formats
// that the conversions here make. One-bit pictures are black and white in
// every colour space.
void toSrgb(const TICCProfile& profile, QImage& image) {
  if (!profile) return;
  TPixelLayout layout;
  switch (image.format()) {
    case QImage::Format_RGB888: layout = TPixelLayout::Rgb8; break;
    case QImage::Format_Grayscale8: layout = TPixelLayout::Grey8; break;
    case QImage::Format_RGB32:
    case QImage::Format_ARGB32:
      layout = Q_BYTE_ORDER == Q_LITTLE_ENDIAN ? TPixelLayout::Bgra8 : TPixelLayout::Argb8;
      break;
    case QImage::Format_Indexed8: {
      QVector<QRgb> colours = image.colorTable();
      const TPixelLayout table = Q_BYTE_ORDER == Q_LITTLE_ENDIAN ? TPixelLayout::Bgra8 : TPixelLayout::Argb8;
      if (ConvertRowsToSrgb(profile, table, reinterpret_cast<std::uint8_t*>(colours.data()),
                            std::size_t(colours.size()) * sizeof(QRgb), int(colours.size()), 1))
        image.setColorTable(colours);
      return;
    }
    default: return;
  }
  if (!NeedsSrgbConversion(profile, layout)) return;
  ConvertRowsToSrgb(profile, layout, image.bits(), std::size_t(image.bytesPerLine()), image.width(), image.height());
}

QImage opaqueImage(const TIEBitmap& bitmap) {
  switch (bitmap.PixelFormat()) {
    case ie1g: return monoImage(bitmap);
    case ie8p: return paletteImage(bitmap);
    case ie8g: return greyImage(bitmap);
    case ie16g: return grey16Image(bitmap);
    case ie24RGB: return rgbImage(bitmap);
    case ie48RGB: return rgb48Image(bitmap);
    case ienull: break;
  }
  return QImage();
}

void applyAlpha(const TIEBitmap& bitmap, QImage& argb) {
  for (int y = 0; y < bitmap.Height(); ++y) {
    const std::uint8_t* alpha = bitmap.AlphaScanline(y);
    auto* row = reinterpret_cast<QRgb*>(argb.scanLine(y));
    for (int x = 0; x < bitmap.Width(); ++x) row[x] = (row[x] & 0x00FFFFFFu) | (QRgb(alpha[x]) << 24);
  }
}

// 16-bit grey goes to sRGB at its own depth: through 8 bits a steep tone
// curve (a DICOM file's window over a part of its levels) would keep only a
// few of the screen's levels.
bool IsDeepGreyToConvert(const TIEBitmap& bitmap) {
  return bitmap.PixelFormat() == ie16g && NeedsSrgbConversion(bitmap);
}

TIEBitmap SrgbCopy(const TIEBitmap& bitmap) {
  TIEBitmap copy(bitmap);
  ConvertToSrgb(copy);
  return copy;
}

}  // namespace

QImage IEBitmapToQImage(const TIEBitmap& bitmap) {
  if (bitmap.IsEmpty()) return QImage();
  if (IsDeepGreyToConvert(bitmap)) return IEBitmapToQImage(SrgbCopy(bitmap));
  QImage image = opaqueImage(bitmap);
  toSrgb(bitmap.ColorProfile(), image);
  if (!bitmap.HasAlphaChannel()) return image;
  image = image.convertToFormat(QImage::Format_ARGB32);
  applyAlpha(bitmap, image);
  return image;
}

QImage IEBitmapReduced(const TIEBitmap& bitmap, QSize size) {
  if (bitmap.IsEmpty() || size.isEmpty()) return QImage();
  if (IsDeepGreyToConvert(bitmap)) return IEBitmapReduced(SrgbCopy(bitmap), size);
  // Colours go to sRGB from the shrunk copy's block means: cheap, and what
  // the final blending then mixes is the colours shown.
  return IEBitmapToQImage(ShrinkResampled(bitmap, size.width(), size.height(), ConvertToSrgb));
}

QImage IEBitmapThumbnail(const TIEBitmap& bitmap, int maxWidth, int maxHeight) {
  return IEBitmapThumbnail(bitmap, QSize(bitmap.Width(), bitmap.Height()), maxWidth, maxHeight);
}

namespace {

// Whether the decode has the full picture's proportions, up to two pixels of
// rounding on a side (a reduced decode, or a file's thumbnail whose sides an
// encoder rounded to even; a camera's preview of other proportions is not).
bool HasProportionsOf(const TIEBitmap& decoded, QSize fullSize) {
  const std::int64_t skew = std::int64_t(decoded.Width()) * fullSize.height() -
                            std::int64_t(decoded.Height()) * fullSize.width();
  return std::abs(skew) <= 2 * std::int64_t(std::max(fullSize.width(), fullSize.height()));
}

}  // namespace

QImage IEBitmapThumbnail(const TIEBitmap& decoded, QSize fullSize, int maxWidth, int maxHeight) {
  if (decoded.IsEmpty() || maxWidth <= 0 || maxHeight <= 0) return QImage();
  if (fullSize.isEmpty() || !HasProportionsOf(decoded, fullSize)) fullSize = QSize(decoded.Width(), decoded.Height());
  const TFittedSize fitted = ShrinkInside(fullSize.width(), fullSize.height(), maxWidth, maxHeight);
  return IEBitmapReduced(decoded, QSize(fitted.Width, fitted.Height));
}
