#include "BatchMode.h"

#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <exception>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include "AtomicFile.h"
#include "CommandMessages.h"
#include "CreateAndSaveFiles.h"
#include "DroppedFiles.h"
#include "FileFormats.h"
#include "MemoryBudget.h"
#include "NativePath.h"
#include "StripCommands.h"
#include "SystemColors.h"
#include "TerminationSignals.h"
#include "Translations.h"
#include "Unit1Helpers.h"
#include "app.h"

namespace {

// Set by Ctrl+C, a termination request or a hang-up: the commands then stop
// within about a second and leave no partial or temporary file behind, and the
// program ends with the signal's status (128 + its number), as if it had
// ended by it. A worker stuck in a library call cannot stop: the program then
// ends without it (TerminationSignals.h).
std::atomic<bool> cancelRequested{false};
std::atomic<int> cancelSignal{0};
static_assert(std::atomic<bool>::is_always_lock_free, "set from a signal handler");
static_assert(std::atomic<int>::is_always_lock_free, "set from a signal handler");

extern "C" void RequestCancel(int signal) {
  cancelSignal.store(signal);
  cancelRequested.store(true);
  EndWithoutWaitingUnlessEnded(signal);
}

void PrintLine(const QString& text) {
  std::fputs((ShownText(text) + QLatin1Char('\n')).toLocal8Bit().constData(), stderr);
  std::fflush(stderr);
}

bool StandardErrorIsTerminal() {
#ifdef _WIN32
  return _isatty(_fileno(stderr));
#else
  return isatty(fileno(stderr));
#endif
}

// Progress, rewritten in place on one line ("Writing 37 of 300"), only when a
// person is watching: a log file gets the failures alone.
class TProgressLine {
 public:
  explicit TProgressLine(bool shown) : shown_(shown) {}
  std::function<void(int, int)> For(const QString& verb) {
    if (!shown_) return {};
    return [this, verb](int done, int total) {
      const QString text = QCoreApplication::translate("BatchMode", "%1 %2 of %3").arg(verb).arg(done).arg(total);
      std::fprintf(stderr, "\r%s", text.toLocal8Bit().constData());
      std::fflush(stderr);
      open_ = true;
    };
  }
  // Ends the progress line before anything else is printed.
  void End() {
    if (!open_) return;
    std::fputs("\n", stderr);
    open_ = false;
  }

 private:
  bool shown_;
  bool open_ = false;
};

// Standard error carries the program's own reports, each naming its file; Qt's
// notes and warnings (a codec's complaint about the same damaged file, a
// missing runtime folder) would only bury them. Errors still pass.
void KeepQtNotesOffStandardError(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (type == QtDebugMsg || type == QtInfoMsg || type == QtWarningMsg) return;
  std::fputs((qFormatLogMessage(type, context, message) + QLatin1Char('\n')).toLocal8Bit().constData(), stderr);
}

// The folder to write into, ending in a separator as the desktop folder does.
QString OutputFolder(const TCommandLine& line) {
  if (line.OutputFolder.isEmpty()) {
    try {
      return GetDesktopFolder();
    } catch (const std::runtime_error& e) {
      // The window's text, and what a script can do about it.
      throw std::runtime_error(std::string(e.what()) + "\n" + QCoreApplication::translate("BatchMode", "Use --output DIR to choose a folder.").toStdString());
    }
  }
  const std::string path = PathFromQString(line.OutputFolder);
  if (PathExists(path) && !IsFolder(path))
    throw std::runtime_error(
        PathFromQString(QCoreApplication::translate("BatchMode", "The output folder \"%1\" is not a folder").arg(line.OutputFolder)));
  if (!IsFolder(path))
    throw std::runtime_error(
        PathFromQString(QCoreApplication::translate("BatchMode", "The output folder \"%1\" does not exist").arg(line.OutputFolder)));
  // Absolute, so that every message names the files it wrote in full.
  QString folder = PathToQString(AbsolutePath(path));
  if (!folder.endsWith(QLatin1Char('/'))) folder += QLatin1Char('/');
  return folder;
}

void PrintFailures(const std::vector<CommandFailure>& failures) {
  for (const CommandFailure& f : failures) PrintLine(f.Message);
}

// After a cancel: the pictures read but not written, each named by its file
// (once per file), and the files not read at all.
void PrintNotDone(const QStringList& read, const CreateAndSaveFilesResult& done) {
  QStringList files = done.Saved.EntriesNotDoneFiles;
  files.removeDuplicates();
  if (!files.isEmpty()) {
    PrintLine(QCoreApplication::translate("BatchMode", "Cancelled: %1 pictures were not written, from these files:")
                  .arg(done.Saved.EntriesNotDone.size()));
    for (const QString& file : files) PrintLine(QStringLiteral("  ") + file);
  }
  const int unread = int(read.size()) - done.Opened.FilesDone;
  if (unread > 0) PrintLine(QCoreApplication::translate("BatchMode", "Cancelled: %1 of %2 files were not read.").arg(unread).arg(read.size()));
}

// The files to read: each file as given, each folder's pictures in name order
// (with those of its subfolders when asked), as a drop on the window brings them.
QStringList FilesToRead(const TCommandLine& line, QStringList& failures) {
  const TDroppedFiles given = FilesOfDrop(line.Files, line.Recursive);
  failures = given.Failures;
  return given.Files;
}

// The last line: what was written where, and how many files failed.
QString Summary(const QString& folder, const CreateAndSaveFilesResult& done, int folderFailures) {
  const int failed = folderFailures + int(done.Opened.Failures.size()) + int(done.Saved.Failures.size());
  const int written = int(done.Saved.Written.size());
  const QString shownFolder = ShownText(QDir::toNativeSeparators(folder));
  QString text = written == 1
                     ? QCoreApplication::translate("BatchMode", "wrote 1 file to %1").arg(shownFolder)
                     : QCoreApplication::translate("BatchMode", "wrote %1 files to %2").arg(written).arg(shownFolder);
  if (failed > 0)
    text += failed == 1 ? QCoreApplication::translate("BatchMode", "; 1 file failed") : QCoreApplication::translate("BatchMode", "; %1 files failed").arg(failed);
  return text;
}

}  // namespace

