/*
 * Turns the program's arguments into a TCommandLine and holds the help and version texts.
 * ParseCommandLine registers the options, lets Qt split the arguments, then passes the parser to
 * small functions that check a value and return it, or the default where the option is not given.
 * A refused value leaves as an ECommandLineError with a text for the user, so the caller gets no
 * half-filled result. The name constants tie registration, lookup and messages together. The help
 * text states defaults and limits by hand and has to be changed along with them.
 */
#include "CommandLine.h"

#include <QCommandLineOption>
#include <QCoreApplication>
#include <QCommandLineParser>
#include <QFile>
#include <QFileInfo>

#include "MemoryBudget.h"
#include "NativePath.h"
#include "TIOParams.h"
#include "TiffCompressions.h"
#include "TColorNames.h"

#ifndef CT_VERSION
// Lets the file compile when the build defines no version. A definition from the build must be a
// quoted string too, because VersionText joins it to the literals around it.
#define CT_VERSION "unknown"
#endif

namespace {

// The names carry no dashes: Qt wants them bare, and the messages add the "--" themselves. They
// must stand above kBatchOptions, which copies them when the program starts. A new batch option
// needs its name here, a line in AddOptions and a place in kBatchOptions; without the last, the
// window mode would accept it silently.
const QString kCreateAndSave = QStringLiteral("create-and-save");
const QString kStretch = QStringLiteral("stretch");
const QString kBorder = QStringLiteral("border");
const QString kBorderColor = QStringLiteral("border-color");
const QString kShadow = QStringLiteral("shadow");
const QString kShadowOffset = QStringLiteral("shadow-offset");
const QString kShadowColor = QStringLiteral("shadow-color");
const QString kBackgroundColor = QStringLiteral("background-color");
const QString kOutput = QStringLiteral("output");
const QString kMemoryBudget = QStringLiteral("memory-budget");
const QString kQuality = QStringLiteral("quality");
const QString kBox = QStringLiteral("box");
const QString kThumbnailsOnly = QStringLiteral("thumbnails-only");
const QString kTiffCompression = QStringLiteral("tiff-compression");
const QString kJobs = QStringLiteral("jobs");
const QString kRecursive = QStringLiteral("recursive");
const QString kQuiet = QStringLiteral("quiet");
const QString kFilesFrom = QStringLiteral("files-from");
const QString kNullSeparated = QStringLiteral("null");
const QString kHelp = QStringLiteral("help");
const QString kVersion = QStringLiteral("version");

// The options that only the batch mode takes.
const QStringList kBatchOptions = {kStretch,   kBorder, kBorderColor,    kShadow,           kShadowOffset,
                                   kShadowColor, kBackgroundColor, kOutput, kQuality, kBox,
                                   kThumbnailsOnly, kTiffCompression, kJobs, kRecursive, kQuiet,
                                   kFilesFrom, kNullSeparated};

// The largest box side a thumbnail may be asked for: the size guard bounds
// the bitmap anyway, this keeps a typing slip from asking for gigapixels.
constexpr int kMaxBoxSide = 65535;
// The most workers one may ask for: beyond a few per processor they only wait.
constexpr int kMaxJobs = 1024;

// The options get no descriptions because HelpText writes its own page. Help and version are plain
// flags rather than Qt's built-in ones, so parsing merely records them and ParseCommandLine
// decides what follows.
void AddOptions(QCommandLineParser& parser) {
  // The names in one list are synonyms: after -r, isSet(kRecursive) is true as well, so the rest
  // of the code asks for the long names alone.
  const auto flag = [&](const QStringList& names) { parser.addOption(QCommandLineOption(names)); };
  // The value name is what makes Qt expect a value after the option; with an empty one it would be
  // a flag.
  const auto valued = [&](const QString& name, const char* valueName) {
    parser.addOption(QCommandLineOption(name, QString(), QLatin1String(valueName)));
  };
  flag({kCreateAndSave});
  flag({kStretch});
  flag({kBorder});
  valued(kBorderColor, "COLOR");
  flag({kShadow});
  valued(kShadowOffset, "N");
  valued(kShadowColor, "COLOR");
  valued(kBackgroundColor, "COLOR");
  // Registered directly since valued takes a single name and this option has two.
  parser.addOption(QCommandLineOption({QStringLiteral("o"), kOutput}, QString(), QStringLiteral("DIR")));
  valued(kQuality, "N");
  valued(kBox, "WxH");
  flag({kThumbnailsOnly});
  valued(kTiffCompression, "KIND");
  valued(kJobs, "N");
  flag({QStringLiteral("r"), kRecursive});
  flag({QStringLiteral("q"), kQuiet});
  valued(kFilesFrom, "FILE");
  flag({QStringLiteral("0"), kNullSeparated});
  valued(kMemoryBudget, "SIZE");
  flag({QStringLiteral("h"), kHelp});
  flag({QStringLiteral("V"), kVersion});
}

// The fallback is the default already held by the options struct, so the defaults are not repeated
// here. If the option is given more than once, Qt returns the last value, as it does for the other
// valued options.
TColor ColorOption(const QCommandLineParser& parser, const QString& name, TColor fallback) {
  if (!parser.isSet(name)) return fallback;
  const QString text = parser.value(name);
  if (const auto color = ColorFromText(text.toStdString())) return *color;
  throw ECommandLineError(QCoreApplication::translate("CommandLine", "--%1: \"%2\" is not a colour. Give a colour's name as the colour boxes "
                                         "show it (for example White or Sky Blue) or #RRGGBB")
                              .arg(name, text)
                              .toStdString());
}

// Checks for a whole number but sets no range, so negative offsets are accepted. Text such as
// "4px" or a number too large for an int clears ok and is refused.
int OffsetOption(const QCommandLineParser& parser, int fallback) {
  if (!parser.isSet(kShadowOffset)) return fallback;
  const QString text = parser.value(kShadowOffset);
  bool ok = false;
  const int offset = text.trimmed().toInt(&ok, 10);
  if (!ok)
    throw ECommandLineError(
        QCoreApplication::translate("CommandLine", "--%1: \"%2\" is not a whole number of pixels").arg(kShadowOffset, text).toStdString());
  return offset;
}

// A whole number in [low, high], else the command line is refused naming the option.
int NumberOption(const QCommandLineParser& parser, const QString& name, int low, int high, int fallback) {
  // The fallback is returned without a range check. --jobs relies on this: its fallback 0 lies
  // outside 1 to 1024 and so can mean "not given".
  if (!parser.isSet(name)) return fallback;
  const QString text = parser.value(name);
  bool ok = false;
  const int value = text.trimmed().toInt(&ok, 10);
  // A number too large for an int also clears ok, so "99999999999" is refused here rather than cut
  // down to some value in range.
  if (!ok || value < low || value > high)
    throw ECommandLineError(
        QCoreApplication::translate("CommandLine", "--%1: \"%2\" is not a whole number from %3 to %4").arg(name, text).arg(low).arg(high).toStdString());
  return value;
}

// Sets both sides or neither: output is touched only after the whole text has passed, and without
// --box it keeps its default box.
void BoxOption(const QCommandLineParser& parser, TBatchOutput& output) {
  if (!parser.isSet(kBox)) return;
  const QString text = parser.value(kBox);
  // Splits at "x" or "X". Empty parts are kept so that stray separators are noticed: "150x" gives
  // an empty second side, which is no number, and "x150x116" gives three parts. Dropping empty
  // parts would let the latter pass as 150x116.
  const QStringList sides = text.trimmed().split(QLatin1Char('x'), Qt::KeepEmptyParts, Qt::CaseInsensitive);
  bool okWidth = false, okHeight = false;
  // With any other number of parts than two, both ok flags stay false, so "150" ends in the same
  // message as a side that is not a number.
  const int width = sides.size() == 2 ? sides[0].toInt(&okWidth, 10) : 0;
  const int height = sides.size() == 2 ? sides[1].toInt(&okHeight, 10) : 0;
  if (!okWidth || !okHeight || width < 1 || height < 1 || width > kMaxBoxSide || height > kMaxBoxSide)
    throw ECommandLineError(QCoreApplication::translate("CommandLine", "--%1: \"%2\" is not a box such as 150x116 (each side from 1 to %3)")
                                .arg(kBox, text)
                                .arg(kMaxBoxSide)
                                .toStdString());
  output.BoxWidth = width;
  output.BoxHeight = height;
}

// Maps the word to libtiff's compression, ignoring letter case and blanks around it. The check
// happens while parsing, so an unusable choice is refused before a picture is read.
int TiffCompressionOption(const QCommandLineParser& parser) {
  if (!parser.isSet(kTiffCompression)) return ioTIFF_UNCOMPRESSED;
  const QString text = parser.value(kTiffCompression);
  const struct {
    const char* name;
    int compression;
  } kinds[] = {{"none", ioTIFF_UNCOMPRESSED}, {"lzw", ioTIFF_LZW}, {"deflate", ioTIFF_ZIP}, {"zstd", ioTIFF_ZSTD}};
  for (const auto& kind : kinds) {
    if (text.trimmed().compare(QLatin1String(kind.name), Qt::CaseInsensitive) != 0) continue;
    // Which compressions can be written depends on how the TIFF library was built. A known word it
    // cannot write gets its own message, since the list of accepted words would not explain the
    // refusal.
    if (!CanWriteTiffCompression(kind.compression))
      throw ECommandLineError(
          QCoreApplication::translate("CommandLine", "--%1: this build's TIFF library cannot write %2").arg(kTiffCompression, text).toStdString());
    return kind.compression;
  }
  throw ECommandLineError(
      QCoreApplication::translate("CommandLine", "--%1: \"%2\" is not one of none, lzw, deflate, zstd").arg(kTiffCompression, text).toStdString());
}

// A fresh TBatchOutput supplies the default quality and box; the default compression comes from
// TiffCompressionOption instead.
TBatchOutput OutputOptions(const QCommandLineParser& parser) {
  TBatchOutput output;
  output.ThumbnailQuality = NumberOption(parser, kQuality, 1, 100, output.ThumbnailQuality);
  BoxOption(parser, output);
  output.ThumbnailsOnly = parser.isSet(kThumbnailsOnly);
  output.TiffCompression = TiffCompressionOption(parser);
  return output;
}

// The names a list file holds: one a line, or, with -0, each ended by a NUL
// byte (names may hold line breaks then). Names are bytes: nothing is
// trimmed, empty entries are skipped. "-" reads standard input.
QStringList FilesFromList(const QString& listName, bool nullSeparated) {
  QFile list;
  // Standard input is opened through its C stream; for a real file the comma expression sets the
  // name first and then opens it. A file actually called "-" can still be given as "./-".
  const bool opened = listName == QStringLiteral("-") ? list.open(stdin, QIODevice::ReadOnly)
                                                       : (list.setFileName(listName), list.open(QIODevice::ReadOnly));
  if (!opened)
    throw ECommandLineError(QCoreApplication::translate("CommandLine", "--%1: Cannot open file \"%2\". %3")
                                .arg(kFilesFrom, ShownText(listName), list.errorString())
                                .toStdString());
  // Reads the whole list at once, so with standard input this waits until the sender closes it.
  const QByteArray bytes = list.readAll();
  QStringList files;
  // A separator after the last name leaves an empty entry at the end: "a\nb\n" splits into "a",
  // "b" and "". The test below drops it, together with blank lines.
  for (const QByteArray& name : bytes.split(nullSeparated ? '\0' : '\n')) {
    if (!name.isEmpty()) files << PathToQString(AbsolutePath(name.toStdString()));
  }
  return files;
}

// Returns 0 when the option is not given. ParseMemoryBudget knows nothing of options, so its
// invalid_argument is turned into a command line error with the option's name in front.
std::size_t BudgetOption(const QCommandLineParser& parser) {
  if (!parser.isSet(kMemoryBudget)) return 0;
  try {
    return ParseMemoryBudget(parser.value(kMemoryBudget).toStdString());
  } catch (const std::invalid_argument& e) {
    throw ECommandLineError(QStringLiteral("--%1: %2").arg(kMemoryBudget, QString::fromStdString(e.what())).toStdString());
  }
}

// Values are checked and kept whether or not their flag is set: a wrong --shadow-color is refused
// even without --shadow.
TThumbnailOptions ThumbnailOptions(const QCommandLineParser& parser) {
  TThumbnailOptions o;
  o.Stretch = parser.isSet(kStretch);
  o.AddBorder = parser.isSet(kBorder);
  o.BorderColor = ColorOption(parser, kBorderColor, o.BorderColor);
  o.AddShadow = parser.isSet(kShadow);
  o.ShadowOffset = OffsetOption(parser, o.ShadowOffset);
  o.ShadowColor = ColorOption(parser, kShadowColor, o.ShadowColor);
  o.BackgroundColor = ColorOption(parser, kBackgroundColor, o.BackgroundColor);
  return o;
}

}  // namespace

