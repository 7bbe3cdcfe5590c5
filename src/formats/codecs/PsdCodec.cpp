// Photoshop files (PSD and the large PSB) read by a reader of their own: the
// flattened composite that the file keeps after its layers, in every colour
// mode (bitmap, grey, duotone as grey, indexed, RGB, CMYK through its
// profile, Lab, multichannel), at 1, 8, 16 and 32 bits, raw or PackBits.
// Where the file says the composite is transparent (a negative layer count),
// its first extra channel is the alpha and the colours, which the format
// stores blended over white, are un-blended. Writing goes through Magick++.
#include <lcms2.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "ByteCursor.h"
#include "Codecs.h"
#include "ColorProfiles.h"
#include "ImagingError.h"
#include "PageSupport.h"

namespace {

enum PsdMode { kBitmap = 0, kGrey = 1, kIndexed = 2, kRgb = 3, kCmyk = 4, kMultichannel = 7, kDuotone = 8, kLab = 9 };

constexpr int kMostChannels = 56;
constexpr std::uint16_t kIccResource = 1039;
constexpr std::uint16_t kColourCountResource = 1046;
constexpr std::uint16_t kTransparentIndexResource = 1047;

struct PsdHeader {
  bool large = false;  // PSB: 64-bit section lengths, 32-bit run counts
  int channels = 0;
  int width = 0;
  int height = 0;
  int depth = 0;
  int mode = 0;
};

struct PsdFile {
  PsdHeader header;
  const std::uint8_t* colourData = nullptr;
  std::size_t colourDataSize = 0;
  TICCProfile profile;
  int colourCount = 256;
  int transparentIndex = -1;
  bool transparency = false;  // the first extra channel is the composite's alpha
  std::size_t imageData = 0;  // offset of the composite's compression field
};

PsdHeader ReadHeader(const std::string& fileName, ByteCursor& in) {
  const auto refuse = [&](const std::string& why) { ThrowReadError(fileName, "it is not a PSD picture: " + why); };
  if (std::memcmp(in.Take(4), "8BPS", 4) != 0) refuse("it does not start with the Photoshop mark");
  const int version = in.U16BE();
  if (version != 1 && version != 2) refuse("its version " + std::to_string(version) + " is unknown");
  in.Skip(6);
  PsdHeader h;
  h.large = version == 2;
  h.channels = in.U16BE();
  const std::uint32_t height = in.U32BE(), width = in.U32BE();
  h.depth = in.U16BE();
  h.mode = in.U16BE();
  if (h.channels < 1 || h.channels > kMostChannels)
    refuse("its count of " + std::to_string(h.channels) + " channels is not between 1 and 56");
  if (h.depth != 1 && h.depth != 8 && h.depth != 16 && h.depth != 32)
    refuse(std::to_string(h.depth) + " bits per channel are not one of 1, 8, 16 and 32");
  const bool known = h.mode == kBitmap || h.mode == kGrey || h.mode == kIndexed || h.mode == kRgb ||
                     h.mode == kCmyk || h.mode == kMultichannel || h.mode == kDuotone || h.mode == kLab;
  if (!known) refuse("its colour mode " + std::to_string(h.mode) + " is unknown");
  const auto modeNeeds = [&](bool fits, const char* what) {
    if (!fits) ThrowReadError(fileName, std::string("its ") + what + " does not fit its colour mode");
  };
  modeNeeds((h.mode == kBitmap) == (h.depth == 1), "bit depth");
  modeNeeds(h.mode != kIndexed || h.depth == 8, "bit depth");
  modeNeeds(h.depth != 32 || h.mode == kGrey || h.mode == kRgb || h.mode == kDuotone || h.mode == kMultichannel,
            "bit depth");
  const int colourChannels = h.mode == kRgb || h.mode == kLab ? 3 : h.mode == kCmyk ? 4 : 1;
  modeNeeds(h.channels >= colourChannels, "count of channels");
  CheckHeaderSize(fileName, std::int64_t(width), std::int64_t(height));
  h.width = int(width);
  h.height = int(height);
  return h;
}

std::uint64_t SectionLength(ByteCursor& in, bool large) { return large ? in.U64BE() : in.U32BE(); }

void ReadResources(PsdFile& psd, ByteCursor in, std::size_t end) {
  while (in.Position() + 12 <= end) {
    const std::uint8_t* signature = in.Take(4);
    if (std::memcmp(signature, "8BIM", 4) != 0 && std::memcmp(signature, "MeSa", 4) != 0) return;
    const std::uint16_t id = in.U16BE();
    const int nameLength = in.U8();
    in.Skip(std::uint64_t(nameLength + ((nameLength + 1) & 1)));  // the name, padded to an even length
    const std::uint32_t size = in.U32BE();
    if (size > end - std::min(end, in.Position())) return;
    const std::uint8_t* data = in.Take(size);
    if (size & 1 && in.Position() < end) in.Skip(1);
    if (id == kIccResource) psd.profile = CheckedICCProfile(data, size);
    if (id == kColourCountResource && size >= 2) psd.colourCount = std::clamp(data[0] << 8 | data[1], 1, 256);
    if (id == kTransparentIndexResource && size >= 2) psd.transparentIndex = data[0] << 8 | data[1];
  }
}

std::int16_t LayerCount(ByteCursor& in) { return std::int16_t(in.U16BE()); }

// Whether the layer section says that the first extra channel holds the
// composite's transparency: a negative layer count, in the layer info or,
// for 16- and 32-bit files, in the "Lr16"/"Lr32" block that holds their layers.
bool CompositeIsTransparent(ByteCursor in, std::size_t end, bool large) {
  const std::uint64_t layerInfo = SectionLength(in, large);
  if (layerInfo > end - in.Position()) return false;
  const std::size_t layersEnd = in.Position() + std::size_t(layerInfo);
  if (layerInfo >= 2 && LayerCount(in) < 0) return true;
  in.Seek(layersEnd);
  if (end - in.Position() < 4) return false;
  const std::uint32_t globalMask = in.U32BE();
  if (globalMask > end - in.Position()) return false;
  in.Skip(globalMask);
  while (end - in.Position() >= 12) {
    const std::uint8_t* signature = in.Take(4);
    if (std::memcmp(signature, "8BIM", 4) != 0 && std::memcmp(signature, "8B64", 4) != 0) return false;
    const std::uint8_t* key = in.Take(4);
    const bool layers = std::memcmp(key, "Lr16", 4) == 0 || std::memcmp(key, "Lr32", 4) == 0 ||
                        std::memcmp(key, "Layr", 4) == 0;
    static const char* const kLongKeys[] = {"LMsk", "Lr16", "Lr32", "Layr", "Mt16", "Mt32", "Mtrn",
                                            "Alph", "FMsk", "lnk2", "FEid", "FXid", "PxSD"};
    const bool longLength =
        large && std::any_of(std::begin(kLongKeys), std::end(kLongKeys), [&](const char* k) { return std::memcmp(key, k, 4) == 0; });
    const std::uint64_t length = longLength ? in.U64BE() : in.U32BE();
    if (length > end - in.Position()) return false;
    if (layers && length >= 2) return LayerCount(in) < 0;
    in.Skip(length);
  }
  return false;
}

PsdFile ReadSections(const FileBytes& file) {
  PsdFile psd;
  ByteCursor in(file.data, file.size);
  psd.header = ReadHeader(file.fileName, in);
  const std::uint32_t colourLength = in.U32BE();
  psd.colourDataSize = colourLength;
  psd.colourData = in.Take(colourLength);
  const std::uint32_t resourcesLength = in.U32BE();
  const std::size_t resources = in.Position();
  in.Skip(resourcesLength);
  ReadResources(psd, ByteCursor(file.data, file.size, resources), resources + resourcesLength);
  const std::uint64_t layersLength = SectionLength(in, psd.header.large);
  const std::size_t layers = in.Position();
  in.Skip(layersLength);
  if (layersLength > 0)
    psd.transparency = CompositeIsTransparent(ByteCursor(file.data, file.size, layers), in.Position(), psd.header.large);
  psd.imageData = in.Position();
  return psd;
}

// --- the composite's channels, row by row -------------------------------------------

std::size_t RowBytes(const PsdHeader& h) {
  return h.depth == 1 ? (std::size_t(h.width) + 7) / 8 : std::size_t(h.width) * std::size_t(h.depth / 8);
}

// Each channel is a plane of rows; PackBits rows are found through the table
// of their lengths that comes before them.
class ChannelRows {
 public:
  ChannelRows(const FileBytes& file, const PsdFile& psd) : file_(file), h_(psd.header), rowBytes_(RowBytes(h_)) {
    ByteCursor in(file.data, file.size, psd.imageData);
    const int compression = in.U16BE();
    if (compression == 2 || compression == 3)
      ThrowReadError(file.fileName, "its flattened picture is zip-compressed, which this reader does not decode");
    if (compression > 1) ThrowReadError(file.fileName, "its compression " + std::to_string(compression) + " is unknown");
    packBits_ = compression == 1;
    const std::uint64_t rows = std::uint64_t(h_.channels) * std::uint64_t(h_.height);
    if (!packBits_) {
      if (rows * rowBytes_ > in.Left()) throw TruncatedData();
      start_ = in.Position();
      return;
    }
    const std::size_t countBytes = h_.large ? 4 : 2;
    if (rows * countBytes > in.Left()) throw TruncatedData();
    const std::uint8_t* counts = in.Take(rows * countBytes);
    rowStart_.resize(std::size_t(rows) + 1);
    std::uint64_t offset = in.Position();
    for (std::size_t r = 0; r < rows; ++r) {
      rowStart_[r] = offset;
      const std::uint8_t* c = counts + r * countBytes;
      offset += h_.large ? (std::uint64_t(c[0]) << 24 | std::uint64_t(c[1]) << 16 | std::uint64_t(c[2]) << 8 | c[3])
                         : std::uint64_t(c[0] << 8 | c[1]);
    }
    rowStart_[std::size_t(rows)] = offset;
    // A file cut short keeps the rows it has; a row past its end fails when read.
  }

