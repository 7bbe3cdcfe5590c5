#pragma once
// Archives (zip, 7z, tar, cab, rar, iso, lha, and a single gzip or bzip2
// file) read through libarchive. Each picture file inside is a file of its
// own: named after the archive and its place inside
// ("/photos/trip.zip/day1/IMG_0001.jpg"), chosen by its own extension (or,
// when that reader refuses it, its content, as for any file), its bytes
// unpacked into memory of its own. An archive holds no further archives.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "PictureFiles.h"

// The most bytes one archive may unpack, members read or skipped alike: eight
// times the bytes of the largest 8-bit picture the size guard lets through,
// room for thousands of photos, while a bomb of a few kilobytes stops after
// a few seconds of unpacking.
constexpr std::uint64_t kArchiveUnpackedBytes = std::uint64_t(4) << 30;
// The most bytes of one member: it is held whole in memory while it is
// decoded, as a file is. A gigabyte holds any compressed photo or scan (an
// uncompressed 24-bit TIFF of 350 megapixels), while a bomb's single member
// takes no more memory than a large picture being decoded.
constexpr std::uint64_t kArchiveMemberBytes = std::uint64_t(1) << 30;

// Whether name is that of a member of the archive archiveName (it begins with
// the archive's name and a "/").
bool IsArchiveMemberName(const std::string& name, const std::string& archiveName);

// The file is no archive of a kind libarchive reads (it may be a picture
// under an archive's name); nothing was handed over.
class NotAnArchiveError : public PictureReadError {
 public:
  using PictureReadError::PictureReadError;
};

using ArchiveMemberSink = std::function<SinkAnswer(std::shared_ptr<const TFileData> member)>;

// Hands each picture file of the archive to onMember, in archive order, with
// the member's name (above) and bytes. Folders, links and members whose
// extension names no readable format are skipped. A member that cannot be
// had (encrypted, an archive itself, too large), and a member for which
// onMember throws PictureReadError or FileOpenError, are noted and the next
// member is read; when the archive ends (or stops at its damage, or at the
// bound of kArchiveUnpackedBytes), PictureReadError gives every note, one line
// each, and the archive's own reason last. An archive of no picture file is
// refused as such; a file that is no archive, with NotAnArchiveError. Any other exception of onMember passes through at once.
// When onMember answers Stop, the reading ends there with no error (the notes
// so far dropped) and Stop is returned.
SinkAnswer ReadArchiveMembers(const FileBytes& archive, const ArchiveMemberSink& onMember);
// The same, streaming the archive from its file (the archive itself is never
// held in memory). Throws FileOpenError when the file cannot be opened.
SinkAnswer ReadArchiveFileMembers(const std::string& fileName, const ArchiveMemberSink& onMember);
// The names of the members ReadArchiveFileMembers would hand over, without
// unpacking them; as far as the archive can be read (nothing for a file that
// cannot be opened or is no archive).
std::vector<std::string> ListArchiveFileMembers(const std::string& fileName);

// Lowers the bounds above (for tests and fuzzing); 0 goes back to the constant.
void SetArchiveUnpackLimits(std::uint64_t archiveBytes, std::uint64_t memberBytes);
