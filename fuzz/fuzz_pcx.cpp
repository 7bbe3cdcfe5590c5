// libFuzzer harness of the PCX and DCX reader: an input that starts with
// DCX's mark is read as a DCX, any other as a PCX.
#include "FuzzSupport.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  SetReadPixelLimit(kFuzzPixelLimit);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const bool dcx = size >= 4 && data[0] == 0xB1 && data[1] == 0x68 && data[2] == 0xDE && data[3] == 0x3A;
  FuzzCodec(PcxCodec(), dcx ? ioDCX : ioPCX, "fuzz.pcx", data, size);
  return 0;
}
