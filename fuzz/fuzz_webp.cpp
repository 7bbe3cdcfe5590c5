// libFuzzer harness of the WebP reader (libwebp and its demux library):
// stills and every frame of animations.
#include "FuzzSupport.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  SetReadPixelLimit(kFuzzPixelLimit);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzCodec(*WebpCodec(), ioWEBP, "fuzz.webp", data, size);
  return 0;
}
