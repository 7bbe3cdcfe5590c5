#include "QtImageStructure.h"

#include <cctype>
#include <cstdint>
#include <cstring>
#include <cstdlib>
#include <string>

#include "PageSupport.h"

namespace {

constexpr std::size_t kFileHeaderBytes = 14;
constexpr std::uint32_t kCoreHeaderBytes = 12;  // the OS/2 1.x header with 16-bit sizes
constexpr std::uint32_t kInfoHeaderBytes = 40;
enum BitmapCompression : std::uint32_t { kRgb = 0, kRle8 = 1, kRle4 = 2, kBitFields = 3, kAlphaBitFields = 6 };

std::uint16_t Word(const std::uint8_t* p) { return std::uint16_t(p[0] | (p[1] << 8)); }
std::uint32_t DWord(const std::uint8_t* p) { return std::uint32_t(Word(p)) | (std::uint32_t(Word(p + 2)) << 16); }

struct BitmapHeader {
  std::uint64_t width = 0, height = 0;
  std::uint32_t bitCount = 0, compression = kRgb, dataOffset = 0;
};

bool ReadBitmapHeader(const FileBytes& file, BitmapHeader& h) {
  const std::uint8_t* d = file.data;
  if (file.size < kFileHeaderBytes + 4 || d[0] != 'B' || d[1] != 'M') return false;
  h.dataOffset = DWord(d + 10);
  const std::uint32_t infoBytes = DWord(d + 14);
  if (infoBytes == kCoreHeaderBytes && file.size >= kFileHeaderBytes + kCoreHeaderBytes) {
    h.width = Word(d + 18);
    h.height = Word(d + 20);
    h.bitCount = Word(d + 24);
    return true;
  }
  if (infoBytes < kInfoHeaderBytes || file.size < kFileHeaderBytes + kInfoHeaderBytes) return false;
  h.width = std::uint64_t(std::llabs(std::int32_t(DWord(d + 18))));
  h.height = std::uint64_t(std::llabs(std::int32_t(DWord(d + 22))));  // negative: rows top down
  h.bitCount = Word(d + 28);
  h.compression = DWord(d + 30);
  return true;
}

// Walks the run-length codes (without decoding them) to the end-of-bitmap
// code. Some writers leave that code out after the last row's end-of-line:
// data that holds a line end for every row is complete too.
bool RunLengthDataComplete(const FileBytes& file, const BitmapHeader& h) {
  const std::uint8_t* d = file.data;
  std::uint64_t lineEnds = 0;
  std::size_t at = h.dataOffset;
  while (at + 2 <= file.size) {
    const std::uint8_t count = d[at], code = d[at + 1];
    at += 2;
    if (count > 0) continue;  // a run of one value
    if (code == 0) ++lineEnds;
    else if (code == 1) return true;  // end of bitmap
    else if (code == 2) at += 2;      // move by (dx, dy)
    else {                            // 'code' pixels stored as they are, padded to a whole word
      const std::size_t bytes = h.compression == kRle8 ? code : (code + 1u) / 2;
      at += bytes + (bytes & 1);
    }
  }
  return lineEnds >= h.height;
}

void SkipSubBlocks(const std::uint8_t* d, std::size_t size, std::size_t& at, bool& terminated) {
  terminated = false;
  while (at < size) {
    const std::uint8_t n = d[at++];
    if (n == 0) {
      terminated = true;
      return;
    }
    at += n;
  }
}

std::size_t ColourTableBytes(std::uint8_t flags) { return flags & 0x80 ? 3u * (2u << (flags & 7)) : 0; }

}  // namespace

void CheckBitmapData(const FileBytes& file) {
  BitmapHeader h;
  if (!ReadBitmapHeader(file, h)) return;  // Qt's reader refuses what is not a bitmap
  if (h.dataOffset >= file.size) ThrowReadError(file.fileName, "the bitmap is truncated (it has no pixel data)");
  if (h.compression == kRle8 || h.compression == kRle4) {
    if (!RunLengthDataComplete(file, h)) ThrowReadError(file.fileName, "the bitmap is truncated (its run-length data ends early)");
    return;
  }
  if (h.compression != kRgb && h.compression != kBitFields && h.compression != kAlphaBitFields) return;
  if (h.width > std::uint64_t(1) << 31 || h.bitCount > 64) return;  // Qt refuses those itself
  const std::uint64_t rowBytes = (h.width * h.bitCount + 31) / 32 * 4;
  const std::uint64_t needed = std::uint64_t(h.dataOffset) + rowBytes * h.height;
  if (needed > file.size)
    ThrowReadError(file.fileName, "the bitmap is truncated (its pixels need " + std::to_string(needed) +
                                      " bytes, the file has " + std::to_string(file.size) + ")");
}

GifFrames CountGifFrames(const FileBytes& file) {
  const std::uint8_t* d = file.data;
  const std::size_t size = file.size;
  GifFrames frames;
  if (size < 13) return frames;  // Qt's reader refuses a file without its screen descriptor
  std::size_t at = 13 + ColourTableBytes(d[10]);
  while (at < size) {
    const std::uint8_t block = d[at++];
    bool terminated = false;
    if (block == 0x21) {  // an extension: its label, then sub-blocks
      ++at;
      SkipSubBlocks(d, size, at, terminated);
      if (!terminated) return frames;  // cut inside an extension: the frames before it are whole
    } else if (block == 0x2C) {        // an image: descriptor, colour table, code size, sub-blocks
      if (at + 9 > size) {
        frames.truncated = true;
        return frames;
      }
      at += 9 + ColourTableBytes(d[at + 8]) + 1;
      SkipSubBlocks(d, size, at, terminated);
      if (!terminated) {
        frames.truncated = true;
        return frames;
      }
      ++frames.complete;
    } else {
      return frames;  // the trailer, or bytes no reader looks at
    }
  }
  return frames;  // ended between blocks, without a trailer: every frame is whole
}

