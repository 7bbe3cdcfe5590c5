// Archives through libarchive: each picture file inside is unpacked into
// memory of its own and read as a file of its own (ArchiveMembers.h).
#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <langinfo.h>
#include <locale.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <new>
#include <vector>

#include "AllocationGate.h"
#include "ArchiveMembers.h"
#include "NativePath.h"
#include "Codecs.h"
#include "PageSupport.h"
#include "PictureErrors.h"

namespace {

// Blocks read from an archive's file, and unpacked from a member being skipped.
constexpr std::size_t kFileBlock = std::size_t(1) << 20;
constexpr std::size_t kDiscardBlock = std::size_t(1) << 16;
// How many bytes unpacked between two looks at the thread's gate.
constexpr std::uint64_t kGateInterval = std::uint64_t(64) << 20;
// Why an archive ends where the thread's gate refused to go on.
constexpr const char* kGivenUp = "its unpacking was given up";
// A member of unknown size starts with this much memory, doubled as needed.
constexpr std::size_t kFirstMemberBuffer = std::size_t(1) << 20;

std::atomic<std::uint64_t> gArchiveLimit{0};  // 0: kArchiveUnpackedBytes
std::atomic<std::uint64_t> gMemberLimit{0};   // 0: kArchiveMemberBytes

std::uint64_t ArchiveLimit() {
  const std::uint64_t lowered = gArchiveLimit;
  return lowered ? lowered : kArchiveUnpackedBytes;
}
std::uint64_t MemberLimit() {
  const std::uint64_t lowered = gMemberLimit;
  return lowered ? lowered : kArchiveMemberBytes;
}

std::string ByteAmount(std::uint64_t bytes) {
  if (bytes % (std::uint64_t(1) << 30) == 0) return std::to_string(bytes >> 30) + " GiB";
  if (bytes % (std::uint64_t(1) << 20) == 0) return std::to_string(bytes >> 20) + " MiB";
  return std::to_string(bytes) + " bytes";
}

std::string CannotRead(const std::string& name, const std::string& reason) {
  return "Cannot read \"" + name + "\": " + reason;
}

struct ArchiveFree {
  void operator()(archive* a) const { archive_read_free(a); }
};
using ArchivePtr = std::unique_ptr<archive, ArchiveFree>;

// A reader of the archive kinds the extension list names. Only filters built
// into libarchive, never one that runs an outside program, and no format that
// reads files named inside it (mtree).
ArchivePtr NewReader() {
  ArchivePtr a(archive_read_new());
  if (!a) throw std::bad_alloc();
  archive* r = a.get();
  archive_read_support_filter_gzip(r);
  archive_read_support_filter_bzip2(r);
  archive_read_support_filter_xz(r);
  archive_read_support_filter_lzma(r);
  archive_read_support_filter_zstd(r);
  archive_read_support_filter_compress(r);
  archive_read_support_format_7zip(r);
  archive_read_support_format_cab(r);
  archive_read_support_format_iso9660(r);
  archive_read_support_format_lha(r);
  archive_read_support_format_rar(r);
  archive_read_support_format_rar5(r);
  archive_read_support_format_tar(r);
  archive_read_support_format_zip(r);
  // A single compressed file (photo.tif.gz), which no other format claims.
  archive_read_support_format_raw(r);
  return a;
}

std::string LibraryReason(archive* a) {
  const char* text = archive_error_string(a);
  return text && *text ? text : "libarchive gives no reason";
}

bool IsChm(const std::uint8_t* data, std::size_t size) { return size >= 4 && std::memcmp(data, "ITSF", 4) == 0; }

// A compiled help file is an archive of a kind libarchive does not read.
void RefuseChm(const std::string& name, const std::uint8_t* head, std::size_t headSize) {
  if (IsChm(head, headSize))
    throw PictureReadError(CannotRead(name, "it is a compiled help file (CHM), a kind of archive that cannot be unpacked"));
}

[[noreturn]] void RefuseOpen(archive* a, const std::string& name) {
  throw NotAnArchiveError(CannotRead(name, "it is no archive of a kind that can be unpacked (" + LibraryReason(a) + ")"));
}

// The member's place inside, as a relative path: empty, "." and ".."
// components are dropped, so that a name never climbs out of its archive.
std::string CleanMemberPath(const char* path) {
  std::string clean;
  std::size_t begin = 0;
  const std::string text = path ? path : "";
  while (begin <= text.size()) {
    std::size_t end = text.find('/', begin);
    if (end == std::string::npos) end = text.size();
    const std::string part = text.substr(begin, end - begin);
    if (!part.empty() && part != "." && part != "..") clean += (clean.empty() ? "" : "/") + part;
    begin = end + 1;
  }
  return clean;
}

// The member's name as the system's bytes, as file names are.
const char* MemberPathBytes(archive_entry* entry) {
  const char* path = archive_entry_pathname(entry);
  return path ? path : archive_entry_pathname_utf8(entry);
}

// libarchive gives the names that an archive stores as Unicode (7z, and zip
// or tar names marked UTF-8) in the character set of the locale, which in
// the C locale holds none but ASCII. For the time of one archive's reading,
// from before its reader is made, the thread then takes UTF-8 as its
// character type, the encoding of file names on this system.
class Utf8Names {
 public:
  Utf8Names() {
    if (std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0) return;
    const locale_t base = duplocale(uselocale(locale_t(nullptr)));
    if (base == locale_t(nullptr)) return;
    utf8_ = newlocale(LC_CTYPE_MASK, "C.UTF-8", base);
    if (utf8_ == locale_t(nullptr)) {
      freelocale(base);
      return;
    }
    previous_ = uselocale(utf8_);
  }
  ~Utf8Names() {
    if (utf8_ == locale_t(nullptr)) return;
    uselocale(previous_);
    freelocale(utf8_);
  }
  Utf8Names(const Utf8Names&) = delete;
  Utf8Names& operator=(const Utf8Names&) = delete;

