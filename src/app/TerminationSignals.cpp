#include "TerminationSignals.h"

#include <QApplication>
#include <QDialog>
#include <QSocketNotifier>

#include <atomic>
#include <cerrno>
#include <csignal>

#include <fcntl.h>
#include <unistd.h>

#include "app.h"

namespace {

constexpr int kSignals[] = {SIGTERM, SIGHUP, SIGINT};

int wakeFds[2] = {-1, -1};
std::atomic<int> received{0};
static_assert(std::atomic<int>::is_always_lock_free, "set from a signal handler");

extern "C" void WakeOnSignal(int signal) {
  received.store(signal);
  const int saved = errno;
  const char byte = char(signal);
  [[maybe_unused]] const ssize_t ignored = ::write(wakeFds[1], &byte, 1);
  errno = saved;
}

}  // namespace

TTerminationSignals::TTerminationSignals() {
  if (wakeFds[0] < 0 && ::pipe2(wakeFds, O_CLOEXEC | O_NONBLOCK) != 0) return;
  notifier_ = new QSocketNotifier(wakeFds[0], QSocketNotifier::Read, this);
  connect(notifier_, &QSocketNotifier::activated, this, &TTerminationSignals::onSignal);
  struct sigaction action {};
  action.sa_handler = WakeOnSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (const int signal : kSignals) ::sigaction(signal, &action, nullptr);
}

TTerminationSignals::~TTerminationSignals() {
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  for (const int signal : kSignals) ::sigaction(signal, &action, nullptr);
}

int TTerminationSignals::Received() { return received.load(); }

int TTerminationSignals::ExitStatus(int status) {
  const int signal = Received();
  return signal ? 128 + signal : status;
}

void TTerminationSignals::onSignal() {
  char bytes[16];
  while (::read(wakeFds[0], bytes, sizeof bytes) > 0) {
  }
  // Every dialog is dismissed (a progress dialog's dismissal is its Cancel):
  // closing all windows at once would stop at a dialog that refuses to close.
  // Then the main window closes, once its work has stopped.
  for (QWidget* widget : QApplication::topLevelWidgets())
    if (auto* dialog = qobject_cast<QDialog*>(widget); dialog && dialog->isVisible()) dialog->reject();
  QWidget* main = Application() ? Application()->MainForm() : nullptr;
  if (main)
    main->close();
  else
    QApplication::closeAllWindows();
}
