// The separable resampler behind TIEBitmap::Resample.
//
// A convolution filter runs as two passes: a horizontal pass over only the
// source rows the vertical pass will read, into a small float buffer, then the
// vertical pass into the result. A pass whose axis keeps its size is skipped.
// The weights of every output column and row are computed once, normalised to
// sum 1. Samples are floats in the inner loops, which the compiler vectorises;
// every output row is computed by the same code whatever thread runs it, so
// the result does not depend on the number of threads.
//
// Pixel formats: 8-bit grey, 16-bit grey, 24-bit and 48-bit RGB are resampled
// in their own format. A palette picture is resampled as 24-bit RGB (its
// colours cannot be blended in the palette), and a one-bit picture with a
// convolution filter becomes 8-bit grey (the blended edges are the point of a
// smooth filter); nearest neighbour keeps both formats as they are.
//
// Alpha: with an alpha channel the colours are weighted by alpha
// (premultiplied) so that transparent pixels, whatever colour they hold, do
// not bleed into their neighbours. Where the result is wholly transparent it
// keeps the colour of the nearest source pixel, so that the picture still
// looks right to a writer that ignores alpha.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <vector>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#endif
// Compilers that build single functions for a wider instruction set get an
// 8-float form of the inner loop, chosen at run time.
#if (defined(__GNUC__) || defined(__clang__)) && defined(__x86_64__)
#define CT_RESAMPLE_AVX2 1
#include <immintrin.h>
#endif

#include "ImagingError.h"
#include "ParallelFor.h"
#include "ResampleFilters.h"
#include "RowResampler.h"
#include "Shrink.h"
#include "SizeGuard.h"
#include "TIEBitmap.h"

namespace {

// Output rows per piece of parallel work; a piece should outweigh the cost of
// handing it to another thread.
constexpr int kRowsPerTask = 4;
// Horizontal taps are padded to a multiple of this many pixels so that the
// inner loop runs over whole vector blocks: of 4 pixels with 4-float vectors,
// of 8 pixels with 8-float vectors.
constexpr int kTapBlock = 8;

// Where each output pixel of one axis reads its source and with which weights.
struct AxisWeights {
  int taps = 0;             // weights stored per output pixel
  std::vector<int> first;   // first source index of each output pixel
  std::vector<int> count;   // source pixels each output pixel really reads
  std::vector<float> weights;  // taps per output pixel, zero past count
};

// Convolution weights, as a pair {kernel, support} stretched by the scale when
// shrinking. With pad, every output pixel gets a multiple of kTapBlock taps
// whose window lies inside max(inSize, taps) source pixels.
AxisWeights convolutionWeights(int inSize, int outSize, const ResampleKernel& kernel, bool pad) {
  const double scale = double(inSize) / outSize;
  const double filterScale = std::max(scale, 1.0);
  const double support = kernel.Support * filterScale;
  AxisWeights a;
  a.taps = int(std::ceil(support)) * 2 + 1;
  if (pad) a.taps = (a.taps + kTapBlock - 1) / kTapBlock * kTapBlock;
  a.first.resize(outSize);
  a.count.resize(outSize);
  a.weights.assign(std::size_t(outSize) * std::size_t(a.taps), 0.0f);
  std::vector<double> w(std::size_t(a.taps));
  for (int o = 0; o < outSize; ++o) {
    const double centre = (o + 0.5) * scale;
    int lo = std::max(int(centre - support + 0.5), 0);
    const int hi = std::min(int(centre + support + 0.5), inSize);
    int n = std::min(hi - lo, a.taps);
    double sum = 0.0;
    for (int i = 0; i < n; ++i) {
      w[i] = kernel.Function((lo + i - centre + 0.5) / filterScale);
      sum += w[i];
    }
    if (n <= 0 || sum == 0.0) {  // no weight at all: take the nearest pixel
      lo = std::min(int(centre), inSize - 1);
      n = 1;
      w[0] = sum = 1.0;
    }
    // Move a window that would run past the end back inside, so that the
    // padded taps never read beyond the row.
    int shift = 0;
    if (pad && lo + a.taps > inSize) shift = std::min(lo, lo + a.taps - inSize);
    a.first[o] = lo - shift;
    a.count[o] = n + shift;
    float* out = &a.weights[std::size_t(o) * std::size_t(a.taps)];
    for (int i = 0; i < n; ++i) out[shift + i] = float(w[i] / sum);
  }
  return a;
}

// The source pixels whose centres an output pixel covers (at least one).
AxisWeights coverage(int inSize, int outSize) {
  const double scale = double(inSize) / outSize;
  AxisWeights a;
  a.first.resize(outSize);
  a.count.resize(outSize);
  for (int o = 0; o < outSize; ++o) {
    int lo = int(std::ceil(o * scale - 0.5));
    int hi = int(std::ceil((o + 1) * scale - 0.5));
    lo = std::clamp(lo, 0, inSize - 1);
    hi = std::clamp(hi, lo + 1, inSize);
    a.first[o] = lo;
    a.count[o] = hi - lo;
    a.taps = std::max(a.taps, hi - lo);
  }
  return a;
}

std::vector<float> allocateFloats(std::size_t count) {
  try {
    return std::vector<float>(count, 0.0f);
  } catch (const std::bad_alloc&) {
    throw PictureTooLargeError("Not enough memory to resample the picture");
  }
}

// --- samples in and out -----------------------------------------------------

template <typename Sample>
constexpr float kSampleMax = float(std::numeric_limits<Sample>::max());

template <typename Sample>
Sample loadSample(const std::uint8_t* row, int i) {
  Sample v;
  std::memcpy(&v, row + sizeof(Sample) * std::size_t(i), sizeof(Sample));
  return v;
}

template <typename Sample>
void storeSample(std::uint8_t* row, int i, float v) {
  const Sample s = Sample(std::clamp(v, 0.0f, kSampleMax<Sample>) + 0.5f);
  std::memcpy(row + sizeof(Sample) * std::size_t(i), &s, sizeof(Sample));
}

// The working layout of one pixel: C colour channels, with alpha weighted by
// alpha and followed by alpha.
template <typename Sample, int C, bool Alpha>
struct Layout {
  static constexpr int kChannels = Alpha ? C + 1 : C;

