// libFuzzer harness of the camera raw reader: the full decode and the
// preview read (the embedded JPEG, else a half-size decode).
#include "FuzzSupport.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  SetReadPixelLimit(kFuzzPixelLimit);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzCodec(*RawCodec(), ioRAW, "fuzz.dng", data, size);
  FuzzPreviews(*RawCodec(), ioRAW, "fuzz.dng", data, size);
  return 0;
}
