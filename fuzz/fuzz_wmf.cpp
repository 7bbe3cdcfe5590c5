// libFuzzer harness of the Windows metafile reader (libwmf, then Qt's SVG drawing). The conversion
// runs in this process, not in the child process the program uses, so that a
// fault of the converter shows where it happens.
#include <QGuiApplication>

#include <cstddef>
#include <cstdint>

#include "Codecs.h"
#include "MetafileSupport.h"
#include "PageSupport.h"
#include "PictureErrors.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  new QGuiApplication(*argc, *argv);  // fonts for the drawing; lives as long as the process
  SetMetafileConversionIsolated(false);
  SetReadPixelLimit(16'000'000);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const FileBytes file{data, size, "fuzz"};
  try {
    WmfCodec().Read(file, ioWMF, [](TPicturePage&&) {});
  } catch (const PictureReadError&) {
    // refused cleanly: what we want for bad data
  }
  return 0;
}
