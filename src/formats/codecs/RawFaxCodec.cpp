// Raw Group 3 fax data (no TIFF header), as fax programs store received
// pages: 1728 pixels a row, rows until the data ends. libtiff's fax decoder
// does the decoding: the data is given a TIFF directory in memory, and the
// bit order and the coding (one- or two-dimensional), which raw data does
// not state, are the ones under which the most rows decode cleanly.
#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "Codecs.h"
#include "PageSupport.h"
#include "PictureErrors.h"
#include "PictureFiles.h"
#include "TiffSupport.h"

namespace {

constexpr std::uint32_t kFaxWidth = 1728;  // ITU-T T.4 A4 page width
constexpr std::size_t kFaxRowBytes = kFaxWidth / 8;
// Horizontal and vertical resolutions of fax: standard (normal) and fine mode.
constexpr int kFaxDpiX = 204;
constexpr int kNormalDpiY = 98;
constexpr int kFineDpiY = 196;
// A fax page codes into well under a megabyte; the directory built around
// the data holds its size in 32 bits.
constexpr std::size_t kMaxRawFaxBytes = 256u << 20;

struct Variant {
  std::uint16_t fillOrder;
  std::uint32_t group3Options;
};
constexpr std::array<Variant, 4> kVariants = {{{FILLORDER_LSB2MSB, 0},
                                               {FILLORDER_MSB2LSB, 0},
                                               {FILLORDER_LSB2MSB, GROUP3OPT_2DENCODING},
                                               {FILLORDER_MSB2LSB, GROUP3OPT_2DENCODING}}};

// The most rows the data could hold: a row costs at least one bit (a
// two-dimensional row equal to the one above), and the size guard.
std::uint32_t MaxRows(std::size_t dataSize) {
  const std::uint64_t byBits = std::uint64_t(dataSize) * 8 + 1;
  const std::uint64_t byGuard = std::uint64_t(ReadPixelLimit()) / kFaxWidth;
  return std::uint32_t(std::min(byBits, byGuard));
}

// A little-endian TIFF holding one strip: the raw data, after the directory.
class TiffWrapper {
 public:
  TiffWrapper(const FileBytes& file, const Variant& variant) {
    constexpr std::uint16_t kEntries = 11;
    const std::uint32_t dataOffset = 8 + 2 + kEntries * 12 + 4;
    const std::uint32_t rows = MaxRows(file.size);
    U16(0x4949), U16(42), U32(8), U16(kEntries);
    Entry(TIFFTAG_IMAGEWIDTH, TIFF_LONG, kFaxWidth);
    Entry(TIFFTAG_IMAGELENGTH, TIFF_LONG, rows);
    Entry(TIFFTAG_BITSPERSAMPLE, TIFF_SHORT, 1);
    Entry(TIFFTAG_COMPRESSION, TIFF_SHORT, COMPRESSION_CCITTFAX3);
    Entry(TIFFTAG_PHOTOMETRIC, TIFF_SHORT, PHOTOMETRIC_MINISWHITE);
    Entry(TIFFTAG_FILLORDER, TIFF_SHORT, variant.fillOrder);
    Entry(TIFFTAG_STRIPOFFSETS, TIFF_LONG, dataOffset);
    Entry(TIFFTAG_SAMPLESPERPIXEL, TIFF_SHORT, 1);
    Entry(TIFFTAG_ROWSPERSTRIP, TIFF_LONG, rows);
    Entry(TIFFTAG_STRIPBYTECOUNTS, TIFF_LONG, std::uint32_t(file.size));
    Entry(TIFFTAG_GROUP3OPTIONS, TIFF_LONG, variant.group3Options);
    U32(0);  // no further directory
    bytes_.insert(bytes_.end(), file.data, file.data + file.size);
  }
  const std::vector<std::uint8_t>& Bytes() const { return bytes_; }

