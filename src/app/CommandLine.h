#pragma once
// The program's command line: the window, optionally with files to open, or
// the batch mode that writes what Create & Save writes without a window.
//
//   create-thumbnail [--memory-budget SIZE] [FILE...]
//   create-thumbnail --create-and-save [OPTIONS] FILE...
//   create-thumbnail --help | --version
#include <QString>
#include <QStringList>

#include <cstddef>
#include <stdexcept>

#include "CreateAndSaveFiles.h"
#include "ThumbnailOptions.h"

// The exit status of the program.
constexpr int kExitSuccess = 0;       // every file read and written (or the window closed)
constexpr int kExitFilesFailed = 1;   // some file could not be read or written
constexpr int kExitUsage = 2;         // bad command line, or no folder to write into

enum class TProgramMode { Window, CreateAndSave, Help, Version };

struct TCommandLine {
  TProgramMode Mode = TProgramMode::Window;
  QStringList Files;  // in the order given, made absolute
  // The batch mode's options; their defaults are the window's.
  TThumbnailOptions Thumbnail;
  TBatchOutput Output;   // what is written of each picture
  QString OutputFolder;  // empty: the desktop folder
  bool Recursive = false;  // folders given bring the pictures of their subfolders too
  bool Quiet = false;      // no progress and no summary; failures are still named
  int Jobs = 0;            // workers; 0: the processors the program may use
  std::size_t MemoryBudget = 0;  // bytes; 0: CT_MEMORY_BUDGET or the default budget
};

// A command line that cannot be run; its message says what is wrong.
class ECommandLineError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Reads the arguments that follow the program's name. Throws
// ECommandLineError for an unknown option, a bad value, an option that
// belongs to the batch mode without --create-and-save, or a batch without files.
TCommandLine ParseCommandLine(const QStringList& arguments);

// The text of --help and of --version.
QString HelpText();
QString VersionText();