  // One source row as floats.
  static void load(const TIEBitmap& b, int y, float* out) {
    const std::uint8_t* row = b.Scanline(y);
    const int w = b.Width();
    if constexpr (!Alpha) {
      for (int i = 0; i < w * C; ++i) out[i] = float(loadSample<Sample>(row, i));
    } else {
      const std::uint8_t* alpha = b.AlphaScanline(y);
      for (int x = 0; x < w; ++x) {
        const float a = float(alpha[x]);
        float* p = out + x * kChannels;
        for (int c = 0; c < C; ++c) p[c] = float(loadSample<Sample>(row, x * C + c)) * a * (1.0f / 255.0f);
        p[C] = a;
      }
    }
  }

  // One row of floats into the result. With alpha, under is the nearest
  // source row and xs the nearest source column of each output pixel.
  static void store(const float* in, TIEBitmap& b, int y, const std::uint8_t* under = nullptr,
                    const int* xs = nullptr) {
    std::uint8_t* row = b.Scanline(y);
    const int w = b.Width();
    if constexpr (!Alpha) {
      (void)under, (void)xs;
      for (int i = 0; i < w * C; ++i) storeSample<Sample>(row, i, in[i]);
    } else {
      std::uint8_t* alpha = b.AlphaScanline(y);
      for (int x = 0; x < w; ++x) {
        const float* p = in + x * kChannels;
        const float a = std::clamp(p[C], 0.0f, 255.0f);
        alpha[x] = std::uint8_t(a + 0.5f);
        const int sx = xs[x];
        for (int c = 0; c < C; ++c) {
          if (alpha[x] == 0) std::memcpy(row + sizeof(Sample) * std::size_t(x * C + c),
                                         under + sizeof(Sample) * std::size_t(sx * C + c), sizeof(Sample));
          else storeSample<Sample>(row, x * C + c, p[c] * 255.0f / a);
        }
      }
    }
  }
};

std::vector<int> nearestIndexes(int inSize, int outSize) {
  std::vector<int> index(outSize);
  const double scale = double(inSize) / outSize;
  for (int o = 0; o < outSize; ++o) index[o] = std::min(int((o + 0.5) * scale), inSize - 1);
  return index;
}

// --- convolution --------------------------------------------------------------

// The horizontal weights repeated for every channel, so that a row is one
// contiguous dot product per output pixel.
std::vector<float> perChannel(const AxisWeights& a, int channels) {
  std::vector<float> out = allocateFloats(a.weights.size() * std::size_t(channels));
  for (std::size_t i = 0; i < a.weights.size(); ++i)
    for (int c = 0; c < channels; ++c) out[i * channels + c] = a.weights[i];
  return out;
}

// The sum of each channel's lanes: lane i of a block holds channel i % CH.
template <int CH, int kLanes>
void sumLanes(const float* lanes, float* out) {
  for (int c = 0; c < CH; ++c) {
    float sum = 0.0f;
    for (int i = c; i < kLanes; i += CH) sum += lanes[i];
    out[c] = sum;
  }
}

// R rows through the horizontal weights, which are loaded once for all of
// them. The accumulators hold a block of pixels of CH channels, lane i always
// adding channel i % CH, so the inner loop is a plain multiply-add over
// contiguous floats. Each row's sums are formed in the same order whatever R
// is, so grouping rows never changes a result.
template <int CH, int R>
void horizontalRows(const float* const* src, float* const* dst, const AxisWeights& a, const float* weights,
                    int outWidth) {
  constexpr int kLanes = 4 * CH;
  const int span = a.taps * CH;
  for (int o = 0; o < outWidth; ++o) {
    const std::size_t at = std::size_t(a.first[o]) * CH;
    const float* w = weights + std::size_t(o) * std::size_t(span);
    float lanes[R][kLanes];
#if defined(__SSE2__) || defined(_M_X64)
    __m128 acc[R][CH];
    for (int r = 0; r < R; ++r)
      for (int c = 0; c < CH; ++c) acc[r][c] = _mm_setzero_ps();
    for (int j = 0; j < span; j += kLanes)
      for (int c = 0; c < CH; ++c) {
        const __m128 wv = _mm_loadu_ps(w + j + 4 * c);
        for (int r = 0; r < R; ++r)
          acc[r][c] = _mm_add_ps(acc[r][c], _mm_mul_ps(wv, _mm_loadu_ps(src[r] + at + j + 4 * c)));
      }
    for (int r = 0; r < R; ++r)
      for (int c = 0; c < CH; ++c) _mm_storeu_ps(&lanes[r][4 * c], acc[r][c]);
#else
    for (int r = 0; r < R; ++r) {
      for (float& l : lanes[r]) l = 0.0f;
      const float* s = src[r] + at;
      for (int j = 0; j < span; j += kLanes)
        for (int l = 0; l < kLanes; ++l) lanes[r][l] += w[j + l] * s[j + l];
    }
#endif
    for (int r = 0; r < R; ++r) sumLanes<CH, kLanes>(lanes[r], dst[r] + o * CH);
  }
}

#ifdef CT_RESAMPLE_AVX2
// As horizontalRows, with 8-float vectors, on processors that have them.
template <int CH, int R>
__attribute__((target("avx2"))) void horizontalRowsAvx2(const float* const* src, float* const* dst,
                                                        const AxisWeights& a, const float* weights, int outWidth) {
  constexpr int kLanes = 8 * CH;
  const int span = a.taps * CH;
  for (int o = 0; o < outWidth; ++o) {
    const std::size_t at = std::size_t(a.first[o]) * CH;
    const float* w = weights + std::size_t(o) * std::size_t(span);
    __m256 acc[R][CH];
    for (int r = 0; r < R; ++r)
      for (int c = 0; c < CH; ++c) acc[r][c] = _mm256_setzero_ps();
    for (int j = 0; j < span; j += kLanes)
      for (int c = 0; c < CH; ++c) {
        const __m256 wv = _mm256_loadu_ps(w + j + 8 * c);
        for (int r = 0; r < R; ++r)
          acc[r][c] = _mm256_add_ps(acc[r][c], _mm256_mul_ps(wv, _mm256_loadu_ps(src[r] + at + j + 8 * c)));
      }
    for (int r = 0; r < R; ++r) {
      float lanes[kLanes];
      for (int c = 0; c < CH; ++c) _mm256_storeu_ps(&lanes[8 * c], acc[r][c]);
      sumLanes<CH, kLanes>(lanes, dst[r] + o * CH);
    }
  }
}

bool hasAvx2() {
  static const bool yes = __builtin_cpu_supports("avx2");
  return yes;
}
#endif

// The widest form of horizontalRows this processor runs.
template <int CH, int R>
void horizontalRowsFastest(const float* const* src, float* const* dst, const AxisWeights& a, const float* weights,
                           int outWidth) {
#ifdef CT_RESAMPLE_AVX2
  if (hasAvx2()) return horizontalRowsAvx2<CH, R>(src, dst, a, weights, outWidth);
#endif
  horizontalRows<CH, R>(src, dst, a, weights, outWidth);
}

// Rows sharing one load of the weights: as many as the 16 vector registers hold.
template <int CH>
constexpr int kRowsPerGroup = CH <= 3 ? 4 : CH == 4 ? 3 : 2;

// One output row of the vertical pass from the rows of `rows` (row r of the
// source at rows + (r - firstRow) * rowLength).
void verticalRow(const float* rows, int firstRow, std::size_t rowLength, const AxisWeights& a, int o, float* dst) {
  std::fill(dst, dst + rowLength, 0.0f);
  const float* w = &a.weights[std::size_t(o) * std::size_t(a.taps)];
  for (int t = 0; t < a.count[o]; ++t) {
    const float* r = rows + std::size_t(a.first[o] + t - firstRow) * rowLength;
    const float wt = w[t];
    for (std::size_t i = 0; i < rowLength; ++i) dst[i] += wt * r[i];
  }
}

template <typename Sample, int C, bool Alpha>
void convolve(const TIEBitmap& src, TIEBitmap& dst, const ResampleKernel& kernel) {
  using L = Layout<Sample, C, Alpha>;
  constexpr int CH = L::kChannels;
  const int inW = src.Width(), inH = src.Height(), outW = dst.Width(), outH = dst.Height();
  const bool horizontal = inW != outW, vertical = inH != outH;
  // The source pixel nearest to each output pixel: the colour a wholly
  // transparent result keeps.
  std::vector<int> nearestX, nearestY;
  if (Alpha) nearestX = nearestIndexes(inW, outW), nearestY = nearestIndexes(inH, outH);
  const auto under = [&](int o) { return Alpha ? src.Scanline(nearestY[std::size_t(o)]) : nullptr; };

  AxisWeights ax, ay;
  std::vector<float> axc;
  if (horizontal) {
    ax = convolutionWeights(inW, outW, kernel, true);
    axc = perChannel(ax, CH);
  }
  int firstRow = 0, lastRow = inH;  // the source rows the vertical pass reads
  if (vertical) {
    ay = convolutionWeights(inH, outH, kernel, false);
    firstRow = ay.first.front();
    lastRow = ay.first.back() + ay.count.back();
  }
  const std::size_t rowLength = std::size_t(outW) * CH;
  // The padded horizontal window may reach past a very narrow row.
  const std::size_t inRowLength = std::size_t(std::max(inW, ax.taps)) * CH;

  // Horizontal pass: into the result directly when no vertical pass follows.
  std::vector<float> buffer;
  if (vertical) buffer = allocateFloats(std::size_t(lastRow - firstRow) * rowLength);
  ParallelFor(firstRow, lastRow, kRowsPerTask, [&](int first, int last) {
    constexpr int kGroup = kRowsPerGroup<CH>;
    std::vector<float> in(inRowLength * kGroup, 0.0f), out(vertical ? 0 : rowLength * kGroup);
    for (int y = first; y < last;) {
      const int rows = last - y >= kGroup ? kGroup : 1;
      const float* from[kGroup];
      float* to[kGroup];
      for (int r = 0; r < rows; ++r) {
        to[r] = vertical ? &buffer[std::size_t(y + r - firstRow) * rowLength] : &out[r * rowLength];
        from[r] = &in[r * inRowLength];
        L::load(src, y + r, horizontal ? &in[r * inRowLength] : to[r]);
      }
      if (horizontal && rows == kGroup) horizontalRowsFastest<CH, kGroup>(from, to, ax, axc.data(), outW);
      else if (horizontal) horizontalRowsFastest<CH, 1>(from, to, ax, axc.data(), outW);
      if (!vertical)
        for (int r = 0; r < rows; ++r) L::store(to[r], dst, y + r, under(y + r), nearestX.data());
      y += rows;
    }
  });
  if (!vertical) return;

  ParallelFor(0, outH, kRowsPerTask, [&](int first, int last) {
    std::vector<float> out(rowLength);
    for (int o = first; o < last; ++o) {
      verticalRow(buffer.data(), firstRow, rowLength, ay, o, out.data());
      L::store(out.data(), dst, o, under(o), nearestX.data());
    }
  });
}

// --- convolution of a picture arriving in bands ---------------------------------

}  // namespace

