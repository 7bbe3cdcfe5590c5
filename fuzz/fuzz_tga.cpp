// libFuzzer harness of the Targa reader (TgaCodec.cpp).
#include "FuzzSupport.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  SetReadPixelLimit(kFuzzPixelLimit);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzCodec(TgaCodec(), ioTGA, "fuzz.tga", data, size);
  return 0;
}
