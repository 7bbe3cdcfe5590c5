// libFuzzer harness of the DDS reader (the container read here, libsquish's blocks).
#include "FuzzSupport.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  SetReadPixelLimit(kFuzzPixelLimit);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzCodec(*DdsCodec(), ioDDS, "fuzz.dds", data, size);
  return 0;
}
