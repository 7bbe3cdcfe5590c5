// libFuzzer harness of the Photoshop reader (PsdCodec.cpp), PSD and PSB.
#include "FuzzSupport.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  SetReadPixelLimit(kFuzzPixelLimit);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzCodec(PsdCodec(), ioPSD, "fuzz.psd", data, size);
  return 0;
}
