/*
 * Turns a picture's colour description into an RGB profile through lcms2. The transfer code picks
 * one tone curve, either a parametric formula or a sampled table, and all three channels share it.
 * That curve and the chromaticities, each given a luminance of 1, make the profile that
 * SavedProfile turns into the result. A null result covers both colours that need no profile and
 * primaries that cannot describe one.
 */
#include "CicpProfile.h"

#include <lcms2.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "ColorProfiles.h"

namespace {

// H.273 transfer characteristics.
enum Transfer {
  kBt709 = 1, kUnspecified = 2, kGamma22 = 4, kGamma28 = 5, kBt601 = 6, kSmpte240 = 7, kLinear = 8,
  kSrgb = 13, kBt2020Ten = 14, kBt2020Twelve = 15, kPq = 16, kHlg = 18,
};

using ToneCurve = std::unique_ptr<cmsToneCurve, decltype(&cmsFreeToneCurve)>;

// lcms2's type 4: Y = (a X + b)^g for X >= d, else c X.
ToneCurve Parametric(double g, double a, double b, double c, double d) {
  const cmsFloat64Number params[5] = {g, a, b, c, d};
  return ToneCurve(cmsBuildParametricToneCurve(nullptr, 4, params), cmsFreeToneCurve);
}

// SMPTE ST 2084, with 203 cd/m2 (the reference white of BT.2408) at full scale.
double PqToLinear(double v) {
  constexpr double m1 = 2610.0 / 16384, m2 = 2523.0 / 4096 * 128, c1 = 3424.0 / 4096, c2 = 2413.0 / 4096 * 32,
                   c3 = 2392.0 / 4096 * 32;
  constexpr double kPeak = 10000, kReferenceWhite = 203;
  const double p = std::pow(std::max(v, 0.0), 1 / m2);
  // At v = 1, p is 1 and the fraction is 0.1640625 / 0.1640625, so nits is 10000 and the result is
  // clipped to 1. The inner max keeps pow from a negative base near black.
  const double nits = kPeak * std::pow(std::max(p - c1, 0.0) / (c2 - c3 * p), 1 / m1);
  return std::min(nits / kReferenceWhite, 1.0);
}

// BT.2100 HLG's inverse OETF, its reference white (signal 0.75) at full scale.
double HlgToLinear(double v) {
  constexpr double a = 0.17883277, b = 1 - 4 * a, c = 0.55991073;
  // scene(0.75) is about 0.265, so a signal of 0.5 gives 0.0833 / 0.265, about 0.31.
  const auto scene = [&](double e) { return e <= 0.5 ? e * e / 3 : (std::exp((e - c) / a) + b) / 12; };
  return std::min(scene(std::clamp(v, 0.0, 1.0)) / scene(0.75), 1.0);
}

ToneCurve Tabulated(double (*toLinear)(double)) {
  constexpr int kEntries = 4096;
  std::vector<cmsFloat32Number> table(kEntries);
  // Dividing by kEntries - 1 puts the last sample exactly at signal 1.
  for (int i = 0; i < kEntries; ++i) table[i] = cmsFloat32Number(toLinear(double(i) / (kEntries - 1)));
  return ToneCurve(cmsBuildTabulatedToneCurveFloat(nullptr, kEntries, table.data()), cmsFreeToneCurve);
}

ToneCurve CurveOf(int transfer) {
  switch (transfer) {
    case kBt709:
    case kBt601:
    case kBt2020Ten:
    // The two pieces meet at d: 0.081 / 4.5 and ((0.081 + 0.099) / 1.099)^(1 / 0.45) both give
    // about 0.018.
    case kBt2020Twelve: return Parametric(1 / 0.45, 1 / 1.099, 0.099 / 1.099, 1 / 4.5, 0.081);
    case kSmpte240: return Parametric(1 / 0.45, 1 / 1.1115, 0.1115 / 1.1115, 1 / 4.0, 0.0913);
    // With d at 0 the power piece covers the whole range and c goes unused.
    case kGamma22: return Parametric(2.2, 1, 0, 0, 0);
    case kGamma28: return Parametric(2.8, 1, 0, 0, 0);
    case kLinear: return Parametric(1, 1, 0, 0, 0);
    case kPq: return Tabulated(PqToLinear);
    case kHlg: return Tabulated(HlgToLinear);
    // Also reached by kUnspecified when the primaries are not sRGB's.
    default: return Parametric(2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045);
  }
}

bool IsSrgbCurve(int transfer) { return transfer == kSrgb || transfer == kUnspecified; }

// A y of zero must be refused because converting xyY to XYZ divides by it; the sum has a little
// room for rounding.
bool ValidChromaticity(double x, double y) { return x > 0 && y > 0 && x + y <= 1.0001 && std::isfinite(x + y); }

}  // namespace

TICCProfile ProfileFromCicp(const TPrimaries& p, bool primariesAreSrgb, int transfer) {
  if (primariesAreSrgb && IsSrgbCurve(transfer)) return nullptr;
  if (!ValidChromaticity(p.redX, p.redY) || !ValidChromaticity(p.greenX, p.greenY) ||
      !ValidChromaticity(p.blueX, p.blueY) || !ValidChromaticity(p.whiteX, p.whiteY))
    return nullptr;
  const cmsCIExyY white{p.whiteX, p.whiteY, 1.0};
  const cmsCIExyYTRIPLE primaries{{p.redX, p.redY, 1.0}, {p.greenX, p.greenY, 1.0}, {p.blueX, p.blueY, 1.0}};
  const ToneCurve curve = CurveOf(transfer);
  if (!curve) return nullptr;
  // These pointers only borrow the curve, which must outlive the profile's creation.
  cmsToneCurve* curves[3] = {curve.get(), curve.get(), curve.get()};
  const std::unique_ptr<void, decltype(&cmsCloseProfile)> profile(
      cmsCreateRGBProfileTHR(nullptr, &white, &primaries, curves), cmsCloseProfile);
  return SavedProfile(profile.get());
}
