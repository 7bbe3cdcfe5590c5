// PCX (ZSoft PC Paintbrush) and DCX, its multi-page wrapper, read by a
// reader of their own: 1, 2 and 4 bits per pixel in one plane or 1 bit in
// up to four planes with the header's palette, 8 bits with the VGA palette at
// the end (grey without one), and 8-bit RGB and RGBA planes. Writing goes
// through Magick++.
#include <algorithm>
#include <cstring>
#include <vector>

#include "ByteCursor.h"
#include "Codecs.h"
#include "PageSupport.h"

namespace {

constexpr std::size_t kHeaderBytes = 128;
constexpr std::size_t kVgaPaletteBytes = 769;  // the marker 12 and 256 colours
constexpr std::uint8_t kVgaPaletteMarker = 12;
constexpr std::uint32_t kDcxMagic = 987654321;
constexpr int kDcxMostPages = 1023;

struct PcxHeader {
  int version = 0;
  int encoding = 0;
  int bitsPerPixel = 0;
  int width = 0;
  int height = 0;
  const std::uint8_t* palette16 = nullptr;  // 16 R, G, B triples
  int planes = 0;
  int bytesPerLine = 0;

  bool Indexed() const { return planes * bitsPerPixel <= 4 || (bitsPerPixel == 8 && planes == 1); }
};

PcxHeader ReadHeader(const std::string& fileName, ByteCursor in) {
  PcxHeader h;
  const int manufacturer = in.U8();
  h.version = in.U8();
  h.encoding = in.U8();
  h.bitsPerPixel = in.U8();
  const int xMin = in.U16LE(), yMin = in.U16LE(), xMax = in.U16LE(), yMax = in.U16LE();
  in.Skip(4);  // resolution
  h.palette16 = in.Take(48);
  in.Skip(1);
  h.planes = in.U8();
  h.bytesPerLine = in.U16LE();
  const auto refuse = [&](const std::string& why) { ThrowReadError(fileName, "it is not a PCX picture: " + why); };
  if (manufacturer != 10) refuse("it does not start with the PCX mark");
  if (h.encoding > 1) refuse("its encoding " + std::to_string(h.encoding) + " is unknown");
  if (xMax < xMin || yMax < yMin) refuse("its picture window is empty");
  h.width = xMax - xMin + 1;
  h.height = yMax - yMin + 1;
  CheckHeaderSize(fileName, h.width, h.height);
  const int bits = h.bitsPerPixel, planes = h.planes;
  const bool known = (planes == 1 && (bits == 1 || bits == 2 || bits == 4 || bits == 8)) ||
                     (bits == 1 && (planes == 2 || planes == 3 || planes == 4)) ||
                     (bits == 8 && (planes == 3 || planes == 4));
  if (!known)
    ThrowReadError(fileName, "its layout of " + std::to_string(planes) + " planes of " + std::to_string(bits) +
                                 " bits per pixel is not one PCX uses");
  if (std::int64_t(h.bytesPerLine) * 8 < std::int64_t(h.width) * bits)
    refuse("its lines of " + std::to_string(h.bytesPerLine) + " bytes are too short for " +
           std::to_string(h.width) + " pixels");
  return h;
}

// The planes of one line after another, run-length decoded; a run may go
// on into the next line, as some writers let it.
class LineReader {
 public:
  LineReader(ByteCursor& in, bool encoded) : in_(in), encoded_(encoded) {}

  void Next(std::uint8_t* line, std::size_t size) {
    if (!encoded_) {
      std::memcpy(line, in_.Take(size), size);
      return;
    }
    for (std::size_t i = 0; i < size;) {
      if (count_ == 0) {
        const std::uint8_t b = in_.U8();
        if ((b & 0xC0) == 0xC0) {
          count_ = b & 0x3F;
          value_ = in_.U8();
        } else {
          count_ = 1;
          value_ = b;
        }
      }
      const std::size_t n = std::min(size - i, count_);
      std::memset(line + i, value_, n);
      i += n;
      count_ -= n;
    }
  }

