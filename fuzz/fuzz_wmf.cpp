// libFuzzer harness of the Windows metafile reader (libwmf, then Qt's SVG drawing). The
// conversion runs in this process, not in the child process the program
// uses, so that a fault of the converter shows where it happens.
#include <QGuiApplication>

#include "FuzzSupport.h"
#include "MetafileSupport.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});  // Qt's warnings only slow the run
  new QGuiApplication(*argc, *argv);  // fonts for the drawing; lives as long as the process
  SetMetafileConversionIsolated(false);
  SetReadPixelLimit(kFuzzPixelLimit);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzCodec(WmfCodec(), ioWMF, "fuzz.wmf", data, size);
  return 0;
}