struct TRowResampler::Pass {
  virtual ~Pass() = default;
  // Rows firstRow.. of the picture, in the working format.
  virtual void add(const TIEBitmap& band, int firstRow) = 0;
  virtual TIEBitmap finish() = 0;
};

namespace {

// convolve's two passes, run as the rows come: each row through the
// horizontal pass into a window of rows, each output row through the vertical
// pass once the window holds all its rows, and rows no output row still
// needs dropped. The same weights, loops and order of sums as convolve, so
// the same pixels.
template <typename Sample, int C, bool Alpha>
class StreamingConvolution final : public TRowResampler::Pass {
  using L = Layout<Sample, C, Alpha>;
  static constexpr int CH = L::kChannels;

 public:
  StreamingConvolution(int inW, int inH, int outW, int outH, TIEPixelFormat format, const ResampleKernel& kernel)
      : inW_(inW), outH_(outH), dst_(outW, outH, format), horizontal_(inW != outW), vertical_(inH != outH) {
    if (Alpha) {
      dst_.AddAlphaChannel(255);
      nearestX_ = nearestIndexes(inW, outW);
      nearestY_ = nearestIndexes(inH, outH);
    }
    if (horizontal_) {
      ax_ = convolutionWeights(inW, outW, kernel, true);
      axc_ = perChannel(ax_, CH);
    }
    lastRow_ = inH;
    if (vertical_) {
      ay_ = convolutionWeights(inH, outH, kernel, false);
      firstRow_ = ay_.first.front();
      lastRow_ = ay_.first.back() + ay_.count.back();
      // The lowest row any output row from o on reads.
      stillNeeded_.assign(std::size_t(outH), 0);
      for (int o = outH - 1, low = inH; o >= 0; --o) stillNeeded_[std::size_t(o)] = low = std::min(low, ay_.first[o]);
    }
    rowLength_ = std::size_t(outW) * CH;
    inRowLength_ = std::size_t(std::max(inW, ax_.taps)) * CH;
    windowFirst_ = windowEnd_ = firstRow_;
  }

