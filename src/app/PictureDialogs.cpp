/*
 * Turns a "description|pattern|..." filter into Qt name filters and runs the open and save dialogs
 * with them. TPictureDialog::Execute picks the starting folder from the settings, hands itself to
 * the installed runner or a temporary Qt one, and stores the chosen folder after a confirmed
 * answer. The runner reads the dialog object's fields as input and writes the answer back into the
 * same fields, so one object carries its file name and filter entry into its next showing.
 */
#include "PictureDialogs.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QSettings>

#include <utility>

namespace {

// "*.jpg" -> "*.[jJ][pP][gG]": Qt matches name filters with the file system's
// letter case, and the program's formats are found by extension in any case.
QString CaseBlindPattern(const QString& pattern) {
  QString result;
  for (QChar c : pattern) {
    // Only characters with two cases get brackets; "*", "." and digits pass through, so "*.mp3"
    // gives "*.[mM][pP]3".
    if (c.toLower() != c.toUpper())
      result += QLatin1Char('[') + c.toLower() + c.toUpper() + QLatin1Char(']');
    else
      result += c;
  }
  return result;
}

QString QtPatterns(const QString& patterns) {
  QStringList result;
  for (const QString& p : patterns.split(QLatin1Char(';'), Qt::SkipEmptyParts)) result << CaseBlindPattern(p.trimmed());
  return result.join(QLatin1Char(' '));
}

}  // namespace

namespace {
// The description pieces of a "description|pattern|..." filter.
QStringList FilterDescriptions(const QString& filter) {
  QStringList pieces = filter.split(QLatin1Char('|'));
  // A closing "|" leaves an empty last piece, which would otherwise pair up with a description
  // that has no pattern.
  if (filter.endsWith(QLatin1Char('|'))) pieces.removeLast();
  QStringList result;
  // Steps through the pairs exactly as QtNameFilters does, so an index here names the same entry
  // there.
  for (qsizetype i = 0; i + 1 < pieces.size(); i += 2) result << pieces[i];
  return result;
}
}  // namespace

QStringList QtNameFilters(const QString& filter, const QString& allAlsoMatches) {
  QStringList pieces = filter.split(QLatin1Char('|'));
  if (filter.endsWith(QLatin1Char('|'))) pieces.removeLast();
  QStringList result;
  for (qsizetype i = 0; i + 1 < pieces.size(); i += 2) {
    QString patterns = pieces[i + 1];
    // If the entry's own pattern is empty, the leading ";" does no harm: QtPatterns skips empty
    // parts.
    if (i == 0 && !allAlsoMatches.isEmpty()) patterns += QLatin1Char(';') + allAlsoMatches;
    result << pieces[i] + QStringLiteral(" (") + QtPatterns(patterns) + QLatin1Char(')');
  }
  return result;
}

TPictureDialog::TPictureDialog(Kind kind) : kind_(kind) {}

void TPictureDialog::SetRunner(std::shared_ptr<TPictureDialogRunner> runner) { runner_ = std::move(runner); }

namespace {
QString KeptFolder(const QString& key) {
  return key.isEmpty() ? QString() : QSettings().value(key).toString();
}
}  // namespace

bool TPictureDialog::Execute(QWidget* parent) {
  // With a FolderKey the caller's InitialDir is overwritten, even by an empty string when neither
  // key holds a folder.
  if (!FolderKey.isEmpty()) {
    const QString kept = KeptFolder(FolderKey);
    InitialDir = kept.isEmpty() ? KeptFolder(FallbackFolderKey) : kept;
  }
  bool confirmed;
  if (runner_) {
    confirmed = runner_->Execute(*this, parent);
  } else {
    TQtPictureDialogRunner qtDialog;
    confirmed = qtDialog.Execute(*this, parent);
  }
  // Relies on the runner having set FileName. Only FolderKey is written, so the fallback's own
  // folder stays as it was.
  if (confirmed && !FolderKey.isEmpty() && !FileName.isEmpty())
    QSettings().setValue(FolderKey, QDir::toNativeSeparators(QFileInfo(FileName).absolutePath()));
  return confirmed;
}

bool TQtPictureDialogRunner::Execute(TPictureDialog& dialog, QWidget* parent) {
  const bool open = dialog.DialogKind() == TPictureDialog::Kind::Open;
  QFileDialog box(parent, dialog.Title);
  box.setAcceptMode(open ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
  if (open)
    box.setFileMode(dialog.AllowMultiSelect ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
  else
    box.setFileMode(QFileDialog::AnyFile);
  box.setOption(QFileDialog::DontConfirmOverwrite, open || !dialog.OverwritePrompt);
  box.setOption(QFileDialog::HideNameFilterDetails, true);
  box.setSizeGripEnabled(true);

  const QStringList filters = QtNameFilters(dialog.Filter, dialog.AllAlsoMatches);
  box.setNameFilters(filters);
  if (dialog.FilterIndex >= 1 && dialog.FilterIndex <= filters.size())
    box.selectNameFilter(filters[dialog.FilterIndex - 1]);
  box.setDefaultSuffix(dialog.DefaultExt);
  // A kept folder that is gone leaves Qt's own choice.
  if (!dialog.InitialDir.isEmpty() && QFileInfo(dialog.InitialDir).isDir()) box.setDirectory(dialog.InitialDir);
  // Comes after setDirectory, so that a bare name is proposed in the starting folder.
  if (!dialog.FileName.isEmpty()) box.selectFile(dialog.FileName);

  if (box.exec() != QDialog::Accepted) return false;
  QStringList chosen;
  // Qt answers with "/"; the path helpers of a Windows build expect "\".
  for (const QString& path : box.selectedFiles()) chosen << QDir::toNativeSeparators(path);
  if (chosen.isEmpty()) return false;
  dialog.Files = chosen;
  dialog.FileName = chosen.front();
  // With the details hidden Qt names the chosen entry by its description alone.
  const QString selected = box.selectedNameFilter();
  qsizetype chosenFilter = filters.indexOf(selected);
  // Of entries with equal descriptions the first wins. Position 1 becomes FilterIndex 2; with no
  // match the old index stays.
  if (chosenFilter < 0) chosenFilter = FilterDescriptions(dialog.Filter).indexOf(selected.trimmed());
  if (chosenFilter >= 0) dialog.FilterIndex = int(chosenFilter) + 1;
  return true;
}
