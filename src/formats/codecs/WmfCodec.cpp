// Windows metafiles (.wmf) through libwmf: the records are played into SVG
// in memory (away from this process, see MetafileSupport.h), which Qt draws
// at the metafile's natural size on white. Reading only.
#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "Codecs.h"
#include "MetafileSupport.h"
#include "PageSupport.h"
#include "PictureErrors.h"

// Last: libwmf's headers define short macros that clash with Qt's headers.
#include <libwmf/api.h>
#include <libwmf/svg.h>

namespace {

constexpr std::uint32_t kPlaceableKey = 0x9AC6CDD7;
constexpr std::size_t kPlaceableHeaderBytes = 22;
constexpr std::size_t kHeaderBytes = 18;
// The resolution libwmf measures the picture's natural size at.
constexpr double kDisplayDpi = 96.0;

std::uint16_t Word(const std::uint8_t* p) { return std::uint16_t(p[0] | (p[1] << 8)); }
std::uint32_t DWord(const std::uint8_t* p) { return std::uint32_t(Word(p)) | (std::uint32_t(Word(p + 2)) << 16); }

// Where the standard header starts, the largest record in 16-bit words,
// and the frame a placeable header gives, in points from its top left.
struct Structure {
  std::size_t header = 0;
  std::uint32_t largestRecordWords = 0;
  double frameWidthPoints = 0, frameHeightPoints = 0;  // 0: no placeable frame
};

constexpr double kPointsPerInch = 72.0;

void ReadPlaceableFrame(const std::uint8_t* d, Structure& structure) {
  const int left = std::int16_t(Word(d + 6)), top = std::int16_t(Word(d + 8));
  const int right = std::int16_t(Word(d + 10)), bottom = std::int16_t(Word(d + 12));
  const int unitsPerInch = Word(d + 14);
  if (right <= left || bottom <= top || unitsPerInch == 0) return;
  structure.frameWidthPoints = (right - left) * kPointsPerInch / unitsPerInch;
  structure.frameHeightPoints = (bottom - top) * kPointsPerInch / unitsPerInch;
}

// The file's structure before libwmf sees it: a (placeable) header, then a
// chain of records, each at least its own 6-byte head long and inside the
// file, up to the end-of-file record. libwmf trusts much of this.
Structure CheckStructure(const FileBytes& file) {
  const std::uint8_t* d = file.data;
  Structure structure;
  if (file.size >= kPlaceableHeaderBytes && DWord(d) == kPlaceableKey) {
    structure.header = kPlaceableHeaderBytes;
    ReadPlaceableFrame(d, structure);
  }
  std::size_t at = structure.header;
  if (file.size < at + kHeaderBytes) ThrowReadError(file.fileName, "the file is too short for a Windows metafile");
  const std::uint16_t type = Word(d + at), headerWords = Word(d + at + 2), version = Word(d + at + 4);
  if ((type != 1 && type != 2) || headerWords != 9 || (version != 0x0100 && version != 0x0300))
    ThrowReadError(file.fileName, "the data is not a Windows metafile");
  at += kHeaderBytes;
  while (at + 6 <= file.size) {
    const std::uint64_t recordBytes = std::uint64_t(DWord(d + at)) * 2;
    const std::uint16_t function = Word(d + at + 4);
    if (recordBytes < 6 || recordBytes > file.size - at)
      ThrowReadError(file.fileName, "a record of the metafile runs past the end of the file");
    structure.largestRecordWords = std::max(structure.largestRecordWords, std::uint32_t(recordBytes / 2));
    if (function == 0) return structure;  // end of file
    at += std::size_t(recordBytes);
  }
  ThrowReadError(file.fileName, "the metafile is truncated (its end record is missing)");
}

// The bytes libwmf reads: the file, with the header's largest-record field
// set to the largest record actually found, since libwmf allocates that
// field's size up front (damaged files claim gigabytes there).
std::vector<unsigned char> BytesForLibwmf(const FileBytes& file, const Structure& structure) {
  std::vector<unsigned char> bytes(file.data, file.data + file.size);
  unsigned char* maxRecord = bytes.data() + structure.header + 12;
  for (int i = 0; i < 4; ++i) maxRecord[i] = (unsigned char)((structure.largestRecordWords >> (8 * i)) & 0xFF);
  return bytes;
}

const char* Reason(wmf_error_t error) {
  switch (error) {
    case wmf_E_InsMem: return "not enough memory to read the metafile";
    case wmf_E_EOF: return "the metafile is truncated";
    case wmf_E_BadFormat: return "the metafile's data is damaged";
    default: return "the metafile cannot be read";
  }
}

// Owns one libwmf session.
class WmfSession {
 public:
  WmfSession() {
    wmfAPI_Options options;
    std::memset(&options, 0, sizeof(options));
    options.function = wmf_svg_function;
    const unsigned long flags = WMF_OPT_FUNCTION | WMF_OPT_IGNORE_NONFATAL | WMF_OPT_NO_ERROR | WMF_OPT_NO_DEBUG;
    if (wmf_api_create(&api_, flags, &options) != wmf_E_None) {
      if (api_) wmf_api_destroy(api_);
      throw std::runtime_error("the metafile library cannot start");
    }
  }
  ~WmfSession() { wmf_api_destroy(api_); }
  WmfSession(const WmfSession&) = delete;
  WmfSession& operator=(const WmfSession&) = delete;

