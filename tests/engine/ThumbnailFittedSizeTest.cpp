// The fitted size: the table of cases the thumbnail box must give exactly, and
// a sweep against the platform's 80-bit long double where it has one.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <random>

#include "iexHelperFunctions.h"

namespace {

struct FitCase {
  int w, h, maxW, maxH, expectW, expectH;
};

TEST(ThumbnailFittedSize, GivesTheSizesOfTheTable) {
  const FitCase cases[] = {
      {300, 201, 150, 116, 150, 100},   // 100.5 rounds to the even 100
      {800, 600, 146, 112, 146, 109},   // extended product just below 109.5
      {1024, 768, 146, 112, 146, 110},  // exactly 109.5: to the even 110
      {150, 116, 150, 116, 150, 116},
      {150, 116, 146, 112, 145, 112},
      {100, 80, 150, 116, 145, 116},
      {800, 600, 150, -1, 150, 112},    // 112.5 to the even 112
      {300, 1000, 150, -1, 150, 500},
      {100, 1000, 150, -1, 150, 1500},
      {800, 600, -1, 116, 155, 116},    // a negative width limit fits the height
      {1, 200, 150, 116, 1, 116},
      {1, 300, 150, 116, 0, 116},
      {2, 2, 146, 112, 112, 112},
      {800, 600, 30, -4, 30, 22},       // hard shadow of 120 in the 150 x 116 box
      {800, 600, 0, -34, 0, 0},         // hard shadow of 150: no width left
      {0, 0, 150, 116, 0, 0},
      {800, 0, 150, 116, 0, 0},
      {800, 600, 150, 0, 0, 0},
      {400, 300, 200, 150, 200, 150},   // equal quotients count as not wider
      {800, 600, -150, -116, -155, -116},
      // The extended quotient stored as a double is rounded twice; a
      // correctly rounded double scale would give 159 and 81 here.
      {591076, 295538, 317, -1, 317, 158},
      {870106, 435053, 163, -1, 163, 82},  // both negative: negative sizes for the caller to refuse
  };
  for (const FitCase& c : cases) {
    const TThumbnailSize s = IEThumbnailFittedSize(c.w, c.h, c.maxW, c.maxH);
    EXPECT_EQ(s.Width, c.expectW) << c.w << "x" << c.h << " in " << c.maxW << "x" << c.maxH;
    EXPECT_EQ(s.Height, c.expectH) << c.w << "x" << c.h << " in " << c.maxW << "x" << c.maxH;
  }
}

#if LDBL_MANT_DIG == 64
// The definition, written with the 64-bit-significand long double of this
// platform: what the integer arithmetic must reproduce on every compiler.
TThumbnailSize referenceFit(int w, int h, int mw, int mh) {
  if (w == 0 || h == 0 || mw == 0 || mh == 0) return {};
  const volatile long double qw = (long double)w / mw, qh = (long double)h / mh;
  const volatile double scale = qw > qh ? double((long double)mw / w) : double((long double)mh / h);
  const volatile long double pw = (long double)w * scale, ph = (long double)h * scale;
  return {int(std::nearbyintl(pw)), int(std::nearbyintl(ph))};
}

bool fitsInt(int w, int h, int mw, int mh) {
  const long double most = std::fmax(std::fabs((long double)mw / w), std::fabs((long double)mh / h)) * std::fmax(w, h);
  return most < 2e9L;
}

TEST(ThumbnailFittedSize, AgreesWithExtendedPrecisionOnASweep) {
  std::mt19937 random(12345);
  auto side = [&](int most) { return int(random() % unsigned(most)) + 1; };
  for (int i = 0; i < 200000; ++i) {
    // Small boxes, thumbnail boxes, huge pictures and ratios near the tie.
    const int w = side(i % 3 ? 8192 : 1'000'000), h = side(i % 5 ? 8192 : 1'000'000);
    int mw = side(i % 2 ? 300 : 100000), mh = side(i % 2 ? 300 : 100000);
    if (i % 7 == 0) mh = -1;
    if (i % 11 == 0) mw = -side(200);
    if (!fitsInt(w, h, mw, mh)) continue;
    const TThumbnailSize expect = referenceFit(w, h, mw, mh);
    const TThumbnailSize got = IEThumbnailFittedSize(w, h, mw, mh);
    ASSERT_EQ(got.Width, expect.Width) << w << "x" << h << " in " << mw << "x" << mh;
    ASSERT_EQ(got.Height, expect.Height) << w << "x" << h << " in " << mw << "x" << mh;
  }
  // Exact halves and double-rounding traps: every k/2 ratio of small sides.
  for (int w = 1; w <= 300; ++w)
    for (int mw = 1; mw <= 300; mw += 7) {
      const TThumbnailSize expect = referenceFit(w, 2 * w + 1, mw, -1);
      const TThumbnailSize got = IEThumbnailFittedSize(w, 2 * w + 1, mw, -1);
      ASSERT_EQ(got.Height, expect.Height) << w << " " << mw;
    }
}
#endif

}  // namespace