 private:
  ByteCursor& in_;
  bool encoded_;
  std::size_t count_ = 0;
  std::uint8_t value_ = 0;
};

// The colours of a picture of up to 16: the header's palette. A 1-bit
// picture whose two entries are equal (a writer that left the palette
// empty) is black and white.
std::vector<TRGB> HeaderPalette(const PcxHeader& h, int colours) {
  std::vector<TRGB> palette(static_cast<std::size_t>(colours));
  for (int i = 0; i < colours; ++i) palette[std::size_t(i)] = {h.palette16[3 * i], h.palette16[3 * i + 1], h.palette16[3 * i + 2]};
  if (colours == 2 && palette[0] == palette[1]) palette = {TRGB{0, 0, 0}, TRGB{255, 255, 255}};
  return palette;
}

// Whether the 256 colours are the grey ramp: the picture is grey.
bool IsGreyRamp(const std::uint8_t* palette) {
  for (int i = 0; i < 256; ++i)
    if (palette[3 * i] != i || palette[3 * i + 1] != i || palette[3 * i + 2] != i) return false;
  return true;
}

// The VGA palette after the picture data of an 8-bit picture, if there is one.
const std::uint8_t* VgaPalette(const std::uint8_t* data, std::size_t size, std::size_t dataStart) {
  if (size < dataStart + kVgaPaletteBytes) return nullptr;
  const std::uint8_t* p = data + size - kVgaPaletteBytes;
  return p[0] == kVgaPaletteMarker ? p + 1 : nullptr;
}

bool IsBlackAndWhite(const std::vector<TRGB>& palette, bool& inverted) {
  const TRGB black{0, 0, 0}, white{255, 255, 255};
  if (palette[0] == black && palette[1] == white) return (inverted = false, true);
  if (palette[0] == white && palette[1] == black) return (inverted = true, true);
  return false;
}

// The pixel's index in a line of planes: bit-planes combine into an index,
// packed pixels are read from their one plane.
int IndexAt(const std::uint8_t* line, const PcxHeader& h, int x) {
  if (h.planes == 1) {
    const int bits = h.bitsPerPixel;
    const int bit = x * bits;
    return (line[bit / 8] >> (8 - bits - bit % 8)) & ((1 << bits) - 1);
  }
  int index = 0;
  for (int p = 0; p < h.planes; ++p)
    index |= ((line[std::size_t(p) * std::size_t(h.bytesPerLine) + std::size_t(x / 8)] >> (7 - x % 8)) & 1) << p;
  return index;
}

// Decodes one PCX picture from its bytes (a whole file or a DCX page).
TIEBitmap DecodePcx(const std::string& fileName, const std::uint8_t* data, std::size_t size) {
  ByteCursor in(data, size);
  const PcxHeader h = ReadHeader(fileName, in);
  in.Seek(kHeaderBytes);
  const int w = h.width, ht = h.height;
  const std::size_t lineBytes = std::size_t(h.planes) * std::size_t(h.bytesPerLine);
  std::vector<std::uint8_t> line(lineBytes);
  LineReader lines(in, h.encoding == 1);

  TIEBitmap bitmap;
  if (h.bitsPerPixel == 8 && h.planes == 1) {
    const std::uint8_t* vga = VgaPalette(data, size, kHeaderBytes);
    if (vga && IsGreyRamp(vga)) vga = nullptr;
    bitmap.Allocate(w, ht, vga ? ie8p : ie8g);
    if (vga) {
      bitmap.Palette().resize(256);
      for (int i = 0; i < 256; ++i) bitmap.Palette()[std::size_t(i)] = {vga[3 * i], vga[3 * i + 1], vga[3 * i + 2]};
    }
    for (int y = 0; y < ht; ++y) {
      lines.Next(line.data(), lineBytes);
      std::memcpy(bitmap.Scanline(y), line.data(), std::size_t(w));
    }
    return bitmap;
  }
  if (h.bitsPerPixel == 8) {  // 3 or 4 planes: R, G, B (and A)
    bitmap.Allocate(w, ht, ie24RGB);
    if (h.planes == 4) bitmap.AddAlphaChannel();
    const std::size_t stride = std::size_t(h.bytesPerLine);
    for (int y = 0; y < ht; ++y) {
      lines.Next(line.data(), lineBytes);
      std::uint8_t* out = bitmap.Scanline(y);
      for (int x = 0; x < w; ++x)
        for (int c = 0; c < 3; ++c) out[3 * x + c] = line[std::size_t(c) * stride + std::size_t(x)];
      if (h.planes == 4) std::memcpy(bitmap.AlphaScanline(y), line.data() + 3 * stride, std::size_t(w));
    }
    return bitmap;
  }
  const std::vector<TRGB> palette = HeaderPalette(h, 1 << (h.bitsPerPixel * h.planes));
  bool inverted = false;
  if (palette.size() == 2 && IsBlackAndWhite(palette, inverted)) {
    bitmap.Allocate(w, ht, ie1g);
    const std::size_t rowBytes = std::size_t(w + 7) / 8;
    for (int y = 0; y < ht; ++y) {
      lines.Next(line.data(), lineBytes);
      std::uint8_t* out = bitmap.Scanline(y);
      for (std::size_t i = 0; i < rowBytes; ++i) out[i] = inverted ? std::uint8_t(~line[i]) : line[i];
    }
    return bitmap;
  }
  bitmap.Allocate(w, ht, ie8p);
  bitmap.Palette() = palette;
  for (int y = 0; y < ht; ++y) {
    lines.Next(line.data(), lineBytes);
    std::uint8_t* out = bitmap.Scanline(y);
    for (int x = 0; x < w; ++x) out[x] = std::uint8_t(IndexAt(line.data(), h, x));
  }
  return bitmap;
}

// The byte ranges of a DCX file's pages, in order, each checked to lie in the file.
struct PageRange {
  std::size_t offset = 0;
  std::size_t size = 0;
};

std::vector<PageRange> DcxPages(const FileBytes& file) {
  ByteCursor in(file.data, file.size);
  if (in.U32LE() != kDcxMagic) ThrowReadError(file.fileName, "it is not a DCX file: it does not start with the DCX mark");
  std::vector<std::size_t> offsets;
  for (int i = 0; i < kDcxMostPages; ++i) {
    const std::uint32_t offset = in.U32LE();
    if (offset == 0) break;
    if (offset < 8 || offset >= file.size)
      ThrowReadError(file.fileName, "its page " + std::to_string(i + 1) + " lies outside the file");
    offsets.push_back(offset);
  }
  if (offsets.empty()) ThrowReadError(file.fileName, "the DCX file holds no page");
  std::vector<PageRange> pages;
  for (std::size_t i = 0; i < offsets.size(); ++i) {
    // A page ends where the next one starts, the last at the end of the file.
    std::size_t end = file.size;
    for (std::size_t next : offsets)
      if (next > offsets[i]) end = std::min(end, next);
    pages.push_back({offsets[i], end - offsets[i]});
  }
  return pages;
}

// Checks the page's header against the size guard and the file's pixel budget.
void TakePageSize(const FileBytes& file, const PageRange& page, FilePixelBudget& budget) {
  const PcxHeader h = ReadHeader(file.fileName, ByteCursor(file.data + page.offset, page.size));
  budget.Take(h.width, h.height);
}

TPicturePage DcxPage(const FileBytes& file, const PageRange& range, int index, int count) {
  TPicturePage page;
  page.Bitmap = DecodePcx(file.fileName, file.data + range.offset, range.size);
  DescribePage(page, ioDCX, index, count);
  return page;
}

class PcxCodecImpl final : public PictureCodec {
 public:
  const char* Name() const override { return "PcxCodec"; }

