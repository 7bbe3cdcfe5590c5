#pragma once
// SIGTERM, SIGHUP and SIGINT end the window as closing it does: the work
// running is cancelled as its Cancel does (no partial file, the temporary
// files removed), the window closes, the spool goes with the program, and the
// program ends with the signal's status (128 + its number).
#include <QObject>

class QSocketNotifier;

class TTerminationSignals : public QObject {
  Q_OBJECT
 public:
  // Catches the signals from now on; the handler only wakes the message loop,
  // which then closes every window. Call with the application object made.
  TTerminationSignals();
  ~TTerminationSignals() override;

  // The signal that ends the program, 0 while none came.
  static int Received();
  // The exit status: 128 + the signal, or status when none came.
  static int ExitStatus(int status);

 private:
  void onSignal();
  QSocketNotifier* notifier_ = nullptr;
};
