// libFuzzer harness of the JPEG reader (and, for small pages, its writer).
#include "FuzzSupport.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  SetReadPixelLimit(kFuzzPixelLimit);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzCodec(JpegCodec(), ioJPEG, "fuzz.jpg", data, size, &JpegCodec());
  return 0;
}
