// DirectDraw surfaces (.dds): the container's documented header is read here,
// the block-compressed surfaces BC1 to BC3 (DXT1 to DXT5) are decoded by
// libsquish, BC4 and BC5 (ATI1, ATI2) and uncompressed surfaces (by their
// channel masks) here. The largest mipmap of each surface is a page: one for a
// plain texture, a page per face of a cube map (+X, -X, +Y, -Y, +Z, -Z, those
// present), per element of a texture array, per slice of a volume. Reading only.
#include <squish.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "Codecs.h"
#include "InterleavedRows.h"
#include "PageSupport.h"
#include "ParallelFor.h"

namespace {

constexpr std::size_t kMagicBytes = 4;
constexpr std::size_t kHeaderBytes = 124;
constexpr std::size_t kDx10HeaderBytes = 20;

// Header flags and capabilities.
constexpr std::uint32_t kFlagMipmapCount = 0x20000;
constexpr std::uint32_t kPixelAlpha = 0x1;        // DDPF_ALPHAPIXELS
constexpr std::uint32_t kPixelAlphaOnly = 0x2;    // DDPF_ALPHA
constexpr std::uint32_t kPixelFourCC = 0x4;       // DDPF_FOURCC
constexpr std::uint32_t kPixelRgb = 0x40;         // DDPF_RGB
constexpr std::uint32_t kPixelYuv = 0x200;        // DDPF_YUV
constexpr std::uint32_t kPixelLuminance = 0x20000;  // DDPF_LUMINANCE
constexpr std::uint32_t kCaps2Cubemap = 0x200;
constexpr std::uint32_t kCaps2CubeFaces = 0xFC00;  // +X -X +Y -Y +Z -Z
constexpr std::uint32_t kCaps2Volume = 0x200000;
constexpr std::uint32_t kDx10MiscCube = 0x4;
constexpr std::uint32_t kDx10Texture3D = 4;

constexpr std::uint32_t FourCC(const char (&code)[5]) {
  return std::uint32_t(std::uint8_t(code[0])) | (std::uint32_t(std::uint8_t(code[1])) << 8) |
         (std::uint32_t(std::uint8_t(code[2])) << 16) | (std::uint32_t(std::uint8_t(code[3])) << 24);
}

std::uint32_t Le32(const std::uint8_t* p) {
  return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) | (std::uint32_t(p[3]) << 24);
}

// How one surface's pixels are stored.
struct SurfaceFormat {
  int squishFlags = 0;    // a block format of libsquish, or 0 for masks
  int blockBytes = 0;     // bytes of one 4 x 4 block
  int bitsPerPixel = 0;   // uncompressed: 8, 16, 24 or 32
  std::uint32_t masks[4] = {};  // red, green, blue, alpha (luminance in red)
  bool luminance = false;  // grey: red's mask is the luminance
  bool alpha = false;      // the surface has an alpha channel
  bool grey = false;       // one colour channel (BC4, luminance): a grey page
};

// The container's description of the texture.
struct Texture {
  std::int64_t width = 0, height = 0, depth = 1;
  int mipmaps = 1;
  int surfaces = 1;    // pages: faces x array elements, or volume slices
  bool volume = false;
  SurfaceFormat format;
  std::size_t dataStart = 0;
};

[[noreturn]] void Refuse(const FileBytes& file, const std::string& reason) { ThrowReadError(file.fileName, reason); }

SurfaceFormat BlockFormat(int flags, int blockBytes, bool alpha, bool grey = false) {
  SurfaceFormat format;
  format.squishFlags = flags;
  format.blockBytes = blockBytes;
  format.alpha = alpha;
  format.grey = grey;
  return format;
}

SurfaceFormat MaskFormat(int bits, std::uint32_t r, std::uint32_t g, std::uint32_t b, std::uint32_t a,
                         bool luminance = false) {
  SurfaceFormat format;
  format.bitsPerPixel = bits;
  format.masks[0] = r;
  format.masks[1] = g;
  format.masks[2] = b;
  format.masks[3] = a;
  format.luminance = luminance;
  format.grey = luminance;
  format.alpha = a != 0;
  return format;
}

