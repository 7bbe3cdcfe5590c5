/*
 * Keeps a picture as packed rows of pixels, with alpha, palette and colour profile beside them,
 * and reads or writes single pixels as 8-bit RGB whatever the storage. Allocate makes new pixel
 * storage; SetSize builds a second bitmap through it, copies the overlap and moves the result in.
 * Pixels and SetPixel must agree on bit order and scaling. Scanline finds a row from the stride
 * without checking, so size, format, stride and buffers have to change together.
 */
#include "TIEBitmap.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>

#include "AllocationGate.h"
#include "ImagingError.h"
#include "PixelFormats.h"
#include "SizeGuard.h"

// The canvas keeps a pointer to its bitmap, so every constructor binds it to the object being
// built; one taken from another bitmap would draw on that bitmap's pixels.
TIEBitmap::TIEBitmap() : canvas_(*this) {}

TIEBitmap::TIEBitmap(int width, int height, TIEPixelFormat format) : canvas_(*this) {
  Allocate(width, height, format);
}

TIEBitmap::TIEBitmap(const TIEBitmap& other) : canvas_(*this) { copyPictureFrom(other); }

TIEBitmap& TIEBitmap::operator=(const TIEBitmap& other) {
  if (this != &other) copyPictureFrom(other);
  return *this;
}

TIEBitmap::TIEBitmap(TIEBitmap&& other) noexcept
    : width_(other.width_),
      height_(other.height_),
      format_(other.format_),
      stride_(other.stride_),
      pixels_(std::move(other.pixels_)),
      alpha_(std::move(other.alpha_)),
      palette_(std::move(other.palette_)),
      profile_(std::move(other.profile_)),
      canvas_(*this) {
  // The source has given up its buffers, so its size and format are reset too: it then reports
  // IsEmpty, and Pixels and SetPixel on it return early.
  other.width_ = other.height_ = 0;
  other.format_ = ienull;
  other.stride_ = 0;
}

TIEBitmap& TIEBitmap::operator=(TIEBitmap&& other) noexcept {
  if (this != &other) {
    width_ = other.width_;
    height_ = other.height_;
    format_ = other.format_;
    stride_ = other.stride_;
    pixels_ = std::move(other.pixels_);
    alpha_ = std::move(other.alpha_);
    palette_ = std::move(other.palette_);
    profile_ = std::move(other.profile_);
    other.width_ = other.height_ = 0;
    other.format_ = ienull;
    other.stride_ = 0;
    other.pixels_.clear();
    other.alpha_.clear();
    other.palette_.clear();
    other.profile_.reset();
  }
  return *this;
}

TIEBitmap::~TIEBitmap() = default;

// Pixels, alpha and palette are duplicated, while the profile's bytes stay shared. A new picture
// field must be added here and in both move operations, or copies lose it.
void TIEBitmap::copyPictureFrom(const TIEBitmap& source) {
  width_ = source.width_;
  height_ = source.height_;
  format_ = source.format_;
  stride_ = source.stride_;
  pixels_ = source.pixels_;
  alpha_ = source.alpha_;
  palette_ = source.palette_;
  profile_ = source.profile_;
}

int TIEBitmap::BitsPerPixel(TIEPixelFormat format) { return PixelFormatInfo(format).BitsPerPixel; }

std::size_t TIEBitmap::RowBytes(int width, TIEPixelFormat format) {
  if (width < 0) throw ImagingError("Invalid picture width " + std::to_string(width));
  // Widened to 64 bits before multiplying, since int could overflow. Adding 7 rounds up to whole
  // bytes: 13 one-bit pixels need (13 + 7) / 8 = 2 bytes.
  const std::uint64_t bits = std::uint64_t(width) * std::uint64_t(BitsPerPixel(format));
  const std::uint64_t bytes = (bits + 7) / 8;
  if (bytes > std::numeric_limits<std::size_t>::max() / 2) throw PictureTooLargeError("Picture row too large");
  return std::size_t(bytes);
}

