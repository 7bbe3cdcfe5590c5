#include "WidgetTestSupport.h"

QApplication& WidgetApp() {
  static int argc = 1;
  static char name[] = "test_widgets";
  static char* argv[] = {name, nullptr};
  // Never destroyed: widgets of the tests may outlive any static order.
  static QApplication* app = new QApplication(argc, argv);
  return *app;
}
