// libFuzzer harness of the SVG reader: the copy without outside references,
// then Qt's drawing at the natural size.
#include <QGuiApplication>

#include "FuzzSupport.h"
#include "PictureFiles.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});  // Qt's warnings only slow the run
  new QGuiApplication(*argc, *argv);  // fonts for the drawing; lives as long as the process
  SetReadPixelLimit(kFuzzPixelLimit);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzCodec(SvgCodec(), ioSVG, "fuzz.svg", data, size);
  return 0;
}
