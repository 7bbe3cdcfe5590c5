#pragma once
// The one application object of the window tests, and a recorder of the
// error boxes it would show.
#include <QString>
#include <QStringList>

#include "app.h"

// The process's TApplication, created on first use (offscreen).
TApplication& TestApplication();

// While alive, error boxes are collected here instead of being shown.
class ErrorBoxRecorder {
 public:
  ErrorBoxRecorder();
  ~ErrorBoxRecorder();
  ErrorBoxRecorder(const ErrorBoxRecorder&) = delete;
  ErrorBoxRecorder& operator=(const ErrorBoxRecorder&) = delete;
  const QStringList& Messages() const { return messages_; }
  void Clear() { messages_.clear(); }

 private:
  QStringList messages_;
};
