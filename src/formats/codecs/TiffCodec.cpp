// TIFF through libtiff: every page, in file order. The common layouts (grey,
// bilevel, palette, RGB, 8 or 16 bits, with or without alpha) are decoded at
// their own depth, contiguous strips straight into the bitmap's rows, tiles
// and separate planes band by band; CMYK goes through its colour profile;
// every other photometric or sample layout that libtiff knows goes through
// its RGBA reader.
#include <QIODevice>

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "Codecs.h"
#include "ColorProfiles.h"
#include "PageSupport.h"
#include "PictureErrors.h"
#include "RowResampler.h"
#include "Shrink.h"
#include "SizeGuard.h"
#include "TiffBands.h"
#include "TiffOrientation.h"
#include "TiffPageChain.h"
#include "TiffSupport.h"
#include "TiffWriter.h"

namespace {

// Bands larger than this (a page stored as one huge strip) are not read row
// by row: the band alone would hold much of the picture.
constexpr std::uint64_t kMaxBandBytes = 64u << 20;

// The fewest rows the RGBA reader converts at a time (its buffer holds 4
// bytes a pixel).
constexpr std::uint32_t kRgbaBandRows = 64;

// How a page's samples are laid out, as far as this reader cares.
struct PageLayout {
  std::uint32_t width = 0, height = 0;
  std::uint16_t bitsPerSample = 1, samplesPerPixel = 1, photometric = PHOTOMETRIC_MINISWHITE;
  std::uint16_t compression = COMPRESSION_NONE, planar = PLANARCONFIG_CONTIG, sampleFormat = SAMPLEFORMAT_UINT;
  std::uint16_t orientation = ORIENTATION_TOPLEFT, alpha = 0;  // alpha: an EXTRASAMPLE_ value, 0 for none
  std::uint16_t inkSet = INKSET_CMYK;
  bool tiled = false;
};

// The ratio of the largest picture a byte of data can give, per compression:
// a page claiming more pixels than its data can hold is refused before its
// memory is taken. Compressions not listed (fax, LZMA, ZSTD...) have no bound.
std::uint64_t MaxExpansion(std::uint16_t compression) {
  switch (compression) {
    case COMPRESSION_NONE: return 1;
    case COMPRESSION_PACKBITS: return 64;
    case COMPRESSION_LZW: return 4096;
    case COMPRESSION_ADOBE_DEFLATE:
    case COMPRESSION_DEFLATE: return 1032;
    case COMPRESSION_JPEG: return 64 * 8 * 4;  // at least one bit per 8 x 8 block of every sample
    default: return 0;
  }
}

class TiffReader {
 public:
  explicit TiffReader(const FileBytes& file) : file_(file), stream_(file.data, file.size) {}

  // Every page of the chain, each checked against the file's pixel budget
  // before it is decoded; a broken chain is refused after its good pages.
  // With a preview box, a page too large to be whole is shrunk from its rows.
  void ReadAll(const PageSink& onPage, const PreviewBox& box = {}) {
    const int count = Open();
    FilePixelBudget budget(file_.fileName);
    for (int index = 0; index < count; ++index) {
      BeginStep();
      if (index > 0 && !TIFFReadDirectory(tif_.get())) Fail("page " + std::to_string(index + 1) + " cannot be read");
      const PageLayout layout = ReadLayout();
      budget.Take(layout.width, layout.height);
      const int factor = ShrinkFactorFor(layout, box);
      TPicturePage page = factor >= 2 ? ReadShrunkPage(layout, index, count, factor) : ReadPage(layout, index, count);
      if (onPage(std::move(page)) == SinkAnswer::Stop) return;
    }
    if (chain_.end != TiffPageChain::End::Last) ThrowReadError(file_.fileName, chain_.Problem());
  }

  // Whether the file is one page whose rows can be handed over band by band
  // without its picture ever being whole (see ReadRows), and its shape.
  bool RowsHeader(TPageRowsHeader& header) {
    if (Open() != 1 || chain_.end != TiffPageChain::End::Last) return false;
    const PageLayout layout = ReadLayout();
    const TIEPixelFormat format = DirectFormat(layout);
    if (!RowByRow(layout)) return false;
    const TICCProfile profile = ReadProfile();
    header = TPageRowsHeader{int(layout.width), int(layout.height), format, layout.alpha != 0, {},
                             ProfileFitting(profile, format), {}};
    DescribeShape(header.Params, ioTIFF, header.Width, header.Height, format, header.Alpha, 0, 1);
    DescribeLayout(layout, header.Params);
    header.Params.ICC_Profile = profile;
    if (format == ie8p) header.Palette = ReadPalette();
    return true;
  }

  // The one page of a file RowsHeader accepts, decoded band by band.
  void ReadRows(const PageRowSink& onRows) {
    if (Open() != 1) Refuse("it holds more than one page");
    BeginStep();
    const PageLayout layout = ReadLayout();
    ReadPageRows(layout, onRows);
  }

  // Whether the current page's rows can be read band by band.
  bool RowByRow(const PageLayout& layout) const {
    const TIEPixelFormat format = DirectFormat(layout);
    return format != ienull && !IsCmyk(layout) && layout.orientation == ORIENTATION_TOPLEFT &&
           PictureSizeAllowed(layout.width, layout.height) && BandBytes(layout) <= kMaxBandBytes;
  }

