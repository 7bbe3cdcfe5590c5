#pragma once
// SIGTERM, SIGHUP and SIGINT end the window as closing it does: the work
// running is cancelled as its Cancel does (no partial file, the temporary
// files removed), the window closes, the spool goes with the program, and the
// program ends with the signal's status (128 + its number).
//
// A worker stuck in a library call (a read that never returns) would keep
// that ending from ever coming: when the program still runs
// kSecondsToEndAfterSignal after the signal (or at a second signal), it
// removes its temporary files and its spool and ends at once, with the same
// status.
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

// The ordinary ending stops the work within about a second, then closes the
// windows and removes the spool: a second or two more on a busy machine. Five
// seconds leave room for that and still end promptly for a session that logs
// out or a script that waits.
constexpr int kSecondsToEndAfterSignal = 5;

// Starts the thread that ends the program when the ordinary ending does not
// come in time. Call once, with the application object made and the
// translations installed (its message is prepared here), before the signals
// are caught.
void PrepareEndingWithoutWaiting();
// From a signal handler (safe there): the program ends at the latest
// kSecondsToEndAfterSignal from now, at once when this is the second call.
void EndWithoutWaitingUnlessEnded(int signal);