QByteArray MendedBitmapBytes(const FileBytes& file) {
  const std::uint8_t* d = file.data;
  if (file.size < kFileHeaderBytes + 4) return {};  // the info header's size must be there to be read
  const bool hasFileHeader = d[0] == 'B' && d[1] == 'M';
  const std::size_t infoAt = hasFileHeader ? kFileHeaderBytes : 0;
  const std::uint32_t infoBytes = DWord(d + infoAt);
  const bool core = infoBytes == kCoreHeaderBytes;
  if (!core && (infoBytes < kInfoHeaderBytes || infoBytes > 124)) return {};
  if (file.size < infoAt + infoBytes) return {};
  const std::size_t planesAt = infoAt + (core ? 8 : 12);
  const bool badPlanes = Word(d + planesAt) != 1;
  if (hasFileHeader && !badPlanes) return {};
  QByteArray mended;
  if (!hasFileHeader) {
    // The file header a .dib leaves out: the pixels follow the info header and its colour table.
    const std::uint32_t bitCount = Word(d + (core ? 10 : 14));
    const std::uint32_t used = core ? 0 : DWord(d + 32);
    const std::uint32_t compression = core ? kRgb : DWord(d + 16);
    std::uint64_t tableBytes = bitCount <= 8 ? std::uint64_t(used ? used : 1u << bitCount) * (core ? 3 : 4)
                                             : std::uint64_t(used) * 4;
    if (infoBytes == kInfoHeaderBytes && (compression == kBitFields || compression == kAlphaBitFields))
      tableBytes += compression == kBitFields ? 12 : 16;
    const std::uint64_t offset = kFileHeaderBytes + infoBytes + tableBytes;
    const std::uint64_t total = kFileHeaderBytes + file.size;
    if (offset > total || total > 0xFFFFFFFFu) return {};
    std::uint8_t header[kFileHeaderBytes] = {'B', 'M'};
    for (int i = 0; i < 4; ++i) {
      header[2 + i] = std::uint8_t(total >> (8 * i));
      header[10 + i] = std::uint8_t(offset >> (8 * i));
    }
    mended.reserve(qsizetype(total));
    mended.append(reinterpret_cast<const char*>(header), kFileHeaderBytes);
  }
  const qsizetype planes = mended.size() + qsizetype(planesAt);
  mended.append(reinterpret_cast<const char*>(d), qsizetype(file.size));
  mended[planes] = 1;  // a bitmap has one plane, whatever the field says
  mended[planes + 1] = 0;
  return mended;
}

namespace {

// The next number of a plain bitmap's header, past white space and comments.
bool NextHeaderNumber(const FileBytes& file, std::size_t& at, std::uint64_t& value) {
  const std::uint8_t* d = file.data;
  while (at < file.size && (std::isspace(d[at]) || d[at] == '#')) {
    if (d[at] == '#')
      while (at < file.size && d[at] != '\n' && d[at] != '\r') ++at;
    else
      ++at;
  }
  if (at >= file.size || !std::isdigit(d[at])) return false;
  value = 0;
  while (at < file.size && std::isdigit(d[at])) {
    value = value * 10 + std::uint64_t(d[at++] - '0');
    if (value > 0xFFFFFFFFu) return false;
  }
  return true;
}

}  // namespace

TIEBitmap ReadPlainPbm(const FileBytes& file) {
  std::size_t at = 2;
  std::uint64_t width = 0, height = 0;
  if (!NextHeaderNumber(file, at, width) || !NextHeaderNumber(file, at, height) || width == 0 || height == 0)
    ThrowReadError(file.fileName, "the data is not a readable PNM picture (its header is damaged)");
  CheckHeaderSize(file.fileName, std::int64_t(width), std::int64_t(height));
  TIEBitmap bitmap(int(width), int(height), ie1g);
  const std::uint8_t* d = file.data;
  for (int y = 0; y < bitmap.Height(); ++y) {
    std::uint8_t* row = bitmap.Scanline(y);
    std::memset(row, 0, TIEBitmap::RowBytes(bitmap.Width(), ie1g));
    for (int x = 0; x < bitmap.Width(); ++x) {
      while (at < file.size && d[at] != '0' && d[at] != '1') {
        if (d[at] == '#')
          while (at < file.size && d[at] != '\n' && d[at] != '\r') ++at;
        else if (std::isspace(d[at]))
          ++at;
        else
          ThrowReadError(file.fileName, "the data is not a readable PNM picture (a pixel is neither 0 nor 1)");
      }
      if (at >= file.size) ThrowReadError(file.fileName, "the PNM picture is truncated (it ends before its last pixel)");
      if (d[at++] == '0') row[x / 8] |= std::uint8_t(0x80 >> (x % 8));  // 1 is black in the file, white here
    }
  }
  return bitmap;
}
