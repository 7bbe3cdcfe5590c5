// libFuzzer harness of the Qt image readers: the first byte picks the file
// type (PNG, BMP, ICO, CUR, PNM, GIF), the rest is the file.
#include <cstddef>
#include <cstdint>

#include "Codecs.h"
#include "PageSupport.h"
#include "PictureErrors.h"

namespace {
const int kFileTypes[] = {ioPNG, ioBMP, ioICO, ioCUR, ioPXM, ioGIF};
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  SetReadPixelLimit(16'000'000);  // a made-up header must not allocate gigabytes
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const FileBytes file{data + 1, size - 1, "fuzz"};
  try {
    QtImageCodec().Read(file, kFileTypes[data[0] % 6], [](TPicturePage&&) {});
  } catch (const PictureReadError&) {
    // refused cleanly: what we want for bad data
  }
  return 0;
}
