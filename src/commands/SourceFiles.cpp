#include "SourceFiles.h"

#include <QCoreApplication>

#include <stdexcept>

#include "NativePath.h"
#include "TImageMViewModel.h"

namespace {

// The file's device and inode, the links followed; false for a file that
// does not exist.
bool IdOf(const std::string& path, std::pair<std::uint64_t, std::uint64_t>& id) {
  struct stat status {};
  if (StatPath(path, status) != 0) return false;
  id = {std::uint64_t(status.st_dev), std::uint64_t(status.st_ino)};
  return true;
}

}  // namespace

// A picture file inside an archive ("/a/photos.zip/IMG_0001.jpg") stands
// for the archive it was read from: the nearest existing file above it.
void TSourceFiles::add(const std::string& path) {
  std::string file = path;
  struct stat status {};
  while (StatPath(file, status) != 0) {
    const std::size_t slash = file.find_last_of('/');
    if (slash == std::string::npos || slash == 0) return;
    file.erase(slash);
  }
  if (file != path && !S_ISREG(status.st_mode)) return;  // in an existing folder, the file itself missing
  FileId id;
  if (IdOf(file, id)) files_.insert(id);
}

TSourceFiles::TSourceFiles(const TImageMViewModel& model) {
  for (int i = 0; i < model.ImageCount(); ++i) add(model.Params(i).FileName);
}

TSourceFiles::TSourceFiles(const QStringList& files) {
  for (const QString& file : files) add(PathFromQString(file));
}

bool TSourceFiles::Contains(const QString& path) const {
  FileId id;
  return IdOf(PathFromQString(path), id) && files_.count(id) > 0;
}

void TSourceFiles::Protect(const QString& path) const {
  if (Contains(path))
    throw std::runtime_error(PathFromQString(QCoreApplication::translate("SourceFiles", "Cannot write file \"%1\". Pictures of the strip were "
                                                                                  "read from it, and it is left as it is")
                                                 .arg(path)));
}
