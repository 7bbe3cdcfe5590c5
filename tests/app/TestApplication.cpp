#include "TestApplication.h"

#include <gtest/gtest.h>

TApplication& TestApplication() {
  static int argc = 1;
  static char name[] = "test_app";
  static char* argv[] = {name, nullptr};
  // Never destroyed: Qt objects of the tests may outlive any static order.
  static TApplication* application = [] {
    auto* app = new TApplication(argc, argv);
    app->Initialize();
    return app;
  }();
  return *application;
}

ErrorBoxRecorder::ErrorBoxRecorder() {
  TestApplication().SetErrorBox([this](const QString& text) { messages_ << text; });
}

ErrorBoxRecorder::~ErrorBoxRecorder() {
  // A modal box would block an offscreen run: an unexpected message fails the test instead.
  TestApplication().SetErrorBox([](const QString& text) { ADD_FAILURE() << "error box: " << text.toStdString(); });
}
