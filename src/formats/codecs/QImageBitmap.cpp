/*
 * Converts pictures both ways between Qt's QImage and TIEBitmap, keeping one-bit, palette, grey,
 * 8-bit and 16-bit colour pictures apart. BitmapFromQImage picks a helper by the QImage's format;
 * formats without a direct counterpart are first converted by Qt to one whose rows can be copied
 * or unpacked. QImageFromBitmap builds the opaque picture first and then, when the bitmap has an
 * alpha channel, converts it to a format with alpha and fills that in. The bitmap keeps alpha in
 * rows of its own at 8 bits per pixel, so 16-bit alpha is narrowed on the way in and widened on
 * the way out.
 */
#include "QImageBitmap.h"

#include <algorithm>
#include <cstring>

namespace {

// True when the two colours are opaque pure black and pure white in either order; whiteIsOne tells
// which order and counts only when the result is true.
bool IsBlackAndWhite(const QImage& mono, bool& whiteIsOne) {
  if (mono.colorCount() != 2) return false;
  const QRgb c0 = mono.color(0), c1 = mono.color(1);
  const QRgb black = qRgb(0, 0, 0), white = qRgb(255, 255, 255);
  if (qAlpha(c0) != 255 || qAlpha(c1) != 255) return false;
  whiteIsOne = (c0 & 0xFFFFFF) == (black & 0xFFFFFF) && (c1 & 0xFFFFFF) == (white & 0xFFFFFF);
  const bool blackIsOne = (c0 & 0xFFFFFF) == (white & 0xFFFFFF) && (c1 & 0xFFFFFF) == (black & 0xFFFFFF);
  return whiteIsOne || blackIsOne;
}

// Copies RowStride() bytes per row, so both sides must already share the same pixel layout and the
// QImage's rows must be at least that long.
void CopyRows(const QImage& image, TIEBitmap& bitmap) {
  const std::size_t rowBytes = bitmap.RowStride();
  for (int y = 0; y < bitmap.Height(); ++y) std::memcpy(bitmap.Scanline(y), image.constScanLine(y), rowBytes);
}

TIEBitmap FromMono(const QImage& image, bool whiteIsOne) {
  // MonoLSB keeps its first pixel in the lowest bit; converting to Mono puts it in the highest, so
  // whole bytes can be copied.
  const QImage mono = image.format() == QImage::Format_Mono ? image : image.convertToFormat(QImage::Format_Mono);
  TIEBitmap bitmap(mono.width(), mono.height(), ie1g);
  CopyRows(mono, bitmap);
  if (!whiteIsOne)  // our one-bit pictures store white as 1
    for (int y = 0; y < bitmap.Height(); ++y) {
      std::uint8_t* row = bitmap.Scanline(y);
      for (std::size_t i = 0; i < bitmap.RowStride(); ++i) row[i] = std::uint8_t(~row[i]);
    }
  return bitmap;
}

TIEBitmap FromIndexed(const QImage& image) {
  const QImage indexed =
      image.format() == QImage::Format_Indexed8 ? image : image.convertToFormat(QImage::Format_Indexed8);
  TIEBitmap bitmap(indexed.width(), indexed.height(), ie8p);
  CopyRows(indexed, bitmap);
  const QList<QRgb> table = indexed.colorTable();
  std::vector<TRGB>& palette = bitmap.Palette();
  // An empty colour table still gives a palette of one entry.
  palette.assign(std::max<std::size_t>(std::size_t(table.size()), 1), TRGB{});
  bool transparent = false;
  for (qsizetype i = 0; i < table.size(); ++i) {
    palette[std::size_t(i)] = TRGB{std::uint8_t(qRed(table[i])), std::uint8_t(qGreen(table[i])),
                                   std::uint8_t(qBlue(table[i]))};
    transparent = transparent || qAlpha(table[i]) != 255;
  }
  // TRGB entries are built from red, green and blue alone, so a table with any entry that is not
  // opaque has its alpha spread over the pixels instead.
  if (transparent) {
    bitmap.AddAlphaChannel();
    for (int y = 0; y < bitmap.Height(); ++y) {
      const std::uint8_t* index = bitmap.Scanline(y);
      std::uint8_t* alpha = bitmap.AlphaScanline(y);
      // An index past the table counts as opaque: with 16 entries, index 20 gets 255.
      for (int x = 0; x < bitmap.Width(); ++x)
        alpha[x] = index[x] < table.size() ? std::uint8_t(qAlpha(table[index[x]])) : 255;
    }
  }
  return bitmap;
}

TIEBitmap FromGrey(const QImage& image, TIEPixelFormat format) {
  TIEBitmap bitmap(image.width(), image.height(), format);
  CopyRows(image, bitmap);
  return bitmap;
}

// More than 8 bits per channel: through RGBA64 (four native 16-bit values per pixel).
TIEBitmap FromDeep(const QImage& image) {
  const bool alpha = image.hasAlphaChannel();
  // Neither target format is premultiplied, so Qt divides the alpha out of premultiplied sources
  // and the colours can be copied as they are.
  const QImage deep = image.convertToFormat(alpha ? QImage::Format_RGBA64 : QImage::Format_RGBX64);
  TIEBitmap bitmap(deep.width(), deep.height(), ie48RGB);
  if (alpha) bitmap.AddAlphaChannel();
  for (int y = 0; y < bitmap.Height(); ++y) {
    const auto* src = reinterpret_cast<const std::uint16_t*>(deep.constScanLine(y));
    auto* dst = reinterpret_cast<std::uint16_t*>(bitmap.Scanline(y));
    for (int x = 0; x < bitmap.Width(); ++x) {
      dst[3 * x] = src[4 * x];
      dst[3 * x + 1] = src[4 * x + 1];
      dst[3 * x + 2] = src[4 * x + 2];
    }
    if (alpha) {
      std::uint8_t* a = bitmap.AlphaScanline(y);
      // Rounds 16-bit alpha to the nearest 8-bit level: 128 gives 0, 129 gives 1 and 65535 gives
      // 255. It exactly undoes the multiplication by 257 in QImageFromBitmap.
      for (int x = 0; x < bitmap.Width(); ++x) a[x] = std::uint8_t((unsigned(src[4 * x + 3]) + 128) / 257);
    }
  }
  return bitmap;
}

TIEBitmap FromColour(const QImage& image) {
  if (!image.hasAlphaChannel()) {
    const QImage rgb = image.format() == QImage::Format_RGB888 ? image : image.convertToFormat(QImage::Format_RGB888);
    TIEBitmap bitmap(rgb.width(), rgb.height(), ie24RGB);
    CopyRows(rgb, bitmap);
    return bitmap;
  }
  // ARGB32 is not premultiplied, and each pixel reads as one QRgb value, so qRed and the others
  // work in any byte order.
  const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
  TIEBitmap bitmap(argb.width(), argb.height(), ie24RGB);
  bitmap.AddAlphaChannel();
  for (int y = 0; y < bitmap.Height(); ++y) {
    const auto* src = reinterpret_cast<const QRgb*>(argb.constScanLine(y));
    std::uint8_t* dst = bitmap.Scanline(y);
    std::uint8_t* a = bitmap.AlphaScanline(y);
    for (int x = 0; x < bitmap.Width(); ++x) {
      dst[3 * x] = std::uint8_t(qRed(src[x]));
      dst[3 * x + 1] = std::uint8_t(qGreen(src[x]));
      dst[3 * x + 2] = std::uint8_t(qBlue(src[x]));
      a[x] = std::uint8_t(qAlpha(src[x]));
    }
  }
  return bitmap;
}

// Formats with more than 8 bits per colour channel. One left out of this list goes through
// FromColour and is cut to 8 bits; Grayscale16 is handled before this is asked.
bool IsDeep(QImage::Format format) {
  switch (format) {
    case QImage::Format_RGBX64:
    case QImage::Format_RGBA64:
    case QImage::Format_RGBA64_Premultiplied:
    case QImage::Format_BGR30:
    case QImage::Format_A2BGR30_Premultiplied:
    case QImage::Format_RGB30:
    case QImage::Format_A2RGB30_Premultiplied:
    case QImage::Format_RGBX16FPx4:
    case QImage::Format_RGBA16FPx4:
    case QImage::Format_RGBA16FPx4_Premultiplied:
    case QImage::Format_RGBX32FPx4:
    case QImage::Format_RGBA32FPx4:
    case QImage::Format_RGBA32FPx4_Premultiplied: return true;
    default: return false;
  }
}

}  // namespace