 private:
  locale_t utf8_ = locale_t(nullptr);
  locale_t previous_ = locale_t(nullptr);
};

// The archive's file name without its folder and last extension
// ("/a/photo.tif.gz" -> "photo.tif"): the name of a single compressed file.
std::string RawMemberPath(const std::string& archiveName) {
  const std::size_t slash = archiveName.find_last_of('/');
  std::string base = slash == std::string::npos ? archiveName : archiveName.substr(slash + 1);
  const std::size_t dot = base.find_last_of('.');
  if (dot != std::string::npos && dot > 0) base.erase(dot);
  return base;
}

// Reading one archive: its members in order, the notes on those that could
// not be read, and the bytes unpacked so far.
class MemberReading {
 public:
  // With listed, the names of the members are listed instead of unpacked.
  MemberReading(archive* a, std::string archiveName, const ArchiveMemberSink& onMember,
                std::vector<std::string>* listed = nullptr)
      : a_(a), archiveName_(std::move(archiveName)), onMember_(onMember), listed_(listed) {}

  // Stop when the sink stopped the reading.
  SinkAnswer Run() {
    std::string stop;
    for (;;) {
      archive_entry* entry = nullptr;
      const int r = archive_read_next_header(a_, &entry);
      if (r == ARCHIVE_EOF) break;
      if (r < ARCHIVE_WARN) {
        stop = archive_read_has_encrypted_entries(a_) > 0 ? "it is encrypted, and encrypted archives are not read"
                                                          : "it is damaged or cut short (" + LibraryReason(a_) + ")";
        break;
      }
      if (!ReadMember(entry, stop)) break;
      if (answer_ == SinkAnswer::Stop) return answer_;
    }
    Finish(stop);
    return answer_;
  }