  // The factor a preview of the current page is shrunk by from its rows;
  // below 2 it is read whole.
  int ShrinkFactorFor(const PageLayout& layout, const PreviewBox& box) const {
    if (box.width <= 0 || box.height <= 0 || !RowByRow(layout)) return 1;
    const TIEPixelFormat format = DirectFormat(layout);
    const std::int64_t bytes = std::int64_t(TIEBitmap::RowBytes(int(layout.width), format)) * layout.height +
                               (layout.alpha ? std::int64_t(layout.width) * layout.height : 0);
    if (bytes <= box.fullPictureLimit) return 1;
    const TFittedSize fitted = ShrinkInside(int(layout.width), int(layout.height), box.width, box.height);
    return ShrinkFactor(int(layout.width), int(layout.height), fitted.Width, fitted.Height);
  }

  // The current page shrunk by factor as its rows are decoded, as
  // ShrinkResampled first shrinks it, with the parameters of the whole page.
  TPicturePage ReadShrunkPage(const PageLayout& layout, int index, int count, int factor) {
    const TIEPixelFormat format = DirectFormat(layout);
    const int width = int(layout.width), height = int(layout.height);
    TRowResampler shrink(width, height, format, layout.alpha != 0, width / factor, height / factor, rfWICFant);
    ReadPageRows(layout, [&](const TIEBitmap& band, int firstRow) { shrink.AddRows(band, firstRow); });
    TPicturePage page;
    page.Bitmap = shrink.Finish();
    const TICCProfile profile = ReadProfile();
    page.Bitmap.SetColorProfile(ProfileFitting(profile, format));
    DescribeShape(page.Params, ioTIFF, width, height, format, layout.alpha != 0, index, count);
    DescribeLayout(layout, page.Params);
    page.Params.ICC_Profile = profile;
    return page;
  }

  // The current page decoded band by band (a strip's or a row of tiles'
  // rows), each band exactly the rows ReadPage decodes whole, with the same
  // checks, handed to onRows.
  void ReadPageRows(const PageLayout& layout, const PageRowSink& onRows) {
    CheckHeaderSize(file_.fileName, layout.width, layout.height);
    CheckDataInFile(layout);
    BeginStep();
    const TIEPixelFormat format = DirectFormat(layout);
    if (!RowByRow(layout)) Refuse("the page cannot be read row by row");
    TIFF* tif = tif_.get();
    if (layout.photometric == PHOTOMETRIC_YCBCR && !TIFFSetField(tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB))
      Fail("the page cannot be decoded");
    const std::vector<TRGB> palette = format == ie8p ? ReadPalette() : std::vector<TRGB>();
    const TICCProfile profile = ProfileFitting(ReadProfile(), format);
    TIEBitmap band;
    const auto shapeBand = [&](std::uint32_t rows) {
      if (band.Height() == int(rows)) return;
      band.Allocate(int(layout.width), int(rows), format);
      band.Palette() = palette;
      if (layout.alpha) band.AddAlphaChannel();
      band.SetColorProfile(profile);
    };
    const auto handOver = [&](std::uint32_t y) {
      if (layout.photometric == PHOTOMETRIC_MINISWHITE) InvertGrey(band);
      if (format == ie1g) ClearRowPadding(band);
      onRows(band, int(y));
    };
    if (layout.tiled || (layout.planar != PLANARCONFIG_CONTIG && layout.samplesPerPixel > 1)) {
      ReadBands(layout, [&](std::uint32_t y, std::uint32_t rows, const std::uint8_t* data, std::size_t rowBytes) {
        shapeBand(rows);
        StoreRows(layout, data, rowBytes, 0, int(rows), band);
        handOver(y);
      });
      return;
    }
    const tmsize_t rowBytes = TIFFScanlineSize(tif);
    if (rowBytes <= 0) Refuse("a page's rows have no size");
    const std::uint32_t rowsPerStrip = RowsPerStrip(layout);
    shapeBand(rowsPerStrip);
    const bool intoRows = !layout.alpha && std::size_t(rowBytes) == band.RowStride();
    std::vector<std::uint8_t> strip(intoRows ? 0 : std::size_t(rowBytes) * rowsPerStrip);
    for (std::uint32_t y = 0; y < layout.height; y += rowsPerStrip) {
      const std::uint32_t rows = std::min(rowsPerStrip, layout.height - y);
      if (int(rows) < band.Height()) band.SetHeight(int(rows));
      const tmsize_t wanted = rowBytes * tmsize_t(rows);
      std::uint8_t* target = intoRows ? band.Scanline(0) : strip.data();
      if (TIFFReadEncodedStrip(tif, TIFFComputeStrip(tif, y, 0), target, wanted) != wanted)
        Fail("the picture data of a page is damaged or truncated");
      if (!intoRows) SplitAlpha(layout, strip.data(), std::size_t(rowBytes), 0, int(rows), band);
      handOver(y);
    }
  }

