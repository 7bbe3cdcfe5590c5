#include "ModuleFolders.h"

#include <QCoreApplication>

#include <climits>

#include <unistd.h>

#include "NativePath.h"

namespace {

// The running executable's folder, ending in '/'; where the application says
// when the system does not tell.
std::string ProgramFolder() {
#ifdef __linux__
  char exe[PATH_MAX];
  const ssize_t length = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (length > 0) {
    std::string folder(exe, std::size_t(length));
    return folder.erase(folder.rfind('/') + 1);
  }
#endif
  if (QCoreApplication::instance() == nullptr) return std::string();
  return PathFromQString(QCoreApplication::applicationDirPath()) + '/';
}

}  // namespace

const std::vector<std::string>& ModuleFolders() {
  static const std::vector<std::string> folders = [] {
    const std::string folder = ProgramFolder();
    if (folder.empty()) return std::vector<std::string>();
    return std::vector<std::string>{folder, folder + CT_MODULE_DIR_FROM_PROGRAM "/"};
  }();
  return folders;
}
