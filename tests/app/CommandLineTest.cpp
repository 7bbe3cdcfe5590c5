// Reading the program's command line: the window with files, the batch mode
// with the tool panel's options, and every way a command line can be wrong.
#include <gtest/gtest.h>

#include <QDir>

#include <string>
#include <vector>

#include "CommandLine.h"

namespace {

// Googletest prints std::string as readable text when a comparison fails, which it does not do for
// QString.
std::string S(const QString& s) { return s.toStdString(); }

// One row: the arguments, then everything the parser must return for them. The files are written
// as typed; the test makes them absolute before comparing.
struct GoodCase {
  const char* what;
  QStringList arguments;
  TProgramMode mode;
  QStringList files;
  TThumbnailOptions options;  // for the batch mode
  QString output;
  // In bytes; 0 is expected when no budget is given.
  std::size_t budget;
};

// The expected options of the row that gives every batch option. Each value here must match the
// text in that row, for example -7 for "--shadow-offset", "-7", where a value starting with a dash
// is still taken as a value.
TThumbnailOptions AllSet() {
  TThumbnailOptions o;
  o.Stretch = o.AddBorder = o.AddShadow = true;
  o.BorderColor = clSkyBlue;
  o.ShadowOffset = -7;
  o.ShadowColor = 0x302010;  // #102030: red 0x10 in the low byte
  o.BackgroundColor = clBtnFace;
  return o;
}

// Sets colours alone and leaves the border and shadow switches at their defaults, so the rows
// using it also check that naming a colour does not switch on the effect it belongs to.
TThumbnailOptions WithColors(TColor border, TColor shadow, TColor background) {
  TThumbnailOptions o;
  o.BorderColor = border;
  o.ShadowColor = shadow;
  o.BackgroundColor = background;
  return o;
}

}  // namespace

// Values may follow as a separate argument or after '='. Budget suffixes are binary: 1G is 1 << 30
// and 500M is 500 << 20, or 524288000. A colour's hex digits run red, green, blue while TColor
// keeps red in the low byte, so #ff8000 must give 0x0080FF.
TEST(CommandLine, ReadsEveryGoodForm) {
  // Rows compared with this follow a change of the struct's defaults by themselves. The
  // system-colours row does not: it gives no background option and expects clWhite, so it also
  // pins that default.
  const TThumbnailOptions defaults;
  const GoodCase cases[] = {
      {"no arguments: the empty window", {}, TProgramMode::Window, {}, defaults, "", 0},
      {"files for the window, in order", {"b.tif", "a.jpg", "b.tif"}, TProgramMode::Window,
       {"b.tif", "a.jpg", "b.tif"}, defaults, "", 0},
      {"the window with a budget", {"--memory-budget", "1G", "a.jpg"}, TProgramMode::Window, {"a.jpg"}, defaults,
       "", std::size_t(1) << 30},
      {"help wins over files", {"a.jpg", "--help"}, TProgramMode::Help, {}, defaults, "", 0},
      {"short help", {"-h"}, TProgramMode::Help, {}, defaults, "", 0},
      {"version", {"--version"}, TProgramMode::Version, {}, defaults, "", 0},
      {"batch with the window's defaults", {"--create-and-save", "a.jpg"}, TProgramMode::CreateAndSave, {"a.jpg"},
       defaults, "", 0},
      {"batch with every option",
       {"--create-and-save", "--stretch", "--border", "--border-color", "Sky Blue", "--shadow", "--shadow-offset",
        "-7", "--shadow-color=#102030", "--background-color", "button face", "--output", "/tmp/out",
        "--memory-budget=500M", "a.jpg", "b.png"},
       TProgramMode::CreateAndSave, {"a.jpg", "b.png"}, AllSet(), "/tmp/out", std::size_t(500) << 20},
      {"options after the files", {"a.jpg", "--create-and-save", "--stretch"}, TProgramMode::CreateAndSave,
       {"a.jpg"}, [] { TThumbnailOptions o; o.Stretch = true; return o; }(), "", 0},
      {"colours by name in any case, None and Default, lower-case hex",
       {"--create-and-save", "--border-color", "WHITE", "--shadow-color", "None", "--background-color", "#ff8000",
        "a.jpg"},
       TProgramMode::CreateAndSave, {"a.jpg"}, WithColors(clWhite, clNone, 0x0080FF), "", 0},
      {"system and default colours",
       {"--create-and-save", "--border-color", "Window Background", "--shadow-color", "default", "a.jpg"},
       TProgramMode::CreateAndSave, {"a.jpg"}, WithColors(clWindow, clDefault, clWhite), "", 0},
      {"names after -- are files", {"--create-and-save", "--", "--stretch", "-h"}, TProgramMode::CreateAndSave,
       {"--stretch", "-h"}, defaults, "", 0},
      {"absolute names stay", {"/photos/a.jpg", "../b.png"}, TProgramMode::Window, {"/photos/a.jpg", "../b.png"},
       defaults, "", 0},
  };
  for (const GoodCase& c : cases) {
    // Names the failing row, since all rows share the checks below.
    SCOPED_TRACE(c.what);
    const TCommandLine line = ParseCommandLine(c.arguments);
    EXPECT_EQ(line.Mode, c.mode);
    // Relative names are joined to the current directory and cleaned: in /home/work, ../b.png
    // becomes /home/b.png. Order and duplicates count, so b.tif given twice must come back twice.
    QStringList absolute;
    for (const QString& file : c.files)
      absolute << (file.startsWith('/') ? file : QDir::cleanPath(QDir::currentPath() + '/' + file));
    EXPECT_EQ(line.Files, absolute);
    EXPECT_EQ(S(line.OutputFolder), S(c.output));
    EXPECT_EQ(line.MemoryBudget, c.budget);
    // The options are compared field by field, in window and help rows too. A field added to
    // TThumbnailOptions goes unchecked until it gets a line here.
    const TThumbnailOptions& o = line.Thumbnail;
    EXPECT_EQ(o.Stretch, c.options.Stretch);
    EXPECT_EQ(o.AddBorder, c.options.AddBorder);
    EXPECT_EQ(o.BorderColor, c.options.BorderColor);
    EXPECT_EQ(o.AddShadow, c.options.AddShadow);
    EXPECT_EQ(o.ShadowOffset, c.options.ShadowOffset);
    EXPECT_EQ(o.ShadowColor, c.options.ShadowColor);
    EXPECT_EQ(o.BackgroundColor, c.options.BackgroundColor);
  }
}

