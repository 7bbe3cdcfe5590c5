/*
 * Writes bitmaps as TIFF pages, either all at once or row by row. LayoutOf decides how a picture's
 * samples are stored, and a PageWriter sets the tags from that, converts rows where needed, and
 * writes the strips and then the directory. WriteTiffPages sends a single page without metadata
 * straight to the device and builds anything else in memory first. TTiffRowWriter drives the same
 * PageWriter from bands of rows, collecting them into strips; its rows must come in order and end
 * with Finish. Failures are thrown as PictureWriteError, with libtiff's first message where there
 * is one.
 */
#include "TiffWriter.h"

#include "TiffCompressions.h"

#include <QIODevice>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "ColorProfiles.h"
#include "Metadata.h"
#include "OwnOutputMark.h"
#include "PictureErrors.h"
#include "PixelFormats.h"
#include "TiffSupport.h"

namespace {

// Strips of about this size: few enough calls for a large picture, little memory.
constexpr std::size_t kStripBytes = 512 * 1024;
// Files estimated past this size are written as BigTIFF (classic TIFF
// offsets are 32-bit).
constexpr std::uint64_t kClassicTiffLimit = 0xF0000000u;

// How a bitmap is stored in a page.
struct StoredLayout {
  // These defaults describe 8-bit RGB. LayoutOf leaves them in place for a picture expanded to RGB
  // and for a format that none of its branches matches.
  std::uint16_t photometric = PHOTOMETRIC_RGB;
  std::uint16_t bitsPerSample = 8;
  std::uint16_t colours = 3;
  bool alpha = false;
  bool invert = false;         // grey stored as white-is-zero
  bool expandToRgb = false;    // a palette or bilevel picture with alpha
};

// What the tags of a page need of its picture: all but the pixels.
struct PageShape {
  int width = 0, height = 0;
  TIEPixelFormat format = ienull;
  bool alpha = false;
  // Borrowed, so the palette must outlive the shape and any PageWriter made from it.
  const std::vector<TRGB>* palette = nullptr;
  TICCProfile profile;

