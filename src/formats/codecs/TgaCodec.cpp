// Targa (Truevision TGA 1.0 and 2.0) read by a reader of its own: colour-
// mapped, true-colour and grey pictures, raw or run-length encoded, either
// origin, with the alpha the header's attribute bits and the 2.0 extension
// area's attributes type say the file has. Writing goes through Magick++.
#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "ByteCursor.h"
#include "Codecs.h"
#include "PageSupport.h"

namespace {

constexpr std::size_t kHeaderBytes = 18;
constexpr std::size_t kFooterBytes = 26;
constexpr std::size_t kExtensionBytes = 495;
constexpr std::size_t kAttributesTypeAt = 494;  // within the extension area

enum class TgaKind { ColourMapped, TrueColour, Grey };

// What the 2.0 extension area says of the alpha bits.
enum class AlphaUse { AsHeaderSays, None, Straight, Premultiplied };

struct TgaHeader {
  int idLength = 0;
  int mapType = 0;
  int imageType = 0;
  int mapFirst = 0;
  int mapLength = 0;
  int mapEntryBits = 0;
  int width = 0;
  int height = 0;
  int depth = 0;
  int descriptor = 0;

  TgaKind Kind() const {
    switch (imageType & 7) {
      case 1: return TgaKind::ColourMapped;
      case 2: return TgaKind::TrueColour;
      default: return TgaKind::Grey;
    }
  }
  bool RunLength() const { return imageType >= 9; }
  int AlphaBits() const { return descriptor & 0x0F; }
  bool RightToLeft() const { return descriptor & 0x10; }
  bool TopFirst() const { return descriptor & 0x20; }
  int PixelBytes() const { return (depth + 7) / 8; }
  int MapEntryBytes() const { return (mapEntryBits + 7) / 8; }
};

TgaHeader ReadHeader(const FileBytes& file) {
  ByteCursor in(file.data, file.size);
  TgaHeader h;
  h.idLength = in.U8();
  h.mapType = in.U8();
  h.imageType = in.U8();
  h.mapFirst = in.U16LE();
  h.mapLength = in.U16LE();
  h.mapEntryBits = in.U8();
  in.Skip(4);  // x and y origin: where a screen would show it
  h.width = in.U16LE();
  h.height = in.U16LE();
  h.depth = in.U8();
  h.descriptor = in.U8();
  return h;
}

bool ValidMapEntryBits(int bits) { return bits == 15 || bits == 16 || bits == 24 || bits == 32; }

void CheckHeader(const FileBytes& file, const TgaHeader& h) {
  const auto refuse = [&](const std::string& why) { ThrowReadError(file.fileName, "it is not a Targa picture: " + why); };
  if (h.imageType == 0) ThrowReadError(file.fileName, "the Targa file holds no picture");
  if (h.imageType != 1 && h.imageType != 2 && h.imageType != 3 && h.imageType != 9 && h.imageType != 10 &&
      h.imageType != 11)
    refuse("its image type " + std::to_string(h.imageType) + " is not one of Targa's");
  if (h.mapType > 1) refuse("its colour map type " + std::to_string(h.mapType) + " is unknown");
  const bool depthFits = h.Kind() == TgaKind::ColourMapped ? (h.depth == 8 || h.depth == 16)
                         : h.Kind() == TgaKind::Grey      ? (h.depth == 8 || h.depth == 16)
                                                          : ValidMapEntryBits(h.depth);
  if (!depthFits) refuse(std::to_string(h.depth) + " bits per pixel do not fit its image type");
  if (h.Kind() == TgaKind::ColourMapped &&
      (h.mapType != 1 || !ValidMapEntryBits(h.mapEntryBits) || h.mapLength == 0))
    refuse("its colour-mapped picture has no colour map it describes");
  CheckHeaderSize(file.fileName, h.width, h.height);
}

// The extension area's attributes type, in a 2.0 file that has one.
AlphaUse ExtensionAlphaUse(const FileBytes& file) {
  if (file.size < kHeaderBytes + kFooterBytes) return AlphaUse::AsHeaderSays;
  const std::uint8_t* footer = file.data + file.size - kFooterBytes;
  if (std::memcmp(footer + 8, "TRUEVISION-XFILE.", 17) != 0) return AlphaUse::AsHeaderSays;
  ByteCursor in(file.data, file.size, file.size - kFooterBytes);
  const std::uint32_t offset = in.U32LE();
  if (offset < kHeaderBytes || offset > file.size - kFooterBytes ||
      file.size - kFooterBytes - offset < kExtensionBytes)
    return AlphaUse::AsHeaderSays;
  ByteCursor area(file.data, file.size, offset);
  if (area.U16LE() != kExtensionBytes) return AlphaUse::AsHeaderSays;
  switch (file.data[offset + kAttributesTypeAt]) {
    case 0:
    case 1:
    case 2: return AlphaUse::None;  // no alpha, or undefined data to ignore or keep
    case 3: return AlphaUse::Straight;
    case 4: return AlphaUse::Premultiplied;
    default: return AlphaUse::AsHeaderSays;
  }
}

// A colour as stored: 15/16-bit little-endian x1R5G5B5, or B, G, R (and A) bytes.
struct Rgba {
  std::uint8_t r = 0, g = 0, b = 0, a = 255;
};

std::uint8_t Five(unsigned v) { return std::uint8_t((v << 3) | (v >> 2)); }

Rgba ColourAt(const std::uint8_t* p, int bits) {
  Rgba c;
  if (bits <= 16) {
    const unsigned v = unsigned(p[0]) | unsigned(p[1]) << 8;
    c.r = Five((v >> 10) & 31);
    c.g = Five((v >> 5) & 31);
    c.b = Five(v & 31);
    c.a = (v & 0x8000) ? 255 : 0;
  } else {
    c.b = p[0];
    c.g = p[1];
    c.r = p[2];
    c.a = bits == 32 ? p[3] : 255;
  }
  return c;
}

// The stored pixels one row at a time, raw or run-length encoded; a run may
// go on into the next row, as many writers let it.
class PixelRows {
 public:
  PixelRows(ByteCursor& in, int pixelBytes, bool runLength) : in_(in), bytes_(pixelBytes), runLength_(runLength) {}

