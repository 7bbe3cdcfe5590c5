// libFuzzer harness of the wireless bitmap reader.
#include "FuzzSupport.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  SetReadPixelLimit(kFuzzPixelLimit);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzCodec(WbmpCodec(), ioWBMP, "fuzz.wbmp", data, size);
  return 0;
}