  // The row's bytes, as stored (big-endian samples).
  const std::uint8_t* Row(int channel, int y, std::vector<std::uint8_t>& buffer) const {
    const std::size_t r = std::size_t(channel) * std::size_t(h_.height) + std::size_t(y);
    if (!packBits_) return file_.data + start_ + r * rowBytes_;
    const std::uint64_t begin = rowStart_[r], end = rowStart_[r + 1];
    if (end > file_.size) throw TruncatedData();
    buffer.resize(rowBytes_);
    Unpack(file_.data + begin, std::size_t(end - begin), buffer.data());
    return buffer.data();
  }

 private:
  void Unpack(const std::uint8_t* in, std::size_t size, std::uint8_t* out) const {
    std::size_t i = 0, o = 0;
    while (o < rowBytes_ && i < size) {
      const int n = std::int8_t(in[i++]);
      if (n >= 0) {
        const std::size_t count = std::min({std::size_t(n) + 1, rowBytes_ - o, size - i});
        std::memcpy(out + o, in + i, count);
        i += std::size_t(n) + 1;
        o += count;
      } else if (n != -128) {
        if (i >= size) break;
        const std::size_t count = std::min(std::size_t(1 - n), rowBytes_ - o);
        std::memset(out + o, in[i++], count);
        o += count;
      }
    }
    if (o < rowBytes_)
      ThrowReadError(file_.fileName, "a row of its flattened picture is shorter than the picture is wide");
  }