SurfaceFormat FourCCFormat(const FileBytes& file, std::uint32_t fourCC) {
  if (fourCC == FourCC("DXT1")) return BlockFormat(squish::kDxt1, 8, true);
  if (fourCC == FourCC("DXT2") || fourCC == FourCC("DXT3")) return BlockFormat(squish::kDxt3, 16, true);
  if (fourCC == FourCC("DXT4") || fourCC == FourCC("DXT5")) return BlockFormat(squish::kDxt5, 16, true);
  if (fourCC == FourCC("ATI1") || fourCC == FourCC("BC4U")) return BlockFormat(squish::kBc4, 8, false, true);
  if (fourCC == FourCC("ATI2") || fourCC == FourCC("BC5U")) return BlockFormat(squish::kBc5, 16, false);
  std::string code;
  for (int i = 0; i < 4; ++i) {
    const char c = char((fourCC >> (8 * i)) & 0xFF);
    code += (c >= 32 && c < 127) ? c : '?';
  }
  Refuse(file, "its texture compression \"" + code + "\" cannot be read");
}

// The DXGI formats of the extended header that libsquish or the masks decode.
SurfaceFormat DxgiFormat(const FileBytes& file, std::uint32_t dxgi) {
  switch (dxgi) {
    case 71: case 72: return BlockFormat(squish::kDxt1, 8, true);    // BC1 (sRGB)
    case 74: case 75: return BlockFormat(squish::kDxt3, 16, true);   // BC2
    case 77: case 78: return BlockFormat(squish::kDxt5, 16, true);   // BC3
    case 80: return BlockFormat(squish::kBc4, 8, false, true);       // BC4 unsigned
    case 83: return BlockFormat(squish::kBc5, 16, false);            // BC5 unsigned
    case 28: case 29: return MaskFormat(32, 0xFF, 0xFF00, 0xFF0000, 0xFF000000);          // R8G8B8A8
    case 87: case 91: return MaskFormat(32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000);          // B8G8R8A8
    case 88: case 93: return MaskFormat(32, 0xFF0000, 0xFF00, 0xFF, 0);                   // B8G8R8X8
    case 85: return MaskFormat(16, 0xF800, 0x07E0, 0x001F, 0);                            // B5G6R5
    case 86: return MaskFormat(16, 0x7C00, 0x03E0, 0x001F, 0x8000);                       // B5G5R5A1
    case 61: return MaskFormat(8, 0xFF, 0, 0, 0, true);                                   // R8
    default: break;
  }
  const bool bc6 = dxgi >= 94 && dxgi <= 96, bc7 = dxgi >= 97 && dxgi <= 99;
  Refuse(file, bc7   ? "its BC7 compression cannot be read"
               : bc6 ? "its BC6H (high dynamic range) compression cannot be read"
                     : "its pixel format (DXGI format " + std::to_string(dxgi) + ") cannot be read");
}

SurfaceFormat PixelFormatOf(const FileBytes& file, const std::uint8_t* pf) {
  const std::uint32_t flags = Le32(pf + 4), fourCC = Le32(pf + 8), bits = Le32(pf + 12);
  const std::uint32_t r = Le32(pf + 16), g = Le32(pf + 20), b = Le32(pf + 24), a = Le32(pf + 28);
  if (flags & kPixelFourCC) return FourCCFormat(file, fourCC);
  if (bits != 8 && bits != 16 && bits != 24 && bits != 32)
    Refuse(file, "its pixels of " + std::to_string(bits) + " bits cannot be read");
  const std::uint32_t alpha = (flags & (kPixelAlpha | kPixelAlphaOnly)) ? a : 0;
  if (flags & kPixelLuminance) return MaskFormat(int(bits), r, 0, 0, alpha, true);
  if (flags & kPixelAlphaOnly) return MaskFormat(int(bits), 0, 0, 0, a);
  if ((flags & kPixelRgb) && !(flags & kPixelYuv) && (r | g | b) != 0) return MaskFormat(int(bits), r, g, b, alpha);
  Refuse(file, "its pixel format cannot be read");
}

