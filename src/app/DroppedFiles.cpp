#include "DroppedFiles.h"

#include <QCollator>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLocale>

#include <algorithm>
#include <set>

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

bool Unreadable(const QDir& dir, TDroppedFiles& drop) {
  if (dir.isReadable()) return false;
  drop.Failures << QCoreApplication::translate("DroppedFiles", "Cannot open folder \"%1\". Permission denied").arg(dir.path());
  return true;
}

// Adds the folder's picture files in name order and, when recursive, then
// those of its subfolders, each once (a link back up is not followed
// again). Returns how many it added.
int AddPictures(const QDir& dir, bool recursive, std::set<QString>& visited, TDroppedFiles& drop) {
  if (!visited.insert(QFileInfo(dir.path()).canonicalFilePath()).second || Unreadable(dir, drop)) return 0;
  // Unreadable files stay in: reading them names them with the reason.
  QStringList names = dir.entryList(QDir::Files);
  names.erase(std::remove_if(names.begin(), names.end(), [](const QString& n) { return !IsPictureFileName(n); }),
              names.end());
  SortByName(names);
  for (const QString& name : names) drop.Files << QDir::toNativeSeparators(dir.filePath(name));
  int added = int(names.size());
  if (!recursive) return added;
  QStringList subfolders = dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
  SortByName(subfolders);
  for (const QString& name : subfolders) added += AddPictures(QDir(dir.filePath(name)), true, visited, drop);
  return added;
}

void AddFolder(const QString& folder, bool recursive, TDroppedFiles& drop) {
  const QDir dir(folder);
  if (Unreadable(dir, drop)) return;
  std::set<QString> visited;
  if (AddPictures(dir, recursive, visited, drop) == 0)
    drop.Failures << QCoreApplication::translate("DroppedFiles", "Folder \"%1\" holds no picture files").arg(folder);
}

}  // namespace

bool IsPictureFileName(const QString& name) { return IsReadableFileName(name.toStdString()); }

TDroppedFiles FilesOfDrop(const QStringList& paths, bool recursive) {
  TDroppedFiles drop;
  for (const QString& path : paths) {
    if (QFileInfo(path).isDir())
      AddFolder(path, recursive, drop);
    else
      drop.Files << path;
  }
  return drop;
}