  const FileBytes& file_;
  const PsdHeader& h_;
  std::size_t rowBytes_;
  bool packBits_ = false;
  std::size_t start_ = 0;
  std::vector<std::uint64_t> rowStart_;
};

// --- samples ------------------------------------------------------------------

float FloatAt(const std::uint8_t* p) {
  const std::uint32_t bits = std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
  float v;
  std::memcpy(&v, &bits, 4);
  return std::isfinite(v) ? v : 0.0f;
}

// 32-bit files hold linear light; the bitmap holds sRGB-encoded 16-bit samples.
std::uint16_t LinearToSrgb16(float v) {
  v = std::clamp(v, 0.0f, 1.0f);
  const float encoded = v <= 0.0031308f ? 12.92f * v : 1.055f * std::pow(v, 1.0f / 2.4f) - 0.055f;
  return std::uint16_t(std::lround(encoded * 65535.0f));
}

// One row of the picture's samples as levels of 0..max (255 or 65535;
// 32-bit floats become 16-bit sRGB), the colour channels first and the
// alpha, when there is one, last.
struct RowLevels {
  int channels = 0;
  std::vector<std::uint16_t> levels;  // channel-major: levels[c * width + x]
  std::uint16_t* Channel(int c, int width) { return levels.data() + std::size_t(c) * std::size_t(width); }
};

// Un-blends colours stored over the white background: stored = colour * a +
// white * (1 - a). Lab's a and b have their white at the middle level.
void Unblend(std::uint16_t* colour, const std::uint16_t* alpha, int width, unsigned max, unsigned white) {
  for (int x = 0; x < width; ++x) {
    const unsigned a = alpha[x];
    if (a == 0 || a >= max) continue;
    const long value = (long(colour[x]) - long(white)) * long(max) / long(a) + long(white);
    colour[x] = std::uint16_t(std::clamp(value, 0L, long(max)));
  }
}

void UnblendFloat(float* colour, const float* alpha, int width) {
  for (int x = 0; x < width; ++x) {
    const float a = std::clamp(alpha[x], 0.0f, 1.0f);
    if (a <= 0.0f || a >= 1.0f) continue;
    colour[x] = (colour[x] - (1.0f - a)) / a;
  }
}

// --- Lab ----------------------------------------------------------------------

struct TransformDeleter {
  void operator()(void* t) const { cmsDeleteTransform(t); }
};

// Lab (D50) to sRGB through lcms2, for 8- or 16-bit samples.
class LabToSrgb {
 public:
  explicit LabToSrgb(bool sixteenBit) {
    cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    if (lab && srgb)
      transform_.reset(cmsCreateTransform(lab, TYPE_Lab_DBL, srgb, sixteenBit ? TYPE_RGB_16 : TYPE_RGB_8,
                                          INTENT_PERCEPTUAL, cmsFLAGS_BLACKPOINTCOMPENSATION | cmsFLAGS_NOCACHE));
    if (lab) cmsCloseProfile(lab);
    if (srgb) cmsCloseProfile(srgb);
    if (!transform_) throw ImagingError("its Lab colours cannot be converted (lcms2 failed)");
  }
  // width L, a, b pixels as levels of 0..max to R, G, B samples.
  void Convert(const std::uint16_t* l, const std::uint16_t* a, const std::uint16_t* b, unsigned max, int width,
               void* rgb) {
    lab_.resize(std::size_t(width) * 3);
    const double mid = max == 255 ? 128.0 : 32768.0;
    const double scale = max == 255 ? 1.0 : 1.0 / 257.0;
    for (int x = 0; x < width; ++x) {
      lab_[3 * std::size_t(x)] = l[x] * 100.0 / max;
      lab_[3 * std::size_t(x) + 1] = (a[x] - mid) * scale;
      lab_[3 * std::size_t(x) + 2] = (b[x] - mid) * scale;
    }
    cmsDoTransform(transform_.get(), lab_.data(), rgb, cmsUInt32Number(width));
  }