  // Only the page asked for: libtiff goes straight to its directory.
  TPicturePage ReadOne(int pageIndex) {
    const int count = Open();
    if (pageIndex < 0 || pageIndex >= count) ThrowNoSuchPage(file_.fileName, pageIndex, count);
    BeginStep();
    if (pageIndex > 0 && !TIFFSetSubDirectory(tif_.get(), chain_.offsets[std::size_t(pageIndex)]))
      Fail("page " + std::to_string(pageIndex + 1) + " cannot be read");
    return ReadPage(ReadLayout(), pageIndex, count);
  }

 private:
  // Opens the file at its first page; returns the number of pages the chain
  // reaches (every page's parameters carry it).
  int Open() {
    tif_ = OpenTiff(stream_, "r", messages_, file_.fileName);  // strips are read from the file's bytes
    if (!tif_) Fail("the data is not a readable TIFF file");
    chain_ = WalkTiffPageChain(file_.data, file_.size);
    if (chain_.offsets.empty())
      ThrowReadError(file_.fileName, chain_.end == TiffPageChain::End::Last ? "it has no pages" : chain_.Problem());
    if (chain_.offsets.size() > std::size_t(std::numeric_limits<int>::max()))
      ThrowReadError(file_.fileName, "it holds more pages than can be counted");
    return int(chain_.offsets.size());
  }

  // A libtiff call failed: its own complaint says why. Complaints of earlier
  // steps (a bad tag libtiff read past) are cleared as each step begins.
  [[noreturn]] void Fail(const std::string& reason) const {
    ThrowReadError(file_.fileName, messages_.lastError.empty() ? reason : reason + " (" + messages_.lastError + ")");
  }
  // The page fails a check of ours: no libtiff complaint belongs to it.
  [[noreturn]] void Refuse(const std::string& reason) const { ThrowReadError(file_.fileName, reason); }
  void BeginStep() { messages_.lastError.clear(); }

