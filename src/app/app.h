#pragma once
// The application object: it creates the main window, runs the message loop
// and is the one place where errors that escape an event handler end up. Such
// an error is shown in an error box and the program goes on.
#include <QApplication>
#include <QString>

#include "CommandMessages.h"  // ExceptionMessage

#include <exception>
#include <functional>
#include <utility>

// The text the error box shows for an error's message: a full stop is
// appended when the message's last character has a higher code than ".", so
// "Cannot open file" gets one while "Done.", "Failed!" or "(x)" keep theirs.
QString ErrorBoxText(const QString& message);


class TApplication : public QApplication {
  Q_OBJECT
 public:
  // Receives the final text of an error box; replaceable so that tests can
  // collect the messages instead of showing modal boxes.
  using ErrorBox = std::function<void(const QString& text)>;

  TApplication(int& argc, char** argv);
  ~TApplication() override;

  void Initialize();
  // Qt gives every top-level window its own task-bar entry; kept so that the
  // start-up reads in its usual steps.
  void SetMainFormOnTaskBar(bool value) { mainFormOnTaskBar_ = value; }
  bool MainFormOnTaskBar() const { return mainFormOnTaskBar_; }

  // Creates a window of class TForm (whose constructor runs its create
  // handler); the first window created becomes the main window, owned by the
  // application.
  template <class TForm, class... Args>
  void CreateForm(TForm*& reference, Args&&... args) {
    reference = new TForm(std::forward<Args>(args)...);
    if (!mainForm_) mainForm_ = reference;
  }
  QWidget* MainForm() const { return mainForm_; }

  // Shows the main window maximised and runs the message loop until it
  // closes; then destroys the main window (its destroy handler runs).
  int Run();

  // The default exception handler: shows the error's message in the error box.
  void HandleException(std::exception_ptr error);
  void SetErrorBox(ErrorBox box) { errorBox_ = std::move(box); }
  static void ShowErrorBoxDefault(const QString& text);

  // Catches what escapes an event handler that Qt delivers directly (paint,
  // key, mouse handlers of our widgets) so that it never unwinds into Qt.
  bool notify(QObject* receiver, QEvent* event) override;

 private:
  QWidget* mainForm_ = nullptr;
  bool mainFormOnTaskBar_ = false;
  ErrorBox errorBox_;
};

// The running application object, or nullptr (for example under a plain
// QApplication in a widget test).
TApplication* Application();

// Hands an error to the application's default exception handler; without a
// TApplication the error box is shown directly.
void HandleApplicationException(std::exception_ptr error);

// Runs an event handler; an error escaping it goes to the application's
// default exception handler, and the caller goes on. Every signal and
// callback of the window is connected through this.
template <class Handler>
void RunHandler(Handler&& handler) noexcept {
  try {
    handler();
  } catch (...) {
    HandleApplicationException(std::current_exception());
  }
}
