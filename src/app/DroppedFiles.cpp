#include "DroppedFiles.h"

#include <QCollator>
#include <QDir>
#include <QFileInfo>
#include <QLocale>

#include <algorithm>

#include "PictureFiles.h"

namespace {

// "IMG_9.jpg" before "IMG_10.jpg", letter case aside: the order a file
// manager shows.
void SortByName(QStringList& names) {
  QLocale locale = QLocale::system();
  // The C locale's collation compares character codes only, numbers included.
  if (locale.language() == QLocale::C) locale = QLocale(QLocale::English);
  QCollator collator(locale);
  collator.setNumericMode(true);
  collator.setCaseSensitivity(Qt::CaseInsensitive);
  std::stable_sort(names.begin(), names.end(),
                   [&](const QString& a, const QString& b) { return collator.compare(a, b) < 0; });
}

void AddFolder(const QString& folder, TDroppedFiles& drop) {
  const QDir dir(folder);
  if (!dir.isReadable()) {
    drop.Failures << QStringLiteral("Cannot open folder \"%1\". Permission denied").arg(folder);
    return;
  }
  // Unreadable files stay in: reading them names them with the reason.
  QStringList names = dir.entryList(QDir::Files);
  names.erase(std::remove_if(names.begin(), names.end(), [](const QString& n) { return !IsPictureFileName(n); }),
              names.end());
  if (names.isEmpty()) {
    drop.Failures << QStringLiteral("Folder \"%1\" holds no picture files").arg(folder);
    return;
  }
  SortByName(names);
  for (const QString& name : names) drop.Files << QDir::toNativeSeparators(dir.filePath(name));
}

}  // namespace

bool IsPictureFileName(const QString& name) { return IsReadableFileName(name.toStdString()); }

TDroppedFiles FilesOfDrop(const QStringList& paths) {
  TDroppedFiles drop;
  for (const QString& path : paths) {
    if (QFileInfo(path).isDir())
      AddFolder(path, drop);
    else
      drop.Files << path;
  }
  return drop;
}
