#include "ProgressDialog.h"

#include <QCoreApplication>

#include <QElapsedTimer>
#include <QEventLoop>
#include <QCloseEvent>
#include <QLabel>
#include <QMetaObject>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <exception>
#include <memory>
#include <thread>

namespace {

// How often the dialog shows the count anew.
constexpr int kProgressRefreshMs = 50;

std::atomic<int>& DialogDelay() {
  static std::atomic<int> delay{kProgressDialogDelayMs};
  return delay;
}

// What the worker and the GUI thread share; kept alive by both.
struct SharedState {
  std::atomic<int> done{0}, total{0};
  std::atomic<bool> finished{false};
  std::exception_ptr error;
};

}  // namespace

TProgressDialog::TProgressDialog(QWidget* parent, const QString& title) : QDialog(parent) {
  setObjectName(QStringLiteral("ProgressDialog"));
  setWindowTitle(title);
  setWindowModality(Qt::ApplicationModal);
  text_ = new QLabel(this);
  text_->setMinimumWidth(260);
  bar_ = new QProgressBar(this);
  cancel_ = new QPushButton(tr("Cancel"), this);
  cancel_->setObjectName(QStringLiteral("Cancel"));
  auto* rows = new QVBoxLayout(this);
  rows->addWidget(text_);
  rows->addWidget(bar_);
  rows->addWidget(cancel_, 0, Qt::AlignRight);
  connect(cancel_, &QPushButton::clicked, this, &TProgressDialog::reject);
}

void TProgressDialog::Show(const QString& text, int done, int total) {
  text_->setText(text);
  bar_->setMaximum(std::max(total, 1));
  bar_->setValue(std::clamp(done, 0, std::max(total, 1)));
}

void TProgressDialog::reject() {
  cancel_->setEnabled(false);
  emit cancelRequested();
}

void TProgressDialog::closeEvent(QCloseEvent* event) {
  event->ignore();
  reject();
}

void SetProgressDialogDelay(int milliseconds) {
  DialogDelay().store(milliseconds < 0 ? kProgressDialogDelayMs : milliseconds);
}

QString ProgressText(const QString& verb, int done, int total) {
  return QCoreApplication::translate("TProgressDialog", "%1 %2 of %3").arg(verb).arg(std::min(done + 1, std::max(total, 1))).arg(total);
}

void RunWithProgress(QWidget* parent, const QString& verb, const std::function<void(const CommandControl&)>& work,
                     std::atomic<bool>& cancel) {
  auto state = std::make_shared<SharedState>();
  QEventLoop loop;
  QEventLoop* const loopPointer = &loop;  // outlives the worker: joined below
  CommandControl control;
  control.CancelRequested = &cancel;
  control.OnProgress = [state](int done, int total) {
    state->done = done;
    state->total = total;
  };

  std::thread worker([&work, control, state, loopPointer] {
    try {
      work(control);
    } catch (...) {
      state->error = std::current_exception();
    }
    state->finished = true;
    // Wakes the GUI thread; the loop is gone only once the work has been joined.
    QMetaObject::invokeMethod(loopPointer, "quit", Qt::QueuedConnection);
  });

  // A timer wakes the waiting loop now and then, to show the count.
  QTimer refresh;
  refresh.setInterval(kProgressRefreshMs);
  refresh.start();

  // Until the dialog shows, the window repaints but takes no input: a click
  // would start another command in the middle of this one.
  QElapsedTimer elapsed;
  elapsed.start();
  const int delay = DialogDelay().load();
  while (!state->finished && elapsed.elapsed() < delay)
    loop.processEvents(QEventLoop::ExcludeUserInputEvents | QEventLoop::WaitForMoreEvents);

  if (!state->finished) {
    TProgressDialog dialog(parent, verb);
    auto show = [&] {
      const QString text = cancel ? QCoreApplication::translate("TProgressDialog", "Cancelling...") : ProgressText(verb, state->done, state->total);
      dialog.Show(text, state->done, state->total);
    };
    QObject::connect(&dialog, &TProgressDialog::cancelRequested, &loop, [&] {
      cancel = true;
      show();
    });
    QObject::connect(&refresh, &QTimer::timeout, &dialog, show);
    show();
    dialog.show();
    // The dialog takes the user's input now; the loop ends when the work does
    // (or when the application quits, which the wait below covers).
    if (!state->finished) loop.exec();
    QObject::disconnect(&dialog, nullptr, &loop, nullptr);
    QObject::disconnect(&refresh, nullptr, &dialog, nullptr);
  }
  if (!state->finished) cancel = true;  // the application is quitting: stop the work
  worker.join();
  // The strip's updates posted by the worker are handled before the caller goes on.
  loop.processEvents(QEventLoop::ExcludeUserInputEvents);
  if (state->error) std::rethrow_exception(state->error);
}
