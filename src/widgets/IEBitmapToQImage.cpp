/*
 * Turns a TIEBitmap into a QImage, whole or shrunk to fit a box. opaqueImage picks a converter by
 * pixel format, and applyAlpha then lays the separate alpha channel over the result. The thumbnail
 * path averages large 24-bit pictures without alpha in blocks straight from their rows and sends
 * the others through the full conversion; a smooth scale gives the final size. An empty bitmap
 * gives a null QImage.
 */
#include "IEBitmapToQImage.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

QImage rgbImage(const TIEBitmap& bitmap) {
  QImage image(bitmap.Width(), bitmap.Height(), QImage::Format_RGB888);
  const std::size_t rowBytes = std::size_t(bitmap.Width()) * 3;
  // Copied row by row because QImage pads its rows to 4 bytes: a row 5 pixels wide has 15 bytes of
  // colour but takes 16, and the bitmap's stride may differ.
  for (int y = 0; y < bitmap.Height(); ++y) std::memcpy(image.scanLine(y), bitmap.Scanline(y), rowBytes);
  return image;
}

QImage rgb48Image(const TIEBitmap& bitmap) {
  QImage image(bitmap.Width(), bitmap.Height(), QImage::Format_RGB888);
  const int samples = bitmap.Width() * 3;
  for (int y = 0; y < bitmap.Height(); ++y) {
    const auto* in = reinterpret_cast<const std::uint16_t*>(bitmap.Scanline(y));
    std::uint8_t* out = image.scanLine(y);
    // Keeps the high byte, so 0x80FF becomes 0x80 and 0xFFFF becomes 0xFF.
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
  // Rounded up to whole bytes: a width of 10 needs (10 + 7) / 8 = 2.
  const std::size_t rowBytes = (std::size_t(bitmap.Width()) + 7) / 8;
  for (int y = 0; y < bitmap.Height(); ++y) std::memcpy(image.scanLine(y), bitmap.Scanline(y), rowBytes);
  return image;
}

QImage paletteImage(const TIEBitmap& bitmap) {
  QImage image(bitmap.Width(), bitmap.Height(), QImage::Format_Indexed8);
  // Always 256 entries, so each possible pixel byte has a colour and the rows can be copied
  // unchecked.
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

// argb must be ARGB32 and of the bitmap's size. Swaps the top byte and leaves the colours
// unmultiplied: 0xFF102030 with alpha 0x80 becomes 0x80102030.
void applyAlpha(const TIEBitmap& bitmap, QImage& argb) {
  for (int y = 0; y < bitmap.Height(); ++y) {
    const std::uint8_t* alpha = bitmap.AlphaScanline(y);
    auto* row = reinterpret_cast<QRgb*>(argb.scanLine(y));
    for (int x = 0; x < bitmap.Width(); ++x) row[x] = (row[x] & 0x00FFFFFFu) | (QRgb(alpha[x]) << 24);
  }
}

// A 24-bit picture reduced by averaging factor x factor blocks straight from
// its rows, so a large photo is never copied whole before it is scaled.
QImage boxReduced(const TIEBitmap& bitmap, int factor) {
  // Columns and rows that fill no whole block are dropped: a width of 1003 with factor 4 gives 250
  // and leaves out the last 3. factor must not exceed either side.
  const int width = bitmap.Width() / factor, height = bitmap.Height() / factor;
  QImage image(width, height, QImage::Format_RGB32);
  std::vector<std::uint32_t> sums(std::size_t(width) * 3);
  const std::uint32_t area = std::uint32_t(factor) * std::uint32_t(factor);
  for (int y = 0; y < height; ++y) {
    std::fill(sums.begin(), sums.end(), 0u);
    for (int dy = 0; dy < factor; ++dy) {
      // in runs on through the row from block to block, while sums gathers factor rows before they
      // are divided.
      const std::uint8_t* in = bitmap.Scanline(y * factor + dy);
      for (int x = 0; x < width; ++x) {
        std::uint32_t* sum = &sums[std::size_t(x) * 3];
        for (int dx = 0; dx < factor; ++dx, in += 3) {
          sum[0] += in[0];
          sum[1] += in[1];
          sum[2] += in[2];
        }
      }
    }
    auto* out = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < width; ++x) {
      const std::uint32_t* sum = &sums[std::size_t(x) * 3];
      // Adding half the area rounds to nearest: 10, 10, 11 and 11 add up to 42, and (42 + 2) / 4
      // gives 11 where plain division gives 10.
      out[x] = qRgb(int((sum[0] + area / 2) / area), int((sum[1] + area / 2) / area), int((sum[2] + area / 2) / area));
    }
  }
  return image;
}

}  // namespace

QImage IEBitmapToQImage(const TIEBitmap& bitmap) {
  if (bitmap.IsEmpty()) return QImage();
  QImage image = opaqueImage(bitmap);
  if (!bitmap.HasAlphaChannel()) return image;
  // Palette, grey and mono pictures have no alpha byte per pixel, so they are converted before
  // applyAlpha can write one.
  image = image.convertToFormat(QImage::Format_ARGB32);
  applyAlpha(bitmap, image);
  return image;
}

QImage IEBitmapThumbnail(const TIEBitmap& bitmap, int maxWidth, int maxHeight) {
  if (bitmap.IsEmpty() || maxWidth <= 0 || maxHeight <= 0) return QImage();
  const QSize full(bitmap.Width(), bitmap.Height());
  // A very long picture can round to nothing: 4000 x 10 in a box of 100 x 100 gives 100 x 0, which
  // is raised to 100 x 1. This also keeps the divisions below from dividing by zero.
  const QSize fitted = full.scaled(QSize(maxWidth, maxHeight), Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
  // A picture that already fits is returned at its own size, not enlarged.
  if (fitted.width() >= full.width() && fitted.height() >= full.height()) return IEBitmapToQImage(bitmap);
  // Far larger than the box: average blocks first, keeping at least twice the
  // box's resolution so that the final smooth scale still has detail to use.
  const int factor = std::min(full.width() / fitted.width(), full.height() / fitted.height()) / 2;
  QImage image = bitmap.PixelFormat() == ie24RGB && !bitmap.HasAlphaChannel() && factor >= 2
                     ? boxReduced(bitmap, factor)
                     : IEBitmapToQImage(bitmap);
  // Premultiplied, so that transparent pixels leave no dark fringe.
  if (image.hasAlphaChannel()) image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  else if (image.format() != QImage::Format_RGB32) image = image.convertToFormat(QImage::Format_RGB32);
  // fitted already has the right proportions; ignoring the ratio here gives exactly that size even
  // after boxReduced has trimmed an edge.
  return image.scaled(fitted, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}
