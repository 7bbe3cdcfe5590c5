#include "Program.h"

#include <QCoreApplication>
#include <QFile>
#include <QTimer>

#include <cstdio>
#include <optional>

#include "BatchMode.h"
#include "CommandLine.h"
#include "MemoryBudget.h"
#include "AtomicFile.h"
#include "NativePath.h"
#include "TSourceFile.h"
#include "Translations.h"
#include "TSpool.h"
#include "TerminationSignals.h"
#include "Unit1Helpers.h"
#include "Unit1.h"
#include "app.h"

namespace {

QStringList ArgumentsAfterName(int argc, char** argv) {
  QStringList arguments;
  for (int i = 1; i < argc; ++i) arguments << PathToQString(argv[i]);
  return arguments;
}

void Print(std::FILE* stream, const QString& text) {
  std::fputs(ShownText(text).toLocal8Bit().constData(), stream);
  std::fflush(stream);
}

// Temporary files that a killed run left in the desktop folder, where
// Create & Save writes.
void RemoveDeadProcessesFilesFromDesktop() {
  try {
    RemoveDeadProcessesFiles(PathFromQString(GetDesktopFolder()));
  } catch (...) {
    // No desktop folder: nothing was written there either.
  }
}

int RunWindow(char* programName, const TCommandLine& line) {
  // The command line is read already: Qt is given only the program's name,
  // so that it takes no file name for one of its own options.
  static int argc = 1;
  static char* argv[] = {programName, nullptr};
  TApplication application(argc, argv);
  application.Initialize();
  application.SetMainFormOnTaskBar(true);
  application.CreateForm(Form1);
  RemoveDeadProcessesFilesFromDesktop();
  const TTerminationSignals endOnSignals;
  if (!line.Files.isEmpty()) OpenFilesAtStart(*Form1, line.Files);
  return TTerminationSignals::ExitStatus(application.Run());
}

// Reads the command line, in the user's language where it answers at once
// (--help, --version, bad usage): gives the exit status then, else nothing.
std::optional<int> ReadCommandLine(char* programName, int argc, char** argv, TCommandLine& line) {
  // Translations need an application object; the window's or the batch
  // mode's own is made once this one is gone.
  static int coreArgc = 1;
  static char* coreArgv[] = {programName, nullptr};
  const QCoreApplication core(coreArgc, coreArgv);
  InstallTranslations();
  try {
    line = ParseCommandLine(ArgumentsAfterName(argc, argv));
  } catch (const ECommandLineError& e) {
    Print(stderr, QCoreApplication::translate("Program", "create-thumbnail: %1\nTry \"create-thumbnail --help\".\n")
                      .arg(TextFromBytes(e.what())));
    return kExitUsage;
  }
  switch (line.Mode) {
    case TProgramMode::Help:
      Print(stdout, HelpText());
      return kExitSuccess;
    case TProgramMode::Version:
      Print(stdout, VersionText());
      return kExitSuccess;
    default:
      return std::nullopt;
  }
}

}  // namespace

int RunProgram(int argc, char** argv) {
  ReadUmaskAtStart();  // before any thread exists
  RaiseDescriptorLimit();  // every file in the strip stays open
  TCommandLine line;
  if (const std::optional<int> status = ReadCommandLine(argv[0], argc, argv, line)) return *status;
  if (line.MemoryBudget > 0) SetMemoryBudget(line.MemoryBudget);
  // Whether or not this run spools anything: a killed run's spool goes now.
  TSpool::RemoveLeftBehind();
  switch (line.Mode) {
    case TProgramMode::Help:
    case TProgramMode::Version:
      break;
    case TProgramMode::CreateAndSave:
      return RunBatchMode(argv[0], line);
    case TProgramMode::Window:
      break;
  }
  return RunWindow(argv[0], line);
}

void OpenFilesAtStart(TForm1& form, const QStringList& files) {
  QTimer::singleShot(0, &form, [&form, files] { RunHandler([&] { form.OpenFiles(files); }); });
}
