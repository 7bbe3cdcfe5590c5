// libFuzzer harness of the AVI reader (libavformat's AVI demuxer from memory,
// libavcodec, libswscale).
#include "FuzzSupport.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  SetReadPixelLimit(kFuzzPixelLimit);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzCodec(*AviCodec(), ioAVI, "fuzz.avi", data, size);
  return 0;
}
