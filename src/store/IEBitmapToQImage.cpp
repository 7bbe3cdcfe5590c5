#include "IEBitmapToQImage.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "ColorProfiles.h"
#include "ParallelFor.h"
#include "PixelFormats.h"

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

// One row as R, G, B, A bytes, whatever the pixel format (A is 255 without
// an alpha channel).
void rowToRGBA(const TIEBitmap& bitmap, int y, std::uint8_t* out) {
  RowToRGB8(bitmap, y, out, 4);
  const std::uint8_t* alpha = bitmap.HasAlphaChannel() ? bitmap.AlphaScanline(y) : nullptr;
  for (int x = 0; x < bitmap.Width(); ++x) out[4 * x + 3] = alpha ? alpha[x] : 255;
}

// Adds each block of factor pixels of a row to its column's sums; Step is the
// bytes per pixel (3: R, G, B; 4: R, G, B, A with A ignored).
template <int Step>
void addOpaqueRow(const std::uint8_t* in, int columns, int factor, std::uint32_t* sums) {
  for (int x = 0; x < columns; ++x, sums += 3)
    for (int dx = 0; dx < factor; ++dx, in += Step) {
      sums[0] += in[0];
      sums[1] += in[1];
      sums[2] += in[2];
    }
}

// As above for R, G, B, A rows, the colours weighted by alpha.
void addWeightedRow(const std::uint8_t* in, int columns, int factor, std::uint32_t* sums) {
  for (int x = 0; x < columns; ++x, sums += 4)
    for (int dx = 0; dx < factor; ++dx, in += 4) {
      sums[0] += std::uint32_t(in[0]) * in[3];
      sums[1] += std::uint32_t(in[1]) * in[3];
      sums[2] += std::uint32_t(in[2]) * in[3];
      sums[3] += in[3];
    }
}

// The picture reduced by averaging factor x factor blocks straight from its
// rows, so that a large photo is never copied whole before it is scaled.
// With alpha the result is premultiplied: transparent pixels leave no fringe.
QImage boxReduced(const TIEBitmap& bitmap, int factor) {
  // Sums of factor^2 colours times alpha must fit 32 bits.
  constexpr int kMaxFactor = 256;
  factor = std::min(factor, kMaxFactor);
  const int width = bitmap.Width() / factor, height = bitmap.Height() / factor;
  const bool alpha = bitmap.HasAlphaChannel();
  const bool direct = bitmap.PixelFormat() == ie24RGB && !alpha;  // rows used as they are
  QImage image(width, height, alpha ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
  if (image.isNull()) return image;
  const std::uint32_t area = std::uint32_t(factor) * std::uint32_t(factor), weighted = area * 255;
  // Output rows are independent: they are spread over the imaging threads,
  // each piece with its own buffers (the result does not depend on the split).
  // The rows are reached through bits(), taken once: scanLine() may detach.
  std::uint8_t* const bits = image.bits();
  const std::size_t bytesPerLine = std::size_t(image.bytesPerLine());
  ParallelFor(0, height, 1, [&](int firstRow, int lastRow) {
    std::vector<std::uint8_t> row(direct ? 0 : std::size_t(bitmap.Width()) * 4);
    std::vector<std::uint32_t> sums(std::size_t(width) * (alpha ? 4 : 3));
    for (int y = firstRow; y < lastRow; ++y) {
      std::fill(sums.begin(), sums.end(), 0u);
      for (int dy = 0; dy < factor; ++dy) {
        const int source = y * factor + dy;
        if (direct) {
          addOpaqueRow<3>(bitmap.Scanline(source), width, factor, sums.data());
          continue;
        }
        rowToRGBA(bitmap, source, row.data());
        if (alpha)
          addWeightedRow(row.data(), width, factor, sums.data());
        else
          addOpaqueRow<4>(row.data(), width, factor, sums.data());
      }
      auto* out = reinterpret_cast<QRgb*>(bits + std::size_t(y) * bytesPerLine);
      for (int x = 0; x < width; ++x) {
        if (alpha) {
          const std::uint32_t* sum = &sums[std::size_t(x) * 4];
          out[x] = qRgba(int((sum[0] + weighted / 2) / weighted), int((sum[1] + weighted / 2) / weighted),
                         int((sum[2] + weighted / 2) / weighted), int((sum[3] + area / 2) / area));
        } else {
          const std::uint32_t* sum = &sums[std::size_t(x) * 3];
          out[x] =
              qRgb(int((sum[0] + area / 2) / area), int((sum[1] + area / 2) / area), int((sum[2] + area / 2) / area));
        }
      }
    }
  });
  return image;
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
  const QSize full(bitmap.Width(), bitmap.Height());
  size = size.boundedTo(full);
  if (size == full) return IEBitmapToQImage(bitmap);
  // Far larger than the target: average blocks first, keeping at least twice
  // the target's resolution so that the final smooth scale has detail to use.
  const int factor = std::min(full.width() / size.width(), full.height() / size.height()) / 2;
  QImage image = factor >= 2 ? boxReduced(bitmap, factor) : IEBitmapToQImage(bitmap);
  if (factor >= 2 && bitmap.ColorProfile()) {
    // Colours are converted from their straight values, never premultiplied ones.
    if (image.hasAlphaChannel()) image = image.convertToFormat(QImage::Format_ARGB32);
    toSrgb(bitmap.ColorProfile(), image);
  }
  // Premultiplied, so that transparent pixels leave no dark fringe.
  image = image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
  return image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

QImage IEBitmapThumbnail(const TIEBitmap& bitmap, int maxWidth, int maxHeight) {
  if (bitmap.IsEmpty() || maxWidth <= 0 || maxHeight <= 0) return QImage();
  const QSize full(bitmap.Width(), bitmap.Height());
  const QSize fitted = full.scaled(QSize(maxWidth, maxHeight), Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
  return IEBitmapReduced(bitmap, fitted);  // never enlarged
}
