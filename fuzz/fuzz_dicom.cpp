// libFuzzer harness of the DICOM reader: every frame, through DCMTK's
// decompression codecs and OpenJPEG for JPEG 2000.
#include "FuzzSupport.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  SetReadPixelLimit(kFuzzPixelLimit);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzCodec(*DicomCodec(), ioDICOM, "fuzz.dcm", data, size);
  return 0;
}
