// Wireless bitmaps (WBMP type 0), read here: a short header of multi-byte
// integers and rows of bits, 1 for white, which are the program's own
// one-bit rows, so that the picture is copied straight into the bitmap
// (Qt's reader would decode into an image of its own, copied again after).
// Reading only.
#include <cstring>
#include <string>

#include "ByteCursor.h"
#include "Codecs.h"
#include "PageSupport.h"

namespace {

// A multi-byte integer: seven bits a byte, high bits first, the top bit set
// on every byte but the last. At most five bytes (32 bits): false for a
// longer or larger one; TruncatedData where the file ends first.
bool ReadMultiByte(ByteCursor& in, std::uint32_t& value) {
  constexpr int kMostBytes = 5;
  std::uint64_t v = 0;
  for (int i = 0; i < kMostBytes; ++i) {
    const std::uint8_t byte = in.U8();
    v = (v << 7) | (byte & 0x7F);
    if (!(byte & 0x80)) {
      if (v > 0xFFFFFFFFu) return false;
      value = std::uint32_t(v);
      return true;
    }
  }
  return false;
}

[[noreturn]] void Unreadable(const FileBytes& file, const std::string& why) {
  ThrowReadError(file.fileName, "the data is not a readable WBMP picture (" + why + ")");
}

// Skips the extension headers that bit 7 of the fixed header announces:
// a multi-byte bit field (type 0), or parameter and value pairs (type 3),
// each with a byte of their sizes whose top bit says that another follows.
void SkipExtensionHeaders(const FileBytes& file, std::uint8_t fixedHeader, ByteCursor& in) {
  if (!(fixedHeader & 0x80)) return;
  const int type = (fixedHeader >> 5) & 3;
  std::uint32_t bitField = 0;
  if (type == 0) {
    if (!ReadMultiByte(in, bitField)) Unreadable(file, "its header is cut off");
    return;
  }
  if (type != 3) Unreadable(file, "its extension header is of an unknown kind");
  for (bool more = true; more;) {
    const std::uint8_t sizes = in.U8();
    more = (sizes & 0x80) != 0;
    in.Skip(((sizes >> 4) & 7) + (sizes & 0x0F));  // the parameter's name, then its value
  }
}

TPicturePage ReadWbmp(const FileBytes& file) {
  CheckNotEmpty(file);
  ByteCursor in(file.data, file.size);
  std::uint32_t type = 0, width = 0, height = 0;
  try {
    if (!ReadMultiByte(in, type)) Unreadable(file, "its header is cut off");
    if (type != 0) Unreadable(file, "its type " + std::to_string(type) + " is not a plain black and white picture");
    SkipExtensionHeaders(file, in.U8(), in);
    if (!ReadMultiByte(in, width) || !ReadMultiByte(in, height)) Unreadable(file, "its header is cut off");
  } catch (const TruncatedData&) {
    Unreadable(file, "its header is cut off");
  }
  CheckHeaderSize(file.fileName, width, height);
  const std::size_t rowBytes = (std::size_t(width) + 7) / 8;
  if (in.Left() / rowBytes < height) Unreadable(file, "its rows are cut off");
  TPicturePage page;
  page.Bitmap.Allocate(int(width), int(height), ie1g);
  // One bit a pixel, high bit first, 1 for white and rows padded to a byte: the bitmap's own rows.
  std::memcpy(page.Bitmap.Scanline(0), in.Take(rowBytes * height), rowBytes * height);
  DescribePage(page, ioWBMP, 0, 1);
  return page;
}

class WbmpCodecImpl final : public PictureCodec {
 public:
  const char* Name() const override { return "WbmpCodec"; }

  void Read(const FileBytes& file, int, const PageSink& onPage) const override { onPage(ReadWbmp(file)); }
};

}  // namespace

const PictureCodec& WbmpCodec() {
  static const WbmpCodecImpl codec;
  return codec;
}