int MipmapsPossible(std::int64_t width, std::int64_t height, std::int64_t depth) {
  int levels = 1;
  for (std::int64_t side = std::max({width, height, depth}); side > 1; side /= 2) ++levels;
  return levels;
}

Texture ReadHeader(const FileBytes& file) {
  if (file.size < kMagicBytes + kHeaderBytes || !HasBytesAt(file, 0, "DDS "))
    Refuse(file, "the file is not a DDS texture, or its header is cut off");
  const std::uint8_t* h = file.data + kMagicBytes;
  if (Le32(h) != kHeaderBytes || Le32(h + 72) != 32) Refuse(file, "the DDS header is damaged");
  Texture t;
  t.height = Le32(h + 8);
  t.width = Le32(h + 12);
  CheckHeaderSize(file.fileName, t.width, t.height);
  const std::uint32_t flags = Le32(h + 4), caps2 = Le32(h + 108);
  if ((flags & kFlagMipmapCount) && Le32(h + 24) > 1) t.mipmaps = int(std::min<std::uint32_t>(Le32(h + 24), 64));
  t.dataStart = kMagicBytes + kHeaderBytes;
  std::uint64_t surfaces = 1;
  if (Le32(h + 80) == FourCC("DX10") && (Le32(h + 76) & kPixelFourCC)) {
    if (file.size < t.dataStart + kDx10HeaderBytes) Refuse(file, "the DDS header is cut off");
    const std::uint8_t* x = file.data + t.dataStart;
    t.format = DxgiFormat(file, Le32(x));
    t.volume = Le32(x + 4) == kDx10Texture3D;
    surfaces = std::max<std::uint32_t>(Le32(x + 12), 1) * ((Le32(x + 8) & kDx10MiscCube) ? 6u : 1u);
    t.dataStart += kDx10HeaderBytes;
  } else {
    t.format = PixelFormatOf(file, h + 72);
    t.volume = (caps2 & kCaps2Volume) != 0;
    if (caps2 & kCaps2Cubemap) {
      surfaces = std::uint64_t(__builtin_popcount(caps2 & kCaps2CubeFaces));
      if (surfaces == 0) Refuse(file, "the cube map holds no face");
    }
  }
  if (t.volume) {
    t.depth = std::max<std::uint32_t>(Le32(h + 20), 1);
    if (surfaces != 1) Refuse(file, "a volume texture of several elements cannot be read");
    surfaces = std::uint64_t(t.depth);
  }
  if (t.mipmaps > MipmapsPossible(t.width, t.height, t.depth)) Refuse(file, "the DDS header claims too many mipmaps");
  t.surfaces = int(std::min<std::uint64_t>(surfaces, 1u << 30));
  return t;
}

// The bytes of a width x height picture of the format.
std::uint64_t SurfaceBytes(const SurfaceFormat& f, std::int64_t width, std::int64_t height) {
  if (f.squishFlags)
    return std::uint64_t((width + 3) / 4) * std::uint64_t((height + 3) / 4) * std::uint64_t(f.blockBytes);
  return std::uint64_t(width) * std::uint64_t(height) * std::uint64_t(f.bitsPerPixel / 8);
}

// Where each page starts: pages follow one another, each with its mipmaps;
// a volume's slices are the first mipmap's (the smaller levels follow them all).
std::uint64_t PageStart(const Texture& t, int page) {
  if (t.volume) return t.dataStart + std::uint64_t(page) * SurfaceBytes(t.format, t.width, t.height);
  std::uint64_t chain = 0;
  for (int level = 0; level < t.mipmaps; ++level)
    chain += SurfaceBytes(t.format, std::max<std::int64_t>(t.width >> level, 1),
                          std::max<std::int64_t>(t.height >> level, 1));
  return t.dataStart + std::uint64_t(page) * chain;
}

