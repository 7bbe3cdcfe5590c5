#include "CommandLine.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QFileInfo>

#include "MemoryBudget.h"
#include "NativePath.h"
#include "TColorNames.h"

#ifndef CT_VERSION
#define CT_VERSION "unknown"
#endif

namespace {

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
const QString kHelp = QStringLiteral("help");
const QString kVersion = QStringLiteral("version");

// The options that only the batch mode takes.
const QStringList kBatchOptions = {kStretch,      kBorder,      kBorderColor,     kShadow,
                                   kShadowOffset, kShadowColor, kBackgroundColor, kOutput};

void AddOptions(QCommandLineParser& parser) {
  const auto flag = [&](const QStringList& names) { parser.addOption(QCommandLineOption(names)); };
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
  valued(kOutput, "DIR");
  valued(kMemoryBudget, "SIZE");
  flag({QStringLiteral("h"), kHelp});
  flag({kVersion});
}

TColor ColorOption(const QCommandLineParser& parser, const QString& name, TColor fallback) {
  if (!parser.isSet(name)) return fallback;
  const QString text = parser.value(name);
  if (const auto color = ColorFromText(text.toStdString())) return *color;
  throw ECommandLineError(QStringLiteral("--%1: \"%2\" is not a colour. Give a colour's name as the colour boxes "
                                         "show it (for example White or Sky Blue) or #RRGGBB")
                              .arg(name, text)
                              .toStdString());
}

int OffsetOption(const QCommandLineParser& parser, int fallback) {
  if (!parser.isSet(kShadowOffset)) return fallback;
  const QString text = parser.value(kShadowOffset);
  bool ok = false;
  const int offset = text.trimmed().toInt(&ok, 10);
  if (!ok)
    throw ECommandLineError(
        QStringLiteral("--%1: \"%2\" is not a whole number of pixels").arg(kShadowOffset, text).toStdString());
  return offset;
}

std::size_t BudgetOption(const QCommandLineParser& parser) {
  if (!parser.isSet(kMemoryBudget)) return 0;
  try {
    return ParseMemoryBudget(parser.value(kMemoryBudget).toStdString());
  } catch (const std::invalid_argument& e) {
    throw ECommandLineError(QStringLiteral("--%1: %2").arg(kMemoryBudget, QString::fromStdString(e.what())).toStdString());
  }
}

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

TCommandLine ParseCommandLine(const QStringList& arguments) {
  QCommandLineParser parser;
  AddOptions(parser);
  // QCommandLineParser takes the program's name first.
  if (!parser.parse(QStringList{QStringLiteral("create-thumbnail")} + arguments))
    throw ECommandLineError(parser.errorText().toStdString());

  TCommandLine line;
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
  line.MemoryBudget = BudgetOption(parser);
  if (!parser.isSet(kCreateAndSave)) {
    for (const QString& name : kBatchOptions)
      if (parser.isSet(name))
        throw ECommandLineError(QStringLiteral("--%1 is an option of --create-and-save").arg(name).toStdString());
    return line;
  }
  line.Mode = TProgramMode::CreateAndSave;
  line.Thumbnail = ThumbnailOptions(parser);
  line.OutputFolder = parser.value(kOutput);
  if (parser.isSet(kOutput) && line.OutputFolder.isEmpty())
    throw ECommandLineError("--output: the folder's name is empty");
  if (line.Files.isEmpty()) throw ECommandLineError("--create-and-save needs at least one file");
  return line;
}

QString HelpText() {
  return QStringLiteral(
      "Usage:\n"
      "  create-thumbnail [--memory-budget SIZE] [FILE...]\n"
      "      Opens the window, with the pictures of the files in the strip.\n"
      "  create-thumbnail --create-and-save [OPTIONS] FILE...\n"
      "      Without a window, writes for every picture of the files what Create & Save\n"
      "      writes: NAME.tif, the picture at full size as TIFF, and NAME_thumbnail.jpg,\n"
      "      its thumbnail fitted into 150 x 116 pixels as JPEG of quality 3. NAME is the\n"
      "      file's name up to its first \".\"; of pictures sharing a NAME, the last one's\n"
      "      files remain.\n"
      "\n"
      "Options of --create-and-save (the defaults are those of the window):\n"
      "  --stretch                 stretch pictures smaller than the box up to it\n"
      "  --border                  add a one-pixel border\n"
      "  --border-color COLOR      the border's colour (default: White)\n"
      "  --shadow                  add a hard drop shadow\n"
      "  --shadow-offset N         the shadow's offset in pixels (default: 4)\n"
      "  --shadow-color COLOR      the shadow's colour (default: Black)\n"
      "  --background-color COLOR  the colour behind the shadow (default: White)\n"
      "  --output DIR              the folder to write into, which must exist\n"
      "                            (default: the desktop folder)\n"
      "  COLOR is a name the colour boxes show (Black, White, Sky Blue, Button Face,\n"
      "  None, ...; letter case and blanks do not matter) or #RRGGBB.\n"
      "  Progress is shown on standard error when it is a terminal; every file that\n"
      "  could not be read or written is named there.\n"
      "\n"
      "Options of both:\n"
      "  --memory-budget SIZE      memory the pictures read may take, e.g. 1500M or 2G\n"
      "                            (default: CT_MEMORY_BUDGET, else the smaller of\n"
      "                            2 GiB and a quarter of the memory)\n"
      "  -h, --help                show this text\n"
      "  --version                 show the program's version\n"
      "\n"
      "Exit status:\n"
      "  0  every file was read and written (or the window was closed)\n"
      "  1  some file could not be read or written\n"
      "  2  bad usage, or the output folder does not exist\n");
}

QString VersionText() { return QStringLiteral("create-thumbnail " CT_VERSION "\n"); }
