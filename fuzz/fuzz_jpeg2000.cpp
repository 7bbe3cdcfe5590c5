// libFuzzer harness of the JPEG 2000 reader (OpenJPEG): the first byte picks
// a file (.jp2) or a bare code stream (.j2k), the rest is the file.
#include <cstddef>
#include <cstdint>

#include "Codecs.h"
#include "PageSupport.h"
#include "PictureErrors.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  SetReadPixelLimit(16'000'000);  // a made-up header must not allocate gigabytes
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const FileBytes file{data + 1, size - 1, "fuzz"};
  try {
    Jpeg2000Codec().Read(file, data[0] & 1 ? ioJ2K : ioJP2, [](TPicturePage&&) {});
  } catch (const PictureReadError&) {
    // refused cleanly: what we want for bad data
  }
  return 0;
}
