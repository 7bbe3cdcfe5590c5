#include "NativePath.h"

#include <QFile>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace {

// Bytes the system takes in one path; a longer one is walked in pieces.
constexpr std::size_t kPieceLimit = 3800;
// The code unit that carries a byte not part of valid UTF-8.
constexpr char16_t kCarriedByteBase = 0xDC00;

// The length of the valid UTF-8 sequence at text[at], 0 when it is not one.
std::size_t Utf8SequenceLength(const std::string& text, std::size_t at, char32_t& codePoint) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  std::size_t length = 0;
  char32_t min = 0;
  if (lead < 0x80) {
    codePoint = lead;
    return 1;
  } else if ((lead & 0xE0) == 0xC0) {
    length = 2, min = 0x80, codePoint = lead & 0x1F;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, min = 0x800, codePoint = lead & 0x0F;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, min = 0x10000, codePoint = lead & 0x07;
  } else {
    return 0;
  }
  if (at + length > text.size()) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) return 0;
    codePoint = (codePoint << 6) | (byte(at + i) & 0x3F);
  }
  // Overlong forms, encoded surrogates and code points past Unicode are not UTF-8.
  if (codePoint < min || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF)) return 0;
  return length;
}

bool IsCarriedByte(char16_t unit) { return unit >= kCarriedByteBase + 0x80 && unit <= kCarriedByteBase + 0xFF; }

void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += char(c);
  } else if (c < 0x800) {
    out += char(0xC0 | (c >> 6));
    out += char(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += char(0xE0 | (c >> 12));
    out += char(0x80 | ((c >> 6) & 0x3F));
    out += char(0x80 | (c & 0x3F));
  } else {
    out += char(0xF0 | (c >> 18));
    out += char(0x80 | ((c >> 12) & 0x3F));
    out += char(0x80 | ((c >> 6) & 0x3F));
    out += char(0x80 | (c & 0x3F));
  }
}

std::atomic<int> startUmask{-1};

int UmaskFromProcStatus() {
  std::FILE* status = std::fopen("/proc/self/status", "re");
  if (!status) return -1;
  char line[256];
  int mask = -1;
  while (std::fgets(line, sizeof line, status)) {
    unsigned value = 0;
    if (std::sscanf(line, "Umask: %o", &value) == 1) {
      mask = int(value & 0777);
      break;
    }
  }
  std::fclose(status);
  return mask;
}

std::vector<std::string> PathParts(const std::string& path) {
  std::vector<std::string> parts;
  std::size_t at = 0;
  while (at <= path.size()) {
    const std::size_t slash = path.find('/', at);
    const std::size_t end = slash == std::string::npos ? path.size() : slash;
    if (end > at) parts.push_back(path.substr(at, end - at));
    if (slash == std::string::npos) break;
    at = slash + 1;
  }
  return parts;
}

// Opens a folder of any path length, a piece of the path at a time.
int OpenFolder(const std::string& folder) {
  const int flags = O_PATH | O_DIRECTORY | O_CLOEXEC;
  if (folder.size() < kPieceLimit) return ::open(folder.c_str(), flags);
  int fd = ::open(folder[0] == '/' ? "/" : ".", flags);
  std::string piece;
  const auto openPiece = [&] {
    const int next = ::openat(fd, piece.c_str(), flags);
    const int error = errno;
    ::close(fd);
    errno = error;
    fd = next;
    piece.clear();
  };
  for (const std::string& part : PathParts(folder)) {
    if (fd < 0) return -1;
    if (!piece.empty() && piece.size() + 1 + part.size() >= kPieceLimit) openPiece();
    if (fd < 0) return -1;
    piece += (piece.empty() ? "" : "/") + part;
  }
  if (fd >= 0 && !piece.empty()) openPiece();
  return fd;
}

}  // namespace

QString PathToQString(const std::string& bytes) {
  QString text;
  text.reserve(qsizetype(bytes.size()));
  for (std::size_t at = 0; at < bytes.size();) {
    char32_t codePoint = 0;
    const std::size_t length = Utf8SequenceLength(bytes, at, codePoint);
    if (length == 0) {
      text += QChar(char16_t(kCarriedByteBase + static_cast<unsigned char>(bytes[at])));
      ++at;
      continue;
    }
    if (codePoint < 0x10000) {
      text += QChar(char16_t(codePoint));
    } else {
      text += QChar(QChar::highSurrogate(codePoint));
      text += QChar(QChar::lowSurrogate(codePoint));
    }
    at += length;
  }
  return text;
}