  void add(const TIEBitmap& band, int firstRow) override {
    const int endRow = firstRow + band.Height();
    if (Alpha) keepNearestRows(band, firstRow, endRow);
    const int from = std::max(firstRow, windowEnd_), to = std::min(endRow, lastRow_);
    if (from < to) {
      if (vertical_) window_.resize(std::size_t(windowEnd_ - windowFirst_ + (to - from)) * rowLength_);
      horizontalPass(band, firstRow, from, to);
      windowEnd_ = to;
    }
    if (vertical_) verticalPass();
  }

  TIEBitmap finish() override {
    if (vertical_ && nextOut_ < outH_) throw ImagingError("Cannot resample the picture: rows are missing");
    return std::move(dst_);
  }

 private:
  // The source rows nearest to output rows: a wholly transparent output pixel keeps their colour.
  void keepNearestRows(const TIEBitmap& band, int firstRow, int endRow) {
    const std::size_t bytes = TIEBitmap::RowBytes(inW_, band.PixelFormat());
    for (; nextNearest_ < outH_ && nearestY_[std::size_t(nextNearest_)] < endRow; ++nextNearest_) {
      const std::uint8_t* row = band.Scanline(nearestY_[std::size_t(nextNearest_)] - firstRow);
      nearestRows_.emplace(nextNearest_, std::vector<std::uint8_t>(row, row + bytes));
    }
  }