  static PageShape Of(const TIEBitmap& bitmap) {
    return PageShape{bitmap.Width(), bitmap.Height(), bitmap.PixelFormat(), bitmap.HasAlphaChannel(),
                     &bitmap.Palette(), bitmap.ColorProfile()};
  }
  std::size_t RowStride() const { return TIEBitmap::RowBytes(width, format); }
};

StoredLayout LayoutOf(const PageShape& shape, const TIOParams& params) {
  StoredLayout layout;
  layout.alpha = shape.alpha;
  const TPixelFormatInfo& format = PixelFormatInfo(shape.format);
  const bool whiteIsZero = params.TIFF_PhotometInterpret == ioTIFF_WHITEISZERO;
  if ((format.Bilevel || format.Palette) && layout.alpha) {
    // An extra sample of one bit, or beside a palette, would be unreadable for most programs.
    layout.expandToRgb = true;
  } else if (format.Bilevel) {
    layout.bitsPerSample = 1;
    layout.colours = 1;
    // Bilevel pictures are white-is-zero unless asked otherwise, as faxes are.
    layout.photometric = params.TIFF_PhotometInterpret == ioTIFF_BLACKISZERO ? PHOTOMETRIC_MINISBLACK
                                                                             : PHOTOMETRIC_MINISWHITE;
    // The tag and the stored bits have to agree, so the flip StoredRow makes is decided together
    // with the photometric value.
    layout.invert = layout.photometric == PHOTOMETRIC_MINISWHITE;
  } else if (format.Grey) {
    layout.bitsPerSample = std::uint16_t(format.BitsPerSample);
    layout.colours = 1;
    layout.photometric = whiteIsZero ? PHOTOMETRIC_MINISWHITE : PHOTOMETRIC_MINISBLACK;
    layout.invert = whiteIsZero;
  } else if (format.Palette) {
    // Indices keep the default 8 bits per sample, which matches the 256 colours SetColourMap
    // writes.
    layout.colours = 1;
    layout.photometric = PHOTOMETRIC_PALETTE;
  } else if (format.Channels == 3) {
    layout.bitsPerSample = std::uint16_t(format.BitsPerSample);
  }
  return layout;
}

std::uint16_t SamplesOf(const StoredLayout& layout) { return std::uint16_t(layout.colours + (layout.alpha ? 1 : 0)); }

bool IsFax(std::uint16_t compression) {
  return compression == COMPRESSION_CCITTRLE || compression == COMPRESSION_CCITTFAX3 ||
         compression == COMPRESSION_CCITTFAX4;
}

// The compression the parameters name when it can hold the picture, else LZW.
std::uint16_t FittingCompression(int compressionParam, const StoredLayout& layout) {
  const std::uint16_t wanted = LibtiffCompression(compressionParam);
  // A compression libtiff knows by number may still be left out of the build in use, so the codec
  // itself is asked for.
  bool fits = wanted != 0 && TIFFIsCODECConfigured(wanted);
  // The fax codecs encode black and white runs, so they need exactly one sample of one bit per
  // pixel.
  if (IsFax(wanted)) fits = fits && layout.bitsPerSample == 1 && SamplesOf(layout) == 1;
  // JPEG is kept to 8-bit grey or RGB. It is lossy, and a palette index that came back slightly
  // changed would pick an unrelated colour.
  if (wanted == COMPRESSION_JPEG)
    fits = fits && layout.bitsPerSample == 8 && !layout.alpha && layout.photometric != PHOTOMETRIC_PALETTE &&
           !layout.invert;
  return fits ? wanted : std::uint16_t(COMPRESSION_LZW);
}

bool IsZstd(std::uint16_t compression) {
#ifdef COMPRESSION_ZSTD
  return compression == COMPRESSION_ZSTD;
#else
  (void)compression;
  return false;
#endif
}

// The horizontal predictor stores each sample as its difference from the same sample one pixel to
// the left: 100, 102, 105 becomes 100, 2, 3, which packs better. Neighbouring palette indices have
// no such relation. SetTags and WriteStrips both ask here, so the tag and the choice of buffer
// stay in step.
bool UsesPredictor(std::uint16_t compression, const StoredLayout& layout) {
  return (compression == COMPRESSION_LZW || compression == COMPRESSION_ADOBE_DEFLATE ||
          compression == COMPRESSION_DEFLATE || IsZstd(compression)) &&
         layout.bitsPerSample >= 8 && layout.photometric != PHOTOMETRIC_PALETTE;
}

// One stored row of the bitmap, converted where the layout differs from the bitmap's own.
void StoredRow(const TIEBitmap& bitmap, const StoredLayout& layout, int y, std::uint8_t* out, std::size_t rowBytes) {
  const int width = bitmap.Width();
  if (layout.expandToRgb) {
    RowToRGB8(bitmap, y, out, 4);
    const std::uint8_t* alpha = bitmap.AlphaScanline(y);
    // RowToRGB8 is asked for 4 bytes per pixel, and this fills the fourth: the alpha of pixel 2
    // goes to byte 11.
    for (int x = 0; x < width; ++x) out[4 * std::size_t(x) + 3] = alpha[x];
    return;
  }
  const std::uint8_t* row = bitmap.Scanline(y);
  if (!layout.alpha) {
    // rowBytes is libtiff's row size, so padding at the end of a bitmap row is not copied.
    std::memcpy(out, row, rowBytes);
  } else {
    // The bitmap keeps alpha in rows of its own, while the page wants it after each pixel's
    // colours. For 16-bit RGB that is 6 bytes of colour and 2 of alpha, 8 per pixel.
    const std::size_t sampleBytes = layout.bitsPerSample / 8;
    const std::size_t colourBytes = sampleBytes * layout.colours;
    const std::uint8_t* alpha = bitmap.AlphaScanline(y);
    for (int x = 0; x < width; ++x) {
      std::memcpy(out, row + std::size_t(x) * colourBytes, colourBytes);
      out += colourBytes;
      if (sampleBytes == 2) {
        // 257 maps 0..255 exactly onto 0..65535: 255 becomes 65535 and 128 becomes 32896. The copy
        // keeps the machine's byte order, which libtiff expects of 16-bit samples.
        const std::uint16_t wide = std::uint16_t(alpha[x] * 257);
        std::memcpy(out, &wide, 2);
      } else {
        *out = alpha[x];
      }
      out += sampleBytes;
    }
    // The loop has moved out to the end of the row; this takes it back to the start, which relies
    // on rowBytes being exactly the pixels just written.
    out -= rowBytes;
  }
  if (layout.invert)
    for (std::size_t i = 0; i < rowBytes; ++i) out[i] = std::uint8_t(~out[i]);
}

// Writes one page in a fixed order: Begin, the strips from the first to the last, End. RowBytes
// and RowsPerStrip are meaningful only after Begin, since they follow from the tags. The handle,
// messages and params are not copied and must outlive the writer.
class PageWriter {
 public:
  PageWriter(TIFF* tif, TiffMessages& messages, const PageShape& shape, const TIOParams& params)
      : tif_(tif), messages_(messages), shape_(shape), params_(params), layout_(LayoutOf(shape, params)) {}

