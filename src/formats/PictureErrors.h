#pragma once
// Errors of reading and writing picture files; each message is complete and
// names the file.
#include <stdexcept>
#include <string>

// Cannot open file "PATH". REASON
class FileOpenError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
// Cannot create file "PATH". REASON
class FileCreateError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
// The file has no readable format, or its content cannot be decoded.
class PictureReadError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
// The picture could not be written (nothing to write, a codec failure, a full disk...).
class PictureWriteError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
