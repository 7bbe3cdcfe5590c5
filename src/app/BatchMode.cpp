#include "BatchMode.h"

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>

#include <cstdio>
#include <exception>

#ifdef _WIN32
#include <io.h>
#define CT_ISATTY _isatty
#define CT_FILENO _fileno
#else
#include <unistd.h>
#define CT_ISATTY isatty
#define CT_FILENO fileno
#endif

#include "FileFormats.h"
#include "SystemColors.h"
#include "TImageMIO.h"
#include "TImageMViewModel.h"
#include "Unit1Helpers.h"
#include "app.h"
#include "iexHelperFunctions.h"

namespace {

void PrintError(const QString& message) {
  std::fputs((message + QLatin1Char('\n')).toLocal8Bit().constData(), stderr);
  std::fflush(stderr);
}

// The folder to write into, ending in a separator as the desktop folder does.
QString OutputFolder(const TCommandLine& line) {
  if (line.OutputFolder.isEmpty()) return GetDesktopFolder();
  if (!QFileInfo(line.OutputFolder).isDir())
    throw std::runtime_error(
        QStringLiteral("The output folder \"%1\" does not exist").arg(line.OutputFolder).toStdString());
  QString folder = QDir::fromNativeSeparators(line.OutputFolder);
  if (!folder.endsWith(QLatin1Char('/'))) folder += QLatin1Char('/');
  return QDir::toNativeSeparators(folder);
}

// Standard error carries the program's own reports, each naming its file; Qt's
// notes and warnings (a codec's complaint about the same damaged file, a
// missing runtime folder) would only bury them. Errors still pass.
void KeepQtNotesOffStandardError(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (type == QtDebugMsg || type == QtInfoMsg || type == QtWarningMsg) return;
  std::fputs((qFormatLogMessage(type, context, message) + QLatin1Char('\n')).toLocal8Bit().constData(), stderr);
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
  ApplySystemColorsFromPalette();
  RegisterPictureFormats();

  QString folder;
  try {
    folder = OutputFolder(line);
  } catch (...) {
    PrintError(ErrorBoxText(ExceptionMessage(std::current_exception())));
    return kExitUsage;
  }
  (void)CT_ISATTY(CT_FILENO(stderr));

  bool failed = false;
  TImageMViewModel model;
  TImageMIO mio(model);
  for (const QString& file : line.Files) {
    try {
      mio.LoadFromFile(file.toStdString());
    } catch (...) {
      PrintError(ExceptionMessage(std::current_exception()));
      failed = true;
    }
  }
  const TThumbnailOptions& o = line.Thumbnail;
  for (int i = 0; i < model.ImageCount(); ++i) {
    TIEBitmap* lent = model.GetTIEBitmap(i);
    const QString base = folder + ExtractBaseName(QString::fromStdString(model.Params(i).FileName));
    if (!IESaveBitmapToFile(lent, (base + ".tif").toStdString(), kCreateAndSaveFullSizeQuality, nullptr)) failed = true;
    IEConvertToThumbnail(*lent, kThumbnailBoxWidth, kThumbnailBoxHeight, o.Stretch, rfLanczos3, o.AddBorder,
                         o.BorderColor, o.AddShadow, 0, o.ShadowOffset, o.ShadowColor, o.BackgroundColor);
    if (!IESaveBitmapToFile(lent, (base + "_thumbnail.jpg").toStdString(), kCreateAndSaveThumbnailQuality, nullptr))
      failed = true;
    model.ReleaseBitmap(i, true);
  }
  return failed ? kExitFilesFailed : kExitSuccess;
}