 private:
  // False when the archive ends here, stop saying why.
  bool ReadMember(archive_entry* entry, std::string& stop) {
    const bool raw = archive_format(a_) == ARCHIVE_FORMAT_RAW;
    // Without a compression filter, "raw" is any file at all: no archive.
    if (raw && archive_filter_count(a_) <= 1 && handed_ == 0)
      throw NotAnArchiveError(CannotRead(archiveName_, "it is no archive of a kind that can be unpacked"));
    const std::string path = raw ? RawMemberPath(archiveName_) : CleanMemberPath(MemberPathBytes(entry));
    const std::string name = archiveName_ + "/" + path;
    const int fileType = FileTypeFromName(path, true);
    const bool plainFile = archive_entry_filetype(entry) == AE_IFREG && !archive_entry_hardlink(entry);
    if (path.empty() || !plainFile || !IsReadableFileType(fileType)) return Skip(stop);
    if (fileType == ioArchive) {
      notes_.push_back(CannotRead(name, "archives inside an archive are not read"));
      return Skip(stop);
    }
    if (archive_entry_is_encrypted(entry)) {
      notes_.push_back(CannotRead(name, "it is encrypted, and encrypted files in an archive are not read"));
      return Skip(stop);
    }
    if (listed_) {
      listed_->push_back(name);
      return Skip(stop);
    }
    std::shared_ptr<const TFileData> member;
    if (!Unpack(entry, name, member, stop)) return false;
    if (!member) return true;
    ++handed_;
    try {
      answer_ = onMember_(std::move(member));
    } catch (const PictureReadError& e) {
      notes_.push_back(e.what());
    } catch (const FileOpenError& e) {
      notes_.push_back(e.what());
    }
    return true;
  }

  // Counts bytes unpacked; false (stop set) past the archive's bound. Every
  // so often the thread's gate is asked for no memory at all: a command
  // that was cancelled stops a long unpacking there, as at an allocation.
  bool Count(std::size_t bytes, std::string& stop) {
    if ((unpacked_ + bytes) / kGateInterval != unpacked_ / kGateInterval && !GateAllows(0)) {
      stop = kGivenUp;
      return false;
    }
    unpacked_ += bytes;
    if (unpacked_ <= ArchiveLimit()) return true;
    stop = "only the first " + std::to_string(handed_) + (handed_ == 1 ? " picture file was" : " picture files were") +
           " read: it unpacks to more than " + ByteAmount(ArchiveLimit()) + ", the most one archive may bring";
    return false;
  }

  // False (stop set) when the archive ends at the member's damage.
  bool DataFailed(la_ssize_t result, const std::string& name, std::string& stop) {
    if (result == ARCHIVE_FATAL) {
      stop = "it is damaged or cut short at \"" + name + "\" (" + LibraryReason(a_) + ")";
      return false;
    }
    notes_.push_back(CannotRead(name, "its data in the archive is damaged (" + LibraryReason(a_) + ")"));
    return true;
  }

  // Skips a member's data. Where skipping would unpack it anyway (a
  // compressed stream, or a format that compresses in blocks), its bytes are
  // unpacked here and counted against the bound; elsewhere the reader skips
  // it without unpacking.
  bool Skip(std::string& stop) {
    const int format = archive_format(a_) & ARCHIVE_FORMAT_BASE_MASK;
    const bool seeks = archive_filter_count(a_) <= 1 && (format == ARCHIVE_FORMAT_ZIP || format == ARCHIVE_FORMAT_TAR ||
                                                         format == ARCHIVE_FORMAT_ISO9660);
    if (seeks) {
      if (archive_read_data_skip(a_) == ARCHIVE_FATAL) {
        stop = "it is damaged or cut short (" + LibraryReason(a_) + ")";
        return false;
      }
      return true;
    }
    std::vector<std::uint8_t> scratch(kDiscardBlock);
    for (;;) {
      const la_ssize_t n = archive_read_data(a_, scratch.data(), scratch.size());
      if (n == 0) return true;
      if (n < 0) return SkipFailed(n, stop);
      if (!Count(std::size_t(n), stop)) return false;
    }
  }
  bool SkipFailed(la_ssize_t n, std::string& stop) {
    if (n == ARCHIVE_FATAL) {
      stop = "it is damaged or cut short (" + LibraryReason(a_) + ")";
      return false;
    }
    return true;  // the member's own damage: it was not to be read anyway
  }

