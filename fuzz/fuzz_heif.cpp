// libFuzzer harness of the HEIF family's reader (libheif, HEIC and AVIF),
// full pictures and previews from the file's thumbnails.
#include "FuzzSupport.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  SetReadPixelLimit(kFuzzPixelLimit);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzCodec(*HeifCodec(), ioHEIF, "fuzz.heic", data, size);
  FileBytes file{data, size, "fuzz.heic"};
  try {
    HeifCodec()->ReadPreviews(file, ioHEIF, PreviewBox{16, 12}, [](TPicturePage&&) {});
  } catch (const std::exception&) {
  }
  return 0;
}
