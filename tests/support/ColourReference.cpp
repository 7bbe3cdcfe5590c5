/*
 * Runs a Python script to make test pictures with colour profiles and to convert pictures to sRGB
 * as a reference. The first argument of each run names the job, and RunReference waits for the
 * script and turns a failure into an exception. Profiles are either built by Qt and written to a
 * folder or taken from fixed ghostscript paths. Converted pixels come back through a raw file next
 * to the picture, and MaxChannelDifference then compares two such byte rows.
 */
#include "ColourReference.h"

#include <QColorSpace>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStringList>

#include <algorithm>
#include <cstdlib>
#include <stdexcept>

namespace {

// Debian's interpreter, where Pillow is installed, ahead of any other on the path.
QString Python() {
  return QFileInfo::exists(QStringLiteral("/usr/bin/python3")) ? QStringLiteral("/usr/bin/python3")
                                                                : QStringLiteral("python3");
}

void RunReference(const QStringList& arguments) {
  QProcess process;
  // The arguments go to the process as a list, without a shell, so paths with spaces need no
  // quoting.
  process.start(Python(), QStringList{QStringLiteral(CT_COLOUR_REFERENCE_SCRIPT)} + arguments);
  // The limit is 60 seconds. The wait also fails when the interpreter cannot be started, and the
  // exit code counts only after a normal exit, so a crash is tested before it.
  if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
    throw std::runtime_error("The colour reference script failed: " +
                             QString::fromLocal8Bit(process.readAllStandardError()).toStdString());
}

// An empty path is passed as "-", which keeps its place among the script's positional arguments.
QString Arg(const std::string& text) { return text.empty() ? QStringLiteral("-") : QString::fromStdString(text); }

}  // namespace

std::string WriteTestProfile(const std::string& folder, TestProfile profile) {
  const bool adobe = profile == TestProfile::AdobeRgb;
  const std::string path = folder + (adobe ? "/adobe-rgb.icc" : "/display-p3.icc");
  QFile file(QString::fromStdString(path));
  const QByteArray bytes = QColorSpace(adobe ? QColorSpace::AdobeRgb : QColorSpace::DisplayP3).iccProfile();
  // The empty check comes first, so no file is created when Qt gives no profile. A short write
  // counts as a failure too.
  if (bytes.isEmpty() || !file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
    throw std::runtime_error("Cannot write the test profile " + path);
  return path;
}

std::string OtherCmykProfilePath() { return "/usr/share/color/icc/ghostscript/ps_cmyk.icc"; }
std::string StandardCmykProfilePath() { return "/usr/share/color/icc/ghostscript/default_cmyk.icc"; }
std::string GreyProfilePath() { return "/usr/share/color/icc/ghostscript/ps_gray.icc"; }

void MakeColourPicture(const std::string& path, const std::string& profilePath, const std::string& mode) {
  RunReference({QStringLiteral("make"), Arg(path), Arg(profilePath), QString::fromStdString(mode)});
}

void MakePngWithChunk(const std::string& path, const std::string& chunk, const std::string& hexData) {
  RunReference({QStringLiteral("chunk"), Arg(path), QString::fromStdString(chunk), QString::fromStdString(hexData)});
}

std::vector<std::uint8_t> SrgbReference(const std::string& path, const std::string& profilePath) {
  // For "a.tif" the script writes "a.tif.srgb.raw", so the picture's folder must be writable.
  const QString out = QString::fromStdString(path) + QStringLiteral(".srgb.raw");
  RunReference({QStringLiteral("srgb"), Arg(path), Arg(profilePath), out});
  QFile file(out);
  if (!file.open(QIODevice::ReadOnly)) throw std::runtime_error("The colour reference wrote nothing");
  const QByteArray bytes = file.readAll();
  return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
}

int MaxChannelDifference(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
  // Real differences end at 255, so 256 exceeds any tolerance and a wrong size cannot pass as a
  // match.
  if (a.size() != b.size()) return 256;
  int most = 0;
  for (std::size_t i = 0; i < a.size(); ++i) most = std::max(most, std::abs(int(a[i]) - int(b[i])));
  return most;
}
