// libFuzzer harness of the raw Group 3 fax reader (and, for small pages, its writer).
#include "FuzzSupport.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  SetReadPixelLimit(kFuzzPixelLimit);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzCodec(RawFaxCodec(), ioTIFF, "fuzz.g3f", data, size);
  return 0;
}
