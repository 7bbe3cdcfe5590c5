/*
 * Lets libtiff read and write through a TiffStream instead of a file of its own. OpenTiff hands
 * the stream to libtiff as an opaque handle along with plain callback functions, which cast it
 * back and pass each read, write, seek, size or mapping request to the stream's own method. Errors
 * and warnings reach the handle's TiffMessages in the same way. The streams share one rule for
 * working out a seek's target. The rest translates compression codes both ways and photometric
 * codes one way.
 */
#include "TiffSupport.h"

#include <QIODevice>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "TIOParams.h"

namespace {

// A new position for a seek, or false when it would fall before the start.
bool NewPosition(std::uint64_t current, std::uint64_t end, toff_t offset, int whence, std::uint64_t& result) {
  // toff_t is unsigned, so a backward move arrives as a huge number (-30 as 2^64 - 30) and becomes
  // negative again here. From position 100 that gives 70, while -101 is refused.
  const auto signedOffset = static_cast<std::int64_t>(offset);
  std::int64_t base = 0;
  if (whence == SEEK_CUR)
    base = std::int64_t(current);
  else if (whence == SEEK_END)
    base = std::int64_t(end);
  else if (whence != SEEK_SET)
    return false;
  // An absolute offset skips the signed reading and may lie past the end; the memory streams deal
  // with that when they next read or write.
  if (whence == SEEK_SET) {
    result = offset;
    return true;
  }
  if (signedOffset < 0 && -signedOffset > base) return false;
  result = std::uint64_t(base + signedOffset);
  return true;
}

// The handle must have been made from a TiffStream pointer, as OpenTiff does; a derived class's
// pointer turned into void* would not be valid to cast back this way.
TiffStream& StreamOf(thandle_t handle) { return *static_cast<TiffStream*>(handle); }
tmsize_t ReadProc(thandle_t h, void* buffer, tmsize_t size) { return StreamOf(h).Read(buffer, size); }
tmsize_t WriteProc(thandle_t h, void* buffer, tmsize_t size) { return StreamOf(h).Write(buffer, size); }
toff_t SeekProc(thandle_t h, toff_t offset, int whence) { return StreamOf(h).Seek(offset, whence); }
// The stream belongs to OpenTiff's caller, so closing the handle leaves it usable: the writer
// still takes the finished bytes from it.
int CloseProc(thandle_t) { return 0; }
toff_t SizeProc(thandle_t h) { return StreamOf(h).Size(); }
int MapProc(thandle_t h, void** base, toff_t* size) { return StreamOf(h).Map(base, size) ? 1 : 0; }
void UnmapProc(thandle_t, void*, toff_t) {}

int KeepError(TIFF*, void* userData, const char* module, const char* format, va_list arguments) {
  auto* messages = static_cast<TiffMessages*>(userData);
  (void)module;
  if (messages) {
    char text[512];
    // vsnprintf cuts a longer message at 511 characters and still terminates it.
    std::vsnprintf(text, sizeof text, format, arguments);
    if (messages->firstError.empty()) messages->firstError = text;
    messages->lastError = text;
  }
  return 1;  // handled: nothing is printed
}

int CountWarning(TIFF*, void* userData, const char*, const char*, va_list) {
  if (auto* messages = static_cast<TiffMessages*>(userData)) ++messages->warnings;
  return 1;
}

}  // namespace

tmsize_t MemoryReadStream::Read(void* buffer, tmsize_t size) {
  // A seek may have gone past the end; without this test the subtraction below would wrap round.
  // With 100 bytes and position 90, a request for 50 returns 10.
  if (size < 0 || position_ >= size_) return 0;
  const std::size_t count = std::min<std::uint64_t>(std::uint64_t(size), size_ - position_);
  std::memcpy(buffer, data_ + position_, count);
  position_ += count;
  return tmsize_t(count);
}

toff_t MemoryReadStream::Seek(toff_t offset, int whence) {
  std::uint64_t position;
  if (!NewPosition(position_, size_, offset, whence, position)) return toff_t(-1);
  position_ = position;
  return position_;
}

bool MemoryReadStream::Map(void** base, toff_t* size) {
  *base = const_cast<std::uint8_t*>(data_);  // libtiff only reads a mapping opened for reading
  *size = size_;
  return true;
}

MemoryWriteStream::MemoryWriteStream(std::size_t expectedSize) {
  try {
    // Reserving leaves the size at 0, so Size() counts only what has been written.
    data_.reserve(expectedSize);
  } catch (const std::bad_alloc&) {
    // Grown as it is written instead.
  }
}

tmsize_t MemoryWriteStream::Read(void* buffer, tmsize_t size) {
  if (size < 0 || position_ >= data_.size()) return 0;
  const std::size_t count = std::min<std::uint64_t>(std::uint64_t(size), data_.size() - position_);
  std::memcpy(buffer, data_.data() + position_, count);
  position_ += count;
  return tmsize_t(count);
}

tmsize_t MemoryWriteStream::Write(const void* buffer, tmsize_t size) {
  if (size < 0) return -1;
  try {
    const std::uint64_t end = position_ + std::uint64_t(size);
    // Writing inside the data overwrites it and only the excess grows it: with 8 bytes held and
    // position 4, writing 10 gives 14. After a seek past the end, resize fills the gap with zeros.
    if (end > data_.size()) data_.resize(std::size_t(end));
  } catch (const std::bad_alloc&) {
    return -1;
  }
  std::memcpy(data_.data() + position_, buffer, std::size_t(size));
  position_ += std::uint64_t(size);
  return size;
}