  // Unpacks a member into memory of its own (member stays null when it
  // could not be had, a note saying why). False (stop set) when the archive
  // ends here.
  bool Unpack(archive_entry* entry, const std::string& name, std::shared_ptr<const TFileData>& member,
              std::string& stop) {
    const std::uint64_t limit = MemberLimit();
    if (archive_entry_size_is_set(entry) && std::uint64_t(std::max<la_int64_t>(archive_entry_size(entry), 0)) > limit) {
      notes_.push_back(TooLarge(name, limit));
      return Skip(stop);
    }
    std::size_t capacity = archive_entry_size_is_set(entry) ? std::size_t(archive_entry_size(entry)) : 0;
    if (capacity == 0) capacity = kFirstMemberBuffer;
    capacity = std::size_t(std::min<std::uint64_t>(capacity, limit));
    std::unique_ptr<std::uint8_t[]> bytes;
    std::size_t size = 0;
    if (!Grow(bytes, size, capacity, name, stop)) return stop.empty() && Skip(stop);
    for (;;) {
      if (size == capacity) {
        // Full: either the member ends here, or it needs more room.
        std::uint8_t probe = 0;
        const la_ssize_t n = archive_read_data(a_, &probe, 1);
        if (n == 0) break;
        if (n < 0) return DataFailed(n, name, stop);
        if (!Count(1, stop)) return false;
        if (capacity >= limit) {
          notes_.push_back(TooLarge(name, limit));
          return Skip(stop);
        }
        const std::size_t larger = std::size_t(std::min<std::uint64_t>(std::uint64_t(capacity) * 2, limit));
        if (!Grow(bytes, size, larger, name, stop)) return stop.empty() && Skip(stop);
        capacity = larger;
        bytes[size++] = probe;
        continue;
      }
      const la_ssize_t n = archive_read_data(a_, bytes.get() + size, capacity - size);
      if (n == 0) break;
      if (n < 0) return DataFailed(n, name, stop);
      if (!Count(std::size_t(n), stop)) return false;
      size += std::size_t(n);
    }
    if (size == 0) {
      notes_.push_back(CannotRead(name, "the file is empty"));
      return true;
    }
    member = std::make_shared<const TFileData>(name, std::move(bytes), size);
    return true;
  }

  // Moves the first size bytes into a buffer of capacity bytes, the memory
  // asked of the thread's gate first. False, with a note, when there is no
  // memory for it; false with stop set when the gate refused it.
  bool Grow(std::unique_ptr<std::uint8_t[]>& bytes, std::size_t size, std::size_t capacity, const std::string& name,
            std::string& stop) {
    if (!GateAllows(capacity)) {
      stop = kGivenUp;
      return false;
    }
    std::unique_ptr<std::uint8_t[]> larger(new (std::nothrow) std::uint8_t[capacity]);
    if (!larger) {
      notes_.push_back(CannotRead(name, "there is not enough memory to unpack it"));
      return false;
    }
    if (size) std::memcpy(larger.get(), bytes.get(), size);
    bytes = std::move(larger);
    return true;
  }

  static std::string TooLarge(const std::string& name, std::uint64_t limit) {
    return CannotRead(name, "it unpacks to more than " + ByteAmount(limit) + ", the most one file in an archive may hold");
  }

  void Finish(const std::string& stop) {
    if (!stop.empty()) notes_.push_back(CannotRead(archiveName_, stop));
    else if (handed_ == 0 && notes_.empty()) notes_.push_back(CannotRead(archiveName_, "it holds no picture file"));
    if (notes_.empty()) return;
    std::string text;
    for (const std::string& note : notes_) text += (text.empty() ? "" : "\n") + note;
    throw PictureReadError(text);
  }

