// libFuzzer harness of the PDF reader: the PDF plug-in (poppler-qt6), which
// must lie beside this program as it lies beside the real one.
#include <cstdio>
#include <cstdlib>

#include "FuzzSupport.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (PdfCodec() == nullptr) {
    std::fprintf(stderr, "fuzz_pdf: the PDF plug-in is not beside this program\n");
    std::abort();
  }
  SetReadPixelLimit(kFuzzPixelLimit);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzCodec(*PdfCodec(), ioPDF, "fuzz.pdf", data, size);
  return 0;
}