  // Picture rows from..to-1 (band rows from firstRow on) into the window,
  // or straight into the result when the height stays.
  void horizontalPass(const TIEBitmap& band, int firstRow, int from, int to) {
    ParallelFor(from, to, kRowsPerTask, [&](int first, int last) {
      constexpr int kGroup = kRowsPerGroup<CH>;
      std::vector<float> in(inRowLength_ * kGroup, 0.0f), out(vertical_ ? 0 : rowLength_ * kGroup);
      for (int y = first; y < last;) {
        const int rows = last - y >= kGroup ? kGroup : 1;
        const float* src[kGroup];
        float* dst[kGroup];
        for (int r = 0; r < rows; ++r) {
          dst[r] = vertical_ ? &window_[std::size_t(y + r - windowFirst_) * rowLength_] : &out[r * rowLength_];
          src[r] = &in[r * inRowLength_];
          L::load(band, y + r - firstRow, horizontal_ ? &in[r * inRowLength_] : dst[r]);
        }
        if (horizontal_ && rows == kGroup) horizontalRowsFastest<CH, kGroup>(src, dst, ax_, axc_.data(), dst_.Width());
        else if (horizontal_) horizontalRowsFastest<CH, 1>(src, dst, ax_, axc_.data(), dst_.Width());
        if (!vertical_)
          for (int r = 0; r < rows; ++r)
            L::store(dst[r], dst_, y + r, Alpha ? band.Scanline(y + r - firstRow) : nullptr, nearestX_.data());
        y += rows;
      }
    });
  }

  // Every output row whose rows the window holds, then the rows no later one needs go.
  void verticalPass() {
    int ready = nextOut_;
    while (ready < outH_ && ay_.first[ready] + ay_.count[ready] <= windowEnd_) ++ready;
    ParallelFor(nextOut_, ready, kRowsPerTask, [&](int first, int last) {
      std::vector<float> out(rowLength_);
      for (int o = first; o < last; ++o) {
        verticalRow(window_.data(), windowFirst_, rowLength_, ay_, o, out.data());
        L::store(out.data(), dst_, o, Alpha ? nearestRows_.at(o).data() : nullptr, nearestX_.data());
      }
    });
    for (; nextOut_ < ready; ++nextOut_) nearestRows_.erase(nextOut_);
    const int keepFrom = nextOut_ < outH_ ? std::min(stillNeeded_[std::size_t(nextOut_)], windowEnd_) : windowEnd_;
    if (keepFrom > windowFirst_) {
      window_.erase(window_.begin(), window_.begin() + std::ptrdiff_t(std::size_t(keepFrom - windowFirst_) * rowLength_));
      windowFirst_ = keepFrom;
    }
  }

  const int inW_, outH_;
  TIEBitmap dst_;
  const bool horizontal_, vertical_;
  AxisWeights ax_, ay_;
  std::vector<float> axc_;
  std::vector<int> nearestX_, nearestY_, stillNeeded_;
  int firstRow_ = 0, lastRow_ = 0;  // the source rows the vertical pass reads
  std::size_t rowLength_ = 0, inRowLength_ = 0;
  std::vector<float> window_;      // horizontal results of rows windowFirst_..windowEnd_-1
  int windowFirst_ = 0, windowEnd_ = 0;
  int nextOut_ = 0;                // the next output row of the vertical pass
  int nextNearest_ = 0;            // the next output row whose nearest source row is to be kept
  std::map<int, std::vector<std::uint8_t>> nearestRows_;
};

// A picture that keeps its size: its rows, gathered.
class GatheredRows final : public TRowResampler::Pass {
 public:
  GatheredRows(int width, int height, TIEPixelFormat format, bool alpha) : picture_(width, height, format) {
    if (alpha) picture_.AddAlphaChannel(255);
  }
  void add(const TIEBitmap& band, int firstRow) override {
    picture_.Palette() = band.Palette();
    const std::size_t bytes = TIEBitmap::RowBytes(band.Width(), band.PixelFormat());
    for (int r = 0; r < band.Height(); ++r) {
      std::memcpy(picture_.Scanline(firstRow + r), band.Scanline(r), bytes);
      if (band.HasAlphaChannel())
        std::memcpy(picture_.AlphaScanline(firstRow + r), band.AlphaScanline(r), std::size_t(band.Width()));
    }
  }
  TIEBitmap finish() override { return std::move(picture_); }

