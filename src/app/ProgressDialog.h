#pragma once
// Long commands run on a worker thread while the GUI thread keeps handling
// events, so that the window repaints; after about half a second a modal
// dialog shows how far the work got ("Opening 37 of 300") with a Cancel
// button. The caller returns only when the work is done.
#include <QDialog>
#include <QString>

#include <atomic>
#include <functional>

#include "StripCommands.h"

class QLabel;
class QProgressBar;
class QPushButton;

// The dialog itself: a count, a bar and Cancel. Cancel (its button, Escape,
// closing it) only asks the work to stop; the dialog stays until it has.
class TProgressDialog : public QDialog {
  Q_OBJECT
 public:
  TProgressDialog(QWidget* parent, const QString& title);
  void Show(const QString& text, int done, int total);
  QPushButton* CancelButton() const { return cancel_; }

 signals:
  void cancelRequested();

 public slots:
  void reject() override;

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  QLabel* text_;
  QProgressBar* bar_;
  QPushButton* cancel_;
};

// How long a command may run before its progress dialog shows.
constexpr int kProgressDialogDelayMs = 500;

// Runs work on a worker thread and waits for it, handling the GUI thread's
// events meanwhile (user input waits until the dialog shows, which then takes
// it). verb starts the dialog's text ("Opening", "Saving"). Cancel, or cancel
// set from elsewhere (the window being closed), asks the work to stop. An
// error of the work is raised here once it has ended.
void RunWithProgress(QWidget* parent, const QString& verb, const std::function<void(const CommandControl&)>& work,
                     std::atomic<bool>& cancel);

// The delay before the dialog shows (tests show it at once); below 0: the default.
void SetProgressDialogDelay(int milliseconds);

// The text of the dialog when item done + 1 of total is under way: "Opening 3 of 7".
QString ProgressText(const QString& verb, int done, int total);