 private:
  std::unique_ptr<void, TransformDeleter> transform_;
  std::vector<double> lab_;
};

// --- the picture --------------------------------------------------------------

// How the colour channels become the bitmap's pixels.
enum class Shown { OneBit, Grey, Palette, Rgb, Cmyk, Lab };

Shown ShownAs(const PsdHeader& h) {
  switch (h.mode) {
    case kBitmap: return Shown::OneBit;
    case kIndexed: return Shown::Palette;
    case kRgb: return Shown::Rgb;
    case kCmyk: return Shown::Cmyk;
    case kLab: return Shown::Lab;
    case kMultichannel:
      // Inks kept as channels: four or more are shown as CMYK, three as CMY
      // (stored like CMYK, as the amount left of each), fewer as the first's grey.
      if (h.depth != 32 && h.channels >= 4) return Shown::Cmyk;
      if (h.channels == 3) return Shown::Rgb;
      return Shown::Grey;
    default: return Shown::Grey;  // grey, and duotone, whose composite is its grey
  }
}

int ColourChannels(Shown shown) {
  switch (shown) {
    case Shown::Rgb:
    case Shown::Lab: return 3;
    case Shown::Cmyk: return 4;
    default: return 1;
  }
}

std::vector<TRGB> IndexedPalette(const PsdFile& psd) {
  std::vector<TRGB> palette(std::size_t(psd.colourCount));
  if (psd.colourDataSize < 768)
    return std::vector<TRGB>(256, TRGB{0, 0, 0});  // no colour table: indexes show black
  for (std::size_t i = 0; i < palette.size(); ++i)
    palette[i] = {psd.colourData[i], psd.colourData[256 + i], psd.colourData[512 + i]};
  palette.resize(256);
  return palette;
}

class CompositeDecoder {
 public:
  CompositeDecoder(const FileBytes& file, const PsdFile& psd)
      : file_(file), psd_(psd), h_(psd.header), shown_(ShownAs(h_)), rows_(file, psd) {
    colourChannels_ = ColourChannels(shown_);
    alpha_ = psd.transparency && h_.channels > colourChannels_ && shown_ != Shown::OneBit;
    deep_ = h_.depth >= 16;
    max_ = h_.depth == 8 ? 255u : 65535u;
  }

