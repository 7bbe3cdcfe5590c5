#pragma once
// File names are the system's bytes. A name need not be valid UTF-8, and a
// path may be longer than the system takes in one call (PATH_MAX): every file
// call goes through the bytes, never through a conversion that could change
// or refuse them.
//
// Where a name has to travel as a QString (the window, the command line),
// each byte that is not part of valid UTF-8 is carried as the lone surrogate
// U+DC80 + byte, so that the bytes come back unchanged; ShownText() turns such
// a byte into "\xNN" for the user to read.
#include <QString>

#include <cstdint>
#include <string>

#include <sys/stat.h>
#include <sys/types.h>

// --- names as text -------------------------------------------------------------

QString PathToQString(const std::string& bytes);
std::string PathFromQString(const QString& path);
// Text for the user: every carried byte shown as "\xNN".
QString ShownText(const QString& text);
// Text made of bytes (a message naming a file) decoded as PathToQString does.
QString TextFromBytes(const std::string& bytes);

// --- the file-creation mask ----------------------------------------------------

// Reads the process's file-creation mask. Call it first in main, before any
// thread exists: reading it through umask() sets it for a moment, and every
// thread shares it.
void ReadUmaskAtStart();
// The mask read at start; without that, the one /proc/self/status shows
// (read without changing it), else 022.
mode_t StartUmask();

// --- calls on byte paths of any length ------------------------------------------

// A folder opened for the *at() calls, with the last part of the path. A path
// too long for one call is walked a piece at a time.
class TParentFolder {
 public:
  explicit TParentFolder(const std::string& path);
  ~TParentFolder();
  TParentFolder(const TParentFolder&) = delete;
  TParentFolder& operator=(const TParentFolder&) = delete;

  bool IsOpen() const { return fd_ >= 0 || fd_ == kCurrentFolder; }
  int Error() const { return error_; }  // errno when the folder could not be opened
  int Fd() const { return fd_; }
  const std::string& Leaf() const { return leaf_; }

 private:
  static constexpr int kCurrentFolder = -100;  // AT_FDCWD
  int fd_ = -1;
  int error_ = 0;
  std::string leaf_;
};

// The calls below return what the system call returns (-1 and errno on failure).
int OpenPath(const std::string& path, int flags, mode_t mode = 0);
int StatPath(const std::string& path, struct stat& status, bool followLinks = true);
int RemovePath(const std::string& path);
bool IsFolder(const std::string& path);
bool PathExists(const std::string& path);
// Reads size bytes of the file at offset, again after an interrupted or
// partial read: 0 once all came, the errno of a failed read, or -1 when the
// file ended first.
int ReadFullyAt(int fd, void* into, std::size_t size, off_t offset);

// The folder part of a path ("/a/b" for "/a/b/c"), "/" for "/c", "." for "c".
std::string FolderOfPath(const std::string& path);
std::string FileNameOfPath(const std::string& path);
// path made absolute against the working folder, "." and ".." parts resolved
// by name as Qt's cleanPath does.
std::string AbsolutePath(const std::string& path);
