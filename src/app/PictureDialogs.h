#pragma once
// The open and save picture dialogs of the main window. A dialog object holds
// its settings (filter, default extension, file name, title) and the answer;
// showing it goes through a runner, Qt's file dialog unless another runner is
// installed (the window tests answer the dialogs through one).
#include <QString>
#include <QStringList>

#include <memory>

class QWidget;
class TPictureDialog;

// The seam: shows a dialog and fills in the user's answer.
class TPictureDialogRunner {
 public:
  virtual ~TPictureDialogRunner() = default;
  // True when the user confirmed: dialog.Files holds the chosen paths (one
  // for a save dialog), dialog.FileName the first, dialog.FilterIndex the
  // filter entry in use. False on cancel, the dialog unchanged.
  virtual bool Execute(TPictureDialog& dialog, QWidget* parent) = 0;
};

// Qt's file dialog, given the filter's entries with their own descriptions.
class TQtPictureDialogRunner : public TPictureDialogRunner {
 public:
  bool Execute(TPictureDialog& dialog, QWidget* parent) override;
};

class TPictureDialog {
 public:
  enum class Kind { Open, Save };
  explicit TPictureDialog(Kind kind);

  Kind DialogKind() const { return kind_; }

  // "description|pattern|description|pattern..." with ";" between patterns.
  QString Filter;
  // 1-based entry of Filter shown first; out of range: the dialog's choice.
  int FilterIndex = 1;
  // Added to a name typed without an extension; empty: nothing added.
  QString DefaultExt;
  // Proposed before, chosen after (the first of Files).
  QString FileName;
  QString Title;
  QStringList Files;
  // Open: several files may be chosen. Save: ask before replacing the chosen file.
  bool AllowMultiSelect = false;
  bool OverwritePrompt = false;
  // The folder the dialog starts in; empty or missing: the runner's choice.
  QString InitialDir;
  // The setting (QSettings) that keeps the folder last chosen in, so that the
  // dialog starts there, in this run and the next; empty: none is kept. While
  // it holds nothing, the folder of FallbackFolderKey is used.
  QString FolderKey;
  QString FallbackFolderKey;
  // Patterns ("*.heic;*.webp") that the filter's first entry ("All") also
  // matches in the dialog, beyond the ones its text lists, so that every
  // readable file shows under it while the text stays as it is.
  QString AllAlsoMatches;

  // Shows the dialog through the runner, starting in the folder kept under
  // FolderKey if there is one; true when the user confirmed, and then the
  // chosen file's folder is kept.
  bool Execute(QWidget* parent = nullptr);

  // nullptr goes back to Qt's dialog.
  void SetRunner(std::shared_ptr<TPictureDialogRunner> runner);

 private:
  Kind kind_;
  std::shared_ptr<TPictureDialogRunner> runner_;
};

// The filter's entries as Qt name filters: each description as it stands,
// followed by its patterns in the form Qt reads ("(*.[jJ][pP][gG] ...)"),
// letter case aside since file names on Linux keep their case. Shown with
// QFileDialog::HideNameFilterDetails, the dialog lists just the descriptions.
// The first entry also matches allAlsoMatches ("*.a;*.b"), unseen.
QStringList QtNameFilters(const QString& filter, const QString& allAlsoMatches = QString());
