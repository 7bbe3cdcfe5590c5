#include "SourceFiles.h"

#include <QFileInfo>

#include <stdexcept>

#include "TImageMViewModel.h"
#include "Unit1Helpers.h"

namespace {

// Empty for a file that does not exist.
QString Canonical(const QString& path) {
  const QString canonical = QFileInfo(path).canonicalFilePath();
  // Windows file names do not tell letter case apart.
  return kNativePathStyle == PathStyle::Windows ? canonical.toLower() : canonical;
}

}  // namespace

TSourceFiles::TSourceFiles(const TImageMViewModel& model) {
  for (int i = 0; i < model.ImageCount(); ++i) {
    const QString path = Canonical(QString::fromStdString(model.Params(i).FileName));
    if (!path.isEmpty()) paths_.insert(path);
  }
}

TSourceFiles::TSourceFiles(const QStringList& files) {
  for (const QString& file : files) {
    const QString path = Canonical(file);
    if (!path.isEmpty()) paths_.insert(path);
  }
}

bool TSourceFiles::Contains(const QString& path) const {
  const QString canonical = Canonical(path);
  return !canonical.isEmpty() && paths_.contains(canonical);
}

void TSourceFiles::Protect(const QString& path) const {
  if (Contains(path))
    throw std::runtime_error(QStringLiteral("Cannot write file \"%1\". Pictures of the strip were read "
                                            "from it, and it is left as it is")
                                 .arg(path)
                                 .toStdString());
}