  PageLayout ReadLayout() const {
    TIFF* tif = tif_.get();
    PageLayout layout;
    if (!TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &layout.width) || !TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &layout.height))
      Refuse("a page has no size");
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &layout.bitsPerSample);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &layout.samplesPerPixel);
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &layout.compression);
    TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &layout.planar);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &layout.sampleFormat);
    TIFFGetFieldDefaulted(tif, TIFFTAG_ORIENTATION, &layout.orientation);
    TIFFGetFieldDefaulted(tif, TIFFTAG_INKSET, &layout.inkSet);
    if (!TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &layout.photometric))
      layout.photometric = layout.samplesPerPixel >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISWHITE;
    layout.tiled = TIFFIsTiled(tif) != 0;
    std::uint16_t extraCount = 0;
    std::uint16_t* extraTypes = nullptr;
    if (TIFFGetField(tif, TIFFTAG_EXTRASAMPLES, &extraCount, &extraTypes) && extraCount > 0 && extraTypes) {
      if (extraTypes[0] == EXTRASAMPLE_ASSOCALPHA || extraTypes[0] == EXTRASAMPLE_UNASSALPHA)
        layout.alpha = extraTypes[0];
      else if (layout.photometric == PHOTOMETRIC_RGB && layout.samplesPerPixel > 3)
        layout.alpha = EXTRASAMPLE_ASSOCALPHA;  // as libtiff's own RGBA reader takes it
    }
    return layout;
  }

  // Every strip or tile must lie inside the file, and the data must be
  // enough for the picture the page claims. A tiled page counts its tiles
  // (libtiff's strip count of a tiled page is 1 per plane).
  void CheckDataInFile(const PageLayout& layout) const {
    TIFF* tif = tif_.get();
    const std::uint32_t count = layout.tiled ? TIFFNumberOfTiles(tif) : TIFFNumberOfStrips(tif);
    if (count == 0) Refuse("a page has no picture data");
    std::uint64_t total = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
      int error = 0;
      const std::uint64_t offset = TIFFGetStrileOffsetWithErr(tif, i, &error);
      const std::uint64_t bytes = error ? 0 : TIFFGetStrileByteCountWithErr(tif, i, &error);
      if (error || offset > file_.size || bytes > file_.size - offset)
        Refuse("the picture data of a page lies outside the file");
      total += bytes;
    }
    const std::uint64_t expansion = MaxExpansion(layout.compression);
    const std::uint64_t pictureBytes = (std::uint64_t(layout.width) * layout.bitsPerSample * layout.samplesPerPixel + 7) /
                                       8 * layout.height;
    if (expansion != 0 && total * expansion < pictureBytes / (layout.compression == COMPRESSION_NONE ? 2 : 1))
      Refuse("the file is too short for its pages (it may be truncated)");
  }

  TPicturePage ReadPage(const PageLayout& layout, int index, int count) {
    CheckHeaderSize(file_.fileName, layout.width, layout.height);
    CheckDataInFile(layout);
    BeginStep();
    TPicturePage page;
    if (!ReadDirect(layout, page.Bitmap) && !ReadDeep(layout, page.Bitmap)) ReadThroughRgba(layout, page.Bitmap);
    ApplyOrientation(page.Bitmap, layout.orientation);
    Describe(layout, index, count, page);
    AttachColorProfile(page, ReadProfile());
    return page;
  }

  // The page's ICC profile (tag 34675), or null.
  TICCProfile ReadProfile() const {
    std::uint32_t size = 0;
    void* data = nullptr;
    if (!TIFFGetField(tif_.get(), TIFFTAG_ICCPROFILE, &size, &data) || !data) return nullptr;
    return CheckedICCProfile(static_cast<const std::uint8_t*>(data), size);
  }

  // --- direct decoding ---------------------------------------------------------------

  // Contiguous strips of every depth, and tiles or planes of 8 or 16 bits,
  // are decoded at their own depth; CMYK of 8 or 16 bits goes through its profile.
  static TIEPixelFormat DirectFormat(const PageLayout& layout) {
    if (layout.sampleFormat != SAMPLEFORMAT_UINT || layout.compression == COMPRESSION_OJPEG) return ienull;
    const int bits = layout.bitsPerSample;
    const bool banded = layout.tiled || (layout.planar != PLANARCONFIG_CONTIG && layout.samplesPerPixel > 1);
    if (banded && bits != 8 && bits != 16) return ienull;
    const int colours = layout.samplesPerPixel - (layout.alpha ? 1 : 0);
    switch (layout.photometric) {
      case PHOTOMETRIC_MINISWHITE:
      case PHOTOMETRIC_MINISBLACK:
        if (colours != 1) return ienull;
        if (bits == 1 && !layout.alpha) return ie1g;
        return bits == 8 ? ie8g : bits == 16 ? ie16g : ienull;
      case PHOTOMETRIC_SEPARATED:
        return !IsCmyk(layout) ? ienull : bits == 8 ? ie24RGB : bits == 16 ? ie48RGB : ienull;
      case PHOTOMETRIC_PALETTE: return bits == 8 && layout.samplesPerPixel == 1 ? ie8p : ienull;
      case PHOTOMETRIC_RGB:
        if (colours != 3) return ienull;
        return bits == 8 ? ie24RGB : bits == 16 ? ie48RGB : ienull;
      case PHOTOMETRIC_YCBCR:  // JPEG-compressed YCbCr is handed over as RGB by libtiff
        return layout.compression == COMPRESSION_JPEG && bits == 8 && colours == 3 &&
                       layout.planar == PLANARCONFIG_CONTIG
                   ? ie24RGB
                   : ienull;
      default: return ienull;
    }
  }

  bool ReadDirect(const PageLayout& layout, TIEBitmap& bitmap) {
    const TIEPixelFormat format = DirectFormat(layout);
    if (format == ienull) return false;
    TIFF* tif = tif_.get();
    if (layout.photometric == PHOTOMETRIC_YCBCR && !TIFFSetField(tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB))
      return false;
    // The colour map before the pixels: a page without one fails before its memory is taken.
    std::vector<TRGB> palette;
    if (format == ie8p) palette = ReadPalette();
    bitmap.Allocate(int(layout.width), int(layout.height), format);
    bitmap.Palette() = std::move(palette);
    if (layout.alpha) bitmap.AddAlphaChannel();
    if (IsCmyk(layout)) {
      ReadCmyk(layout, bitmap);
    } else if (layout.tiled || (layout.planar != PLANARCONFIG_CONTIG && layout.samplesPerPixel > 1)) {
      ReadBands(layout, [&](std::uint32_t y, std::uint32_t rows, const std::uint8_t* data, std::size_t rowBytes) {
        StoreRows(layout, data, rowBytes, int(y), int(rows), bitmap);
      });
    } else {
      ReadStrips(layout, bitmap);
    }
    if (layout.photometric == PHOTOMETRIC_MINISWHITE) InvertGrey(bitmap);
    if (format == ie1g) ClearRowPadding(bitmap);
    return true;
  }

  static bool IsCmyk(const PageLayout& layout) {
    return layout.photometric == PHOTOMETRIC_SEPARATED && layout.inkSet == INKSET_CMYK &&
           layout.samplesPerPixel - (layout.alpha ? 1 : 0) == 4;
  }

  std::uint32_t RowsPerStrip(const PageLayout& layout) const {
    std::uint32_t rowsPerStrip = layout.height;
    TIFFGetFieldDefaulted(tif_.get(), TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
    return std::clamp<std::uint32_t>(rowsPerStrip, 1, layout.height);
  }

  // The rows one decode gives: a strip's, or a row of tiles'.
  std::uint32_t UnitRows(const PageLayout& layout) const {
    if (!layout.tiled) return RowsPerStrip(layout);
    std::uint32_t rows = 0;
    TIFFGetField(tif_.get(), TIFFTAG_TILELENGTH, &rows);
    return std::max<std::uint32_t>(rows, 1);
  }

  // The decoded bytes of one band: a strip, or a row of tiles.
  std::uint64_t BandBytes(const PageLayout& layout) const {
    const std::uint64_t rowBytes = std::uint64_t(TIFFScanlineSize64(tif_.get()));
    return rowBytes * UnitRows(layout) * std::max<std::uint16_t>(layout.samplesPerPixel, 1);
  }

  // Rows for one call of the RGBA reader. libtiff decodes each strip or tile
  // a call touches from its first row on, so that bands thinner than a tall
  // strip would decode it again for every band, in time quadratic in its
  // height: a band takes whole strips or tile rows while it stays within
  // kMaxBandBytes.
  std::uint32_t RgbaBandRows(const PageLayout& layout) const {
    const std::uint64_t rowBytes = std::uint64_t(layout.width) * 4;
    const std::uint64_t most = std::max<std::uint64_t>(kRgbaBandRows, kMaxBandBytes / std::max<std::uint64_t>(rowBytes, 1));
    const std::uint64_t rows = std::min<std::uint64_t>(std::max(UnitRows(layout), kRgbaBandRows), most);
    return std::uint32_t(std::min<std::uint64_t>(rows, std::max<std::uint32_t>(layout.height, 1)));
  }

  // Contiguous strips, straight into the bitmap's rows where they match.
  void ReadStrips(const PageLayout& layout, TIEBitmap& bitmap) {
    TIFF* tif = tif_.get();
    const tmsize_t rowBytes = TIFFScanlineSize(tif);
    if (rowBytes <= 0) Refuse("a page's rows have no size");
    const bool intoRows = !layout.alpha && std::size_t(rowBytes) == bitmap.RowStride();
    const std::uint32_t rowsPerStrip = RowsPerStrip(layout);
    std::vector<std::uint8_t> strip(intoRows ? 0 : std::size_t(rowBytes) * rowsPerStrip);
    for (std::uint32_t y = 0; y < layout.height; y += rowsPerStrip) {
      const std::uint32_t rows = std::min(rowsPerStrip, layout.height - y);
      const tmsize_t wanted = rowBytes * tmsize_t(rows);
      std::uint8_t* target = intoRows ? bitmap.Scanline(int(y)) : strip.data();
      if (TIFFReadEncodedStrip(tif, TIFFComputeStrip(tif, y, 0), target, wanted) != wanted)
        Fail("the picture data of a page is damaged or truncated");
      if (!intoRows) SplitAlpha(layout, strip.data(), std::size_t(rowBytes), int(y), int(rows), bitmap);
    }
  }

  // Tiles, planes (and CMYK in any layout), band by band.
  void ReadBands(const PageLayout& layout, const TiffBandSink& onBand) {
    TiffBandLayout bands;
    bands.width = layout.width;
    bands.height = layout.height;
    bands.bytesPerSample = std::uint16_t(layout.bitsPerSample / 8);
    bands.samplesPerPixel = layout.samplesPerPixel;
    bands.planar = layout.planar != PLANARCONFIG_CONTIG && layout.samplesPerPixel > 1;
    bands.tiled = layout.tiled;
    ReadTiffBands(tif_.get(), bands, onBand, [this](const std::string& reason) { Fail(reason); });
  }

  static void StoreRows(const PageLayout& layout, const std::uint8_t* data, std::size_t rowBytes, int first, int rows,
                        TIEBitmap& bitmap) {
    if (layout.alpha) {
      SplitAlpha(layout, data, rowBytes, first, rows, bitmap);
      return;
    }
    for (int r = 0; r < rows; ++r) std::memcpy(bitmap.Scanline(first + r), data + std::size_t(r) * rowBytes, rowBytes);
  }

  // CMYK through the page's own profile, else the standard one; an alpha
  // sample after the inks goes to the alpha channel.
  void ReadCmyk(const PageLayout& layout, TIEBitmap& bitmap) {
    if (layout.bitsPerSample == 16)
      ReadCmykOf<std::uint16_t>(layout, bitmap);
    else
      ReadCmykOf<std::uint8_t>(layout, bitmap);
  }

  // Samples of 8 bits give 24-bit RGB, of 16 bits 48-bit RGB.
  template <typename Sample>
  void ReadCmykOf(const PageLayout& layout, TIEBitmap& bitmap) {
    const TCmykToSrgb toSrgb(ReadProfile(), false, sizeof(Sample) == 2);
    std::vector<Sample> inks(std::size_t(layout.width) * 4);
    constexpr int kAlphaShift = sizeof(Sample) == 2 ? 8 : 0;
    ReadBands(layout, [&](std::uint32_t y, std::uint32_t rows, const std::uint8_t* data, std::size_t rowBytes) {
      const std::size_t samples = layout.samplesPerPixel;
      for (std::uint32_t r = 0; r < rows; ++r) {
        const auto* in = reinterpret_cast<const Sample*>(data + std::size_t(r) * rowBytes);
        const int row = int(y + r);
        for (std::uint32_t x = 0; x < layout.width; ++x)
          std::copy_n(in + std::size_t(x) * samples, 4, inks.data() + std::size_t(x) * 4);
        toSrgb.Convert(inks.data(), bitmap.Scanline(row), int(layout.width));
        if (layout.alpha)
          for (std::uint32_t x = 0; x < layout.width; ++x)
            bitmap.AlphaScanline(row)[x] = std::uint8_t(in[std::size_t(x) * samples + 4] >> kAlphaShift);
      }
    });
  }

  // The bits past the last pixel of a bilevel row are 0, whatever the decoder left there.
  static void ClearRowPadding(TIEBitmap& bitmap) {
    const int used = bitmap.Width() % 8;
    if (used == 0) return;
    const std::size_t last = TIEBitmap::RowBytes(bitmap.Width(), ie1g) - 1;
    const auto mask = std::uint8_t(0xFF << (8 - used));
    for (int y = 0; y < bitmap.Height(); ++y) bitmap.Scanline(y)[last] &= mask;
  }

  // Colour maps hold 16-bit values; some writers store 8-bit values in them,
  // which is told by no entry being above 255 (as libtiff's own reader does).
  std::vector<TRGB> ReadPalette() const {
    std::uint16_t *red = nullptr, *green = nullptr, *blue = nullptr;
    if (!TIFFGetField(tif_.get(), TIFFTAG_COLORMAP, &red, &green, &blue) || !red || !green || !blue)
      Refuse("a palette page has no colour map");
    constexpr int kEntries = 256;
    bool eightBit = true;
    for (int i = 0; i < kEntries; ++i) eightBit = eightBit && red[i] < 256 && green[i] < 256 && blue[i] < 256;
    const int shift = eightBit ? 0 : 8;
    std::vector<TRGB> palette(kEntries);
    for (int i = 0; i < kEntries; ++i)
      palette[std::size_t(i)] = TRGB{std::uint8_t(red[i] >> shift), std::uint8_t(green[i] >> shift),
                                     std::uint8_t(blue[i] >> shift)};
    return palette;
  }

  // Rows holding an alpha sample after the colours: colours to the bitmap's
  // rows, alpha (at 8 bits, colours un-premultiplied when stored associated)
  // to its alpha channel.
  static void SplitAlpha(const PageLayout& layout, const std::uint8_t* strip, std::size_t rowBytes, int firstRow,
                         int rows, TIEBitmap& bitmap) {
    const int colours = layout.samplesPerPixel - 1;
    const int samples = layout.samplesPerPixel;
    const bool sixteen = layout.bitsPerSample == 16;
    const bool associated = layout.alpha == EXTRASAMPLE_ASSOCALPHA;
    for (int r = 0; r < rows; ++r) {
      const std::uint8_t* in = strip + std::size_t(r) * rowBytes;
      std::uint8_t* out = bitmap.Scanline(firstRow + r);
      std::uint8_t* alphaOut = bitmap.AlphaScanline(firstRow + r);
      for (int x = 0; x < bitmap.Width(); ++x) {
        if (sixteen) {
          const auto* pixel = reinterpret_cast<const std::uint16_t*>(in) + std::size_t(x) * samples;
          const std::uint32_t alpha = pixel[colours];
          auto* target = reinterpret_cast<std::uint16_t*>(out) + std::size_t(x) * colours;
          for (int c = 0; c < colours; ++c)
            target[c] = associated && alpha ? std::uint16_t(std::min<std::uint32_t>(65535, pixel[c] * 65535u / alpha))
                                            : pixel[c];
          alphaOut[x] = std::uint8_t(alpha >> 8);
        } else {
          const std::uint8_t* pixel = in + std::size_t(x) * samples;
          const std::uint32_t alpha = pixel[colours];
          for (int c = 0; c < colours; ++c)
            out[std::size_t(x) * colours + c] =
                associated && alpha ? std::uint8_t(std::min<std::uint32_t>(255, pixel[c] * 255u / alpha)) : pixel[c];
          alphaOut[x] = std::uint8_t(alpha);
        }
      }
    }
  }

  static void InvertGrey(TIEBitmap& bitmap) {
    const std::size_t bytes = bitmap.PixelFormat() == ie1g ? TIEBitmap::RowBytes(bitmap.Width(), ie1g)
                                                           : bitmap.RowStride();
    for (int y = 0; y < bitmap.Height(); ++y) {
      std::uint8_t* row = bitmap.Scanline(y);
      for (std::size_t i = 0; i < bytes; ++i) row[i] = std::uint8_t(~row[i]);
    }
  }

  // --- samples libtiff's RGBA reader refuses: 12, 24 or 32-bit integers, floats --------

  // Grey or RGB (with alpha) in strips, contiguous or in planes, each sample
  // scaled to 16 bits: integers over their range (negative ones as 0),
  // floats from 0 to 1 as other readers take them.
  bool ReadDeep(const PageLayout& layout, TIEBitmap& bitmap) {
    const int bits = layout.bitsPerSample;
    const std::uint16_t format = layout.sampleFormat;
    const bool floating = format == SAMPLEFORMAT_IEEEFP;
    if (floating ? bits != 32 && bits != 64
                 : (format != SAMPLEFORMAT_UINT && format != SAMPLEFORMAT_INT) || (bits != 12 && bits != 24 && bits != 32))
      return false;
    if (layout.tiled || layout.compression == COMPRESSION_JPEG || layout.compression == COMPRESSION_OJPEG) return false;
    const int colours = layout.samplesPerPixel - (layout.alpha ? 1 : 0);
    const bool grey = layout.photometric == PHOTOMETRIC_MINISBLACK || layout.photometric == PHOTOMETRIC_MINISWHITE;
    if (!(grey && colours == 1) && !(layout.photometric == PHOTOMETRIC_RGB && colours == 3)) return false;
    TIFF* tif = tif_.get();
    const tmsize_t rowBytes = TIFFScanlineSize(tif);
    if (rowBytes <= 0) Refuse("a page's rows have no size");
    bitmap.Allocate(int(layout.width), int(layout.height), grey ? ie16g : ie48RGB);
    if (layout.alpha) bitmap.AddAlphaChannel();
    const bool planar = layout.planar != PLANARCONFIG_CONTIG && layout.samplesPerPixel > 1;
    const int planes = planar ? layout.samplesPerPixel : 1;
    const int perRow = planar ? 1 : layout.samplesPerPixel;  // samples of a pixel in one row
    std::vector<std::uint8_t> row(std::size_t(rowBytes) + 1);
    for (int plane = 0; plane < planes; ++plane)
      for (std::uint32_t y = 0; y < layout.height; ++y) {
        if (TIFFReadScanline(tif, row.data(), y, tsample_t(plane)) < 0)
          Fail("the picture data of a page is damaged or truncated");
        auto* out = reinterpret_cast<std::uint16_t*>(bitmap.Scanline(int(y)));
        std::uint8_t* alpha = layout.alpha ? bitmap.AlphaScanline(int(y)) : nullptr;
        for (std::uint32_t x = 0; x < layout.width; ++x)
          for (int s = 0; s < perRow; ++s) {
            const int sample = planar ? plane : s;
            std::uint16_t value = DeepSample(row.data(), std::size_t(x) * std::size_t(perRow) + std::size_t(s), bits, format);
            if (layout.photometric == PHOTOMETRIC_MINISWHITE) value = std::uint16_t(65535 - value);
            if (sample < colours) out[std::size_t(x) * std::size_t(colours) + std::size_t(sample)] = value;
            else if (sample == colours && alpha) alpha[x] = std::uint8_t(value >> 8);
          }
      }
    return true;
  }

  // Sample i of a row as libtiff hands it over (12-bit samples packed, most
  // significant bit first; wider ones in the machine's byte order), at 16 bits.
  static std::uint16_t DeepSample(const std::uint8_t* row, std::size_t i, int bits, std::uint16_t format) {
    if (bits == 12) {
      const std::size_t bit = i * 12;
      const unsigned pair = unsigned(row[bit / 8]) << 8 | row[bit / 8 + 1];
      const unsigned value = bit % 8 == 0 ? pair >> 4 : pair & 0xFFF;
      return std::uint16_t(value * 65535u / 4095u);
    }
    if (format == SAMPLEFORMAT_IEEEFP) {
      double value = 0;
      if (bits == 32) {
        float single = 0;
        std::memcpy(&single, row + i * 4, 4);
        value = single;
      } else {
        std::memcpy(&value, row + i * 8, 8);
      }
      if (!(value > 0)) return 0;  // NaN too
      return value >= 1 ? 65535 : std::uint16_t(value * 65535 + 0.5);
    }
    const std::size_t bytes = std::size_t(bits / 8);
    std::uint32_t raw = 0;
    if (bytes == 4) {
      std::memcpy(&raw, row + i * 4, 4);
    } else {  // 24 bits: three bytes, swapped to the machine's order by libtiff
      const std::uint8_t* p = row + i * 3;
      const std::uint16_t probe = 1;
      raw = *reinterpret_cast<const std::uint8_t*>(&probe) == 1 ? std::uint32_t(p[0] | p[1] << 8 | p[2] << 16)
                                                                : std::uint32_t(p[2] | p[1] << 8 | p[0] << 16);
    }
    std::uint64_t top = (std::uint64_t(1) << bits) - 1;
    if (format == SAMPLEFORMAT_INT) {
      const std::uint32_t sign = std::uint32_t(1) << (bits - 1);
      if (raw & sign) return 0;  // negative
      top >>= 1;
    }
    return std::uint16_t(std::uint64_t(raw) * 65535 / top);
  }

  // --- everything else, through libtiff's RGBA reader -----------------------------------

  void ReadThroughRgba(const PageLayout& layout, TIEBitmap& bitmap) {
    TIFF* tif = tif_.get();
    char reason[1024] = {};
    if (!TIFFRGBAImageOK(tif, reason)) Fail(std::string("a page cannot be decoded: ") + reason);
    TIFFRGBAImage image{};
    if (!TIFFRGBAImageBegin(&image, tif, 0, reason)) Fail(std::string("a page cannot be decoded: ") + reason);
    struct End {
      TIFFRGBAImage* image;
      ~End() { TIFFRGBAImageEnd(image); }
    } end{&image};
    // Rows as stored, top first: the orientation is applied afterwards.
    image.req_orientation = layout.orientation;
    bitmap.Allocate(int(layout.width), int(layout.height), ie24RGB);
    const bool alpha = image.alpha != 0;
    if (alpha) bitmap.AddAlphaChannel();
    const std::uint32_t bandRows = RgbaBandRows(layout);
    std::vector<std::uint32_t> band(std::size_t(layout.width) * bandRows);
    for (std::uint32_t y = 0; y < layout.height; y += bandRows) {
      const std::uint32_t rows = std::min(bandRows, layout.height - y);
      image.row_offset = int(y);
      image.col_offset = 0;
      if (!TIFFRGBAImageGet(&image, band.data(), layout.width, rows)) Fail("the picture data of a page is damaged");
      for (std::uint32_t r = 0; r < rows; ++r)
        StoreRgbaRow(band.data() + std::size_t(r) * layout.width, int(y + r), alpha, bitmap);
    }
  }

  // libtiff's RGBA pixels carry premultiplied colours when there is alpha.
  static void StoreRgbaRow(const std::uint32_t* in, int y, bool alpha, TIEBitmap& bitmap) {
    std::uint8_t* out = bitmap.Scanline(y);
    std::uint8_t* alphaOut = alpha ? bitmap.AlphaScanline(y) : nullptr;
    for (int x = 0; x < bitmap.Width(); ++x, out += 3) {
      const std::uint32_t pixel = in[x];
      std::uint32_t r = TIFFGetR(pixel), g = TIFFGetG(pixel), b = TIFFGetB(pixel);
      if (alpha) {
        const std::uint32_t a = TIFFGetA(pixel);
        alphaOut[x] = std::uint8_t(a);
        if (a > 0 && a < 255) {
          r = std::min<std::uint32_t>(255, r * 255 / a);
          g = std::min<std::uint32_t>(255, g * 255 / a);
          b = std::min<std::uint32_t>(255, b * 255 / a);
        }
      }
      out[0] = std::uint8_t(r);
      out[1] = std::uint8_t(g);
      out[2] = std::uint8_t(b);
    }
  }

  // --- parameters ------------------------------------------------------------------------

  void Describe(const PageLayout& layout, int index, int count, TPicturePage& page) const {
    DescribePage(page, ioTIFF, index, count);
    DescribeLayout(layout, page.Params);
  }

  // What the page's tags say beyond its bitmap's shape.
  void DescribeLayout(const PageLayout& layout, TIOParams& params) const {
    TIFF* tif = tif_.get();
    params.BitsPerSample = layout.bitsPerSample;
    params.SamplesPerPixel = layout.samplesPerPixel;
    params.Orientation = kUprightOrientation;
    params.TIFF_Compression = CompressionParam(layout.compression);
    std::uint32_t group3Options = 0;
    if (layout.compression == COMPRESSION_CCITTFAX3 && TIFFGetField(tif, TIFFTAG_GROUP3OPTIONS, &group3Options) &&
        (group3Options & GROUP3OPT_2DENCODING))
      params.TIFF_Compression = ioTIFF_G3FAX2D;
    params.TIFF_PhotometInterpret = PhotometricParam(layout.photometric);
    ReadResolution(params);
    char* pageName = nullptr;
    if (TIFFGetField(tif, TIFFTAG_PAGENAME, &pageName) && pageName) params.TIFF_PageName = pageName;
  }

  void ReadResolution(TIOParams& params) const {
    TIFF* tif = tif_.get();
    float x = 0, y = 0;
    std::uint16_t unit = RESUNIT_INCH;
    TIFFGetFieldDefaulted(tif, TIFFTAG_RESOLUTIONUNIT, &unit);
    if (unit != RESUNIT_INCH && unit != RESUNIT_CENTIMETER) return;
    const float perInch = unit == RESUNIT_CENTIMETER ? 2.54f : 1.0f;
    const auto toDpi = [perInch](float value) {
      const float dpi = value * perInch;
      return dpi >= 1 && dpi < 1e6f ? int(dpi + 0.5f) : 0;
    };
    if (TIFFGetField(tif, TIFFTAG_XRESOLUTION, &x) && toDpi(x) > 0) params.DpiX = toDpi(x);
    if (TIFFGetField(tif, TIFFTAG_YRESOLUTION, &y) && toDpi(y) > 0) params.DpiY = toDpi(y);
  }

  const FileBytes& file_;
  MemoryReadStream stream_;
  TiffMessages messages_;
  TiffHandle tif_;
  TiffPageChain chain_;
};

}  // namespace