  TIEBitmap Decode() {
    TIEBitmap bitmap(h_.width, h_.height, PixelFormat());
    if (shown_ == Shown::Palette) bitmap.Palette() = IndexedPalette(psd_);
    const bool indexAlpha = shown_ == Shown::Palette && psd_.transparentIndex >= 0 && psd_.transparentIndex < 256;
    if (alpha_ || indexAlpha) bitmap.AddAlphaChannel();
    std::unique_ptr<TCmykToSrgb> cmyk;
    if (shown_ == Shown::Cmyk) cmyk = std::make_unique<TCmykToSrgb>(psd_.profile, true, deep_);
    std::unique_ptr<LabToSrgb> lab;
    if (shown_ == Shown::Lab) lab = std::make_unique<LabToSrgb>(deep_);
    unblend_ = alpha_ && shown_ != Shown::Palette && StoredOverWhite();
    std::vector<std::uint8_t> inks;
    for (int y = 0; y < h_.height; ++y) {
      if (shown_ == Shown::OneBit) {
        const std::uint8_t* row = rows_.Row(0, y, buffer_);
        std::uint8_t* out = bitmap.Scanline(y);
        for (std::size_t i = 0; i < RowBytes(h_); ++i) out[i] = std::uint8_t(~row[i]);  // 1 is black here
        continue;
      }
      if (shown_ == Shown::Palette) {
        const std::uint8_t* row = rows_.Row(0, y, buffer_);
        std::memcpy(bitmap.Scanline(y), row, std::size_t(h_.width));
        if (indexAlpha)
          for (int x = 0; x < h_.width; ++x) bitmap.AlphaScanline(y)[x] = row[x] == psd_.transparentIndex ? 0 : 255;
        if (alpha_) WriteAlpha(bitmap, y, ReadChannel(colourChannels_, y, levels_));
        continue;
      }
      ReadLevels(y);
      const int w = h_.width;
      switch (shown_) {
        case Shown::Grey: PutSamples(bitmap.Scanline(y), 1, 0); break;
        case Shown::Rgb:
          for (int c = 0; c < 3; ++c) PutSamples(bitmap.Scanline(y), 3, c);
          break;
        case Shown::Cmyk: {
          inks.resize(std::size_t(w) * 4 * (deep_ ? 2 : 1));
          for (int c = 0; c < 4; ++c) PutSamples(inks.data(), 4, c);
          cmyk->Convert(inks.data(), bitmap.Scanline(y), w);
          break;
        }
        case Shown::Lab:
          lab->Convert(levels_.Channel(0, w), levels_.Channel(1, w), levels_.Channel(2, w), max_, w, bitmap.Scanline(y));
          break;
        default: break;
      }
      if (alpha_) WriteAlpha(bitmap, y, levels_.Channel(colourChannels_, w));
    }
    return bitmap;
  }

