/*
 * Walks the first TIFF directory of an Exif segment through a reader that applies the header's
 * byte order. U16 and U32 check no bounds: the opening length test covers the header, Has the
 * rest. The first orientation entry settles the answer.
 */
#include "JpegExif.h"

#include <cstring>

namespace {

constexpr std::uint16_t kOrientationTag = 0x0112;
constexpr std::uint16_t kShortType = 3;
constexpr std::size_t kEntrySize = 12;

class TiffBytes {
 public:
  TiffBytes(const std::uint8_t* data, std::size_t size, bool bigEndian)
      : data_(data), size_(size), bigEndian_(bigEndian) {}
  // Subtracting, rather than adding offset and count, keeps a huge offset from wrapping round and
  // passing.
  bool Has(std::size_t offset, std::size_t count) const { return offset <= size_ && count <= size_ - offset; }
  std::uint16_t U16(std::size_t offset) const {
    const std::uint8_t* p = data_ + offset;
    return bigEndian_ ? std::uint16_t(p[0] << 8 | p[1]) : std::uint16_t(p[1] << 8 | p[0]);
  }
  std::uint32_t U32(std::size_t offset) const {
    const std::uint32_t a = U16(offset), b = U16(offset + 2);
    return bigEndian_ ? (a << 16 | b) : (b << 16 | a);
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  bool bigEndian_;
};

}  // namespace

int ExifOrientation(const std::uint8_t* segment, std::size_t length) {
  static const char kExifId[6] = {'E', 'x', 'i', 'f', 0, 0};
  if (!segment || length < 6 + 8 || std::memcmp(segment, kExifId, 6) != 0) return 1;
  const std::uint8_t* tiff = segment + 6;
  const std::size_t size = length - 6;
  const bool bigEndian = tiff[0] == 'M' && tiff[1] == 'M';
  if (!bigEndian && !(tiff[0] == 'I' && tiff[1] == 'I')) return 1;
  const TiffBytes bytes(tiff, size, bigEndian);
  if (bytes.U16(2) != 42) return 1;
  // Counted from the TIFF header, not the segment's start.
  const std::size_t directory = bytes.U32(4);
  if (!bytes.Has(directory, 2)) return 1;
  const std::size_t entries = bytes.U16(directory);
  for (std::size_t i = 0; i < entries; ++i) {
    // With the directory at 8, entry 1 starts at 8 + 2 + 12 = 22.
    const std::size_t entry = directory + 2 + i * kEntrySize;
    if (!bytes.Has(entry, kEntrySize)) return 1;
    if (bytes.U16(entry) != kOrientationTag) continue;
    if (bytes.U16(entry + 2) != kShortType || bytes.U32(entry + 4) < 1) return 1;
    // A short fills the first two bytes of the four-byte value field in either byte order; U32
    // would turn a big-endian 6 into 6 << 16.
    const int value = bytes.U16(entry + 8);
    return value >= 1 && value <= 8 ? value : 1;
  }
  return 1;
}