  void Next(std::uint8_t* row, int width) {
    const std::size_t n = std::size_t(bytes_);
    if (!runLength_) {
      std::memcpy(row, in_.Take(std::uint64_t(width) * n), std::size_t(width) * n);
      return;
    }
    for (int x = 0; x < width; ++x, row += n) {
      if (count_ == 0) {
        const std::uint8_t packet = in_.U8();
        count_ = (packet & 0x7F) + 1;
        repeat_ = packet & 0x80;
        if (repeat_) std::memcpy(value_.data(), in_.Take(n), n);
      }
      std::memcpy(row, repeat_ ? value_.data() : in_.Take(n), n);
      --count_;
    }
  }

 private:
  ByteCursor& in_;
  int bytes_;
  bool runLength_;
  int count_ = 0;
  bool repeat_ = false;
  std::array<std::uint8_t, 4> value_{};
};

struct ColourMap {
  int first = 0;
  std::vector<Rgba> entries;
  bool HasTransparency() const {
    return std::any_of(entries.begin(), entries.end(), [](const Rgba& c) { return c.a != 255; });
  }
  Rgba At(unsigned index) const {
    const long i = long(index) - first;
    return i >= 0 && i < long(entries.size()) ? entries[std::size_t(i)] : Rgba{};
  }
};

ColourMap ReadColourMap(ByteCursor& in, const TgaHeader& h, bool mapAlpha) {
  ColourMap map;
  if (h.mapType != 1) return map;
  if (h.Kind() != TgaKind::ColourMapped) {  // a map the picture does not use
    in.Skip(std::uint64_t(h.mapLength) * std::uint64_t(h.MapEntryBytes()));
    return map;
  }
  map.first = h.mapFirst;
  const std::size_t n = std::size_t(h.MapEntryBytes());
  const std::uint8_t* bytes = in.Take(std::uint64_t(h.mapLength) * n);
  map.entries.resize(std::size_t(h.mapLength));
  for (std::size_t i = 0; i < map.entries.size(); ++i) {
    map.entries[i] = ColourAt(bytes + i * n, h.mapEntryBits);
    if (!mapAlpha) map.entries[i].a = 255;
  }
  return map;
}

// Whether the stored pixels (or map entries) carry alpha that the picture
// uses: the header's attribute bits, overruled by the extension area. A
// 32-bit picture of a 1.0 writer that counts no attribute bits keeps its
// fourth byte (unless it is zero everywhere, see Decode).
bool UsesAlpha(const TgaHeader& h, AlphaUse use, int storedBits) {
  const bool stored = storedBits == 32 || (storedBits == 16 && h.Kind() != TgaKind::Grey && h.AlphaBits() > 0) ||
                      (h.Kind() == TgaKind::Grey && storedBits == 16);
  if (!stored) return false;
  if (use == AlphaUse::None) return false;
  if (use == AlphaUse::Straight || use == AlphaUse::Premultiplied) return true;
  return h.AlphaBits() > 0 || storedBits == 32 || h.Kind() == TgaKind::Grey;
}

void Unpremultiply(TIEBitmap& bitmap) {
  for (int y = 0; y < bitmap.Height(); ++y) {
    std::uint8_t* p = bitmap.Scanline(y);
    const std::uint8_t* a = bitmap.AlphaScanline(y);
    for (int x = 0; x < bitmap.Width(); ++x, p += 3) {
      if (a[x] == 0 || a[x] == 255) continue;
      for (int c = 0; c < 3; ++c) p[c] = std::uint8_t(std::min(255, (p[c] * 255 + a[x] / 2) / a[x]));
    }
  }
}

bool AlphaAllZero(const TIEBitmap& bitmap) {
  for (int y = 0; y < bitmap.Height(); ++y) {
    const std::uint8_t* a = bitmap.AlphaScanline(y);
    if (!std::all_of(a, a + bitmap.Width(), [](std::uint8_t v) { return v == 0; })) return false;
  }
  return true;
}

TIEBitmap Decode(const FileBytes& file, const TgaHeader& h) {
  const AlphaUse use = ExtensionAlphaUse(file);
  ByteCursor in(file.data, file.size, kHeaderBytes);
  in.Skip(std::uint64_t(h.idLength));
  const bool mapped = h.Kind() == TgaKind::ColourMapped;
  const bool mapAlpha = mapped && UsesAlpha(h, use, h.mapEntryBits);
  const ColourMap map = ReadColourMap(in, h, mapAlpha);
  const bool alpha = mapped ? mapAlpha && map.HasTransparency() : UsesAlpha(h, use, h.depth);
  // A palette picture stays one when every index fits a palette of 256.
  const bool palette = mapped && !alpha && h.depth == 8 && map.first + int(map.entries.size()) <= 256;

  const int w = h.width, ht = h.height;
  TIEBitmap bitmap(w, ht, palette ? ie8p : (h.Kind() == TgaKind::Grey ? ie8g : ie24RGB));
  if (palette) {
    bitmap.Palette().assign(256, TRGB{0, 0, 0});
    for (std::size_t i = 0; i < map.entries.size(); ++i) {
      const Rgba& c = map.entries[i];
      bitmap.Palette()[std::size_t(map.first) + i] = TRGB{c.r, c.g, c.b};
    }
  }
  if (alpha) bitmap.AddAlphaChannel();

  const int n = h.PixelBytes();
  std::vector<std::uint8_t> stored(std::size_t(w) * std::size_t(n));
  PixelRows rows(in, n, h.RunLength());
  for (int row = 0; row < ht; ++row) {
    rows.Next(stored.data(), w);
    const int y = h.TopFirst() ? row : ht - 1 - row;
    std::uint8_t* out = bitmap.Scanline(y);
    std::uint8_t* outAlpha = alpha ? bitmap.AlphaScanline(y) : nullptr;
    for (int i = 0; i < w; ++i) {
      const int x = h.RightToLeft() ? w - 1 - i : i;
      const std::uint8_t* p = stored.data() + std::size_t(i) * std::size_t(n);
      if (palette) {
        out[x] = p[0];
        continue;
      }
      if (h.Kind() == TgaKind::Grey) {
        out[x] = p[0];
        if (outAlpha) outAlpha[x] = p[1];
        continue;
      }
      const Rgba c = mapped ? map.At(n == 1 ? p[0] : unsigned(p[0] | p[1] << 8)) : ColourAt(p, h.depth);
      out[3 * x] = c.r;
      out[3 * x + 1] = c.g;
      out[3 * x + 2] = c.b;
      if (outAlpha) outAlpha[x] = c.a;
    }
  }
  // Alpha that only the header vouches for and that hides every pixel is a
  // writer's unset attribute byte (or bit), not a picture meant to be invisible.
  if (alpha && use == AlphaUse::AsHeaderSays && !mapped) {
    if (AlphaAllZero(bitmap)) bitmap.RemoveAlphaChannel();
  }
  if (alpha && use == AlphaUse::Premultiplied && bitmap.HasAlphaChannel() && bitmap.PixelFormat() == ie24RGB)
    Unpremultiply(bitmap);
  return bitmap;
}

class TgaCodecImpl final : public PictureCodec {
 public:
  const char* Name() const override { return "TgaCodec"; }

  void Read(const FileBytes& file, int fileType, const PageSink& onPage) const override {
    CheckNotEmpty(file);
    TPicturePage page;
    WithTruncationMessage(file.fileName, "Targa", [&] {
      const TgaHeader header = ReadHeader(file);
      CheckHeader(file, header);
      page.Bitmap = Decode(file, header);
    });
    DescribePage(page, fileType, 0, 1);
    onPage(std::move(page));
  }

  bool CanWrite(int fileType) const override { return MagickCodec().CanWrite(fileType); }
  void Write(QIODevice& out, int fileType, const std::vector<TPageRef>& pages) const override {
    MagickCodec().Write(out, fileType, pages);
  }
};

}  // namespace

const PictureCodec& TgaCodec() {
  static const TgaCodecImpl codec;
  return codec;
}
