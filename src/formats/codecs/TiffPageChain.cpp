/*
 * Follows the linked list of directories in a classic or BigTIFF file and records the offset of
 * each page. The header gives byte order, field sizes and the first offset; each directory ends
 * with the offset of the next, and zero ends the list. A loop or a directory that doesn't fit
 * stops the walk with a reason that Problem puts into words, while the pages found before it stay
 * in the result.
 */
#include "TiffPageChain.h"

#include <unordered_map>

namespace {

// Reads unsigned integers of the file's byte order, never past its end.
class Bytes {
 public:
  Bytes(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

  // Subtracting after the first test avoids offset + length, which could wrap around for a huge
  // offset.
  bool Has(std::uint64_t offset, std::uint64_t length) const { return offset <= size_ && length <= size_ - offset; }
  void SetBigEndian(bool big) { big_ = big; }

  // Does no range check itself: callers must have established with Has or an equivalent test that
  // the bytes exist.
  std::uint64_t Read(std::uint64_t offset, int length) const {
    std::uint64_t value = 0;
    for (int i = 0; i < length; ++i) {
      // Bytes are taken most significant first: little-endian 2A 00 is read as 00, then 2A, giving
      // 42.
      const std::uint64_t byte = data_[offset + std::uint64_t(big_ ? i : length - 1 - i)];
      value = (value << 8) | byte;
    }
    return value;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  bool big_ = false;
};

// The sizes of a directory's fields: classic TIFF or BigTIFF.
struct Layout {
  int countBytes, entryBytes, offsetBytes;
};
constexpr Layout kClassic{2, 12, 4};
constexpr Layout kBig{8, 20, 8};

}  // namespace

std::string TiffPageChain::Problem() const {
  // The failing page was never added, so after two good pages this names page 3.
  const std::string next = "page " + std::to_string(offsets.size() + 1);
  switch (end) {
    case End::LoopsBack: return "its list of pages loops back to page " + std::to_string(loopTarget + 1);
    case End::OutsideFile: return next + " lies outside the file";
    case End::CutOff: return next + " is cut off (the file may be truncated)";
    default: return "";
  }
}

TiffPageChain WalkTiffPageChain(const std::uint8_t* data, std::size_t size) {
  TiffPageChain chain;
  Bytes bytes(data, size);
  if (!bytes.Has(0, 8) || data[0] != data[1] || (data[0] != 'I' && data[0] != 'M')) return chain;
  bytes.SetBigEndian(data[0] == 'M');
  const std::uint64_t version = bytes.Read(2, 2);
  if (version != 42 && version != 43) return chain;
  const Layout layout = version == 42 ? kClassic : kBig;
  if (version == 43 && !bytes.Has(0, 16)) return chain;
  std::uint64_t next = version == 42 ? bytes.Read(4, 4) : bytes.Read(8, 8);
  std::unordered_map<std::uint64_t, std::size_t> pageAt;  // directory offset -> page
  while (next != 0) {
    // Looking up the offset before reading guarantees an end, since no directory is visited twice.
    const auto seen = pageAt.find(next);
    if (seen != pageAt.end()) {
      chain.end = TiffPageChain::End::LoopsBack;
      chain.loopTarget = seen->second;
      return chain;
    }
    if (!bytes.Has(next, std::uint64_t(layout.countBytes))) {
      chain.end = TiffPageChain::End::OutsideFile;
      return chain;
    }
    const std::uint64_t entries = bytes.Read(next, layout.countBytes);
    const std::uint64_t entriesAt = next + std::uint64_t(layout.countBytes);
    // Compared by division: a made-up count must not overflow the product.
    const std::uint64_t room = size - entriesAt;
    // The next-page offset needs room too: with 30 bytes left, a classic directory can hold (30 -
    // 4) / 12 = 2 entries.
    if (room < std::uint64_t(layout.offsetBytes) ||
        entries > (room - std::uint64_t(layout.offsetBytes)) / std::uint64_t(layout.entryBytes)) {
      chain.end = TiffPageChain::End::CutOff;
      return chain;
    }
    pageAt.emplace(next, chain.offsets.size());
    chain.offsets.push_back(next);
    next = bytes.Read(entriesAt + entries * std::uint64_t(layout.entryBytes), layout.offsetBytes);
  }
  return chain;
}
