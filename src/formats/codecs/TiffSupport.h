#pragma once
// What the TIFF reader, the TIFF writer and the raw fax reader share: libtiff
// handles opened on memory or on an output device, with libtiff's messages
// kept per handle (never printed), and the mapping between libtiff's
// compression and photometric codes and the parameters' values.
#include <tiffio.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class QIODevice;

// The first error libtiff reported on a handle, the last one (which a reader
// clears where a step begins, so that a refusal names only its own cause), and
// how many warnings.
struct TiffMessages {
  std::string firstError;
  std::string lastError;
  int warnings = 0;
};

// Where a handle's bytes come from or go to.
class TiffStream {
 public:
  virtual ~TiffStream() = default;
  virtual tmsize_t Read(void* buffer, tmsize_t size) = 0;
  virtual tmsize_t Write(const void* buffer, tmsize_t size) = 0;
  virtual toff_t Seek(toff_t offset, int whence) = 0;
  virtual toff_t Size() = 0;
  // The whole content when it is in memory (libtiff reads strips from it directly).
  virtual bool Map(void** base, toff_t* size) { (void)base, (void)size; return false; }
};

// Read-only bytes (a file being read, or a header built in memory).
class MemoryReadStream final : public TiffStream {
 public:
  MemoryReadStream(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  tmsize_t Read(void* buffer, tmsize_t size) override;
  tmsize_t Write(const void*, tmsize_t) override { return -1; }
  toff_t Seek(toff_t offset, int whence) override;
  toff_t Size() override { return size_; }
  bool Map(void** base, toff_t* size) override;

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::uint64_t position_ = 0;
};

// A file being built in memory (libtiff reads back what it wrote when it
// links a further page).
class MemoryWriteStream final : public TiffStream {
 public:
  explicit MemoryWriteStream(std::size_t expectedSize);
  tmsize_t Read(void* buffer, tmsize_t size) override;
  tmsize_t Write(const void* buffer, tmsize_t size) override;
  toff_t Seek(toff_t offset, int whence) override;
  toff_t Size() override { return data_.size(); }
  const std::vector<std::uint8_t>& Data() const { return data_; }

 private:
  std::vector<std::uint8_t> data_;
  std::uint64_t position_ = 0;
};

// Straight to an output device (one page: libtiff never reads back).
class DeviceWriteStream final : public TiffStream {
 public:
  explicit DeviceWriteStream(QIODevice& device) : device_(device) {}
  tmsize_t Read(void*, tmsize_t) override { return -1; }
  tmsize_t Write(const void* buffer, tmsize_t size) override;
  toff_t Seek(toff_t offset, int whence) override;
  toff_t Size() override;

 private:
  QIODevice& device_;
};

struct TiffCloser {
  void operator()(TIFF* tif) const { TIFFClose(tif); }
};
using TiffHandle = std::unique_ptr<TIFF, TiffCloser>;

// Opens a handle on the stream ("r" or "w" modes of TIFFClientOpen); null when
// libtiff refuses (messages.firstError says why). Stream and messages must
// outlive the handle.
TiffHandle OpenTiff(TiffStream& stream, const char* mode, TiffMessages& messages, const std::string& name);

// The parameters' compression for a libtiff compression code, and back (0
// when libtiff cannot write it).
int CompressionParam(std::uint16_t compression);
std::uint16_t LibtiffCompression(int compressionParam);
int PhotometricParam(std::uint16_t photometric);