// A channel's value scaled to 8 bits.
std::uint8_t Channel(std::uint32_t pixel, std::uint32_t mask) {
  if (mask == 0) return 0;
  const int shift = __builtin_ctz(mask);
  const std::uint32_t max = mask >> shift;
  const std::uint32_t value = (pixel & mask) >> shift;
  return std::uint8_t((std::uint64_t(value) * 255 + max / 2) / max);
}

// One BC4 block: two 8-bit end points and sixteen 3-bit indices into the
// palette between them (eight steps, or six and the values 0 and 255).
void DecodeBc4Block(const std::uint8_t* block, std::uint8_t values[16]) {
  const int a = block[0], b = block[1];
  int palette[8] = {a, b};
  if (a > b) {
    for (int i = 1; i < 7; ++i) palette[i + 1] = ((7 - i) * a + i * b + 3) / 7;
  } else {
    for (int i = 1; i < 5; ++i) palette[i + 1] = ((5 - i) * a + i * b + 2) / 5;
    palette[6] = 0;
    palette[7] = 255;
  }
  std::uint64_t bits = 0;
  for (int i = 0; i < 6; ++i) bits |= std::uint64_t(block[2 + i]) << (8 * i);
  for (int i = 0; i < 16; ++i) values[i] = std::uint8_t(palette[(bits >> (3 * i)) & 7]);
}

// One block of BC4 (one channel, shown as grey) or BC5 (red and green, blue
// 0) as 16 RGBA pixels, decoded here: libsquish's decode of them takes their
// blocks for colour blocks and gives other values than every other decoder.
template <bool TwoChannels>
void DecodeBc45Block(const std::uint8_t* block, std::uint8_t rgba[64]) {
  std::uint8_t red[16], green[16];
  DecodeBc4Block(block, red);
  if (TwoChannels) DecodeBc4Block(block + 8, green);
  for (int i = 0; i < 16; ++i) {
    rgba[4 * i] = red[i];
    rgba[4 * i + 1] = TwoChannels ? green[i] : red[i];
    rgba[4 * i + 2] = TwoChannels ? 0 : red[i];
    rgba[4 * i + 3] = 255;
  }
}

// Whether a BC1 surface has a transparent pixel: a block whose first colour
// is not above its second (the three-colour mode) using index 3.
bool Bc1HasTransparency(const std::uint8_t* data, std::size_t blocks) {
  for (std::size_t i = 0; i < blocks; ++i) {
    const std::uint8_t* b = data + i * 8;
    if ((b[0] | (b[1] << 8)) > (b[2] | (b[3] << 8))) continue;
    const std::uint32_t indices = Le32(b + 4);
    if ((indices & (indices >> 1) & 0x55555555u) != 0) return true;  // some 2-bit index is 3
  }
  return false;
}

CT_AVX2_CLONES void RedOfRgba(const std::uint8_t* rgba, int width, std::uint8_t* grey) {
  for (int x = 0; x < width; ++x) grey[x] = rgba[4 * x];
}

CT_AVX2_CLONES void AlphaOfRgba(const std::uint8_t* rgba, int width, std::uint8_t* alpha) {
  for (int x = 0; x < width; ++x) alpha[x] = rgba[4 * x + 3];
}

CT_AVX2_CLONES bool AllOpaque(const std::uint8_t* alpha, int width) {
  std::uint8_t all = 255;
  for (int x = 0; x < width; ++x) all &= alpha[x];
  return all == 255;
}

// Rows of RGBA pixels, stride bytes apart, into the page's rows from y on:
// grey or RGB, and alpha where the page has it. opaque ends false once a
// pixel is not.
void StoreRgbaRows(const std::uint8_t* rgba, std::size_t stride, int y, int rows, TIEBitmap& bitmap, bool& opaque) {
  const int width = bitmap.Width();
  const bool grey = bitmap.PixelFormat() == ie8g, alpha = bitmap.HasAlphaChannel();
  for (int row = 0; row < rows; ++row, rgba += stride) {
    std::uint8_t* out = bitmap.Scanline(y + row);
    std::uint8_t* a = alpha ? bitmap.AlphaScanline(y + row) : nullptr;
    if (grey) {
      RedOfRgba(rgba, width, out);
      if (a) AlphaOfRgba(rgba, width, a);
    } else {
      SplitRgba8(rgba, width, out, a);
    }
    if (a && opaque) opaque = AllOpaque(a, width);
  }
}

