// libFuzzer harness of the JPEG 2000 reader (OpenJPEG) and, for small
// pictures, its writer: the first byte picks a file (.jp2) or a bare code
// stream (.j2k), the rest is the file.
#include "FuzzSupport.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  SetReadPixelLimit(kFuzzPixelLimit);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  FuzzCodec(Jpeg2000Codec(), data[0] & 1 ? ioJ2K : ioJP2, "fuzz.jp2", data + 1, size - 1, &Jpeg2000Codec());
  return 0;
}
