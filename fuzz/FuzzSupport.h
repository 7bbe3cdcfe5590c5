#pragma once
// What every harness does with an input: hand it to one codec as the bytes
// of a file, take every page, and write small pages back out, so that the
// writers meet whatever parameters a reader produced.
#include <QBuffer>

#include <cstddef>
#include <cstdint>
#include <exception>

#include "Codecs.h"
#include "PageSupport.h"
#include "PictureCodec.h"

// Headers may claim any size: the fuzzer stops a run past a few gigabytes.
constexpr std::int64_t kFuzzPixelLimit = 16'000'000;

// Pages up to this many pixels are written back (larger ones only slow the fuzzer).
constexpr long kFuzzWriteBackPixels = 256 * 256;

inline void FuzzCodec(const PictureCodec& codec, int fileType, const char* name, const std::uint8_t* data,
                      std::size_t size, const PictureCodec* writer = nullptr) {
  FileBytes file;
  file.data = data;
  file.size = size;
  file.fileName = name;
  try {
    codec.Read(file, fileType, [&](TPicturePage&& page) {
      if (!writer || long(page.Bitmap.Width()) * page.Bitmap.Height() > kFuzzWriteBackPixels) return;
      QBuffer out;
      out.open(QIODevice::WriteOnly);
      writer->Write(out, fileType, {{&page.Bitmap, &page.Params}});
    });
  } catch (const std::exception&) {
    // A refused file is the expected outcome for most inputs.
  }
}

// The codec's preview read of the input, for a small box.
inline void FuzzPreviews(const PictureCodec& codec, int fileType, const char* name, const std::uint8_t* data,
                         std::size_t size) {
  constexpr int kFuzzBox = 16;
  FileBytes file;
  file.data = data;
  file.size = size;
  file.fileName = name;
  try {
    codec.ReadPreviews(file, fileType, PreviewBox{kFuzzBox, kFuzzBox}, [](TPicturePage&&) {});
  } catch (const std::exception&) {
    // refused
  }
}
