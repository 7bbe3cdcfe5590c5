#include "IEBitmapToQImage.h"

#include <algorithm>
#include <cstring>

namespace {

QImage rgbImage(const TIEBitmap& bitmap) {
  QImage image(bitmap.Width(), bitmap.Height(), QImage::Format_RGB888);
  const std::size_t rowBytes = std::size_t(bitmap.Width()) * 3;
  for (int y = 0; y < bitmap.Height(); ++y) std::memcpy(image.scanLine(y), bitmap.Scanline(y), rowBytes);
  return image;
}

QImage rgb48Image(const TIEBitmap& bitmap) {
  QImage image(bitmap.Width(), bitmap.Height(), QImage::Format_RGB888);
  const int samples = bitmap.Width() * 3;
  for (int y = 0; y < bitmap.Height(); ++y) {
    const auto* in = reinterpret_cast<const std::uint16_t*>(bitmap.Scanline(y));
    std::uint8_t* out = image.scanLine(y);
    for (int i = 0; i < samples; ++i) out[i] = std::uint8_t(in[i] >> 8);
  }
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

}  // namespace

QImage IEBitmapToQImage(const TIEBitmap& bitmap) {
  if (bitmap.IsEmpty()) return QImage();
  QImage image = opaqueImage(bitmap);
  if (!bitmap.HasAlphaChannel()) return image;
  image = image.convertToFormat(QImage::Format_ARGB32);
  applyAlpha(bitmap, image);
  return image;
}

QImage IEBitmapThumbnail(const TIEBitmap& bitmap, int maxWidth, int maxHeight) {
  if (bitmap.IsEmpty() || maxWidth <= 0 || maxHeight <= 0) return QImage();
  QImage image = IEBitmapToQImage(bitmap);
  const QSize fitted = image.size().scaled(QSize(maxWidth, maxHeight), Qt::KeepAspectRatio);
  if (fitted.width() >= image.width() && fitted.height() >= image.height()) return image;  // never enlarged
  // Premultiplied, so that transparent pixels leave no dark fringe.
  if (image.hasAlphaChannel()) image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  else if (image.format() != QImage::Format_RGB32) image = image.convertToFormat(QImage::Format_RGB32);
  return image.scaled(fitted.expandedTo(QSize(1, 1)), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}
