#include "ResampleFilters.h"

#include <cmath>

#include "ImagingError.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

// Area average: the output pixel is the mean of the source pixels it covers.
double box(double x) { return (x > -0.5 && x <= 0.5) ? 1.0 : 0.0; }

double triangle(double x) {
  x = std::fabs(x);
  return x < 1.0 ? 1.0 - x : 0.0;
}

// Cubic Hermite smoothstep: a triangle with flat shoulders.
double hermite(double x) {
  x = std::fabs(x);
  return x < 1.0 ? (2.0 * x - 3.0) * x * x + 1.0 : 0.0;
}

// Quadratic B-spline.
double bell(double x) {
  x = std::fabs(x);
  if (x < 0.5) return 0.75 - x * x;
  if (x < 1.5) return 0.5 * (x - 1.5) * (x - 1.5);
  return 0.0;
}

// Cubic B-spline: smooth, never negative, blurs a little.
double bspline(double x) {
  x = std::fabs(x);
  if (x < 1.0) return (0.5 * x - 1.0) * x * x + 2.0 / 3.0;
  if (x < 2.0) {
    const double t = 2.0 - x;
    return t * t * t / 6.0;
  }
  return 0.0;
}

double sinc(double x) {
  if (x == 0.0) return 1.0;
  x *= kPi;
  return std::sin(x) / x;
}

double lanczos3(double x) { return (x > -3.0 && x < 3.0) ? sinc(x) * sinc(x / 3.0) : 0.0; }

// Mitchell-Netravali cubic with B = C = 1/3.
double mitchell(double x) {
  constexpr double B = 1.0 / 3.0, C = 1.0 / 3.0;
  x = std::fabs(x);
  if (x < 1.0)
    return ((12 - 9 * B - 6 * C) * x * x * x + (-18 + 12 * B + 6 * C) * x * x + (6 - 2 * B)) / 6.0;
  if (x < 2.0)
    return ((-B - 6 * C) * x * x * x + (6 * B + 30 * C) * x * x + (-12 * B - 48 * C) * x + (8 * B + 24 * C)) / 6.0;
  return 0.0;
}

// Keys' cubic convolution with a = -0.5 (Catmull-Rom): interpolating, sharp.
double catmullRom(double x) {
  constexpr double a = -0.5;
  x = std::fabs(x);
  if (x < 1.0) return ((a + 2.0) * x - (a + 3.0)) * x * x + 1.0;
  if (x < 2.0) return (((x - 5.0) * x + 8.0) * x - 4.0) * a;
  return 0.0;
}

constexpr ResampleKernel kBox{box, 0.5, "box"};
constexpr ResampleKernel kTriangle{triangle, 1.0, "triangle"};
constexpr ResampleKernel kHermite{hermite, 1.0, "Hermite"};
constexpr ResampleKernel kBell{bell, 1.5, "bell"};
constexpr ResampleKernel kBSpline{bspline, 2.0, "B-spline"};
constexpr ResampleKernel kLanczos3{lanczos3, 3.0, "Lanczos-3"};
constexpr ResampleKernel kMitchell{mitchell, 2.0, "Mitchell"};
constexpr ResampleKernel kCatmullRom{catmullRom, 2.0, "Catmull-Rom"};

}  // namespace

ResampleMethod ResampleMethodOf(TResampleFilter filter) {
  switch (filter) {
    case rfNone:
    case rfNearest:
    case rfWICNearestNeighbor: return ResampleMethod::Nearest;
    // Projection keeps thin lines of a document: black ones on white paper
    // (the darkest pixel wins) or white ones on black (the brightest wins).
    case rfProjectBW: return ResampleMethod::Darkest;
    case rfProjectWB: return ResampleMethod::Brightest;
    default: return ResampleMethod::Convolution;
  }
}

ResampleKernel ResampleKernelOf(TResampleFilter filter) {
  switch (filter) {
    case rfTriangle:
    case rfLinear:
    case rfFastLinear:
    case rfBilinear:
    case rfWICLinear: return kTriangle;
    case rfHermite: return kHermite;
    case rfBell: return kBell;
    case rfBSpline: return kBSpline;
    case rfLanczos3: return kLanczos3;
    case rfMitchell:
    case rfWICCubicHQ: return kMitchell;
    case rfBicubic:
    case rfWICCubic: return kCatmullRom;
    case rfWICFant: return kBox;
    default: break;
  }
  throw ImagingError("The resampling filter " + std::to_string(int(filter)) + " is not a convolution filter");
}