  archive* a_;
  std::string archiveName_;
  const ArchiveMemberSink& onMember_;
  std::vector<std::string> notes_;
  std::vector<std::string>* listed_;
  int handed_ = 0;
  std::uint64_t unpacked_ = 0;
  SinkAnswer answer_ = SinkAnswer::GoOn;
};

// Closes a descriptor when the reading ends.
struct Descriptor {
  int fd = -1;
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
};

class ArchiveCodecImpl final : public PictureCodec {
 public:
  const char* Name() const override { return "archive"; }
  void Read(const FileBytes& file, int, const PageSink& onPage) const override {
    ReadArchiveMembers(file,
                       [&](std::shared_ptr<const TFileData> member) { return ReadPictureData(member->Bytes(), onPage); });
  }
  void ReadPreviews(const FileBytes& file, int, PreviewBox box, const PageSink& onPage) const override {
    ReadArchiveMembers(file, [&](std::shared_ptr<const TFileData> member) {
      return ReadPicturePreviews(member->Bytes(), box.width, box.height, onPage);
    });
  }
};

// Opens the archive's file for reading, or throws FileOpenError.
ArchivePtr OpenArchiveFile(const std::string& fileName, Descriptor& file) {
  const auto openError = [&](const std::string& reason) {
    return FileOpenError("Cannot open file \"" + fileName + "\". " + reason);
  };
  file.fd = OpenPath(fileName, O_RDONLY | O_CLOEXEC);  // any length of path
  if (file.fd < 0) throw openError(std::strerror(errno));
  struct stat info {};
  if (::fstat(file.fd, &info) != 0) throw openError(std::strerror(errno));
  if (S_ISDIR(info.st_mode)) throw openError(std::strerror(EISDIR));
  // A pipe or a device could block or never end: only plain files are pictures.
  if (!S_ISREG(info.st_mode)) throw openError("It is not a regular file");
  if (info.st_size <= 0) throw openError("The file is empty");
  std::uint8_t head[4] = {};
  const ssize_t headSize = ::pread(file.fd, head, sizeof head, 0);
  RefuseChm(fileName, head, headSize > 0 ? std::size_t(headSize) : 0);
  ArchivePtr a = NewReader();
  if (archive_read_open_fd(a.get(), file.fd, kFileBlock) != ARCHIVE_OK) RefuseOpen(a.get(), fileName);
  return a;
}

}  // namespace

SinkAnswer ReadArchiveMembers(const FileBytes& file, const ArchiveMemberSink& onMember) {
  CheckNotEmpty(file);
  const Utf8Names names;
  RefuseChm(file.fileName, file.data, file.size);
  ArchivePtr a = NewReader();
  if (archive_read_open_memory(a.get(), file.data, file.size) != ARCHIVE_OK) RefuseOpen(a.get(), file.fileName);
  return MemberReading(a.get(), file.fileName, onMember).Run();
}

SinkAnswer ReadArchiveFileMembers(const std::string& fileName, const ArchiveMemberSink& onMember) {
  const Utf8Names utf8;
  Descriptor file;
  ArchivePtr a = OpenArchiveFile(fileName, file);
  return MemberReading(a.get(), fileName, onMember).Run();
}

std::vector<std::string> ListArchiveFileMembers(const std::string& fileName) {
  std::vector<std::string> names;
  try {
    const Utf8Names utf8;
    Descriptor file;
    ArchivePtr a = OpenArchiveFile(fileName, file);
    MemberReading(a.get(), fileName, [](std::shared_ptr<const TFileData>) { return SinkAnswer::GoOn; }, &names).Run();
  } catch (const std::exception&) {
    // The reading itself will say why.
  }
  return names;
}

void SetArchiveUnpackLimits(std::uint64_t archiveBytes, std::uint64_t memberBytes) {
  gArchiveLimit = archiveBytes;
  gMemberLimit = memberBytes;
}

const PictureCodec* ArchiveCodec() {
  static const ArchiveCodecImpl codec;
  return &codec;
}