  SvgPicture Convert(std::vector<unsigned char>& bytes, const Structure& structure) {
    Check(wmf_mem_open(api_, bytes.data(), long(bytes.size())));
    wmfD_Rect bbox;
    Check(wmf_scan(api_, 0, &bbox));
    // libwmf's box grows by half a pen around the drawing, which leaves a pale
    // edge on a drawing that fills its frame; the placeable frame is exact.
    if (structure.frameWidthPoints > 0) {
      bbox.TL.x = bbox.TL.y = 0;
      bbox.BR.x = float(structure.frameWidthPoints);
      bbox.BR.y = float(structure.frameHeightPoints);
    }
    unsigned int width = 0, height = 0;
    Check(wmf_display_size(api_, &width, &height, kDisplayDpi, kDisplayDpi));
    if (width == 0 || height == 0) throw std::runtime_error("the metafile has no size");
    wmf_svg_t* svg = WMF_SVG_GetData(api_);
    svg->out = wmf_stream_create(api_, nullptr);  // to memory
    if (svg->out == nullptr) throw std::bad_alloc();
    svg->bbox = bbox;
    svg->width = width;
    svg->height = height;
    svg->flags |= WMF_SVG_INLINE_IMAGES;
    const wmf_error_t played = wmf_play(api_, 0, &bbox);
    char* text = nullptr;
    unsigned long length = 0;
    wmf_stream_destroy(api_, svg->out, &text, &length);
    svg->out = nullptr;
    Check(played);
    SvgPicture picture;
    if (text) picture.svg.assign(text, length);
    picture.width = int(width);
    picture.height = int(height);
    return picture;
  }

 private:
  void Check(wmf_error_t error) const {
    if (error != wmf_E_None) throw std::runtime_error(Reason(error));
  }
  wmfAPI* api_ = nullptr;
};

class WmfCodecImpl final : public PictureCodec {
 public:
  const char* Name() const override { return "WmfCodec"; }

  void Read(const FileBytes& file, int fileType, const PageSink& onPage) const override {
    const auto prepare = [&file]() -> SvgConversion {
      const Structure structure = CheckStructure(file);
      return [&file, structure] {
        std::vector<unsigned char> bytes = BytesForLibwmf(file, structure);
        return WmfSession().Convert(bytes, structure);
      };
    };
    ReadMetafile(file, fileType, ioWMF, prepare, onPage);
  }
};

}  // namespace

const PictureCodec& WmfCodec() {
  static const WmfCodecImpl codec;
  return codec;
}

// A placeable metafile's key, or a plain metafile's header: type 1 (memory)
// or 2 (disk), a header of 9 words, version 0x0100 or 0x0300.
bool IsWmfSignature(const FileBytes& file) {
  if (HasBytesAt(file, 0, "\xD7\xCD\xC6\x9A")) return true;
  return (HasBytesAt(file, 0, "\1\0\x09\0") || HasBytesAt(file, 0, "\2\0\x09\0")) &&
         (HasBytesAt(file, 4, "\0\1") || HasBytesAt(file, 4, "\0\3"));
}
