#include "TestApplication.h"

#include <gtest/gtest.h>

#include <QSettings>
#include <QTemporaryDir>

TApplication& TestApplication() {
  static int argc = 1;
  static char name[] = "test_app";
  static char* argv[] = {name, nullptr};
  // Never destroyed: Qt objects of the tests may outlive any static order.
  static TApplication* application = [] {
    // The window's settings go to a folder of the tests' own, never the user's.
    static QTemporaryDir settings;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings.path());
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
