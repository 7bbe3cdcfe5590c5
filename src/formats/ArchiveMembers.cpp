#include "ArchiveMembers.h"

bool IsArchiveMemberName(const std::string& name, const std::string& archiveName) {
  return !archiveName.empty() && name.size() > archiveName.size() + 1 &&
         name.compare(0, archiveName.size(), archiveName) == 0 && name[archiveName.size()] == '/';
}

#if !CT_WITH_ARCHIVE
// Built without libarchive: no archive is unpacked, and an archive's name
// is refused as a format that cannot be read before any of these is reached.
SinkAnswer ReadArchiveMembers(const FileBytes& file, const ArchiveMemberSink&) {
  throw NotAnArchiveError("Cannot read \"" + file.fileName + "\": the archive format cannot be read");
}
SinkAnswer ReadArchiveFileMembers(const std::string& fileName, const ArchiveMemberSink&) {
  throw NotAnArchiveError("Cannot read \"" + fileName + "\": the archive format cannot be read");
}
std::vector<std::string> ListArchiveFileMembers(const std::string&) { return {}; }
void SetArchiveUnpackLimits(std::uint64_t, std::uint64_t) {}
#endif