 private:
  TIEBitmap picture_;
};

template <typename Sample, int C>
std::unique_ptr<TRowResampler::Pass> streamingPass(int inW, int inH, int outW, int outH, TIEPixelFormat format,
                                                   bool alpha, const ResampleKernel& kernel) {
  if (alpha) return std::make_unique<StreamingConvolution<Sample, C, true>>(inW, inH, outW, outH, format, kernel);
  return std::make_unique<StreamingConvolution<Sample, C, false>>(inW, inH, outW, outH, format, kernel);
}

// --- projection ----------------------------------------------------------------

// Darkest or brightest of the covered source pixels, channel by channel; the
// alpha channel always keeps its largest value so a thin line stays visible.
template <typename Sample, int C, bool Alpha>
void project(const TIEBitmap& src, TIEBitmap& dst, bool darkest) {
  using L = Layout<Sample, C, false>;
  constexpr int CH = Alpha ? C + 1 : C;
  const int inW = src.Width(), inH = src.Height(), outW = dst.Width(), outH = dst.Height();
  const AxisWeights ax = coverage(inW, outW), ay = coverage(inH, outH);
  auto pick = [darkest](int c, float a, float b) { return (c == C || !darkest) ? std::max(a, b) : std::min(a, b); };

  // Rows of the covered pixels reduced horizontally, then vertically.
  std::vector<float> reduced = allocateFloats(std::size_t(inH) * outW * CH);
  ParallelFor(0, inH, kRowsPerTask * 16, [&](int first, int last) {
    std::vector<float> in(std::size_t(inW) * C);
    for (int y = first; y < last; ++y) {
      L::load(src, y, in.data());
      float* out = &reduced[std::size_t(y) * outW * CH];
      for (int o = 0; o < outW; ++o) {
        for (int c = 0; c < CH; ++c) {
          auto value = [&](int x) { return c < C ? in[std::size_t(x) * C + c] : float(src.AlphaScanline(y)[x]); };
          float v = value(ax.first[o]);
          for (int t = 1; t < ax.count[o]; ++t) v = pick(c, v, value(ax.first[o] + t));
          out[o * CH + c] = v;
        }
      }
    }
  });
  ParallelFor(0, outH, kRowsPerTask, [&](int first, int last) {
    std::vector<float> row(std::size_t(outW) * CH), colours(std::size_t(outW) * C);
    for (int o = first; o < last; ++o) {
      std::copy_n(&reduced[std::size_t(ay.first[o]) * row.size()], row.size(), row.begin());
      for (int t = 1; t < ay.count[o]; ++t) {
        const float* r = &reduced[std::size_t(ay.first[o] + t) * row.size()];
        for (std::size_t i = 0; i < row.size(); ++i) row[i] = pick(int(i % CH), row[i], r[i]);
      }
      for (int x = 0; x < outW; ++x) {
        for (int c = 0; c < C; ++c) colours[std::size_t(x) * C + c] = row[std::size_t(x) * CH + c];
        if (Alpha) dst.AlphaScanline(o)[x] = std::uint8_t(row[std::size_t(x) * CH + C] + 0.5f);
      }
      L::store(colours.data(), dst, o);
    }
  });
}

// --- nearest neighbour ------------------------------------------------------------

// Copies the nearest source pixel, bit for bit, in any pixel format.
void nearest(const TIEBitmap& src, TIEBitmap& dst) {
  const std::vector<int> xs = nearestIndexes(src.Width(), dst.Width());
  const std::vector<int> ys = nearestIndexes(src.Height(), dst.Height());
  const int bytes = TIEBitmap::BitsPerPixel(src.PixelFormat()) / 8;
  const bool alpha = src.HasAlphaChannel();
  ParallelFor(0, dst.Height(), kRowsPerTask * 16, [&](int first, int last) {
    for (int y = first; y < last; ++y) {
      const std::uint8_t* in = src.Scanline(ys[y]);
      std::uint8_t* out = dst.Scanline(y);
      if (bytes == 0) {  // one bit per pixel
        for (int x = 0; x < dst.Width(); ++x) {
          const int sx = xs[x];
          const std::uint8_t bit = std::uint8_t(0x80 >> (x & 7));
          if ((in[sx >> 3] >> (7 - (sx & 7))) & 1) out[x >> 3] |= bit;
          else out[x >> 3] &= std::uint8_t(~bit);
        }
      } else {
        for (int x = 0; x < dst.Width(); ++x)
          std::memcpy(out + std::size_t(x) * bytes, in + std::size_t(xs[x]) * bytes, std::size_t(bytes));
      }
      if (alpha)
        for (int x = 0; x < dst.Width(); ++x) dst.AlphaScanline(y)[x] = src.AlphaScanline(ys[y])[xs[x]];
    }
  });
}

// --- dispatch ---------------------------------------------------------------------

template <typename Sample, int C>
void filterInFormat(const TIEBitmap& src, TIEBitmap& dst, TResampleFilter filter) {
  const bool alpha = src.HasAlphaChannel();
  switch (ResampleMethodOf(filter)) {
    case ResampleMethod::Convolution:
      if (alpha) convolve<Sample, C, true>(src, dst, ResampleKernelOf(filter));
      else convolve<Sample, C, false>(src, dst, ResampleKernelOf(filter));
      break;
    case ResampleMethod::Darkest:
    case ResampleMethod::Brightest: {
      const bool darkest = ResampleMethodOf(filter) == ResampleMethod::Darkest;
      if (alpha) project<Sample, C, true>(src, dst, darkest);
      else project<Sample, C, false>(src, dst, darkest);
      break;
    }
    case ResampleMethod::Nearest: nearest(src, dst); break;
  }
}

// The format a filter works in: palette pictures as RGB, one-bit pictures
// as grey, except for nearest neighbour which copies pixels as they are.
TIEPixelFormat workingFormat(TIEPixelFormat format, TResampleFilter filter) {
  if (ResampleMethodOf(filter) == ResampleMethod::Nearest) return format;
  if (format == ie8p) return ie24RGB;
  if (format == ie1g) return ie8g;
  return format;
}

TIEBitmap resampled(const TIEBitmap& source, int width, int height, TResampleFilter filter) {
  const TIEPixelFormat format = workingFormat(source.PixelFormat(), filter);
  TIEBitmap converted;
  const TIEBitmap* src = &source;
  if (format != source.PixelFormat()) {
    converted = source;
    converted.SetPixelFormat(format);
    src = &converted;
  }
  TIEBitmap dst(width, height, format);
  if (format == ie8p) dst.Palette() = src->Palette();
  if (src->HasAlphaChannel()) dst.AddAlphaChannel(255);
  switch (format) {
    case ie8g: filterInFormat<std::uint8_t, 1>(*src, dst, filter); break;
    case ie16g: filterInFormat<std::uint16_t, 1>(*src, dst, filter); break;
    case ie24RGB: filterInFormat<std::uint8_t, 3>(*src, dst, filter); break;
    case ie48RGB: filterInFormat<std::uint16_t, 3>(*src, dst, filter); break;
    default: nearest(*src, dst); break;  // ie1g and ie8p with nearest neighbour
  }
  // A projected one-bit picture holds only black and white: give it back its format.
  if (source.PixelFormat() == ie1g && ResampleMethodOf(filter) != ResampleMethod::Convolution)
    dst.SetPixelFormat(ie1g);
  return dst;
}

}  // namespace

