#pragma once
// The application's error box: an error icon, the message and an OK button.
// Unlike a plain message box it never grows wider or taller than the screen:
// the text wraps at word boundaries, and anywhere within a long file name,
// and a long list of files scrolls.
#include <QDialog>
#include <QString>

class QTextEdit;

class ErrorMessageBox : public QDialog {
  Q_OBJECT
 public:
  ErrorMessageBox(QWidget* parent, const QString& text);

  QTextEdit* TextView() const { return text_; }

 private:
  void FitToScreen(const QString& text);

  QTextEdit* text_;
};