  void Read(const FileBytes& file, int fileType, const PageSink& onPage) const override {
    CheckNotEmpty(file);
    if (fileType != ioDCX) {
      TPicturePage page;
      WithTruncationMessage(file.fileName, "PCX", [&] { page.Bitmap = DecodePcx(file.fileName, file.data, file.size); });
      DescribePage(page, fileType, 0, 1);
      onPage(std::move(page));
      return;
    }
    WithTruncationMessage(file.fileName, "DCX", [&] {
      const std::vector<PageRange> pages = DcxPages(file);
      FilePixelBudget budget(file.fileName);
      const int count = int(pages.size());
      for (int i = 0; i < count; ++i) {
        TakePageSize(file, pages[std::size_t(i)], budget);
        if (onPage(DcxPage(file, pages[std::size_t(i)], i, count)) == SinkAnswer::Stop) return;
      }
    });
  }

  TPicturePage ReadPage(const FileBytes& file, int fileType, int pageIndex) const override {
    if (fileType != ioDCX) return PictureCodec::ReadPage(file, fileType, pageIndex);
    CheckNotEmpty(file);
    TPicturePage page;
    WithTruncationMessage(file.fileName, "DCX", [&] {
      const std::vector<PageRange> pages = DcxPages(file);
      const int count = int(pages.size());
      if (pageIndex < 0 || pageIndex >= count) ThrowNoSuchPage(file.fileName, pageIndex, count);
      page = DcxPage(file, pages[std::size_t(pageIndex)], pageIndex, count);
    });
    return page;
  }

  bool CanWrite(int fileType) const override { return MagickCodec().CanWrite(fileType); }
  bool CanWriteMultiplePages(int fileType) const override { return MagickCodec().CanWriteMultiplePages(fileType); }
  void Write(QIODevice& out, int fileType, const std::vector<TPageRef>& pages) const override {
    MagickCodec().Write(out, fileType, pages);
  }
};

}  // namespace

const PictureCodec& PcxCodec() {
  static const PcxCodecImpl codec;
  return codec;
}
