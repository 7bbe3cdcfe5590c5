#pragma once
// What the tests check in a written JPEG file: its frame and its quantisation
// tables, against the IJG scaling of the example tables of the JPEG standard.
#include <map>
#include <string>
#include <vector>

struct JpegFacts {
  bool baseline = false;
  int width = 0, height = 0;
  std::map<int, std::vector<int>> tables;  // by table id, in natural order
};

// The markers of a JPEG file's header, up to its first scan; empty facts for
// a missing file or one that is no JPEG.
JpegFacts ReadJpegFacts(const std::string& path);
JpegFacts JpegFactsOf(const std::vector<unsigned char>& bytes);

// The Annex K example table (K.1 luminance, K.2 chrominance), natural order.
const std::vector<int>& AnnexKTable(bool chrominance);
// The table the IJG library makes for a quality with baseline tables:
// 5000 / q percent below 50, 200 - 2q from 50 up, entries limited to 1..255.
std::vector<int> IjgTable(bool chrominance, int quality);
