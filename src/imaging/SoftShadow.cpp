#include "SoftShadow.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "ImagingError.h"
#include "ParallelFor.h"
#include "SizeGuard.h"
#include "TIEBitmap.h"

namespace {

// Pixels of the picture this transparent or more cast no shadow.
constexpr std::uint8_t kShadowAlphaThreshold = 128;
// The blur's sigma per pixel of radius, and how many sigmas it reaches:
// together 2.5 * radius, half of the 5 * radius the margin holds for it.
constexpr double kSigmaPerRadius = 0.5;
constexpr double kSigmasReached = 5.0;
constexpr int kRowsPerTask = 16;
// Work below this many multiplications is not worth handing to another thread.
constexpr int kMinTapsPerTask = 1 << 18;

std::vector<float> gaussian(double sigma) {
  const int reach = int(std::ceil(kSigmasReached * sigma));
  std::vector<float> k(std::size_t(2 * reach + 1));
  double sum = 0.0;
  for (int i = -reach; i <= reach; ++i) sum += k[std::size_t(i + reach)] = float(std::exp(-0.5 * i * i / (sigma * sigma)));
  for (float& v : k) v = float(v / sum);
  return k;
}

// One axis of a separable blur; samples beyond the plane count as 0, so each
// output sums only the taps that fall inside it.
void blurAxis(const std::vector<float>& in, std::vector<float>& out, int width, int height, bool along,
              const std::vector<float>& k) {
  const int reach = int(k.size() / 2);
  const int length = along ? width : height;
  // Small planes (a strip thumbnail's shadow) stay on the calling thread.
  const int rowsPerTask = std::max(kRowsPerTask, kMinTapsPerTask / std::max(1, width * int(k.size())));
  ParallelFor(0, height, rowsPerTask, [&](int first, int last) {
    for (int y = first; y < last; ++y)
      for (int x = 0; x < width; ++x) {
        const int at = along ? x : y;
        const int lo = std::max(-reach, -at), hi = std::min(reach, length - 1 - at);
        const std::ptrdiff_t stride = along ? 1 : width;
        const float* sample = in.data() + std::ptrdiff_t(y) * width + x;
        float sum = 0.0f;
        for (int i = lo; i <= hi; ++i) sum += k[std::size_t(i + reach)] * sample[i * stride];
        out[std::size_t(y) * width + x] = sum;
      }
  });
}

std::vector<float> newPlane(int width, int height) {
  try {
    return std::vector<float>(std::size_t(width) * std::size_t(height), 0.0f);
  } catch (const std::bad_alloc&) {
    throw PictureTooLargeError("Not enough memory for the shadow of a " + std::to_string(width) + " x " +
                               std::to_string(height) + " picture");
  }
}

void displacement(TIEShadowPosition position, int offset, int& dx, int& dy) {
  dx = dy = 0;
  switch (position) {
    case iespTopLeft: dx = dy = -offset; break;
    case iespTopRight: dx = offset; dy = -offset; break;
    case iespBottomLeft: dx = -offset; dy = offset; break;
    case iespBottomRight: dx = dy = offset; break;
    case iespAll:
    case iespInner: break;
  }
}

std::uint8_t blend(std::uint8_t under, std::uint8_t over, float coverage) {
  return std::uint8_t(under + (float(over) - float(under)) * coverage + 0.5f);
}

}  // namespace

void BlurShadowPlane(std::vector<float>& plane, int width, int height, double sigma) {
  if (sigma <= 0.0 || width <= 0 || height <= 0) return;
  const std::vector<float> k = gaussian(sigma);
  std::vector<float> scratch = newPlane(width, height);
  blurAxis(plane, scratch, width, height, true, k);
  blurAxis(scratch, plane, width, height, false, k);
}

std::int64_t SoftShadowMargin(int radius, int offset) {
  return 2 * std::abs(std::int64_t(offset)) + 5 * std::int64_t(std::max(radius, 0));
}

void AddSoftShadow(TIEBitmap& bitmap, int radius, int offset, TIEShadowPosition position, TColor shadowColor,
                   TColor background) {
  const std::int64_t margin = SoftShadowMargin(radius, offset);
  CheckPictureSize(bitmap.Width() + margin, bitmap.Height() + margin);
  radius = std::max(radius, 0);
  const int m = int(margin), w = bitmap.Width(), h = bitmap.Height();
  const int outW = w + m, outH = h + m, left = m / 2, top = m / 2;
  int dx, dy;
  displacement(position, int(std::abs(std::int64_t(offset))), dx, dy);

  TIEBitmap picture(bitmap);
  picture.SetPixelFormat(ie24RGB);
  const bool alpha = picture.HasAlphaChannel();
  auto opacity = [&](int x, int y) { return alpha ? picture.AlphaScanline(y)[x] : std::uint8_t(255); };

  // The picture's opaque shape, displaced to where the shadow falls.
  std::vector<float> shadow = newPlane(outW, outH);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      if (opacity(x, y) >= kShadowAlphaThreshold)
        shadow[std::size_t(top + dy + y) * outW + std::size_t(left + dx + x)] = 1.0f;
  // Blurred into a soft edge.
  BlurShadowPlane(shadow, outW, outH, kSigmaPerRadius * radius);
  // Composed: the background, the shadow over it, the picture over both.
  const TRGB bg = ColorToRGB(background), sc = ColorToRGB(shadowColor);
  TIEBitmap result(outW, outH, ie24RGB);
  ParallelFor(0, outH, kRowsPerTask, [&](int first, int last) {
    for (int y = first; y < last; ++y) {
      std::uint8_t* row = result.Scanline(y);
      for (int x = 0; x < outW; ++x) {
        const float s = std::clamp(shadow[std::size_t(y) * outW + x], 0.0f, 1.0f);
        std::uint8_t* p = row + 3 * std::size_t(x);
        p[0] = blend(bg.r, sc.r, s);
        p[1] = blend(bg.g, sc.g, s);
        p[2] = blend(bg.b, sc.b, s);
        const int px = x - left, py = y - top;
        if (px < 0 || py < 0 || px >= w || py >= h) continue;
        const std::uint8_t* q = picture.Scanline(py) + 3 * std::size_t(px);
        const float a = opacity(px, py) / 255.0f;
        for (int c = 0; c < 3; ++c) p[c] = blend(p[c], q[c], a);
      }
    }
  });
  bitmap = std::move(result);
}