// Runs band(first, last, opaque) over bands of the page's rows on the
// imaging threads; false when some band saw a pixel that is not opaque.
template <typename Band>
bool ForEachBand(int bands, const Band& band) {
  std::atomic<bool> opaque{true};
  ParallelFor(0, bands, 8, [&](int first, int last) {
    bool bandOpaque = true;
    band(first, last, bandOpaque);
    if (!bandOpaque) opaque = false;
  });
  return opaque;
}

// A block-compressed surface, a row of blocks at a time: the blocks side
// by side into four RGBA rows, as libsquish's whole-picture decode does,
// then those rows into the page. Rows of blocks are spread over the imaging
// threads (libsquish's whole-picture decode would start OpenMP threads of
// its own and need a picture of its own to decode into).
template <typename DecodeBlock>
bool DecodeBlocksInto(TIEBitmap& bitmap, const Texture& t, const std::uint8_t* data, const DecodeBlock& decode) {
  const int height = int(t.height), blocksWide = int((t.width + 3) / 4);
  const std::size_t blockBytes = std::size_t(t.format.blockBytes), stripRow = std::size_t(blocksWide) * 16;
  return ForEachBand((height + 3) / 4, [&](int first, int last, bool& opaque) {
    std::vector<std::uint8_t> strip(stripRow * 4);
    alignas(16) std::uint8_t block[64];
    for (int by = first; by < last; ++by) {
      const std::uint8_t* blocks = data + std::size_t(by) * std::size_t(blocksWide) * blockBytes;
      for (int bx = 0; bx < blocksWide; ++bx) {
        decode(blocks + std::size_t(bx) * blockBytes, block);
        for (int row = 0; row < 4; ++row)
          std::memcpy(strip.data() + std::size_t(row) * stripRow + std::size_t(bx) * 16, block + row * 16, 16);
      }
      StoreRgbaRows(strip.data(), stripRow, by * 4, std::min(4, height - by * 4), bitmap, opaque);
    }
  });
}

TIEBitmap DecodeBlockSurface(const Texture& t, const std::uint8_t* data) {
  const std::size_t blocks = std::size_t((t.width + 3) / 4) * std::size_t((t.height + 3) / 4);
  // Most BC1 textures are opaque: they get no alpha channel.
  const bool alpha = t.format.alpha && (t.format.squishFlags != squish::kDxt1 || Bc1HasTransparency(data, blocks));
  TIEBitmap bitmap(int(t.width), int(t.height), t.format.grey ? ie8g : ie24RGB);
  if (alpha) bitmap.AddAlphaChannel();
  const int flags = t.format.squishFlags;
  bool opaque = true;
  if (flags == squish::kBc4) {
    opaque = DecodeBlocksInto(bitmap, t, data, DecodeBc45Block<false>);
  } else if (flags == squish::kBc5) {
    opaque = DecodeBlocksInto(bitmap, t, data, DecodeBc45Block<true>);
  } else {
    opaque = DecodeBlocksInto(bitmap, t, data, [flags](const std::uint8_t* block, std::uint8_t* rgba) {
      squish::Decompress(rgba, block, flags);
    });
  }
  if (alpha && opaque) bitmap.RemoveAlphaChannel();  // alpha kept only where some pixel is not opaque
  return bitmap;
}

