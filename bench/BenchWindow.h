#pragma once
// The real window for the window benchmarks, shown as a user sees it. Error
// boxes are counted and printed on standard error instead of shown: a modal
// box would stop the run.
#include <QString>
#include <QTest>

#include <cstdio>
#include <memory>

#include "Unit1.h"
#include "app.h"

// Offscreen unless a platform is chosen; call before the application exists.
inline void UseOffscreenUnlessAPlatformIsChosen() {
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
}

class TBenchWindow {
 public:
  explicit TBenchWindow(TApplication& application) {
    application.SetErrorBox([this](const QString& text) {
      NoteFailure();
      std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
    });
    form_ = std::make_unique<TForm1>();
  }
  // Shows the window maximised; false when it never showed.
  bool Show() {
    form_->showMaximized();
    return QTest::qWaitForWindowExposed(form_.get());
  }
  TForm1& Form() { return *form_; }
  int Failures() const { return failures_; }
  // A failure the benchmark found itself.
  void NoteFailure() { ++failures_; }

 private:
  int failures_ = 0;
  std::unique_ptr<TForm1> form_;
};