TFittedSize FitInside(int pictureWidth, int pictureHeight, int maxWidth, int maxHeight) {
  const double scale = std::min(double(maxWidth) / pictureWidth, double(maxHeight) / pictureHeight);
  return {std::max(1, int(std::lround(pictureWidth * scale))), std::max(1, int(std::lround(pictureHeight * scale)))};
}

TFittedSize ShrinkInside(int pictureWidth, int pictureHeight, int maxWidth, int maxHeight) {
  if (maxWidth >= pictureWidth && maxHeight >= pictureHeight) return {pictureWidth, pictureHeight};
  return FitInside(pictureWidth, pictureHeight, maxWidth, maxHeight);
}

TLoadSize LeastLoadSize(std::int64_t pictureWidth, std::int64_t pictureHeight, int boxWidth, int boxHeight) {
  const TLoadSize full{pictureWidth, pictureHeight};
  if (boxWidth <= 0 || boxHeight <= 0 || pictureWidth <= 0 || pictureHeight <= 0) return full;
  const auto ceilDiv = [](std::int64_t a, std::int64_t b) { return (a + b - 1) / b; };
  // The scale is the smaller of box / picture over both sides (cross products, exact).
  const bool widthLimits = pictureWidth * boxHeight >= pictureHeight * boxWidth;
  const TLoadSize fitted = widthLimits ? TLoadSize{boxWidth, ceilDiv(pictureHeight * boxWidth, pictureWidth)}
                                       : TLoadSize{ceilDiv(pictureWidth * boxHeight, pictureHeight), boxHeight};
  if (fitted.Width >= pictureWidth || fitted.Height >= pictureHeight) return full;
  return fitted;
}

TLoadSize ScaledLoadSize(std::int64_t pictureWidth, std::int64_t pictureHeight, int boxWidth, int boxHeight) {
  const TLoadSize least = LeastLoadSize(pictureWidth, pictureHeight, boxWidth, boxHeight);
  if (2 * least.Width >= pictureWidth || 2 * least.Height >= pictureHeight) return {pictureWidth, pictureHeight};
  return {2 * least.Width, 2 * least.Height};
}

int ShrinkFactor(int pictureWidth, int pictureHeight, int width, int height) {
  // The whole factor that leaves at least twice the target: at a whole scale
  // the box filter is the exact mean of each block, read in one pass of few
  // taps, and what is left still has detail for the final step.
  return std::min(pictureWidth / std::max(width, 1), pictureHeight / std::max(height, 1)) / 2;
}

TIEBitmap ShrinkResampled(const TIEBitmap& picture, int width, int height,
                          const std::function<void(TIEBitmap&)>& onShrunk) {
  width = std::min(width, picture.Width());
  height = std::min(height, picture.Height());
  const int factor = ShrinkFactor(picture.Width(), picture.Height(), width, height);
  TIEBitmap shrunk =
      factor >= 2 ? picture.Resampled(picture.Width() / factor, picture.Height() / factor, rfWICFant) : picture;
  if (onShrunk) onShrunk(shrunk);
  // Still halved or more, each pixel is the mean of the pixels it covers, as
  // a smooth scale makes it; less than that, a triangle filter blends.
  const bool halved = 2 * width <= shrunk.Width() && 2 * height <= shrunk.Height();
  shrunk.Resample(width, height, halved ? rfWICFant : rfTriangle);
  return shrunk;
}

