#pragma once
// Reading the fields of a file laid out in bytes (the readers written here
// for formats without a library): every read is checked against the end of
// the data, and one that would pass it throws TruncatedData, which the
// reader turns into its message.
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "PageSupport.h"

struct TruncatedData : std::runtime_error {
  TruncatedData() : std::runtime_error("the file ends before its picture does") {}
};

class ByteCursor {
 public:
  ByteCursor(const std::uint8_t* data, std::size_t size, std::size_t offset = 0)
      : data_(data), size_(size), pos_(offset) {
    if (offset > size) throw TruncatedData();
  }

  std::size_t Position() const { return pos_; }
  std::size_t Left() const { return size_ - pos_; }
  bool AtEnd() const { return pos_ >= size_; }

  void Seek(std::size_t offset) {
    if (offset > size_) throw TruncatedData();
    pos_ = offset;
  }
  void Skip(std::uint64_t count) {
    if (count > Left()) throw TruncatedData();
    pos_ += std::size_t(count);
  }
  // The next count bytes, which stay in the file's buffer.
  const std::uint8_t* Take(std::uint64_t count) {
    if (count > Left()) throw TruncatedData();
    const std::uint8_t* bytes = data_ + pos_;
    pos_ += std::size_t(count);
    return bytes;
  }

  std::uint8_t U8() { return *Take(1); }
  std::uint16_t U16LE() {
    const std::uint8_t* b = Take(2);
    return std::uint16_t(b[0] | b[1] << 8);
  }
  std::uint32_t U32LE() {
    const std::uint8_t* b = Take(4);
    return std::uint32_t(b[0]) | std::uint32_t(b[1]) << 8 | std::uint32_t(b[2]) << 16 | std::uint32_t(b[3]) << 24;
  }
  std::uint16_t U16BE() {
    const std::uint8_t* b = Take(2);
    return std::uint16_t(b[0] << 8 | b[1]);
  }
  std::uint32_t U32BE() {
    const std::uint8_t* b = Take(4);
    return std::uint32_t(b[0]) << 24 | std::uint32_t(b[1]) << 16 | std::uint32_t(b[2]) << 8 | std::uint32_t(b[3]);
  }
  std::uint64_t U64BE() {
    const std::uint64_t high = U32BE();
    return high << 32 | U32BE();
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t pos_;
};

// Runs a reader's work, giving a file that ends early as the reader's own
// message: Cannot read "FILE": the FORMAT picture is cut short. Other errors
// (PictureReadError, the size guard's ImagingError) pass through.
template <typename Work>
void WithTruncationMessage(const std::string& fileName, const char* formatName, const Work& work) {
  try {
    work();
  } catch (const TruncatedData&) {
    ThrowReadError(fileName, std::string("the ") + formatName + " picture is cut short: the file ends before its data does");
  }
}
