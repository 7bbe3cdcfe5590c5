#include "TerminationSignals.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QSocketNotifier>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <pthread.h>
#include <semaphore.h>
#include <unistd.h>

#include "OwnFilesAtExit.h"
#include "app.h"

namespace {

constexpr int kSignals[] = {SIGTERM, SIGHUP, SIGINT};

int wakeFds[2] = {-1, -1};
std::atomic<int> received{0};
static_assert(std::atomic<int>::is_always_lock_free, "set from a signal handler");

// The thread that ends the program without waiting: woken by the handlers
// through the semaphore (posting is safe in a handler), it then uses only what
// was prepared before: no lock, no allocation, nothing a stuck thread may hold.
sem_t endingWake;
std::atomic<bool> endingPrepared{false};
std::atomic<int> endingSignal{0};
// Static storage: exit() may run the destructors while the thread still waits.
char endingMessage[512];
std::size_t endingMessageLength = 0;
std::once_flag endingStarted;

void WaitForWake(const timespec* deadline) {
  for (;;) {
    const int result = deadline ? ::sem_clockwait(&endingWake, CLOCK_MONOTONIC, deadline) : ::sem_wait(&endingWake);
    if (result == 0 || errno != EINTR) return;
  }
}

[[noreturn]] void EndWhenTheOrdinaryEndingDoesNotCome() {
  WaitForWake(nullptr);
  timespec deadline {};
  ::clock_gettime(CLOCK_MONOTONIC, &deadline);
  deadline.tv_sec += kSecondsToEndAfterSignal;
  WaitForWake(&deadline);  // until the deadline, or a second signal
  RemoveOwnFilesAtOnce();
  [[maybe_unused]] const ssize_t ignored = ::write(STDERR_FILENO, endingMessage, endingMessageLength);
  ::_exit(128 + endingSignal.load());
}

void StartEndingThread() {
  if (::sem_init(&endingWake, 0, 0) != 0) return;
  const QByteArray text =
      (QCoreApplication::translate("TerminationSignals",
                                   "The work did not stop within %1 seconds of the signal; the program ended "
                                   "without waiting for it.")
           .arg(kSecondsToEndAfterSignal) +
       QLatin1Char('\n'))
          .toLocal8Bit();
  endingMessageLength = std::min<std::size_t>(std::size_t(text.size()), sizeof endingMessage);
  std::memcpy(endingMessage, text.constData(), endingMessageLength);
  // The signals go to the other threads: this one must not be interrupted.
  sigset_t all, previous;
  sigfillset(&all);
  ::pthread_sigmask(SIG_SETMASK, &all, &previous);
  std::thread(EndWhenTheOrdinaryEndingDoesNotCome).detach();
  ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  endingPrepared.store(true);
}

extern "C" void WakeOnSignal(int signal) {
  received.store(signal);
  const int saved = errno;
  EndWithoutWaitingUnlessEnded(signal);
  const char byte = char(signal);
  [[maybe_unused]] const ssize_t ignored = ::write(wakeFds[1], &byte, 1);
  errno = saved;
}

}  // namespace

void PrepareEndingWithoutWaiting() { std::call_once(endingStarted, StartEndingThread); }

void EndWithoutWaitingUnlessEnded(int signal) {
  if (!endingPrepared.load()) return;
  const int saved = errno;
  int none = 0;
  endingSignal.compare_exchange_strong(none, signal);  // the first signal's status
  ::sem_post(&endingWake);
  errno = saved;
}

TTerminationSignals::TTerminationSignals() {
  PrepareEndingWithoutWaiting();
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