bool TiffRowsHeader(const FileBytes& file, TPageRowsHeader& header) {
  if (file.size == 0 || !IsTiffSignature(file)) return false;
  try {
    return TiffReader(file).RowsHeader(header);
  } catch (const std::exception&) {
    return false;  // the whole read says what is wrong
  }
}

void ReadTiffRows(const FileBytes& file, const PageRowSink& onRows) {
  CheckNotEmpty(file);
  TiffReader(file).ReadRows(onRows);
}

namespace {

class TiffCodecImpl final : public PictureCodec {
 public:
  const char* Name() const override { return "TiffCodec"; }

  void Read(const FileBytes& file, int, const PageSink& onPage) const override {
    CheckNotEmpty(file);
    TiffReader(file).ReadAll(onPage);
  }

  void ReadPreviews(const FileBytes& file, int, PreviewBox box, const PageSink& onPage) const override {
    CheckNotEmpty(file);
    TiffReader(file).ReadAll(onPage, box);
  }

  TPicturePage ReadPage(const FileBytes& file, int, int pageIndex) const override {
    CheckNotEmpty(file);
    return TiffReader(file).ReadOne(pageIndex);
  }

  bool CanWrite(int fileType) const override { return fileType == ioTIFF; }
  bool CanWriteMultiplePages(int fileType) const override { return fileType == ioTIFF; }

  void Write(QIODevice& out, int, const std::vector<TPageRef>& pages) const override {
    CheckPagesToWrite(pages, "TIFF", true);
    WriteTiffPages(out, pages);
  }
};

}  // namespace

const PictureCodec& TiffCodec() {
  static const TiffCodecImpl codec;
  return codec;
}

// Classic TIFF (42) and BigTIFF (43), in either byte order.
bool IsTiffSignature(const FileBytes& file) {
  return HasBytesAt(file, 0, "II*\0") || HasBytesAt(file, 0, "MM\0*") || HasBytesAt(file, 0, "II+\0") ||
         HasBytesAt(file, 0, "MM\0+");
}
