// libFuzzer harness of the Qt image readers and, for small pictures, the
// writers: the first byte picks the file type (PNG, BMP, ICO, CUR, PNM,
// GIF), the rest is the file.
#include "FuzzSupport.h"

namespace {
const int kFileTypes[] = {ioPNG, ioBMP, ioICO, ioCUR, ioPXM, ioGIF};
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  SetReadPixelLimit(kFuzzPixelLimit);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  FuzzCodec(QtImageCodec(), kFileTypes[data[0] % 6], "fuzz.pic", data + 1, size - 1, &QtImageCodec());
  return 0;
}