  void Write(const TIEBitmap& bitmap, int index, int count) {
    Begin(index, count);
    WriteStrips(bitmap);
    End();
  }

  // The tags, before any strip.
  void Begin(int index, int count) {
    compression_ = FittingCompression(params_.TIFF_Compression, layout_);
    SetTags(index, count);
  }
  // The directory, after the last strip.
  void End() {
    // libtiff then starts an empty directory, which is why each page gets a PageWriter of its own
    // that sets every tag again.
    if (!TIFFWriteDirectory(tif_)) Fail("its directory cannot be written");
  }

  std::uint32_t RowsPerStrip() const { return rowsPerStrip_; }
  std::size_t RowBytes() const { return std::size_t(TIFFScanlineSize64(tif_)); }

  // Rows of the bitmap (from its row first on) in the stored layout, one strip's worth at most.
  void StoreRows(const TIEBitmap& bitmap, int first, int rows, std::uint8_t* out) const {
    const std::size_t rowBytes = RowBytes();
    for (int r = 0; r < rows; ++r) StoredRow(bitmap, layout_, first + r, out + std::size_t(r) * rowBytes, rowBytes);
  }

  // One strip of rows stored rows, in the stored layout.
  void WriteStrip(std::uint32_t stripIndex, std::uint8_t* data, int rows) const {
    // The size follows the rows given, not RowsPerStrip, because the last strip of a page may be
    // shorter.
    const tmsize_t bytes = tmsize_t(RowBytes() * std::size_t(rows));
    // Uncompressed data is its own encoding: written as it is, libtiff copies nothing.
    const tmsize_t written = compression_ == COMPRESSION_NONE ? TIFFWriteRawStrip(tif_, stripIndex, data, bytes)
                                                              : TIFFWriteEncodedStrip(tif_, stripIndex, data, bytes);
    if (written < 0) Fail("its picture data cannot be written");
  }

 private:
  [[noreturn]] void Fail(const std::string& reason) const {
    // The first message is the one shown, as later ones are often only consequences of it.
    throw PictureWriteError("Cannot write the picture as TIFF: " + reason +
                            (messages_.firstError.empty() ? "" : " (" + messages_.firstError + ")"));
  }

  void Set(bool succeeded) const {
    if (!succeeded) Fail("a tag cannot be set");
  }