// An uncompressed surface by its channel masks, row after row through a row of RGBA.
TIEBitmap DecodeMaskSurface(const Texture& t, const std::uint8_t* data) {
  const SurfaceFormat& f = t.format;
  const int width = int(t.width), height = int(t.height), bytes = f.bitsPerPixel / 8;
  TIEBitmap bitmap(width, height, f.grey ? ie8g : ie24RGB);
  if (f.alpha) bitmap.AddAlphaChannel();
  const bool opaque = ForEachBand(height, [&](int first, int last, bool& bandOpaque) {
    std::vector<std::uint8_t> rgba(std::size_t(width) * 4);
    for (int y = first; y < last; ++y) {
      const std::uint8_t* in = data + std::size_t(y) * std::size_t(width) * std::size_t(bytes);
      for (int x = 0; x < width; ++x, in += bytes) {
        std::uint32_t pixel = 0;
        for (int b = 0; b < bytes; ++b) pixel |= std::uint32_t(in[b]) << (8 * b);
        std::uint8_t* out = &rgba[std::size_t(x) * 4];
        out[0] = Channel(pixel, f.masks[0]);
        out[1] = f.luminance ? out[0] : Channel(pixel, f.masks[1]);
        out[2] = f.luminance ? out[0] : Channel(pixel, f.masks[2]);
        out[3] = f.masks[3] ? Channel(pixel, f.masks[3]) : 255;
      }
      StoreRgbaRows(rgba.data(), rgba.size(), y, 1, bitmap, bandOpaque);
    }
  });
  // A format able to hold alpha keeps it only where some pixel is not opaque.
  if (f.alpha && opaque) bitmap.RemoveAlphaChannel();
  return bitmap;
}

// How many pages the file's bytes hold whole.
int CompletePages(const FileBytes& file, const Texture& t) {
  const std::uint64_t pageBytes = SurfaceBytes(t.format, t.width, t.height);
  int complete = 0;
  while (complete < t.surfaces && PageStart(t, complete) + pageBytes <= file.size) ++complete;
  return complete;
}

TPicturePage DecodePage(const FileBytes& file, const Texture& t, int page) {
  TPicturePage result;
  const std::uint8_t* data = file.data + PageStart(t, page);
  result.Bitmap = t.format.squishFlags ? DecodeBlockSurface(t, data) : DecodeMaskSurface(t, data);
  DescribePage(result, ioDDS, page, t.surfaces);
  return result;
}

class DdsCodecImpl final : public PictureCodec {
 public:
  const char* Name() const override { return "DdsCodec"; }

  void Read(const FileBytes& file, int fileType, const PageSink& onPage) const override {
    const Texture t = Open(file, fileType);
    const int complete = CompletePages(file, t);
    FilePixelBudget budget(file.fileName);
    for (int page = 0; page < complete; ++page) {
      budget.Take(t.width, t.height);
      if (onPage(DecodePage(file, t, page)) == SinkAnswer::Stop) return;
    }
    if (complete < t.surfaces) ThrowCutOff(file, complete, t.surfaces);
  }

  TPicturePage ReadPage(const FileBytes& file, int fileType, int pageIndex) const override {
    const Texture t = Open(file, fileType);
    if (pageIndex < 0 || pageIndex >= t.surfaces) ThrowNoSuchPage(file.fileName, pageIndex, t.surfaces);
    const int complete = CompletePages(file, t);
    if (pageIndex >= complete) ThrowCutOff(file, complete, t.surfaces);
    return DecodePage(file, t, pageIndex);
  }

 private:
  static Texture Open(const FileBytes& file, int fileType) {
    CheckNotEmpty(file);
    if (fileType != ioDDS) Refuse(file, "the DDS reader does not read this file type");
    return ReadHeader(file);
  }

  [[noreturn]] static void ThrowCutOff(const FileBytes& file, int complete, int surfaces) {
    Refuse(file, "the texture is truncated (" +
                     (surfaces == 1 ? std::string("its picture is cut off")
                                    : "page " + std::to_string(complete + 1) + " of " + std::to_string(surfaces) +
                                          " is cut off") +
                     ")");
  }
};

}  // namespace

const PictureCodec* DdsCodec() {
  static const DdsCodecImpl codec;
  return &codec;
}

bool IsDdsSignature(const FileBytes& file) { return HasBytesAt(file, 0, "DDS \x7C\0\0\0"); }