void TIEBitmap::Allocate(int width, int height, TIEPixelFormat format) {
  CheckPictureSize(width, height);
  const std::size_t stride = RowBytes(width, format);
  // A command reading files side by side may hold this thread back until
  // the picture fits its memory budget.
  if (!GateAllows(stride * std::size_t(height)))
    throw ImagingError("The work was given up before a picture of " + std::to_string(width) + " x " +
                       std::to_string(height) + " pixels was made");
  // Filled in a local buffer first, so a failure leaves the current picture untouched; the price
  // is that old and new pixels exist together for a moment.
  TPixelBytes pixels;
  try {
    pixels.assign(stride * std::size_t(height), 0);
  } catch (const std::bad_alloc&) {
    throw PictureTooLargeError("Not enough memory for a picture of " + std::to_string(width) + " x " +
                               std::to_string(height) + " pixels");
  }
  pixels_ = std::move(pixels);
  width_ = width;
  height_ = height;
  format_ = format;
  stride_ = stride;
  alpha_.clear();
  profile_.reset();  // a new picture: sRGB until told otherwise
  // An ie8p bitmap that already has palette entries keeps them through a new Allocate; otherwise
  // it gets 256 black ones, one for each possible index.
  if (format == ie8p) {
    if (palette_.empty()) palette_.assign(256, TRGB{});
  } else {
    palette_.clear();
  }
}

void TIEBitmap::FreeImage() {
  width_ = height_ = 0;
  format_ = ienull;
  stride_ = 0;
  pixels_.clear();
  pixels_.shrink_to_fit();
  alpha_.clear();
  alpha_.shrink_to_fit();
  palette_.clear();
  profile_.reset();
}

void TIEBitmap::SetWidth(int width) { SetSize(width, height_); }
void TIEBitmap::SetHeight(int height) { SetSize(width_, height); }

void TIEBitmap::SetSize(int width, int height) {
  if (width == width_ && height == height_) return;
  CheckPictureSize(width, height);
  const TIEPixelFormat format = format_ == ienull ? ie24RGB : format_;
  TIEBitmap grown(width, height, format);
  grown.palette_ = palette_;
  if (format == ie8p && grown.palette_.empty()) grown.palette_.assign(256, TRGB{});
  const int keepRows = std::min(height, height_);
  const int keepCols = std::min(width, width_);
  if (format_ != ienull && keepCols > 0) {
    const std::size_t keepBits = std::size_t(keepCols) * std::size_t(BitsPerPixel(format));
    const std::size_t wholeBytes = keepBits / 8;
    const unsigned tailBits = unsigned(keepBits % 8);
    for (int y = 0; y < keepRows; ++y) {
      std::memcpy(grown.Scanline(y), Scanline(y), wholeBytes);
      if (tailBits) {  // the last partial byte of a one-bit row
        // Keeps the leftmost pixels of the byte, which are its high bits, and leaves the rest 0 as
        // new pixels must be. With 13 columns kept, wholeBytes is 1, tailBits is 5 and the mask is
        // 0xF8.
        const std::uint8_t mask = std::uint8_t(0xFF << (8 - tailBits));
        grown.Scanline(y)[wholeBytes] = Scanline(y)[wholeBytes] & mask;
      }
    }
  }
  if (HasAlphaChannel()) {
    grown.AddAlphaChannel(255);
    for (int y = 0; y < keepRows; ++y) std::memcpy(grown.AlphaScanline(y), AlphaScanline(y), std::size_t(keepCols));
  }
  // Allocate starts without a profile, so it is handed over here. The move assignment then
  // replaces only the picture: canvas, owner, change handler and modified flag stay as they were.
  grown.profile_ = std::move(profile_);
  *this = std::move(grown);
}

TRGB TIEBitmap::Pixels(int x, int y) const {
  if (x < 0 || y < 0 || x >= width_ || y >= height_ || format_ == ienull) return TRGB{};
  const std::uint8_t* row = Scanline(y);
  switch (format_) {
    case ie1g: {
      // The leftmost pixel is the highest bit: x = 10 reads byte 1 and shifts it right by 5.
      const bool white = (row[x >> 3] >> (7 - (x & 7))) & 1;
      const std::uint8_t v = white ? 255 : 0;
      return TRGB{v, v, v};
    }
    case ie8p: {
      const std::uint8_t index = row[x];
      return index < palette_.size() ? palette_[index] : TRGB{};
    }
    case ie8g: return TRGB{row[x], row[x], row[x]};
    case ie16g: {
      std::uint16_t v;
      std::memcpy(&v, row + 2 * std::size_t(x), 2);
      const std::uint8_t b = std::uint8_t(v >> 8);
      return TRGB{b, b, b};
    }
    case ie24RGB: {
      const std::uint8_t* p = row + 3 * std::size_t(x);
      return TRGB{p[0], p[1], p[2]};
    }
    case ie48RGB: {
      std::uint16_t v[3];
      std::memcpy(v, row + 6 * std::size_t(x), 6);
      return TRGB{std::uint8_t(v[0] >> 8), std::uint8_t(v[1] >> 8), std::uint8_t(v[2] >> 8)};
    }
    case ienull: break;
  }
  return TRGB{};
}