// Each row must throw ECommandLineError. An exception of another type is not caught here and ends
// the test as a failure, leaving the later rows unchecked.
TEST(CommandLine, RefusesBadFormsSayingWhy) {
  struct BadCase {
    QStringList arguments;
    const char* message;  // a part of the error's message
  };
  // Some rows sit close to a valid form: 99999999999 is all digits but exceeds a 32-bit int,
  // #12345 is one digit short, and a closing "--" leaves no file after it.
  const BadCase cases[] = {
      {{"--bogus", "a.jpg"}, "Unknown option 'bogus'"},
      {{"-x"}, "Unknown option 'x'"},
      {{"--stretch", "a.jpg"}, "--stretch is an option of --create-and-save"},
      {{"--output", "/tmp", "a.jpg"}, "--output is an option of --create-and-save"},
      {{"--create-and-save"}, "--create-and-save needs at least one file"},
      {{"--create-and-save", "--stretch", "--"}, "--create-and-save needs at least one file"},
      {{"--create-and-save", "--shadow-offset", "4px", "a.jpg"}, "--shadow-offset: \"4px\" is not a whole number"},
      {{"--create-and-save", "--shadow-offset", "", "a.jpg"}, "--shadow-offset: \"\" is not a whole number"},
      {{"--create-and-save", "--shadow-offset", "99999999999", "a.jpg"}, "\"99999999999\" is not a whole number"},
      {{"--create-and-save", "--border-color", "Magenta", "a.jpg"}, "--border-color: \"Magenta\" is not a colour"},
      {{"--create-and-save", "--shadow-color", "#12345", "a.jpg"}, "--shadow-color: \"#12345\" is not a colour"},
      {{"--create-and-save", "--background-color", "#GG0000", "a.jpg"}, "\"#GG0000\" is not a colour"},
      {{"--create-and-save", "--border-color", "Custom...", "a.jpg"}, "\"Custom...\" is not a colour"},
      {{"--create-and-save", "a.jpg", "--output"}, "Missing value after '--output'"},
      {{"--create-and-save", "--output=", "a.jpg"}, "--output: the folder's name is empty"},
      {{"--memory-budget", "lots", "a.jpg"}, "--memory-budget: Invalid memory budget \"lots\""},
      {{"--create-and-save", "--memory-budget", "0", "a.jpg"}, "--memory-budget: Invalid memory budget \"0\""},
  };
  for (const BadCase& c : cases) {
    SCOPED_TRACE(S(c.arguments.join(' ')));
    try {
      ParseCommandLine(c.arguments);
      // Reached only when nothing was thrown. It records the failure without leaving the loop, so
      // the remaining rows still run.
      ADD_FAILURE() << "accepted";
    } catch (const ECommandLineError& e) {
      // A substring search, so a row can pin the telling part of a message and leave out the text
      // around it.
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
}
