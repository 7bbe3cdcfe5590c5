#include "DroppedFiles.h"

#include <QCollator>
#include <QCoreApplication>
#include <QLocale>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <set>
#include <utility>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "NativePath.h"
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

// A folder's entries as the system names them (a listing through Qt would
// turn bytes that are not UTF-8 into other characters), split into files and
// subfolders; links are followed. False when the folder cannot be read.
bool ListFolder(const QString& folder, QStringList& files, QStringList& subfolders) {
  const int fd = OpenPath(PathFromQString(folder), O_RDONLY | O_DIRECTORY);
  if (fd < 0) return false;
  DIR* entries = ::fdopendir(fd);
  if (!entries) {
    ::close(fd);
    return false;
  }
  while (const dirent* entry = ::readdir(entries)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    struct stat status {};
    if (::fstatat(::dirfd(entries), name.c_str(), &status, 0) != 0) continue;
    if (S_ISREG(status.st_mode)) files << PathToQString(name);
    if (S_ISDIR(status.st_mode)) subfolders << PathToQString(name);
  }
  ::closedir(entries);
  return true;
}

void NoteUnreadable(const QString& folder, TDroppedFiles& drop) {
  drop.Failures << QCoreApplication::translate("DroppedFiles", "Cannot open folder \"%1\". Permission denied")
                       .arg(folder);
}

// The folder's device and inode: a link back up is the same folder.
std::pair<std::uint64_t, std::uint64_t> FolderId(const QString& folder) {
  struct stat status {};
  StatPath(PathFromQString(folder), status);
  return {std::uint64_t(status.st_dev), std::uint64_t(status.st_ino)};
}

QString InFolder(const QString& folder, const QString& name) {
  return folder.endsWith(QLatin1Char('/')) ? folder + name : folder + QLatin1Char('/') + name;
}

// Adds the folder's picture files in name order and, when recursive, then
// those of its subfolders, each once (a link back up is not followed
// again). Returns how many it added.
int AddPictures(const QString& folder, bool recursive, std::set<std::pair<std::uint64_t, std::uint64_t>>& visited,
                TDroppedFiles& drop) {
  if (!visited.insert(FolderId(folder)).second) return 0;
  QStringList names, subfolders;
  if (!ListFolder(folder, names, subfolders)) {
    NoteUnreadable(folder, drop);
    return 0;
  }
  // Unreadable files stay in: reading them names them with the reason.
  names.erase(std::remove_if(names.begin(), names.end(), [](const QString& n) { return !IsPictureFileName(n); }),
              names.end());
  SortByName(names);
  for (const QString& name : names) drop.Files << InFolder(folder, name);
  int added = int(names.size());
  if (!recursive) return added;
  SortByName(subfolders);
  for (const QString& name : subfolders) added += AddPictures(InFolder(folder, name), true, visited, drop);
  return added;
}

void AddFolder(const QString& folder, bool recursive, TDroppedFiles& drop) {
  if (::access(PathFromQString(folder).c_str(), R_OK | X_OK) != 0 && PathFromQString(folder).size() < PATH_MAX) {
    NoteUnreadable(folder, drop);
    return;
  }
  std::set<std::pair<std::uint64_t, std::uint64_t>> visited;
  if (AddPictures(folder, recursive, visited, drop) == 0)
    drop.Failures << QCoreApplication::translate("DroppedFiles", "Folder \"%1\" holds no picture files").arg(folder);
}

}  // namespace

bool IsPictureFileName(const QString& name) { return IsReadableFileName(PathFromQString(name)); }

TDroppedFiles FilesOfDrop(const QStringList& paths, bool recursive) {
  TDroppedFiles drop;
  for (const QString& path : paths) {
    if (IsFolder(PathFromQString(path)))
      AddFolder(path, recursive, drop);
    else
      drop.Files << path;
  }
  return drop;
}