  void SetTags(int index, int count) {
    TIFF* tif = tif_;
    Set(TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, std::uint32_t(shape_.width)));
    Set(TIFFSetField(tif, TIFFTAG_IMAGELENGTH, std::uint32_t(shape_.height)));
    Set(TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, layout_.bitsPerSample));
    Set(TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, SamplesOf(layout_)));
    Set(TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG));
    Set(TIFFSetField(tif, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT));
    // This has to come before the JPEG, Group 3 and predictor tags below: libtiff accepts those
    // only once the codec that defines them is chosen.
    Set(TIFFSetField(tif, TIFFTAG_COMPRESSION, compression_));
    // Colour JPEG is stored as YCbCr, but the strips are still handed over as RGB; the colour mode
    // set below makes libtiff convert them. Without it the RGB bytes would be taken for YCbCr.
    const bool ycbcr = compression_ == COMPRESSION_JPEG && layout_.colours == 3;
    Set(TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, ycbcr ? PHOTOMETRIC_YCBCR : layout_.photometric));
    if (layout_.alpha) {
      // Unassociated means the colours are not multiplied by alpha; StoredRow copies them
      // unchanged.
      const std::uint16_t extra[1] = {EXTRASAMPLE_UNASSALPHA};
      Set(TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, extra));
    }
    if (layout_.photometric == PHOTOMETRIC_PALETTE) SetColourMap();
    if (compression_ == COMPRESSION_JPEG) {
      Set(TIFFSetField(tif, TIFFTAG_JPEGQUALITY, std::clamp(params_.JPEG_Quality, 1, 100)));
      if (ycbcr) Set(TIFFSetField(tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB));
    }
    // Both Group 3 parameter values lead to the same compression code, so only this option tells
    // 2D coding from 1D.
    if (compression_ == COMPRESSION_CCITTFAX3)
      Set(TIFFSetField(tif, TIFFTAG_GROUP3OPTIONS,
                       std::uint32_t(params_.TIFF_Compression == ioTIFF_G3FAX2D ? GROUP3OPT_2DENCODING : 0)));
    if (UsesPredictor(compression_, layout_)) Set(TIFFSetField(tif, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL));
    if (params_.DpiX > 0 && params_.DpiY > 0) {
      Set(TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH));
      Set(TIFFSetField(tif, TIFFTAG_XRESOLUTION, float(params_.DpiX)));
      Set(TIFFSetField(tif, TIFFTAG_YRESOLUTION, float(params_.DpiY)));
    }
    SetColourProfile();
    if (!params_.TIFF_PageName.empty()) Set(TIFFSetField(tif, TIFFTAG_PAGENAME, params_.TIFF_PageName.c_str()));
    // The program's own mark: a later write replaces this file without a
    // question. Metadata carried over from a source must not overwrite it.
    Set(TIFFSetField(tif, TIFFTAG_SOFTWARE, kOwnOutputMark));
    if (count > 1) {
      Set(TIFFSetField(tif, TIFFTAG_SUBFILETYPE, std::uint32_t(FILETYPE_PAGE)));
      // The tag holds 16-bit numbers, hence the cap on the total. Pages count from 0.
      Set(TIFFSetField(tif, TIFFTAG_PAGENUMBER, std::uint16_t(index), std::uint16_t(std::min(count, 65535))));
    }
    // Asked only now, because the row size depends on the tags above. Rows of 3000 bytes give
    // 524288 / 3000 = 174 rows per strip, and a row longer than kStripBytes still gives 1. The
    // codec may adjust the number, as JPEG does to fill whole blocks, so libtiff's answer is the
    // one kept and tagged.
    const std::size_t rowBytes = std::size_t(TIFFScanlineSize64(tif));
    rowsPerStrip_ = TIFFDefaultStripSize(tif, std::uint32_t(std::max<std::size_t>(1, kStripBytes / std::max<std::size_t>(1, rowBytes))));
    Set(TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, rowsPerStrip_));
  }

  // The picture's own profile goes with its pixels, when it describes them
  // (an RGB profile on RGB or palette pages, a grey one on grey pages).
  void SetColourProfile() const {
    const TICCProfile& profile = shape_.profile;
    // A missing or unsuitable profile is left out without failing the page.
    if (!profile || layout_.bitsPerSample == 1) return;
    const TProfileSpace space = ProfileColorSpace(profile);
    const bool fits = layout_.colours == 3 || layout_.photometric == PHOTOMETRIC_PALETTE ? space == TProfileSpace::Rgb
                                                                                         : space == TProfileSpace::Grey;
    if (fits) Set(TIFFSetField(tif_, TIFFTAG_ICCPROFILE, std::uint32_t(profile->size()), profile->data()));
  }

  void SetColourMap() const {
    // The tag needs 2^8 entries per colour for 8-bit indices, however short the palette is; those
    // beyond it stay 0, which is black. Each value is widened to 16 bits by 257, so 200 becomes
    // 51400.
    std::vector<std::uint16_t> red(256), green(256), blue(256);
    static const std::vector<TRGB> none;
    const std::vector<TRGB>& palette = shape_.palette ? *shape_.palette : none;
    for (std::size_t i = 0; i < palette.size() && i < 256; ++i) {
      red[i] = std::uint16_t(palette[i].r * 257);
      green[i] = std::uint16_t(palette[i].g * 257);
      blue[i] = std::uint16_t(palette[i].b * 257);
    }
    Set(TIFFSetField(tif_, TIFFTAG_COLORMAP, red.data(), green.data(), blue.data()));
  }

  void WriteStrips(const TIEBitmap& bitmap) {
    const std::size_t rowBytes = RowBytes();
    const int height = bitmap.Height();
    // Encoders only read their input, but the predictor works in place: the
    // bitmap's rows are handed over directly only when nothing changes them.
    const bool direct = !layout_.alpha && !layout_.invert && !layout_.expandToRgb &&
                        !UsesPredictor(compression_, layout_) && rowBytes == bitmap.RowStride();
    // One buffer serves all strips, since each is written before the next is filled; the direct
    // path needs none.
    std::vector<std::uint8_t> strip(direct ? 0 : rowBytes * rowsPerStrip_);
    std::uint32_t stripIndex = 0;
    for (int y = 0; y < height; y += int(rowsPerStrip_), ++stripIndex) {
      // The last strip takes what is left: 400 rows at 174 per strip go out as 174, 174 and 52.
      const int rows = std::min(int(rowsPerStrip_), height - y);
      std::uint8_t* data;
      if (direct) {
        // libtiff reads the whole strip from this one pointer, so the bitmap's rows must follow
        // each other without padding; the row size comparison above checks for that.
        data = const_cast<std::uint8_t*>(bitmap.Scanline(y));
      } else {
        StoreRows(bitmap, y, rows, strip.data());
        data = strip.data();
      }
      WriteStrip(stripIndex, data, rows);
    }
  }

  TIFF* tif_;
  TiffMessages& messages_;
  PageShape shape_;
  const TIOParams& params_;
  StoredLayout layout_;
  std::uint16_t compression_ = COMPRESSION_NONE;
  std::uint32_t rowsPerStrip_ = 1;
};

