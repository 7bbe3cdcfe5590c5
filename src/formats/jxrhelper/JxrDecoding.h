#pragma once
// The decode of an HD Photo (JPEG XR) by jxrlib, kept apart from the rest of
// the program so that a small helper process can run it: jxrlib reads and
// writes out of bounds, or asserts, on some damaged files.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <stdexcept>

// The picture as its header describes it, before any pixel is decoded.
struct JxrFacts {
  int width = 0, height = 0;  // as stored, before the transformation
  int orientation = 1;        // the container's transformation as a TIFF orientation
};

// How the decoder's samples are stored in its rows.
struct JxrLayout {
  int bytesPerPixel;
  int channels;       // 1 (grey) or 3 (colour)
  int bitsPerSample;  // 8 or 16
  bool bgr;           // blue first
  bool alpha;         // a fourth sample after the colours
};

// What a decode leaves for the page: the rows as the decoder gives them,
// after the profile, in a region of regionSize bytes.
struct JxrDecoded {
  bool done = false;          // false: refused, message says why
  JxrFacts facts;             // of the whole picture
  int layout = 0;             // for JxrLayoutAt
  int width = 0, height = 0;  // of the decoded rows, as stored
  int dpiX = 0, dpiY = 0;     // 0: not given
  std::size_t iccSize = 0;
  std::size_t stride = 0;
  std::size_t regionSize = 0;
  bool named = false;  // the message names the file already (a refusal of the program's own)
  char message[1024] = {};
};

// A file jxrlib cannot decode: the reason, without the file's name.
class JxrRefusal : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Told the facts, says which reduction to decode (1, 2, 4, 8 or 16); may throw to refuse the picture.
using JxrPlan = std::function<int(const JxrFacts&)>;
// A region of the size given for the decoded bytes; null when there is no memory for it.
using JxrRegion = std::function<std::uint8_t*(std::size_t size)>;

// Decodes the file's bytes into a region, filling decoded (all but message).
// Throws JxrRefusal, or whatever plan throws.
void DecodeJxr(const std::uint8_t* data, std::size_t size, const JxrPlan& plan, const JxrRegion& region,
               JxrDecoded& decoded);

const JxrLayout& JxrLayoutAt(int index);
