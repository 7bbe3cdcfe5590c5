#pragma once
// Colour profiles through lcms2: checking the profiles that files carry, and
// converting pixels from a picture's profile to sRGB (perceptual intent,
// black-point compensation), the colours every screen and thumbnail use.
//
// A picture without a profile is sRGB already, and so is one whose profile
// gives sRGB's colours: neither is touched. A profile that does not fit the
// pixels (a grey profile on RGB pixels) is ignored, as a damaged one is.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "TICCProfile.h"
#include "TIEBitmap.h"

enum class TProfileSpace { None, Rgb, Grey, Cmyk, Other };

// The profile when lcms2 can open it, else null: a damaged profile counts as none.
TICCProfile CheckedICCProfile(const std::uint8_t* data, std::size_t size);
TProfileSpace ProfileColorSpace(const TICCProfile& profile);

// The bytes of a profile built with lcms2 (a cmsHPROFILE), the same on every
// run: lcms2 stamps the time of saving into the header, which is replaced by
// a fixed date before the profile's ID (the MD5 of its bytes) is computed.
// Null when lcms2 cannot save it.
TICCProfile SavedProfile(void* lcmsProfile);

// The layouts of rows that are converted in place.
enum class TPixelLayout {
  Rgb8,    // R, G, B bytes
  Rgb16,   // R, G, B native 16-bit samples
  Grey8,
  Grey16,  // native 16-bit samples
  Bgra8,   // B, G, R, A bytes (QRgb on little-endian machines); A is left as it is
  Argb8,   // A, R, G, B bytes (QRgb on big-endian machines); A is left as it is
};

// True when rows of the layout in the profile's colours must be converted to
// be sRGB: the profile fits the layout and its colours are not sRGB's.
bool NeedsSrgbConversion(const TICCProfile& profile, TPixelLayout layout);
// The same for a bitmap's own pixels and profile.
bool NeedsSrgbConversion(const TIEBitmap& bitmap);

// Converts height rows of width pixels, stride bytes apart, from the profile's
// colours to sRGB, in place; grey stays grey (with sRGB's tone curve). Runs on
// the imaging threads. False, with nothing changed, when no conversion is
// needed.
bool ConvertRowsToSrgb(const TICCProfile& profile, TPixelLayout layout, std::uint8_t* rows, std::size_t stride,
                       int width, int height);

// Converts the bitmap's pixels (or its palette) to sRGB in the bitmap's own
// pixel format and drops its profile; a bitmap whose profile needs no
// conversion only loses the profile.
void ConvertToSrgb(TIEBitmap& bitmap);

// CMYK pixels to sRGB through a CMYK profile: the file's own when it has
// one, else the standard printing profile installed with the system's
// ghostscript data (SWOP), else the plain formula.
class TCmykToSrgb {
 public:
  // inverted: every ink stored as its largest value minus the amount (Adobe's
  // CMYK JPEG files). sixteenBit: 16-bit inks to 16-bit RGB, else 8 to 8.
  TCmykToSrgb(const TICCProfile& embedded, bool inverted, bool sixteenBit = false);
  ~TCmykToSrgb();
  TCmykToSrgb(const TCmykToSrgb&) = delete;
  TCmykToSrgb& operator=(const TCmykToSrgb&) = delete;

  // width pixels of C, M, Y, K samples (bytes, or native 16-bit samples) to
  // R, G, B samples of the same size.
  void Convert(const void* cmyk, void* rgb, int width) const;

 private:
  std::shared_ptr<void> transform_;  // shared with the cache of transforms
  bool inverted_;
  bool sixteenBit_;
};