std::uint64_t EstimatedSize(const PageShape& shape) {
  // Counts the bitmap's own row bytes before compression, one more byte per pixel, and a fixed
  // 4096 per page. With rows of 3000 bytes, a 1000 x 1000 picture gives 4000 * 1000 + 4096 =
  // 4,004,096.
  return std::uint64_t(shape.RowStride() + std::size_t(shape.width)) * std::uint64_t(shape.height) + 4096;
}

std::uint64_t EstimatedSize(const std::vector<TPageRef>& pages) {
  std::uint64_t size = 0;
  for (const TPageRef& page : pages) size += EstimatedSize(PageShape::Of(*page.Bitmap));
  return size;
}

void WritePages(TiffStream& stream, const std::vector<TPageRef>& pages, bool bigTiff) {
  // Declared before the handle so that it is destroyed after it: closing the handle can still
  // report messages.
  TiffMessages messages;
  TiffHandle tif = OpenTiff(stream, bigTiff ? "w8" : "w", messages, "TIFF");
  if (!tif) throw PictureWriteError("Cannot write the picture as TIFF: " + messages.firstError);
  const TIOParams defaults;
  const int count = int(pages.size());
  for (int i = 0; i < count; ++i) {
    const TPageRef& page = pages[std::size_t(i)];
    PageWriter(tif.get(), messages, PageShape::Of(*page.Bitmap), page.Params ? *page.Params : defaults)
        .Write(*page.Bitmap, i, count);
  }
}

}  // namespace

void WriteTiffPages(QIODevice& out, const std::vector<TPageRef>& pages) {
  const std::uint64_t estimate = EstimatedSize(pages);
  // The choice must be made before the first byte, as classic and BigTIFF differ from the header
  // on. The limit stays 256 MiB below the 4 GiB that 32-bit offsets reach.
  const bool bigTiff = estimate > kClassicTiffLimit;
  // Metadata is taken only when there is a single page; with several pages it is not written.
  const TMetadata metadata = pages.size() == 1 && pages.front().Params ? pages.front().Params->Metadata : nullptr;
  if (pages.size() == 1 && !metadata) {
    // libtiff reads back only to link further pages: one page streams straight out.
    DeviceWriteStream stream(out);
    WritePages(stream, pages, bigTiff);
    return;
  }
  // The estimate only sizes the first reservation, and the stream grows past it when needed.
  MemoryWriteStream stream(std::size_t(std::min<std::uint64_t>(estimate, kClassicTiffLimit)));
  WritePages(stream, pages, bigTiff);
  const auto writeOut = [&out](const std::uint8_t* data, std::size_t size) {
    // A partial write counts as a failure too, not only an error return.
    if (out.write(reinterpret_cast<const char*>(data), qint64(size)) != qint64(size))
      throw PictureWriteError("Cannot write the picture as TIFF: " + out.errorString().toStdString());
  };
  const std::vector<std::uint8_t>& data = stream.Data();
  // The photo's metadata goes into the page once libtiff has written it; when
  // exiv2 cannot add it, the picture is written without it.
  if (metadata &&
      WriteTiffWithMetadata(data, *metadata, pages.front().Bitmap->Width(), pages.front().Bitmap->Height(), writeOut))
    return;
  writeOut(data.data(), data.size());
}

