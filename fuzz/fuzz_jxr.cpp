// libFuzzer harness of the HD Photo reader: the full decode and the
// preview read (a reduced resolution of the codestream).
#include "FuzzSupport.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  SetReadPixelLimit(kFuzzPixelLimit);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzCodec(*JxrCodec(), ioHDP, "fuzz.jxr", data, size);
  FuzzPreviews(*JxrCodec(), ioHDP, "fuzz.jxr", data, size);
  return 0;
}