 private:
  TIEPixelFormat PixelFormat() const {
    switch (shown_) {
      case Shown::OneBit: return ie1g;
      case Shown::Palette: return ie8p;
      case Shown::Grey: return deep_ ? ie16g : ie8g;
      default: return deep_ ? ie48RGB : ie24RGB;
    }
  }

  // The levels of one stored channel's row; 32-bit rows as linear floats in floats_.
  std::uint16_t* ReadChannel(int channel, int y, RowLevels& levels) {
    const int w = h_.width;
    levels.levels.resize(std::size_t(colourChannels_ + 1) * std::size_t(w));
    std::uint16_t* out = levels.Channel(channel, w);
    const std::uint8_t* row = rows_.Row(channel, y, buffer_);
    if (h_.depth == 8) {
      for (int x = 0; x < w; ++x) out[x] = row[x];
    } else if (h_.depth == 16) {
      for (int x = 0; x < w; ++x) out[x] = std::uint16_t(row[2 * x] << 8 | row[2 * x + 1]);
    } else {
      float* f = floats_.data() + std::size_t(channel) * std::size_t(w);
      for (int x = 0; x < w; ++x) f[x] = FloatAt(row + 4 * x);
    }
    return out;
  }

  // The stored levels of the row's colour channels and alpha (32-bit rows in floats_).
  void ReadStored(int y) {
    const int count = colourChannels_ + (alpha_ ? 1 : 0);
    if (h_.depth == 32) floats_.resize(std::size_t(count) * std::size_t(h_.width));
    for (int c = 0; c < count; ++c) ReadChannel(c, y, levels_);
  }

  unsigned WhiteOf(int channel) const {
    return shown_ == Shown::Lab && channel > 0 ? (max_ == 255 ? 128u : 32768u) : max_;
  }

  // Whether the composite's colours are stored blended over white, as the
  // format has them: then no colour is darker than the white showing
  // through its transparency. Some writers store the colours as they are
  // (with dark colours in half-transparent pixels), and those stay.
  bool StoredOverWhite() {
    const int w = h_.width;
    for (int y = 0; y < h_.height; ++y) {
      ReadStored(y);
      for (int c = 0; c < colourChannels_; ++c) {
        if (WhiteOf(c) != max_) continue;
        if (h_.depth == 32) {
          const float* f = floats_.data() + std::size_t(c) * std::size_t(w);
          const float* a = floats_.data() + std::size_t(colourChannels_) * std::size_t(w);
          for (int x = 0; x < w; ++x)
            if (f[x] < 1.0f - std::clamp(a[x], 0.0f, 1.0f) - 1.0f / 255) return false;
          continue;
        }
        const std::uint16_t* colour = levels_.Channel(c, w);
        const std::uint16_t* alpha = levels_.Channel(colourChannels_, w);
        const long tolerance = max_ == 255 ? 1 : 257;
        for (int x = 0; x < w; ++x)
          if (long(colour[x]) < long(max_ - alpha[x]) - tolerance) return false;
      }
    }
    return true;
  }

