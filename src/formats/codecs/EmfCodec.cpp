// Enhanced metafiles (.emf) through libemf2svg: the records become SVG in
// memory (away from this process, see MetafileSupport.h), which Qt draws at
// the metafile's natural size on white. Reading only.
#include <emf2svg.h>

#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <vector>

#ifndef _WIN32
#include <dlfcn.h>
#endif

#include "Codecs.h"
#include "MetafileSupport.h"
#include "PageSupport.h"
#include "PictureErrors.h"

namespace {

constexpr std::uint32_t kHeaderRecord = 1;
constexpr std::uint32_t kEndRecord = 14;
constexpr std::uint32_t kSignature = 0x464D4520;  // " EMF"
constexpr std::size_t kMinHeaderBytes = 88;
// The header's frame is in hundredths of a millimetre; the picture is drawn at 96 dpi.
constexpr double kPixelsPerFrameUnit = 96.0 / 2540.0;

std::uint32_t DWord(const std::uint8_t* p) {
  return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) | (std::uint32_t(p[3]) << 24);
}
std::int32_t Long(const std::uint8_t* p) { return std::int32_t(DWord(p)); }

// A part of the header record (offset, bytes) must lie inside it, past the
// fixed fields; no part is given by a zero offset and count.
bool PartInside(std::uint64_t offset, std::uint64_t bytes, std::uint32_t headerBytes) {
  if (offset == 0 && bytes == 0) return true;
  return offset >= kMinHeaderBytes && offset + bytes <= headerBytes;
}

// The header's description and pixel format lie inside the header record
// (libemf2svg reads them wherever the offsets point).
void CheckHeaderParts(const FileBytes& file, std::uint32_t headerBytes) {
  const std::uint8_t* d = file.data;
  const bool description = PartInside(DWord(d + 64), std::uint64_t(DWord(d + 60)) * 2, headerBytes);
  const bool pixelFormat = headerBytes < 100 || PartInside(DWord(d + 92), DWord(d + 88), headerBytes);
  if (!description || !pixelFormat) ThrowReadError(file.fileName, "the metafile's header is damaged");
}

// libemf2svg's own record checker (in libuemf, which it links), looked up at
// run time since no header declares it: the records whose inner counts and
// offsets do not fit are refused before the converter follows them.
using RecordCheck = int (*)(const char*);
RecordCheck LibraryRecordCheck() {
#ifndef _WIN32
  static const RecordCheck check = reinterpret_cast<RecordCheck>(dlsym(RTLD_DEFAULT, "U_emf_record_safe"));
  return check;
#else
  return nullptr;
#endif
}

// The file's structure before libemf2svg sees it: the header record with its
// signature, then a chain of records of whole 4-byte words inside the file
// up to the end-of-file record, each consistent inside. libemf2svg trusts
// much of this.
void CheckStructure(const FileBytes& file) {
  const std::uint8_t* d = file.data;
  if (file.size < kMinHeaderBytes) ThrowReadError(file.fileName, "the file is too short for an enhanced metafile");
  if (DWord(d) != kHeaderRecord || DWord(d + 40) != kSignature)
    ThrowReadError(file.fileName, "the data is not an enhanced metafile");
  const RecordCheck recordIsSafe = LibraryRecordCheck();
  std::size_t at = 0;
  while (at + 8 <= file.size) {
    const std::uint32_t type = DWord(d + at), bytes = DWord(d + at + 4);
    if (bytes > file.size - at) ThrowReadError(file.fileName, "a record of the metafile runs past the end of the file");
    if (bytes < 8 || bytes % 4 != 0 || (at == 0 && bytes < kMinHeaderBytes))
      ThrowReadError(file.fileName, "a record of the metafile has an impossible size");
    if (at == 0) CheckHeaderParts(file, bytes);
    if (recordIsSafe && !recordIsSafe(reinterpret_cast<const char*>(d + at)))
      ThrowReadError(file.fileName, "a record of the metafile is damaged");
    if (type == kEndRecord) return;
    at += bytes;
  }
  ThrowReadError(file.fileName, "the metafile is truncated (its end record is missing)");
}

// The natural size: the header's frame at 96 dpi, else its device bounds.
QSize NaturalSize(const FileBytes& file) {
  const std::uint8_t* d = file.data;
  const std::int64_t frameW = std::int64_t(Long(d + 32)) - Long(d + 24);
  const std::int64_t frameH = std::int64_t(Long(d + 36)) - Long(d + 28);
  if (frameW > 0 && frameH > 0)
    return MetafileRenderSize(int(std::min<double>(frameW * kPixelsPerFrameUnit + 0.5, 1e9)),
                              int(std::min<double>(frameH * kPixelsPerFrameUnit + 0.5, 1e9)));
  const std::int64_t boundsW = std::int64_t(Long(d + 16)) - Long(d + 8) + 1;
  const std::int64_t boundsH = std::int64_t(Long(d + 20)) - Long(d + 12) + 1;
  if (boundsW > 0 && boundsH > 0)
    return MetafileRenderSize(int(std::min<std::int64_t>(boundsW, 1'000'000'000)),
                              int(std::min<std::int64_t>(boundsH, 1'000'000'000)));
  ThrowReadError(file.fileName, "the metafile's header gives it no size");
}

SvgPicture Convert(const FileBytes& file, QSize size) {
  // The converter's interface is not const: it gets its own copy of the bytes.
  std::vector<char> contents(file.data, file.data + file.size);
  generatorOptions options;
  std::memset(&options, 0, sizeof(options));
  char nameSpace[] = "svg";
  options.nameSpace = nameSpace;
  options.verbose = false;
  options.emfplus = true;
  options.svgDelimiter = true;
  char* out = nullptr;
  std::size_t length = 0;
  const int converted = emf2svg(contents.data(), contents.size(), &out, &length, &options);
  SvgPicture picture;
  if (out) {
    picture.svg.assign(out, length);
    std::free(out);
  }
  if (!converted || picture.svg.empty()) throw std::runtime_error("the metafile's records cannot be converted");
  picture.width = size.width();
  picture.height = size.height();
  return picture;
}

class EmfCodecImpl final : public PictureCodec {
 public:
  const char* Name() const override { return "EmfCodec"; }

  void Read(const FileBytes& file, int fileType, const PageSink& onPage) const override {
    const auto prepare = [&file]() -> SvgConversion {
      CheckStructure(file);
      const QSize size = NaturalSize(file);
      return [&file, size] { return Convert(file, size); };
    };
    ReadMetafile(file, fileType, ioEMF, prepare, onPage);
  }
};

}  // namespace

const PictureCodec& EmfCodec() {
  static const EmfCodecImpl codec;
  return codec;
}

// The header record (type 1) with " EMF" at byte 40.
bool IsEmfSignature(const FileBytes& file) { return HasBytesAt(file, 0, "\1\0\0\0") && HasBytesAt(file, 40, " EMF"); }