std::string PathFromQString(const QString& path) {
  std::string bytes;
  bytes.reserve(std::size_t(path.size()));
  for (qsizetype i = 0; i < path.size(); ++i) {
    const char16_t unit = path[i].unicode();
    if (QChar::isHighSurrogate(unit) && i + 1 < path.size() && QChar::isLowSurrogate(path[i + 1].unicode())) {
      AppendUtf8(bytes, QChar::surrogateToUcs4(unit, path[i + 1].unicode()));
      ++i;
    } else if (IsCarriedByte(unit)) {
      bytes += char(unit - kCarriedByteBase);
    } else if (QChar::isSurrogate(unit)) {
      AppendUtf8(bytes, 0xFFFD);
    } else {
      AppendUtf8(bytes, unit);
    }
  }
  return bytes;
}

QString ShownText(const QString& text) {
  QString shown;
  shown.reserve(text.size());
  for (qsizetype i = 0; i < text.size(); ++i) {
    const char16_t unit = text[i].unicode();
    const bool paired = (QChar::isHighSurrogate(unit) && i + 1 < text.size() &&
                         QChar::isLowSurrogate(text[i + 1].unicode())) ||
                        (QChar::isLowSurrogate(unit) && i > 0 && QChar::isHighSurrogate(text[i - 1].unicode()));
    if (IsCarriedByte(unit) && !paired)
      shown += QString::asprintf("\\x%02X", unsigned(unit - kCarriedByteBase));
    else
      shown += text[i];
  }
  return shown;
}

QString TextFromBytes(const std::string& bytes) { return PathToQString(bytes); }

void ReadUmaskAtStart() {
  const mode_t mask = ::umask(022);
  ::umask(mask);
  startUmask = int(mask & 0777);
}

mode_t StartUmask() {
  int mask = startUmask.load();
  if (mask < 0) mask = UmaskFromProcStatus();
  return mode_t(mask < 0 ? 022 : mask);
}

TParentFolder::TParentFolder(const std::string& given) {
  // "a/b/" names the folder b.
  std::string path = given;
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  if (path == "/") path = "/.";
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) {
    fd_ = kCurrentFolder;
    leaf_ = path;
    return;
  }
  leaf_ = path.substr(slash + 1);
  fd_ = OpenFolder(slash == 0 ? std::string("/") : path.substr(0, slash));
  if (fd_ < 0) error_ = errno;
}

TParentFolder::~TParentFolder() {
  if (fd_ >= 0) ::close(fd_);
}

int OpenPath(const std::string& path, int flags, mode_t mode) {
  if (path.size() < kPieceLimit) return ::open(path.c_str(), flags | O_CLOEXEC, mode);
  const TParentFolder folder(path);
  if (!folder.IsOpen()) return -1;
  return ::openat(folder.Fd(), folder.Leaf().c_str(), flags | O_CLOEXEC, mode);
}

int ReadFullyAt(int fd, void* into, std::size_t size, off_t offset) {
  auto* at = static_cast<std::uint8_t*>(into);
  while (size > 0) {
    const ssize_t n = ::pread(fd, at, size, offset);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) return -1;
    at += n;
    offset += n;
    size -= std::size_t(n);
  }
  return 0;
}

int StatPath(const std::string& path, struct stat& status, bool followLinks) {
  if (path.size() < kPieceLimit) return followLinks ? ::stat(path.c_str(), &status) : ::lstat(path.c_str(), &status);
  const TParentFolder folder(path);
  if (!folder.IsOpen()) return -1;
  const char* leaf = folder.Leaf().empty() ? "." : folder.Leaf().c_str();
  return ::fstatat(folder.Fd(), leaf, &status, followLinks ? 0 : AT_SYMLINK_NOFOLLOW);
}

int RemovePath(const std::string& path) {
  if (path.size() < kPieceLimit) return ::unlink(path.c_str());
  const TParentFolder folder(path);
  if (!folder.IsOpen()) return -1;
  return ::unlinkat(folder.Fd(), folder.Leaf().c_str(), 0);
}

bool IsFolder(const std::string& path) {
  struct stat status {};
  return StatPath(path, status) == 0 && S_ISDIR(status.st_mode);
}

bool PathExists(const std::string& path) {
  struct stat status {};
  return StatPath(path, status, false) == 0;
}

std::string FolderOfPath(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string FileNameOfPath(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string AbsolutePath(const std::string& path) {
  std::string full = path;
  if (path.empty() || path[0] != '/') {
    std::vector<char> buffer(PATH_MAX + 1);
    const char* cwd = ::getcwd(buffer.data(), buffer.size());
    full = std::string(cwd ? cwd : ".") + "/" + path;
  }
  std::vector<std::string> kept;
  for (std::string& part : PathParts(full)) {
    if (part == ".") continue;
    if (part == "..") {
      if (!kept.empty()) kept.pop_back();
      continue;
    }
    kept.push_back(std::move(part));
  }
  std::string clean;
  for (const std::string& part : kept) clean += "/" + part;
  return clean.empty() ? "/" : clean;
}
