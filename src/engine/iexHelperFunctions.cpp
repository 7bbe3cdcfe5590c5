// Thumbnail conversion: box reduction, fitted size, resample, border, shadow.
#include "iexHelperFunctions.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <vector>

#include "ColorProfiles.h"
#include "ImagingError.h"
#include "RowResampler.h"
#include "SizeGuard.h"
#include "SoftShadow.h"

namespace {

// --- exact extended-precision arithmetic -------------------------------------
//
// The fitted size is defined by 64-bit-significand arithmetic, which not every
// compiler's long double provides, so the few operations it needs are done on
// integers: a value is a significand times a power of two.

struct U128 {
  std::uint64_t hi = 0, lo = 0;
};

U128 multiply(std::uint64_t a, std::uint64_t b) {
  const std::uint64_t aL = a & 0xFFFFFFFFu, aH = a >> 32, bL = b & 0xFFFFFFFFu, bH = b >> 32;
  const std::uint64_t ll = aL * bL, lh = aL * bH, hl = aH * bL, hh = aH * bH;
  const std::uint64_t mid = (ll >> 32) + (lh & 0xFFFFFFFFu) + (hl & 0xFFFFFFFFu);
  return U128{hh + (lh >> 32) + (hl >> 32) + (mid >> 32), (mid << 32) | (ll & 0xFFFFFFFFu)};
}

int bitLength(std::uint64_t v) {
  int n = 0;
  for (; v; v >>= 1) ++n;
  return n;
}
int bitLength(U128 v) { return v.hi ? 64 + bitLength(v.hi) : bitLength(v.lo); }

bool bitAt(U128 v, int i) { return i >= 64 ? (v.hi >> (i - 64)) & 1 : (v.lo >> i) & 1; }

// True when any bit below bit n is set.
bool anyBelow(U128 v, int n) {
  if (n <= 0) return false;
  if (n >= 64) return v.lo != 0 || (n > 64 && (v.hi & (~std::uint64_t(0) >> (128 - n))) != 0);
  return (v.lo & ((std::uint64_t(1) << n) - 1)) != 0;
}

U128 shiftRight(U128 v, int n) {
  if (n == 0) return v;
  if (n >= 128) return U128{};
  if (n >= 64) return U128{0, v.hi >> (n - 64)};
  return U128{v.hi >> n, (v.lo >> n) | (v.hi << (64 - n))};
}

// A positive number significand * 2^exponent.
struct Binary {
  std::uint64_t significand = 0;
  int exponent = 0;
};

// v * 2^exponent rounded to at most `bits` significant bits, half to even.
Binary roundToBits(U128 v, int exponent, int bits) {
  const int excess = bitLength(v) - bits;
  if (excess <= 0) return Binary{v.lo, exponent};
  U128 q = shiftRight(v, excess);
  if (bitAt(v, excess - 1) && (anyBelow(v, excess - 1) || (q.lo & 1))) {
    if (++q.lo == 0) ++q.hi;
  }
  if (bitLength(q) > bits) q = shiftRight(q, 1), ++exponent;  // carried into a new bit: a power of two
  return Binary{q.lo, exponent + excess};
}

// a / b rounded to `bits` significant bits, half to even; a and b are below
// 2^32 and above 0, so the integer part never holds more than `bits` bits.
Binary divide(std::uint64_t a, std::uint64_t b, int bits) {
  // Long division, one bit at a time; the remainder r / b is what lies beyond.
  std::uint64_t q = a / b, r = a % b;
  int exponent = 0;
  while (bitLength(q) < bits) {
    r <<= 1;
    q <<= 1;
    if (r >= b) r -= b, q |= 1;
    --exponent;
  }
  if (2 * r > b || (2 * r == b && (q & 1))) {
    const std::uint64_t allOnes = ~std::uint64_t(0) >> (64 - bits);
    if (q == allOnes) q = std::uint64_t(1) << (bits - 1), ++exponent;
    else ++q;
  }
  return Binary{q, exponent};
}

// x rounded to an integer, half to even (saturating).
std::int64_t roundToInteger(Binary x) {
  const int length = bitLength(x.significand);
  if (length + x.exponent > 62) return std::numeric_limits<std::int64_t>::max();
  if (x.exponent >= 0) return std::int64_t(x.significand << x.exponent);
  const int n = -x.exponent;
  if (n > 64) return 0;  // below one half
  const U128 v{0, x.significand};
  U128 q = shiftRight(v, n);
  if (bitAt(v, n - 1) && (anyBelow(v, n - 1) || (q.lo & 1))) ++q.lo;
  return std::int64_t(q.lo);
}

// The double scale of one side: the quotient formed in extended precision,
// then stored as a double (rounded twice, as the stored value is).
Binary doubleScale(std::uint64_t limit, std::uint64_t side) {
  const Binary extended = divide(limit, side, 64);
  return roundToBits(U128{0, extended.significand}, extended.exponent, 53);
}

// side * scale formed in extended precision, then rounded half to even.
std::int64_t scaledSide(std::uint64_t side, Binary scale) {
  const Binary product = roundToBits(multiply(side, scale.significand), scale.exponent, 64);
  return roundToInteger(product);
}

int clampToInt(std::int64_t v) {
  return int(std::clamp<std::int64_t>(v, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

// --- the steps ---------------------------------------------------------------

void drawBorder(TIEBitmap& bitmap, TColor colour) {
  const int right = bitmap.Width() - 1, bottom = bitmap.Height() - 1;
  TIECanvas& canvas = bitmap.Canvas();
  canvas.Pen.Color = colour;
  canvas.Polyline({{0, 0}, {right, 0}, {right, bottom}, {0, bottom}, {0, 0}});
}

// Grows the bitmap by d to the right and down: a strip of shadow along the
// right and the bottom, the background in the two corners it leaves free.
void addHardShadow(TIEBitmap& bitmap, int d, TColor shadowColour, TColor background) {
  if (d == 0) return;
  bitmap.SetWidth(bitmap.Width() + d);
  bitmap.SetHeight(bitmap.Height() + d);
  const int w = bitmap.Width(), h = bitmap.Height();
  TIECanvas& canvas = bitmap.Canvas();
  canvas.Brush.Color = shadowColour;
  canvas.FillRect({w - d, 0, w, h});
  canvas.FillRect({0, h - d, w, h});
  canvas.Brush.Color = background;
  canvas.FillRect({w - d, 0, w, d});
  canvas.FillRect({0, h - d, d, h});
}

}  // namespace

TThumbnailSize IEThumbnailFittedSize(int width, int height, int maxWidth, int maxHeight) {
  if (width <= 0 || height <= 0 || maxWidth == 0 || maxHeight == 0) return {};
  // Wider when width / maxWidth > height / maxHeight. Two such quotients of
  // 32-bit integers differ by far more than 64-bit rounding can bridge, so the
  // rounded comparison is the exact one, made here on cross products.
  const std::int64_t lhs = std::int64_t(width) * maxHeight, rhs = std::int64_t(height) * maxWidth;
  const bool sameSigns = (maxWidth > 0) == (maxHeight > 0);
  const bool wider = sameSigns ? lhs > rhs : lhs < rhs;
  const std::int64_t limit = wider ? maxWidth : maxHeight;
  const std::int64_t side = wider ? width : height;
  const Binary scale = doubleScale(std::uint64_t(std::abs(limit)), std::uint64_t(side));
  const int sign = limit < 0 ? -1 : 1;
  return {clampToInt(sign * scaledSide(std::uint64_t(width), scale)),
          clampToInt(sign * scaledSide(std::uint64_t(height), scale))};
}

namespace {

// What a conversion will do, worked out before anything changes.
struct ThumbnailPlan {
  bool soft = false;
  std::int64_t offset = 0;
  TThumbnailSize fitted;
  bool resample = false;
};

ThumbnailPlan PlanThumbnail(int w, int h, int MaxWidth, int MaxHeight, bool CanStretch, bool AddShadow,
                            int BlurRadius, int ShadowOffset) {
  ThumbnailPlan plan;
  // A blur radius above 0 selects the soft shadow.
  plan.soft = BlurRadius > 0;
  // The box holds the shadow: reduce it by what the shadow adds. A negative
  // hard-shadow offset acts as its magnitude, as the soft shadow's does.
  plan.offset = std::abs(std::int64_t(ShadowOffset));
  const std::int64_t growth = !AddShadow ? 0 : plan.soft ? SoftShadowMargin(BlurRadius, ShadowOffset) : plan.offset;
  const int maxWidth = clampToInt(MaxWidth - growth), maxHeight = clampToInt(MaxHeight - growth);

  // The fitted size (with both limits negative there is no box at all and the
  // picture keeps its size), and whether it is applied: only widths are
  // compared, so a tall picture in a wide box is left as it is.
  plan.fitted = (maxWidth < 0 && maxHeight < 0) ? TThumbnailSize{w, h} : IEThumbnailFittedSize(w, h, maxWidth, maxHeight);
  plan.resample = CanStretch || plan.fitted.Width < w;
  // A typed-in offset can ask for a gigantic bitmap: refuse it while the
  // picture is still untouched.
  const std::int64_t finalWidth = (plan.resample && plan.fitted.Width != 0 ? plan.fitted.Width : w) + growth;
  const std::int64_t finalHeight = (plan.resample && plan.fitted.Height != 0 ? plan.fitted.Height : h) + growth;
  if (!PictureSizeAllowed(finalWidth, finalHeight))
    throw PictureTooLargeError("Cannot make a thumbnail of " + std::to_string(finalWidth) + " x " +
                               std::to_string(finalHeight) + " pixels: it would be larger than the limit of " +
                               std::to_string(kMaxPicturePixels / 1'000'000) + " megapixels");
  return plan;
}

// The border and the shadow, drawn on the resampled picture.
void Decorate(TIEBitmap& Bitmap, const ThumbnailPlan& plan, bool AddBorder, TColor BorderColor, bool AddShadow,
              int BlurRadius, int ShadowOffset, TColor ShadowColor, TColor BackgroundColor) {
  // The border lies on the picture's outermost pixels.
  if (AddBorder) drawBorder(Bitmap, BorderColor);
  // The shadow goes outside the border.
  if (AddShadow) {
    if (plan.soft) IEApplySoftShadow(Bitmap, BlurRadius, ShadowOffset, BackgroundColor, iespBottomRight, ShadowColor);
    else addHardShadow(Bitmap, int(plan.offset), ShadowColor, BackgroundColor);
  }
}

}  // namespace

void IEConvertToThumbnail(TIEBitmap& Bitmap, int MaxWidth, int MaxHeight, bool CanStretch,
                          TResampleFilter FilterType, bool AddBorder, TColor BorderColor, bool AddShadow,
                          int BlurRadius, int ShadowOffset, TColor ShadowColor, TColor BackgroundColor) {
  const ThumbnailPlan plan = PlanThumbnail(Bitmap.Width(), Bitmap.Height(), MaxWidth, MaxHeight, CanStretch,
                                           AddShadow, BlurRadius, ShadowOffset);
  // Colours to sRGB first, once: the thumbnail is resampled, framed and
  // shadowed in the colours it is shown and written in. (Converting after
  // the resampling would cost less, but out-of-gamut colours would then be
  // clipped after blending instead of before, up to 10 levels away from the
  // thumbnail of the sRGB picture.)
  ConvertToSrgb(Bitmap);
  // Border and shadow are drawn in 24-bit RGB.
  if (AddShadow || AddBorder) Bitmap.SetPixelFormat(ie24RGB);
  // A 0 in the fitted size keeps that side.
  if (plan.resample) Bitmap.Resample(plan.fitted.Width, plan.fitted.Height, FilterType, false, false);
  Decorate(Bitmap, plan, AddBorder, BorderColor, AddShadow, BlurRadius, ShadowOffset, ShadowColor, BackgroundColor);
  // Listeners hear of the change once the picture is complete, whatever it took.
  Bitmap.Changed();
  Bitmap.UpdateOwner(ieurImageEdited);
}

TIEBitmap IEThumbnailOf(const TIEBitmap& Bitmap, int MaxWidth, int MaxHeight, bool CanStretch,
                        TResampleFilter FilterType, bool AddBorder, TColor BorderColor, bool AddShadow,
                        int BlurRadius, int ShadowOffset, TColor ShadowColor, TColor BackgroundColor) {
  const ThumbnailPlan plan = PlanThumbnail(Bitmap.Width(), Bitmap.Height(), MaxWidth, MaxHeight, CanStretch,
                                           AddShadow, BlurRadius, ShadowOffset);
  TIEBitmap result;
  const bool changesFirst = NeedsSrgbConversion(Bitmap) || ((AddShadow || AddBorder) && Bitmap.PixelFormat() != ie24RGB);
  if (plan.resample && !changesFirst) {
    // Resampled straight from the picture: the same pixels as converting a
    // copy, without the copy.
    result = Bitmap.Resampled(plan.fitted.Width, plan.fitted.Height, FilterType);
    result.SetColorProfile(nullptr);
  } else {
    result = Bitmap;
    ConvertToSrgb(result);
    if (AddShadow || AddBorder) result.SetPixelFormat(ie24RGB);
    if (plan.resample) result.Resample(plan.fitted.Width, plan.fitted.Height, FilterType, false, false);
  }
  Decorate(result, plan, AddBorder, BorderColor, AddShadow, BlurRadius, ShadowOffset, ShadowColor, BackgroundColor);
  result.Changed();
  return result;
}

struct TIEThumbnailRows::Work {
  ThumbnailPlan plan;
  TRowResampler resampler;
  bool AddBorder, AddShadow;
  TColor BorderColor, ShadowColor, BackgroundColor;
  int BlurRadius, ShadowOffset;
  // A border or a shadow is drawn in 24-bit RGB.
  bool decorated() const { return AddBorder || AddShadow; }
};

TIEThumbnailRows::TIEThumbnailRows(int Width, int Height, TIEPixelFormat Format, bool Alpha, int MaxWidth,
                                   int MaxHeight, bool CanStretch, TResampleFilter FilterType, bool AddBorder,
                                   TColor BorderColor, bool AddShadow, int BlurRadius, int ShadowOffset,
                                   TColor ShadowColor, TColor BackgroundColor) {
  const ThumbnailPlan plan =
      PlanThumbnail(Width, Height, MaxWidth, MaxHeight, CanStretch, AddShadow, BlurRadius, ShadowOffset);
  const bool decorate = AddShadow || AddBorder;
  // Without resampling the picture itself is the thumbnail: the rows are gathered.
  const int width = plan.resample ? plan.fitted.Width : 0, height = plan.resample ? plan.fitted.Height : 0;
  work_.reset(new Work{plan,
                       TRowResampler(Width, Height, decorate ? ie24RGB : Format, Alpha, width, height, FilterType),
                       AddBorder, AddShadow, BorderColor, ShadowColor, BackgroundColor, BlurRadius, ShadowOffset});
}

TIEThumbnailRows::~TIEThumbnailRows() = default;

void TIEThumbnailRows::AddRows(const TIEBitmap& band, int firstRow) {
  // Each band goes through what IEThumbnailOf does to the whole picture
  // before resampling: colours to sRGB, then 24-bit RGB for a border or a shadow.
  if (!NeedsSrgbConversion(band) && (!work_->decorated() || band.PixelFormat() == ie24RGB)) {
    work_->resampler.AddRows(band, firstRow);
    return;
  }
  TIEBitmap converted = band;
  ConvertToSrgb(converted);
  if (work_->decorated()) converted.SetPixelFormat(ie24RGB);
  work_->resampler.AddRows(converted, firstRow);
}

TIEBitmap TIEThumbnailRows::Finish() {
  Work& w = *work_;
  TIEBitmap result = w.resampler.Finish();
  result.SetColorProfile(nullptr);
  Decorate(result, w.plan, w.AddBorder, w.BorderColor, w.AddShadow, w.BlurRadius, w.ShadowOffset, w.ShadowColor,
           w.BackgroundColor);
  result.Changed();
  return result;
}

void IEApplySoftShadow(TIEBitmap& Bitmap, int BlurRadius, int ShadowOffset, TColor BackgroundColor,
                       TIEShadowPosition Position, TColor ShadowColor) {
  // The shadow and the background are sRGB colours: the picture joins them in sRGB.
  ConvertToSrgb(Bitmap);
  AddSoftShadow(Bitmap, BlurRadius, ShadowOffset, Position, ShadowColor, BackgroundColor);
}