namespace {
// The weights add up to 1000 and the 500 rounds to nearest, so white stays 255. Pure red gives 76
// and pure green 150, so in a one-bit picture red turns black and green white.
std::uint8_t luma(TRGB c) { return std::uint8_t((299 * c.r + 587 * c.g + 114 * c.b + 500) / 1000); }
}  // namespace

void TIEBitmap::SetPixel(int x, int y, TRGB c) {
  if (x < 0 || y < 0 || x >= width_ || y >= height_ || format_ == ienull) return;
  std::uint8_t* row = Scanline(y);
  switch (format_) {
    case ie1g: {
      const std::uint8_t bit = std::uint8_t(0x80 >> (x & 7));
      if (luma(c) >= 128) row[x >> 3] |= bit;
      else row[x >> 3] &= std::uint8_t(~bit);
      break;
    }
    case ie8p: {
      int best = 0;
      // Looks for the smallest squared RGB distance; the strict comparison keeps the first of
      // equal entries. An empty palette leaves index 0.
      long bestDistance = std::numeric_limits<long>::max();
      for (std::size_t i = 0; i < palette_.size(); ++i) {
        const long dr = long(palette_[i].r) - c.r, dg = long(palette_[i].g) - c.g, db = long(palette_[i].b) - c.b;
        const long d = dr * dr + dg * dg + db * db;
        if (d < bestDistance) { bestDistance = d; best = int(i); }
      }
      row[x] = std::uint8_t(best);
      break;
    }
    case ie8g: row[x] = luma(c); break;
    case ie16g: {
      // 257 spreads a byte over the full 16 bits: 255 becomes 65535 and 0x80 becomes 0x8080, so
      // the high byte that Pixels reads is the value written.
      const std::uint16_t v = std::uint16_t(luma(c) * 257);
      std::memcpy(row + 2 * std::size_t(x), &v, 2);
      break;
    }
    case ie24RGB: {
      std::uint8_t* p = row + 3 * std::size_t(x);
      p[0] = c.r; p[1] = c.g; p[2] = c.b;
      break;
    }
    case ie48RGB: {
      const std::uint16_t v[3] = {std::uint16_t(c.r * 257), std::uint16_t(c.g * 257), std::uint16_t(c.b * 257)};
      std::memcpy(row + 6 * std::size_t(x), v, 6);
      break;
    }
    case ienull: break;
  }
}

void TIEBitmap::AddAlphaChannel(std::uint8_t fill) {
  // An empty buffer is what marks a missing channel, so a picture without pixels cannot have one.
  if (HasAlphaChannel() || width_ == 0 || height_ == 0) return;
  alpha_.assign(std::size_t(width_) * std::size_t(height_), fill);
}

void TIEBitmap::RemoveAlphaChannel() {
  alpha_.clear();
  alpha_.shrink_to_fit();
}

void TIEBitmap::Assign(const TIEBitmap& source) {
  if (this != &source) copyPictureFrom(source);
}

void TIEBitmap::AssignEx(const TIEBitmap& source, bool /*assignParams*/) { Assign(source); }

void TIEBitmap::Changed() {
  // Set before the call, so the handler already sees the bitmap as modified.
  modified_ = true;
  if (OnChange) OnChange();
}

void TIEBitmap::UpdateOwner(TIEUpdateReason reason) {
  if (!owner_) return;
  try {
    owner_->BitmapUpdated(reason);
  } catch (...) {
    // The owner's refresh is a courtesy: a failing view must not undo the edit.
  }
}