 private:
  void U16(std::uint16_t v) { bytes_.push_back(std::uint8_t(v)), bytes_.push_back(std::uint8_t(v >> 8)); }
  void U32(std::uint32_t v) { U16(std::uint16_t(v)), U16(std::uint16_t(v >> 16)); }
  void Entry(std::uint16_t tag, std::uint16_t type, std::uint32_t value) {
    U16(tag), U16(type), U32(1);
    if (type == TIFF_SHORT)
      U16(std::uint16_t(value)), U16(0);
    else
      U32(value);
  }
  std::vector<std::uint8_t> bytes_;
};

// The rows one variant decodes (1 = black, as fax data holds them), and how
// many of them were damaged.
struct Decoded {
  std::vector<std::uint8_t> rows;
  std::uint32_t count = 0;
  int damaged = 0;
  long Score() const { return long(count) - 2L * damaged; }
};

Decoded Decode(const FileBytes& file, const Variant& variant) {
  Decoded decoded;
  const TiffWrapper wrapper(file, variant);
  MemoryReadStream stream(wrapper.Bytes().data(), wrapper.Bytes().size());
  TiffMessages messages;
  TiffHandle tif = OpenTiff(stream, "rm", messages, file.fileName);
  if (!tif) return decoded;
  const std::uint32_t maxRows = MaxRows(file.size);
  std::array<std::uint8_t, kFaxRowBytes> row{};
  std::uint32_t goodRows = 0;  // up to the last row that decoded cleanly
  int damagedBefore = 0;
  for (std::uint32_t y = 0; y < maxRows; ++y) {
    const int warningsBefore = messages.warnings;
    if (TIFFReadScanline(tif.get(), row.data(), y, 0) < 0) break;
    decoded.rows.insert(decoded.rows.end(), row.begin(), row.end());
    if (messages.warnings != warningsBefore) {
      ++decoded.damaged;
    } else {
      goodRows = y + 1;
      damagedBefore = decoded.damaged;
    }
  }
  // The end-of-page codes (six end-of-line codes in a row) decode as empty,
  // damaged rows: the page ends with its last clean row.
  decoded.count = goodRows;
  decoded.damaged = damagedBefore;
  decoded.rows.resize(std::size_t(goodRows) * kFaxRowBytes);
  return decoded;
}

// Group 3 data begins with an end-of-line code: at least 11 zero bits
// before the first one bit, in either bit order.
bool BeginsWithEndOfLine(const FileBytes& file) {
  return file.size >= 2 && file.data[0] == 0 && ((file.data[1] & 0xE0) == 0 || (file.data[1] & 0x07) == 0);
}

class RawFaxCodecImpl final : public PictureCodec {
 public:
  const char* Name() const override { return "RawFaxCodec"; }

  void Read(const FileBytes& file, int, const PageSink& onPage) const override {
    CheckNotEmpty(file);
    if (file.size > kMaxRawFaxBytes) ThrowReadError(file.fileName, "the file is too large for a fax page");
    if (!BeginsWithEndOfLine(file)) Refuse(file);
    Decoded best;
    std::size_t bestVariant = 0;
    for (std::size_t i = 0; i < kVariants.size(); ++i) {
      Decoded decoded = Decode(file, kVariants[i]);
      if (decoded.Score() > best.Score()) best = std::move(decoded), bestVariant = i;
    }
    // Garbage decodes, if at all, into a few rows mostly damaged.
    if (best.count == 0 || best.damaged * 2 > int(best.count)) Refuse(file);
    onPage(MakePage(file, best, kVariants[bestVariant]));
  }

 private:
  [[noreturn]] static void Refuse(const FileBytes& file) {
    ThrowReadError(file.fileName, "the data is neither a TIFF file nor readable Group 3 fax data");
  }

  static TPicturePage MakePage(const FileBytes& file, const Decoded& decoded, const Variant& variant) {
    TPicturePage page;
    page.Bitmap.Allocate(int(kFaxWidth), int(decoded.count), ie1g);
    for (std::uint32_t y = 0; y < decoded.count; ++y) {
      const std::uint8_t* in = decoded.rows.data() + std::size_t(y) * kFaxRowBytes;
      std::uint8_t* out = page.Bitmap.Scanline(int(y));
      for (std::size_t i = 0; i < kFaxRowBytes; ++i) out[i] = std::uint8_t(~in[i]);  // our bilevel: 1 = white
    }
    DescribePage(page, ioTIFF, 0, 1);
    TIOParams& params = page.Params;
    params.TIFF_Compression = variant.group3Options & GROUP3OPT_2DENCODING ? ioTIFF_G3FAX2D : ioTIFF_G3FAX1D;
    params.TIFF_PhotometInterpret = ioTIFF_WHITEISZERO;
    params.DpiX = kFaxDpiX;
    params.DpiY = ExtensionInList(file.fileName, "*.G3N") ? kNormalDpiY : kFineDpiY;
    return page;
  }
};

}  // namespace

const PictureCodec& RawFaxCodec() {
  static const RawFaxCodecImpl codec;
  return codec;
}