int RunBatchMode(char* programName, const TCommandLine& line) {
  // The batch mode draws (SVG metafiles) but shows nothing: Qt's offscreen
  // platform needs no display server.
  static int argc = 3;
  static char platformOption[] = "-platform";
  static char offscreen[] = "offscreen";
  static char* argv[] = {programName, platformOption, offscreen, nullptr};
  qInstallMessageHandler(KeepQtNotesOffStandardError);
  QGuiApplication application(argc, argv);
  QGuiApplication::setApplicationName(QStringLiteral("create-thumbnail"));
  InstallTranslations();
  ApplySystemColorsFromPalette();
  RegisterPictureFormats();

  QString folder;
  try {
    // A bad CT_MEMORY_BUDGET is refused here: the window would fall back to
    // the default with a warning, which a script would never see.
    MemoryBudget();
    folder = OutputFolder(line);
    RemoveDeadProcessesFiles(PathFromQString(folder));  // a killed run's temporary files
  } catch (...) {
    PrintLine(ErrorBoxText(ExceptionMessage(std::current_exception())));
    return kExitUsage;
  }

  PrepareEndingWithoutWaiting();
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) std::signal(signal, RequestCancel);
  if (line.Jobs > 0) SetCommandWorkerCount(line.Jobs);
  QStringList folderFailures;
  const QStringList files = FilesToRead(line, folderFailures);
  TProgressLine progress(!line.Quiet && StandardErrorIsTerminal());
  CommandControl control;
  control.CancelRequested = &cancelRequested;

  // Read and written in one pass: each page decoded once, the disk busy
  // from the first file on.
  control.OnProgress = progress.For(QCoreApplication::translate("BatchMode", "Reading and writing"));
  const CreateAndSaveFilesResult done = CreateAndSaveFiles(files, folder, line.Thumbnail, control, line.Output);
  progress.End();
  const OpenResult& opened = done.Opened;
  const CreateAndSaveResult& saved = done.Saved;
  for (const QString& failure : folderFailures) PrintLine(failure);
  PrintFailures(opened.Failures);
  if (!saved.FatalError.isEmpty()) PrintLine(saved.FatalError);
  PrintFailures(saved.Failures);
  if (!saved.Trashed.isEmpty()) PrintLine(saved.TrashMessage());
  if (saved.Cancelled || opened.Cancelled) PrintNotDone(files, done);
  if (!line.Quiet) PrintLine(Summary(folder, done, int(folderFailures.size())));

  const bool allDone = folderFailures.isEmpty() && opened.Failures.empty() && !opened.Cancelled && saved.Failures.empty() &&
                       saved.FatalError.isEmpty() && !saved.Cancelled;
  if (const int signal = cancelSignal.load()) return 128 + signal;
  return allDone ? kExitSuccess : kExitFilesFailed;
}