// The order of the steps matters: syntax, then help and version, then what both modes share, then
// the batch options. Throws ECommandLineError at the first thing it refuses.
TCommandLine ParseCommandLine(const QStringList& arguments) {
  QCommandLineParser parser;
  AddOptions(parser);
  // QCommandLineParser takes the program's name first.
  if (!parser.parse(QStringList{QStringLiteral("create-thumbnail")} + arguments))
    throw ECommandLineError(parser.errorText().toStdString());

  TCommandLine line;
  // Comes before the values are checked, so "--help --quality 0" still shows the help. An unknown
  // option has already been refused by the parse above. Help wins if --version is given too.
  if (parser.isSet(kHelp)) {
    line.Mode = TProgramMode::Help;
    return line;
  }
  if (parser.isSet(kVersion)) {
    line.Mode = TProgramMode::Version;
    return line;
  }
  // Absolute, as the open dialog gives them: the status bar shows the folder.
  for (const QString& file : parser.positionalArguments()) line.Files << PathToQString(AbsolutePath(PathFromQString(file)));
  // Read before the modes part because the budget applies to the window as well.
  line.MemoryBudget = BudgetOption(parser);
  // Without --create-and-save the line keeps its default mode. A batch option is refused rather
  // than ignored, so that someone who forgot --create-and-save learns of it instead of getting a
  // window. The message gives the long name, also for an option typed as -q or -0.
  if (!parser.isSet(kCreateAndSave)) {
    for (const QString& name : kBatchOptions)
      if (parser.isSet(name))
        throw ECommandLineError(QCoreApplication::translate("CommandLine", "--%1 is an option of --create-and-save").arg(name).toStdString());
    return line;
  }
  line.Mode = TProgramMode::CreateAndSave;
  line.Thumbnail = ThumbnailOptions(parser);
  line.Output = OutputOptions(parser);
  // 0 stands for "not given"; RunBatchMode then leaves the worker count alone.
  line.Jobs = NumberOption(parser, kJobs, 1, kMaxJobs, 0);
  line.Recursive = parser.isSet(kRecursive);
  line.Quiet = parser.isSet(kQuiet);
  if (parser.isSet(kNullSeparated) && !parser.isSet(kFilesFrom))
    throw ECommandLineError(
        QCoreApplication::translate("CommandLine", "-0 tells how the list of --files-from is separated: give --files-from FILE too").toStdString());
  // The listed names follow those given as arguments, and the order within each group is kept.
  if (parser.isSet(kFilesFrom)) line.Files << FilesFromList(parser.value(kFilesFrom), parser.isSet(kNullSeparated));
  line.OutputFolder = parser.value(kOutput);
  // value() returns an empty string both for a missing option and for an empty one, and
  // RunBatchMode takes an empty folder as the desktop. Without this test, --output "" from an
  // unset script variable would write there.
  if (parser.isSet(kOutput) && line.OutputFolder.isEmpty())
    throw ECommandLineError(QCoreApplication::translate("CommandLine", "--output: the folder's name is empty").toStdString());
  // Tested after the list has been added, so --files-from alone is enough, while an empty list
  // with no other file is refused.
  if (line.Files.isEmpty())
    throw ECommandLineError(QCoreApplication::translate("CommandLine", "--create-and-save needs at least one file").toStdString());
  return line;
}

