#include "app.h"

#include <QIcon>
#include <QWidget>

#include "ErrorMessageBox.h"
#include "NativePath.h"
#include "SystemColors.h"
#include "Translations.h"
#include "TerminationSignals.h"

#include <cstdio>

#include <new>
#include <stdexcept>

namespace {
TApplication* theApplication = nullptr;
}

QString ErrorBoxText(const QString& message) {
  if (!message.isEmpty() && message.back() > QLatin1Char('.')) return message + QLatin1Char('.');
  return message;
}

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv) { theApplication = this; }

TApplication::~TApplication() {
  delete mainForm_;
  if (theApplication == this) theApplication = nullptr;
}

void TApplication::Initialize() {
  // Also the names of the settings file (~/.config/create-thumbnail/create-thumbnail.conf).
  setOrganizationName(QStringLiteral("create-thumbnail"));
  setApplicationName(QStringLiteral("create-thumbnail"));
  setApplicationDisplayName(QStringLiteral("Create Thumbnail"));
  // The installed menu entry and icon: the desktop shows them for the window.
  setDesktopFileName(QStringLiteral(CT_APP_ID));
  setWindowIcon(QIcon::fromTheme(QStringLiteral(CT_APP_ID), QIcon(QStringLiteral(":/icons/create-thumbnail.svg"))));
  // clBtnFace, clWindow... are drawn in the desktop's own colours.
  ApplySystemColorsFromPalette();
  InstallTranslations();
}

int TApplication::Run() {
  if (!mainForm_) return 0;
  mainForm_->showMaximized();
  const int result = exec();
  // Destroying the main window runs its destroy handler before the process ends.
  QWidget* form = mainForm_;
  mainForm_ = nullptr;
  delete form;
  return result;
}

void TApplication::ShowErrorBoxDefault(const QString& text) {
  ErrorMessageBox box(QApplication::activeWindow(), text);
  box.exec();
}

void TApplication::HandleException(std::exception_ptr error) {
  // A file name's bytes that are not text are shown as \xNN.
  const QString text = ShownText(ErrorBoxText(ExceptionMessage(error)));
  if (TTerminationSignals::Received()) {
    // The program is ending: no box waits for a click that never comes.
    std::fputs((text + QLatin1Char('\n')).toLocal8Bit().constData(), stderr);
    return;
  }
  if (errorBox_)
    errorBox_(text);
  else
    ShowErrorBoxDefault(text);
}

bool TApplication::notify(QObject* receiver, QEvent* event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (...) {
    HandleException(std::current_exception());
    return false;
  }
}

TApplication* Application() { return theApplication; }

void HandleApplicationException(std::exception_ptr error) {
  try {
    if (theApplication)
      theApplication->HandleException(error);
    else
      TApplication::ShowErrorBoxDefault(ShownText(ErrorBoxText(ExceptionMessage(error))));
  } catch (...) {
    // Showing the message failed (no memory left for a dialog); nothing
    // sensible remains to be done, and the program must go on.
  }
}
