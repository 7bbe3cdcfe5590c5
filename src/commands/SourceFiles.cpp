#include "SourceFiles.h"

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

void TSourceFiles::add(const std::string& path) {
  FileId id;
  if (IdOf(path, id)) files_.insert(id);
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
    throw std::runtime_error(PathFromQString(QStringLiteral("Cannot write file \"%1\". Pictures of the strip were "
                                                            "read from it, and it is left as it is")
                                                 .arg(path)));
}