// Tells whether the codec is there, not whether a given picture suits it: a colour picture sent
// with an available fax compression is still written as LZW.
bool CanWriteTiffCompression(int compressionParam) {
  if (compressionParam == ioTIFF_UNCOMPRESSED) return true;
  const std::uint16_t compression = LibtiffCompression(compressionParam);
  return compression != 0 && TIFFIsCODECConfigured(compression);
}

// The order of the members matters, as they are destroyed from last to first: the page goes before
// the handle it uses, and the handle before the messages and stream that closing it still needs.
// params is a copy because the page keeps a reference to it.
struct TTiffRowWriter::State {
  DeviceWriteStream stream;
  TiffMessages messages;
  TiffHandle tif;
  PageShape shape;
  TIOParams params;
  std::unique_ptr<PageWriter> page;
  std::vector<std::uint8_t> strip;  // the rows of the strip being filled, stored
  int stripRows = 0;                // rows in it so far
  std::uint32_t stripIndex = 0;
  int nextRow = 0;
  bool finished = false;
};

TTiffRowWriter::TTiffRowWriter(QIODevice& out, int width, int height, TIEPixelFormat format, bool alpha,
                               const std::vector<TRGB>& palette, const TICCProfile& profile, const TIOParams& params)
    : state_(new State{DeviceWriteStream(out), {}, nullptr, PageShape{width, height, format, alpha, nullptr, profile},
                       params, nullptr, {}, 0, 0, 0, false}) {
  State& s = *state_;
  // Metadata is joined to a finished page in memory, and here the strips have already gone to the
  // device.
  if (params.Metadata) throw PictureWriteError("Cannot write the picture as TIFF row by row with its metadata");
  s.shape.palette = &palette;
  s.tif = OpenTiff(s.stream, EstimatedSize(s.shape) > kClassicTiffLimit ? "w8" : "w", s.messages, "TIFF");
  if (!s.tif) throw PictureWriteError("Cannot write the picture as TIFF: " + s.messages.firstError);
  s.page = std::make_unique<PageWriter>(s.tif.get(), s.messages, s.shape, s.params);
  // The tags are set at once, since the strip buffer below is sized from the row and strip sizes
  // they lead to.
  s.page->Begin(0, 1);
  s.strip.assign(s.page->RowBytes() * s.page->RowsPerStrip(), 0);
}

// Defined here, where State is a complete type, so that unique_ptr can delete it.
TTiffRowWriter::~TTiffRowWriter() = default;

void TTiffRowWriter::AddRows(const TIEBitmap& band, int firstRow) {
  State& s = *state_;
  // Checked before any row is stored, so a refused band leaves the writer's state unchanged.
  if (firstRow != s.nextRow || band.Width() != s.shape.width || band.PixelFormat() != s.shape.format ||
      band.HasAlphaChannel() != s.shape.alpha || firstRow + band.Height() > s.shape.height)
    throw PictureWriteError("Cannot write the picture as TIFF: its rows came out of order");
  const int rowsPerStrip = int(s.page->RowsPerStrip());
  for (int r = 0; r < band.Height();) {
    // Takes as many rows as both the band and the open strip allow. With 174 rows per strip, a
    // first band of 100 leaves 100 waiting; a second gives 74 to complete the strip, then its
    // other 26 start the next one.
    const int rows = std::min(band.Height() - r, rowsPerStrip - s.stripRows);
    s.page->StoreRows(band, r, rows, s.strip.data() + std::size_t(s.stripRows) * s.page->RowBytes());
    s.stripRows += rows;
    r += rows;
    s.nextRow += rows;
    // The page's last row also sends out the strip, full or not, so nothing is left waiting for
    // Finish.
    if (s.stripRows == rowsPerStrip || s.nextRow == s.shape.height) {
      s.page->WriteStrip(s.stripIndex++, s.strip.data(), s.stripRows);
      s.stripRows = 0;
    }
  }
}

void TTiffRowWriter::Finish() {
  State& s = *state_;
  if (s.nextRow != s.shape.height) throw PictureWriteError("Cannot write the picture as TIFF: rows are missing");
  s.page->End();
  // Closing writes what libtiff still holds.
  s.page.reset();
  // The error check must follow this close, because a write that fails here is known only through
  // the messages.
  s.tif.reset();
  if (!s.messages.firstError.empty()) throw PictureWriteError("Cannot write the picture as TIFF: " + s.messages.firstError);
}