  void ReadLevels(int y) {
    const int w = h_.width;
    ReadStored(y);
    if (h_.depth == 32) {
      float* alpha = floats_.data() + std::size_t(colourChannels_) * std::size_t(w);
      for (int c = 0; c < colourChannels_; ++c) {
        float* f = floats_.data() + std::size_t(c) * std::size_t(w);
        if (unblend_) UnblendFloat(f, alpha, w);
        std::uint16_t* out = levels_.Channel(c, w);
        for (int x = 0; x < w; ++x) out[x] = LinearToSrgb16(f[x]);
      }
      if (alpha_) {
        std::uint16_t* out = levels_.Channel(colourChannels_, w);
        for (int x = 0; x < w; ++x) out[x] = std::uint16_t(std::lround(std::clamp(alpha[x], 0.0f, 1.0f) * 65535.0f));
      }
      return;
    }
    if (!unblend_) return;
    const std::uint16_t* alpha = levels_.Channel(colourChannels_, w);
    for (int c = 0; c < colourChannels_; ++c) Unblend(levels_.Channel(c, w), alpha, w, max_, WhiteOf(c));
  }

  // Channel c of the levels into interleaved samples of the bitmap's depth.
  void PutSamples(std::uint8_t* out, int stride, int c) {
    const int w = h_.width;
    const std::uint16_t* in = levels_.Channel(c, w);
    if (deep_) {
      auto* out16 = reinterpret_cast<std::uint16_t*>(out);
      for (int x = 0; x < w; ++x) out16[std::size_t(x) * std::size_t(stride) + std::size_t(c)] = in[x];
    } else {
      for (int x = 0; x < w; ++x) out[std::size_t(x) * std::size_t(stride) + std::size_t(c)] = std::uint8_t(in[x]);
    }
  }

  void WriteAlpha(TIEBitmap& bitmap, int y, const std::uint16_t* alpha) const {
    std::uint8_t* out = bitmap.AlphaScanline(y);
    const bool wide = h_.depth > 8;
    for (int x = 0; x < h_.width; ++x) out[x] = wide ? std::uint8_t((alpha[x] * 255u + 32767u) / 65535u) : std::uint8_t(alpha[x]);
  }

  const FileBytes& file_;
  const PsdFile& psd_;
  const PsdHeader& h_;
  Shown shown_;
  ChannelRows rows_;
  int colourChannels_ = 1;
  bool alpha_ = false;
  bool unblend_ = false;
  bool deep_ = false;
  unsigned max_ = 255;
  std::vector<std::uint8_t> buffer_;
  RowLevels levels_;
  std::vector<float> floats_;
};

class PsdCodecImpl final : public PictureCodec {
 public:
  const char* Name() const override { return "PsdCodec"; }

  void Read(const FileBytes& file, int fileType, const PageSink& onPage) const override {
    CheckNotEmpty(file);
    TPicturePage page;
    TICCProfile profile;
    bool attachProfile = true;
    WithTruncationMessage(file.fileName, "PSD", [&] {
      const PsdFile psd = ReadSections(file);
      page.Bitmap = CompositeDecoder(file, psd).Decode();
      profile = psd.profile;
      // A 32-bit file's profile describes its linear light, which is sRGB-encoded by now;
      // Lab and CMYK colours are already converted.
      attachProfile = psd.header.depth != 32 && psd.header.mode != kLab;
    });
    DescribePage(page, fileType, 0, 1);
    if (attachProfile) AttachColorProfile(page, profile);
    onPage(std::move(page));
  }

  bool CanWrite(int fileType) const override { return MagickCodec().CanWrite(fileType); }
  void Write(QIODevice& out, int fileType, const std::vector<TPageRef>& pages) const override {
    MagickCodec().Write(out, fileType, pages);
  }
};

}  // namespace

const PictureCodec& PsdCodec() {
  static const PsdCodecImpl codec;
  return codec;
}