TIEBitmap BitmapFromQImage(const QImage& image) {
  if (image.isNull()) return TIEBitmap();
  bool whiteIsOne = true;
  switch (image.format()) {
    case QImage::Format_Mono:
    case QImage::Format_MonoLSB:
      // One-bit bitmaps carry no palette here, so two other colours, or a transparent one, need
      // the 8-bit palette form.
      if (IsBlackAndWhite(image, whiteIsOne)) return FromMono(image, whiteIsOne);
      return FromIndexed(image);
    case QImage::Format_Indexed8: return FromIndexed(image);
    case QImage::Format_Grayscale8: return FromGrey(image, ie8g);
    case QImage::Format_Grayscale16: return FromGrey(image, ie16g);
    default: return IsDeep(image.format()) ? FromDeep(image) : FromColour(image);
  }
}

namespace {

QImage WithoutAlpha(const TIEBitmap& bitmap) {
  const int w = bitmap.Width(), h = bitmap.Height();
  QImage image;
  switch (bitmap.PixelFormat()) {
    case ie1g:
      image = QImage(w, h, QImage::Format_Mono);
      // Index 1 is white, matching the one-bit bitmaps, so the rows need no inversion.
      image.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
      break;
    case ie8p: {
      image = QImage(w, h, QImage::Format_Indexed8);
      QList<QRgb> table;
      for (const TRGB& c : bitmap.Palette()) table.append(qRgb(c.r, c.g, c.b));
      while (table.size() < 256) table.append(qRgb(0, 0, 0));  // indexes past the palette show black
      image.setColorTable(table);
      break;
    }
    case ie8g: image = QImage(w, h, QImage::Format_Grayscale8); break;
    case ie16g: image = QImage(w, h, QImage::Format_Grayscale16); break;
    case ie24RGB: image = QImage(w, h, QImage::Format_RGB888); break;
    case ie48RGB: {
      image = QImage(w, h, QImage::Format_RGBX64);
      // A QImage is null when its memory could not be allocated; the loop is then skipped and the
      // null image returned.
      for (int y = 0; y < h && !image.isNull(); ++y) {
        const auto* src = reinterpret_cast<const std::uint16_t*>(bitmap.Scanline(y));
        auto* dst = reinterpret_cast<std::uint16_t*>(image.scanLine(y));
        for (int x = 0; x < w; ++x) {
          dst[4 * x] = src[3 * x];
          dst[4 * x + 1] = src[3 * x + 1];
          dst[4 * x + 2] = src[3 * x + 2];
          // The fourth value of RGBX64 is unused but must be fully opaque.
          dst[4 * x + 3] = 0xFFFF;
        }
      }
      return image;
    }
    case ienull: return QImage();
  }
  // Qt's writers write whole rows: the padding after the pixels is cleared,
  // or it would carry whatever the memory held into the file.
  const std::size_t rowBytes = bitmap.RowStride();
  for (int y = 0; y < h && !image.isNull(); ++y) {
    std::memcpy(image.scanLine(y), bitmap.Scanline(y), rowBytes);
    // The length is unsigned, so RowStride() must not exceed bytesPerLine(), or the subtraction
    // would wrap to a huge count.
    std::memset(image.scanLine(y) + rowBytes, 0, std::size_t(image.bytesPerLine()) - rowBytes);
  }
  return image;
}

}  // namespace

