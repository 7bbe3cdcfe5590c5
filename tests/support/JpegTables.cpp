/*
 * Reads the frame size and quantisation tables from a JPEG header and computes the tables expected
 * for a quality. JpegFactsOf walks the marker segments up to the first scan and reorders each
 * table from zig-zag to natural order. IjgTable scales an AnnexKTable entry by entry in that same
 * order, so the two results can be compared directly.
 */
#include "JpegTables.h"

#include <algorithm>
#include <cstddef>
#include <fstream>
#include <iterator>

namespace {

// Zig-zag position -> natural position in the 8 x 8 block.
constexpr int kNatural[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
                              12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
                              35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
                              58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

}  // namespace

// Both tables are function-local statics, so the returned reference stays valid and callers that
// scale a table work on a copy.
const std::vector<int>& AnnexKTable(bool chrominance) {
  static const std::vector<int> luminance = {
      16, 11, 10, 16, 24,  40,  51,  61,  12, 12, 14, 19, 26,  58,  60,  55,  14, 13, 16, 24, 40,  57,
      69, 56, 14, 17, 22,  29,  51,  87,  80, 62, 18, 22, 37,  56,  68,  109, 103, 77, 24, 35, 55,
      64, 81, 104, 113, 92, 49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99};
  static const std::vector<int> chrominance_ = [] {
    // Only the upper left 4 x 4 corner differs from 99, so the rest is filled beforehand.
    std::vector<int> table(64, 99);
    const int top[4][4] = {{17, 18, 24, 47}, {18, 21, 26, 66}, {24, 26, 56, 99}, {47, 66, 99, 99}};
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 4; ++x) table[std::size_t(y * 8 + x)] = top[y][x];
    return table;
  }();
  return chrominance ? chrominance_ : luminance;
}

std::vector<int> IjgTable(bool chrominance, int quality) {
  // Quality 25 gives 200 percent, 75 gives 50 and 100 gives 0. The quality must not be 0, which
  // would divide by zero.
  const int percent = quality < 50 ? 5000 / quality : 200 - 2 * quality;
  std::vector<int> table = AnnexKTable(chrominance);
  // Adding 50 rounds to the nearest: at quality 75, 16 becomes 850 / 100 = 8. At quality 100 each
  // entry comes out as 0 and is raised to 1.
  for (int& entry : table) entry = std::clamp((entry * percent + 50) / 100, 1, 255);
  return table;
}

JpegFacts JpegFactsOf(const std::vector<unsigned char>& data) {
  JpegFacts facts;
  // Positions past the end read as 0, so a segment cut short cannot lead outside the data.
  auto byte = [&](std::size_t i) { return i < data.size() ? int(data[i]) : 0; };
  if (byte(0) != 0xFF || byte(1) != 0xD8) return facts;
  std::size_t at = 2;  // after the start-of-image marker
  while (at + 4 <= data.size() && byte(at) == 0xFF) {
    const int marker = byte(at + 1);
    // The stored length counts its own two bytes but not the marker's. At position 2 with length
    // 67, the body starts at 6 and the segment ends at 71.
    const std::size_t body = at + 4, end = at + 2 + std::size_t(byte(at + 2) * 256 + byte(at + 3));
    if (marker == 0xDA) break;  // the scan: no more tables before it
    if (marker == 0xDB) {
      // One segment may hold several tables, each an id byte followed by 64 entries of one or two
      // bytes.
      for (std::size_t p = body; p + 65 <= end;) {
        const int precision = byte(p) >> 4, id = byte(p) & 15;
        std::vector<int> table(64);
        for (std::size_t k = 0; k < 64; ++k)
          table[std::size_t(kNatural[k])] = precision ? byte(p + 1 + 2 * k) * 256 + byte(p + 2 + 2 * k) : byte(p + 1 + k);
        facts.tables[id] = table;
        p += 1 + (precision ? 128 : 64);
      }
    } else if (marker == 0xC0 || marker == 0xC1 || marker == 0xC2) {
      facts.baseline = marker == 0xC0;
      // The first byte of the body is the sample precision; height comes before width.
      facts.height = byte(body + 1) * 256 + byte(body + 2);
      facts.width = byte(body + 3) * 256 + byte(body + 4);
    }
    // The end is at least two bytes further on, even for a length of 0, so the loop always
    // advances.
    at = end;
  }
  return facts;
}

JpegFacts ReadJpegFacts(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // A file that cannot be opened gives no bytes, and JpegFactsOf then returns the default facts.
  const std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return JpegFactsOf(bytes);
}
