#pragma once
// The program's bitmap: a picture of Width x Height pixels in one of the pixel
// formats of TIEPixelFormat, with an optional separate 8-bit alpha channel
// (255 = opaque), a palette for ie8p pictures, and a canvas to draw on.
//
// Rows are stored top to bottom, each RowStride() bytes long. Every size is
// checked against the size guard before memory is allocated.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "IETypes.h"
#include "PixelBufferPool.h"
#include "TColor.h"
#include "TICCProfile.h"
#include "TIECanvas.h"

// Something that shows a bitmap and wants to know when it was edited.
class IEBitmapOwner {
 public:
  virtual ~IEBitmapOwner() = default;
  virtual void BitmapUpdated(TIEUpdateReason reason) = 0;
};

class TIEBitmap {
 public:
  TIEBitmap();
  TIEBitmap(int width, int height, TIEPixelFormat format = ie24RGB);
  // Copies take the picture (size, format, pixels, palette, alpha), never the
  // owner, the change handler or the canvas state.
  TIEBitmap(const TIEBitmap& other);
  TIEBitmap& operator=(const TIEBitmap& other);
  TIEBitmap(TIEBitmap&& other) noexcept;
  TIEBitmap& operator=(TIEBitmap&& other) noexcept;
  ~TIEBitmap();

  // --- size and format --------------------------------------------------
  int Width() const { return width_; }
  int Height() const { return height_; }
  TIEPixelFormat PixelFormat() const { return format_; }
  // True when there is nothing to show or write: no width, no height or no pixels.
  bool IsEmpty() const { return width_ == 0 || height_ == 0 || format_ == ienull; }

  // Makes the bitmap width x height in the given format, pixels set to 0
  // (black; palette index 0), alpha channel and colour profile removed. Throws
  // PictureTooLargeError past the size guard (the bitmap is then unchanged).
  void Allocate(int width, int height, TIEPixelFormat format);
  // Back to the empty 0 x 0 bitmap (format ienull).
  void FreeImage();

  // Change one side; every existing pixel stays where it is (the picture
  // stays at the top left), new pixels are 0, new alpha is 255; writing the
  // current value does nothing. Past the size guard: PictureTooLargeError.
  void SetWidth(int width);
  void SetHeight(int height);
  void SetSize(int width, int height);

  // Converts the pixels to the given format; a bitmap already in it is left
  // alone, and the alpha channel stays a separate channel.
  void SetPixelFormat(TIEPixelFormat format);

  // --- pixels -------------------------------------------------------------
  static int BitsPerPixel(TIEPixelFormat format);
  // Bytes of one row, or throws when that overflows.
  static std::size_t RowBytes(int width, TIEPixelFormat format);
  std::size_t RowStride() const { return stride_; }
  std::uint8_t* Scanline(int y) { return pixels_.data() + std::size_t(y) * stride_; }
  const std::uint8_t* Scanline(int y) const { return pixels_.data() + std::size_t(y) * stride_; }

  // ie8p only: the colours of the palette (at most 256 entries).
  std::vector<TRGB>& Palette() { return palette_; }
  const std::vector<TRGB>& Palette() const { return palette_; }

  // The colour at (x, y), whatever the pixel format: one-bit pictures give
  // black or white, palette pictures their palette colour (black past the
  // palette's end), grey pictures equal bytes, 16-bit channels their high byte.
  // Coordinates outside the picture give black.
  TRGB Pixels(int x, int y) const;
  // Writes the colour at (x, y) in the bitmap's own format (grey: the luma,
  // one-bit: white when the luma is 128 or more, palette: the nearest entry).
  void SetPixel(int x, int y, TRGB colour);

  // --- colour space -------------------------------------------------------
  // The ICC profile that says what the pixels' colours mean; null for sRGB.
  // It goes with the pixels wherever they are copied, and is dropped by
  // whatever converts them to sRGB.
  const TICCProfile& ColorProfile() const { return profile_; }
  void SetColorProfile(TICCProfile profile) { profile_ = std::move(profile); }

  // --- alpha channel ------------------------------------------------------
  bool HasAlphaChannel() const { return !alpha_.empty(); }
  // Adds an alpha channel filled with the given value (255 = opaque) unless
  // one exists.
  void AddAlphaChannel(std::uint8_t fill = 255);
  void RemoveAlphaChannel();
  std::uint8_t* AlphaScanline(int y) { return alpha_.data() + std::size_t(y) * std::size_t(width_); }
  const std::uint8_t* AlphaScanline(int y) const {
    return alpha_.data() + std::size_t(y) * std::size_t(width_);
  }

  // --- copying ------------------------------------------------------------
  // This bitmap becomes an independent copy of the source's picture.
  void Assign(const TIEBitmap& source);
  // As Assign. The bitmap holds no I/O parameters, so assignParams has no
  // effect here; it exists for callers that copy between I/O-owning objects.
  void AssignEx(const TIEBitmap& source, bool assignParams);

  // --- processing ---------------------------------------------------------
  // Resamples to exactly newWidth x newHeight with the filter, in the bitmap's
  // own pixel format, the alpha channel with it (colours weighted by alpha).
  // A smoothing filter cannot blend in a palette or in one bit: palette
  // pictures then come out as 24-bit RGB and one-bit pictures as 8-bit grey;
  // nearest neighbour (rfNone, rfNearest, rfWICNearestNeighbor) copies pixels
  // in every format. Runs on the imaging threads (SetImagingThreadCount).
  // A size of 0 keeps that side; a request equal to the current size, or on
  // an empty bitmap, changes nothing. With maintainAspectRatio the picture is
  // fitted inside the requested size; with shrinkOnly it is never enlarged.
  void Resample(int newWidth, int newHeight, TResampleFilter filter = rfLanczos3,
                bool maintainAspectRatio = false, bool shrinkOnly = false);
  // What Resample(newWidth, newHeight, filter) would make of this bitmap, as
  // a new bitmap (picture and colour profile); this one stays as it is.
  TIEBitmap Resampled(int newWidth, int newHeight, TResampleFilter filter = rfLanczos3) const;

  TIECanvas& Canvas() { return canvas_; }

  // Marks the bitmap modified and calls the change handler, if one is set.
  void Changed();
  bool Modified() const { return modified_; }
  void SetModified(bool modified) { modified_ = modified; }
  std::function<void()> OnChange;

  // The view that shows this bitmap, if any (not owned).
  void SetOwner(IEBitmapOwner* owner) { owner_ = owner; }
  IEBitmapOwner* Owner() const { return owner_; }
  // Tells the owner view, if any, that the bitmap changed for the reason;
  // errors raised by the owner are swallowed.
  void UpdateOwner(TIEUpdateReason reason);

 private:
  void copyPictureFrom(const TIEBitmap& source);

  int width_ = 0;
  int height_ = 0;
  TIEPixelFormat format_ = ienull;
  std::size_t stride_ = 0;
  TPixelBytes pixels_;
  TPixelBytes alpha_;
  std::vector<TRGB> palette_;
  TICCProfile profile_;
  TIECanvas canvas_;
  bool modified_ = false;
  IEBitmapOwner* owner_ = nullptr;
};
