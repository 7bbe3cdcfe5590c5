// libFuzzer harness of the Magick++ readers and, for small pictures, the
// writers: the first byte picks the file type (Targa, PCX, DCX, PSD), the
// rest is the file.
#include "FuzzSupport.h"

namespace {
const int kFileTypes[] = {ioTGA, ioPCX, ioDCX, ioPSD};
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  SetReadPixelLimit(kFuzzPixelLimit);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  FuzzCodec(MagickCodec(), kFileTypes[data[0] % 4], "fuzz.pic", data + 1, size - 1, &MagickCodec());
  return 0;
}
