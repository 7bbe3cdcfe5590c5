// libFuzzer harness of the JPEG XL reader (libjxl): stills and every frame
// of animations, with the metadata boxes.
#include "FuzzSupport.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  SetReadPixelLimit(kFuzzPixelLimit);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzCodec(*JxlCodec(), ioJXL, "fuzz.jxl", data, size);
  return 0;
}