void TIEBitmap::Resample(int newWidth, int newHeight, TResampleFilter filter, bool maintainAspectRatio,
                         bool shrinkOnly) {
  if (IsEmpty()) return;
  if (newWidth < 0 || newHeight < 0)
    throw ImagingError("Cannot resample a picture to the size " + std::to_string(newWidth) + " x " +
                       std::to_string(newHeight));
  if (int(filter) < 0 || int(filter) >= kResampleFilterCount)
    throw ImagingError("Unknown resampling filter " + std::to_string(int(filter)));
  int width = newWidth == 0 ? width_ : newWidth;
  int height = newHeight == 0 ? height_ : newHeight;
  if (maintainAspectRatio) {
    const TFittedSize fitted = FitInside(width_, height_, width, height);
    width = fitted.Width;
    height = fitted.Height;
  }
  if (shrinkOnly && (width > width_ || height > height_)) return;
  if (width == width_ && height == height_) return;
  CheckPictureSize(width, height);
  // Built aside and moved in, so that a failure leaves the picture as it was;
  // the move keeps the owner, the change handler and the canvas; the
  // colours keep their meaning.
  TICCProfile profile = profile_;
  *this = resampled(*this, width, height, filter);
  profile_ = std::move(profile);
}

TIEBitmap TIEBitmap::Resampled(int newWidth, int newHeight, TResampleFilter filter) const {
  if (IsEmpty()) return *this;
  if (newWidth < 0 || newHeight < 0)
    throw ImagingError("Cannot resample a picture to the size " + std::to_string(newWidth) + " x " +
                       std::to_string(newHeight));
  if (int(filter) < 0 || int(filter) >= kResampleFilterCount)
    throw ImagingError("Unknown resampling filter " + std::to_string(int(filter)));
  const int width = newWidth == 0 ? width_ : newWidth;
  const int height = newHeight == 0 ? height_ : newHeight;
  if (width == width_ && height == height_) return *this;
  CheckPictureSize(width, height);
  TIEBitmap result = resampled(*this, width, height, filter);
  // The colours keep their meaning.
  result.profile_ = profile_;
  return result;
}

TRowResampler::TRowResampler(int width, int height, TIEPixelFormat format, bool alpha, int newWidth, int newHeight,
                             TResampleFilter filter)
    : width_(newWidth == 0 ? width : newWidth), height_(newHeight == 0 ? height : newHeight), sourceHeight_(height),
      sourceWidth_(width), format_(format), working_(workingFormat(format, filter)) {
  if (newWidth < 0 || newHeight < 0)
    throw ImagingError("Cannot resample a picture to the size " + std::to_string(newWidth) + " x " +
                       std::to_string(newHeight));
  if (int(filter) < 0 || int(filter) >= kResampleFilterCount)
    throw ImagingError("Unknown resampling filter " + std::to_string(int(filter)));
  if (width_ == width && height_ == height) {
    // As Resampled: the picture as it is.
    working_ = format;
    pass_ = std::make_unique<GatheredRows>(width, height, format, alpha);
    return;
  }
  CheckPictureSize(width_, height_);
  if (ResampleMethodOf(filter) != ResampleMethod::Convolution)
    throw ImagingError("Only a smoothing filter resamples a picture row by row");
  const ResampleKernel& kernel = ResampleKernelOf(filter);
  switch (working_) {
    case ie8g: pass_ = streamingPass<std::uint8_t, 1>(width, height, width_, height_, working_, alpha, kernel); break;
    case ie16g: pass_ = streamingPass<std::uint16_t, 1>(width, height, width_, height_, working_, alpha, kernel); break;
    case ie24RGB: pass_ = streamingPass<std::uint8_t, 3>(width, height, width_, height_, working_, alpha, kernel); break;
    case ie48RGB: pass_ = streamingPass<std::uint16_t, 3>(width, height, width_, height_, working_, alpha, kernel); break;
    default: throw ImagingError("Cannot resample a picture of this pixel format row by row");
  }
}

TRowResampler::~TRowResampler() = default;

void TRowResampler::AddRows(const TIEBitmap& band, int firstRow) {
  if (band.IsEmpty()) return;
  if (firstRow != nextRow_ || band.PixelFormat() != format_ || band.Width() != sourceWidth_ ||
      firstRow + band.Height() > sourceHeight_)
    throw ImagingError("Cannot resample the picture: its rows came out of order");
  if (band.PixelFormat() == working_) {
    pass_->add(band, firstRow);
  } else {
    TIEBitmap converted = band;
    converted.SetPixelFormat(working_);
    pass_->add(converted, firstRow);
  }
  nextRow_ += band.Height();
}

TIEBitmap TRowResampler::Finish() {
  if (nextRow_ < sourceHeight_) throw ImagingError("Cannot resample the picture: rows are missing");
  return pass_->finish();
}