// Nothing here is computed: the box 150 x 116, quality 3, offset 4 and the exit statuses are typed
// in and must follow the code that sets them. The whole page is one translation key, so changing a
// single word makes existing translations of it stop matching until they are updated.
QString HelpText() {
  return QCoreApplication::translate("CommandLine", 
      "Usage:\n"
      "  create-thumbnail [--memory-budget SIZE] [FILE...]\n"
      "      Opens the window, with the pictures of the files in the strip.\n"
      "  create-thumbnail --create-and-save [OPTIONS] FILE|FOLDER...\n"
      "      Without a window, writes for every picture of the files what Create & Save\n"
      "      writes: NAME.tif, the picture at full size as TIFF, and NAME_thumbnail.jpg,\n"
      "      its thumbnail fitted into 150 x 116 pixels as JPEG of quality 3. NAME is the\n"
      "      file's name up to its first \".\"; later pictures sharing a NAME (the pages\n"
      "      of one file among them) are written as NAME-2, NAME-3, ... A folder brings\n"
      "      its picture files in name order.\n"
      "\n"
      "Options of --create-and-save (the defaults are those of the window):\n"
      "  --stretch                 stretch pictures smaller than the box up to it\n"
      "  --border                  add a one-pixel border\n"
      "  --border-color COLOR      the border's colour (default: White)\n"
      "  --shadow                  add a hard drop shadow\n"
      "  --shadow-offset N         the shadow's offset in pixels (default: 4)\n"
      "  --shadow-color COLOR      the shadow's colour (default: Black)\n"
      "  --background-color COLOR  the colour behind the shadow (default: White)\n"
      "  --quality N               the thumbnail's JPEG quality, 1 to 100 (default: 3)\n"
      "  --box WxH                 the box the thumbnail fits into (default: 150x116)\n"
      "  --thumbnails-only         write the thumbnails only, no full-size TIFF\n"
      "  --tiff-compression KIND   none, lzw, deflate or zstd (default: none)\n"
      "  -o, --output DIR          the folder to write into, which must exist\n"
      "                            (default: the desktop folder)\n"
      "  -r, --recursive           folders bring the pictures of their subfolders too\n"
      "  --jobs N                  pictures read and written at once (default: the\n"
      "                            processors the program may use)\n"
      "  --files-from FILE         also read the files FILE names, one a line (FILE \"-\":\n"
      "                            standard input); lists longer than a command line\n"
      "  -0, --null                the names in FILE end with a NUL byte instead\n"
      "                            (find -print0)\n"
      "  -q, --quiet               no progress and no summary; failures are still named\n"
      "  COLOR is a name the colour boxes show (Black, White, Sky Blue, Button Face,\n"
      "  None, ...; letter case and blanks do not matter) or #RRGGBB.\n"
      "  Progress is shown on standard error when it is a terminal; every file that\n"
      "  could not be read or written is named there, and a last line says how many\n"
      "  files were written where (\"wrote 58 files to DIR; 2 files failed\").\n"
      "\n"
      "Options of both:\n"
      "  --memory-budget SIZE      memory the pictures read may take, e.g. 1500M or 2G\n"
      "                            (default: CT_MEMORY_BUDGET, else the smallest of\n"
      "                            2 GiB and a quarter of the memory and of the\n"
      "                            cgroup's memory limit)\n"
      "  -h, --help                show this text\n"
      "  -V, --version             show the program's version\n"
      "\n"
      "Exit status:\n"
      "  0  every file was read and written (or the window was closed)\n"
      "  1  some file could not be read or written\n"
      "  2  bad usage, or the output folder does not exist\n"
      "  128+N  ended by signal N (SIGHUP 129, SIGINT 130, SIGTERM 143): the work\n"
      "     was cancelled and nothing half-written was left\n");
}

QString VersionText() { return QStringLiteral("create-thumbnail " CT_VERSION "\n"); }
