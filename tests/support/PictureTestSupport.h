#pragma once
// Small pictures, their pixels as bytes, and a stand-in page reader shared by
// the tests of several layers.
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "PictureCodec.h"
#include "TIEBitmap.h"
#include "TIOParams.h"

// A width x height picture of one colour.
TIEBitmap SolidBitmap(int width, int height, TRGB colour, TIEPixelFormat format = ie24RGB);

// The picture's pixels as R, G, B bytes, row after row, whatever its format.
std::vector<std::uint8_t> RgbBytes(const TIEBitmap& bitmap);

// Parameters as a reader would set them for a page of fileName.
TIOParams PageParams(const std::string& fileName, int width, int height, int index = 0);

// A page reader standing in for the codecs: each file name maps to its pages;
// a name mapped to failAfter throws after handing over that many pages; a
// sink's Stop ends the file.
struct FakeFiles {
  struct File {
    std::vector<TPicturePage> pages;
    int failAfter = -1;  // -1: never fails
  };
  std::vector<std::pair<std::string, File>> files;
  void Add(const std::string& name, int pageCount, int failAfter = -1);
  void Read(const std::string& name, const PageSink& onPage) const;
};