toff_t MemoryWriteStream::Seek(toff_t offset, int whence) {
  std::uint64_t position;
  if (!NewPosition(position_, data_.size(), offset, whence, position)) return toff_t(-1);
  position_ = position;
  return position_;
}

tmsize_t DeviceWriteStream::Write(const void* buffer, tmsize_t size) {
  // A write may be cut short (a file-size limit, a disk filling up); trying
  // the rest again makes the device report why.
  const char* bytes = static_cast<const char*>(buffer);
  qint64 written = 0;
  while (written < qint64(size)) {
    const qint64 n = device_.write(bytes + written, qint64(size) - written);
    // No progress ends the loop, and the short count tells libtiff that the write failed.
    if (n <= 0) break;
    written += n;
  }
  return tmsize_t(written);
}

toff_t DeviceWriteStream::Seek(toff_t offset, int whence) {
  std::uint64_t position;
  if (!NewPosition(std::uint64_t(device_.pos()), std::uint64_t(device_.size()), offset, whence, position))
    return toff_t(-1);
  // The device is moved only when it is not already there.
  if (position != std::uint64_t(device_.pos()) && !device_.seek(qint64(position))) return toff_t(-1);
  return position;
}

toff_t DeviceWriteStream::Size() { return toff_t(device_.size()); }

TiffHandle OpenTiff(TiffStream& stream, const char* mode, TiffMessages& messages, const std::string& name) {
  TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
  // The handlers belong to this handle alone, so two open files never mix their messages. They are
  // in place before the opening, which can already report errors.
  TIFFOpenOptionsSetErrorHandlerExtR(options, KeepError, &messages);
  TIFFOpenOptionsSetWarningHandlerExtR(options, CountWarning, &messages);
  TIFF* tif = TIFFClientOpenExt(name.c_str(), mode, &stream, ReadProc, WriteProc, SeekProc, CloseProc, SizeProc,
                                MapProc, UnmapProc, options);
  TIFFOpenOptionsFree(options);
  return TiffHandle(tif);
}

int CompressionParam(std::uint16_t compression) {
  switch (compression) {
    case COMPRESSION_NONE: return ioTIFF_UNCOMPRESSED;
    case COMPRESSION_CCITTRLE: return ioTIFF_CCITT1D;
    case COMPRESSION_CCITTFAX3: return ioTIFF_G3FAX1D;  // 2D is told by the Group 3 options
    // The two Deflate codes keep separate values in both directions, so neither turns into the
    // other on a round trip.
    case COMPRESSION_CCITTFAX4: return ioTIFF_G4FAX;
    case COMPRESSION_LZW: return ioTIFF_LZW;
    case COMPRESSION_OJPEG: return ioTIFF_OLDJPEG;
    case COMPRESSION_JPEG: return ioTIFF_JPEG;
    case COMPRESSION_PACKBITS: return ioTIFF_PACKBITS;
    case COMPRESSION_ADOBE_DEFLATE: return ioTIFF_ZIP;
    case COMPRESSION_DEFLATE: return ioTIFF_DEFLATE;
#ifdef COMPRESSION_ZSTD
    case COMPRESSION_ZSTD: return ioTIFF_ZSTD;
#endif
    default: return ioTIFF_UNKNOWN;
  }
}

std::uint16_t LibtiffCompression(int compressionParam) {
  switch (compressionParam) {
    case ioTIFF_UNCOMPRESSED: return COMPRESSION_NONE;
    case ioTIFF_CCITT1D: return COMPRESSION_CCITTRLE;
    case ioTIFF_G3FAX1D:
    case ioTIFF_G3FAX2D: return COMPRESSION_CCITTFAX3;
    case ioTIFF_G4FAX: return COMPRESSION_CCITTFAX4;
    case ioTIFF_LZW: return COMPRESSION_LZW;
    case ioTIFF_OLDJPEG:  // old-style JPEG cannot be written: new-style JPEG holds the same pictures
    case ioTIFF_JPEG: return COMPRESSION_JPEG;
    case ioTIFF_PACKBITS: return COMPRESSION_PACKBITS;
    case ioTIFF_ZIP: return COMPRESSION_ADOBE_DEFLATE;
    case ioTIFF_DEFLATE: return COMPRESSION_DEFLATE;
#ifdef COMPRESSION_ZSTD
    case ioTIFF_ZSTD: return COMPRESSION_ZSTD;
#endif
    // 0 is no libtiff compression (uncompressed is 1), so callers can test for it.
    default: return 0;
  }
}

int PhotometricParam(std::uint16_t photometric) {
  switch (photometric) {
    case PHOTOMETRIC_MINISWHITE: return ioTIFF_WHITEISZERO;
    case PHOTOMETRIC_MINISBLACK: return ioTIFF_BLACKISZERO;
    case PHOTOMETRIC_PALETTE: return ioTIFF_RGBPALETTE;
    case PHOTOMETRIC_MASK: return ioTIFF_TRANSPMASK;
    case PHOTOMETRIC_SEPARATED: return ioTIFF_CMYK;
    case PHOTOMETRIC_YCBCR: return ioTIFF_YCBCR;
    case PHOTOMETRIC_CIELAB: return ioTIFF_CIELAB;
    // Covers PHOTOMETRIC_RGB itself as well as codes without a parameter value.
    default: return ioTIFF_RGB;
  }
}