QImage QImageFromBitmap(const TIEBitmap& bitmap) {
  QImage image = WithoutAlpha(bitmap);
  if (image.isNull() || !bitmap.HasAlphaChannel()) return image;
  // Grey with alpha also becomes RGBA64, which keeps its 16-bit levels; one-bit, palette, 8-bit
  // grey and 24-bit pictures with alpha become ARGB32.
  const bool deep = bitmap.PixelFormat() == ie16g || bitmap.PixelFormat() == ie48RGB;
  if (deep) {
    image = image.convertToFormat(QImage::Format_RGBA64);
    for (int y = 0; y < image.height(); ++y) {
      auto* px = reinterpret_cast<std::uint16_t*>(image.scanLine(y));
      const std::uint8_t* a = bitmap.AlphaScanline(y);
      // Multiplying by 257 spreads 0..255 evenly over 0..65535: 128 becomes 32896 and 255 becomes
      // 65535.
      for (int x = 0; x < image.width(); ++x) px[4 * x + 3] = std::uint16_t(a[x] * 257u);
    }
    return image;
  }
  image = image.convertToFormat(QImage::Format_ARGB32);
  for (int y = 0; y < image.height(); ++y) {
    auto* px = reinterpret_cast<QRgb*>(image.scanLine(y));
    const std::uint8_t* a = bitmap.AlphaScanline(y);
    // The conversion left each pixel opaque, so the top byte is cleared before the alpha goes in:
    // 0xFF102030 with alpha 128 becomes 0x80102030.
    for (int x = 0; x < image.width(); ++x) px[x] = (px[x] & 0x00FFFFFFu) | (QRgb(a[x]) << 24);
  }
  return image;
}
