#include "PngReader.h"

#include <png.h>

#include <QColorSpace>
#include <QPointF>

#include <cmath>
#include <csetjmp>
#include <cstring>
#include <new>
#include <vector>

#include "ColorProfiles.h"
#include "PageSupport.h"

// libpng reports errors by longjmp. Everything that must outlive one lives in
// Decode, outside the frame that calls setjmp, and no function between that
// frame and libpng holds an object with a destructor.

namespace {

// Rows handed over at a time when a picture is read row by row.
constexpr int kRowsPerBand = 64;

constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

struct Source {
  const std::uint8_t* data;
  std::size_t size;
  std::size_t at;
};

struct Decode {
  explicit Decode(const std::string& name) : fileName(name) {}
  const std::string& fileName;
  std::string error;
  TPicturePage page;
  TICCProfile profile;
  std::vector<std::uint8_t> row;  // one decoded row, when colours and alpha come interleaved
  // Row by row: the header is all that is wanted, or the rows go to onRows
  // in bands (page.Bitmap then holds one band).
  bool headerOnly = false;
  const PageRowSink* onRows = nullptr;
  TPageRowsHeader header;
  bool rowByRow = false;
};

void OnError(png_structp png, png_const_charp message) {
  auto* decode = static_cast<Decode*>(png_get_error_ptr(png));
  try {
    decode->error = message ? message : "";
  } catch (...) {
  }
  png_longjmp(png, 1);
}

// libpng's warnings (a bad ancillary chunk, benign errors) never reach
// standard error: the picture is read as far as its data allows.
void OnWarning(png_structp, png_const_charp) {}

void ReadBytes(png_structp png, png_bytep out, std::size_t count) {
  auto* source = static_cast<Source*>(png_get_io_ptr(png));
  if (count > source->size - source->at) png_error(png, "the file ends early, it may be truncated");
  std::memcpy(out, source->data + source->at, count);
  source->at += count;
}

struct ReadStruct {
  png_structp png = nullptr;
  png_infop info = nullptr;
  ~ReadStruct() { png_destroy_read_struct(&png, info ? &info : nullptr, nullptr); }
};

bool LittleEndian() {
  const std::uint16_t probe = 1;
  return *reinterpret_cast<const std::uint8_t*>(&probe) == 1;
}

// The colours the file declares: its iCCP profile; nothing for the sRGB
// chunk or no colour chunk at all; else its gAMA (with sRGB's primaries) and
// cHRM, turned into a profile.
TICCProfile ColoursOf(png_structp png, png_infop info) {
  png_charp name = nullptr;
  int compression = 0;
  png_bytep iccData = nullptr;
  png_uint_32 iccSize = 0;
  if (png_get_iCCP(png, info, &name, &compression, &iccData, &iccSize) && iccData && iccSize > 0)
    return CheckedICCProfile(iccData, iccSize);
  if (png_get_valid(png, info, PNG_INFO_sRGB)) return nullptr;
  double gamma = 0;
  if (!png_get_gAMA(png, info, &gamma) || !(gamma > 0) || !std::isfinite(gamma)) return nullptr;
  QColorSpace space(QColorSpace::Primaries::SRgb, float(1.0 / gamma));
  double wx = 0, wy = 0, rx = 0, ry = 0, gx = 0, gy = 0, bx = 0, by = 0;
  if (png_get_cHRM(png, info, &wx, &wy, &rx, &ry, &gx, &gy, &bx, &by)) {
    const QColorSpace chromatic(QPointF(wx, wy), QPointF(rx, ry), QPointF(gx, gy), QPointF(bx, by),
                                QColorSpace::TransferFunction::Gamma, float(1.0 / gamma));
    if (chromatic.isValid()) space = chromatic;
  }
  if (!space.isValid()) return nullptr;
  const QByteArray icc = space.iccProfile();
  return CheckedICCProfile(reinterpret_cast<const std::uint8_t*>(icc.constData()), std::size_t(icc.size()));
}

void ReadResolution(png_structp png, png_infop info, TIOParams& params) {
  png_uint_32 x = 0, y = 0;
  int unit = 0;
  if (!png_get_pHYs(png, info, &x, &y, &unit) || unit != PNG_RESOLUTION_METER) return;
  if (x > 0) params.DpiX = int(std::lround(x * 0.0254));
  if (y > 0) params.DpiY = int(std::lround(y * 0.0254));
}

// Interleaved colours and alpha (8 or 16 bits a sample) to the bitmap's
// colours and its 8-bit alpha channel, and back.
void SplitAlpha(const std::uint8_t* in, int colours, bool sixteen, TIEBitmap& bitmap, int y) {
  const int width = bitmap.Width();
  std::uint8_t* out = bitmap.Scanline(y);
  std::uint8_t* alpha = bitmap.AlphaScanline(y);
  if (sixteen) {
    const auto* samples = reinterpret_cast<const std::uint16_t*>(in);
    auto* target = reinterpret_cast<std::uint16_t*>(out);
    for (int x = 0; x < width; ++x, samples += colours + 1) {
      for (int c = 0; c < colours; ++c) target[x * colours + c] = samples[c];
      alpha[x] = std::uint8_t((unsigned(samples[colours]) + 128) / 257);
    }
    return;
  }
  for (int x = 0; x < width; ++x, in += colours + 1) {
    for (int c = 0; c < colours; ++c) out[x * colours + c] = in[c];
    alpha[x] = in[colours];
  }
}

void JoinAlpha(const TIEBitmap& bitmap, int y, int colours, bool sixteen, std::uint8_t* out) {
  const int width = bitmap.Width();
  const std::uint8_t* in = bitmap.Scanline(y);
  const std::uint8_t* alpha = bitmap.AlphaScanline(y);
  if (sixteen) {
    const auto* samples = reinterpret_cast<const std::uint16_t*>(in);
    auto* target = reinterpret_cast<std::uint16_t*>(out);
    for (int x = 0; x < width; ++x, target += colours + 1) {
      for (int c = 0; c < colours; ++c) target[c] = samples[x * colours + c];
      target[colours] = std::uint16_t(alpha[x] * 257);
    }
    return;
  }
  for (int x = 0; x < width; ++x, out += colours + 1) {
    for (int c = 0; c < colours; ++c) out[c] = in[x * colours + c];
    out[colours] = alpha[x];
  }
}

// A palette's transparency (tRNS) as the alpha of every pixel.
void PaletteAlpha(const png_bytep transparency, int entries, TIEBitmap& bitmap) {
  for (int y = 0; y < bitmap.Height(); ++y) {
    const std::uint8_t* index = bitmap.Scanline(y);
    std::uint8_t* alpha = bitmap.AlphaScanline(y);
    for (int x = 0; x < bitmap.Width(); ++x) alpha[x] = index[x] < entries ? transparency[index[x]] : 255;
  }
}

// A palette of black and white only; invert: black is entry 1 (our
// bilevel pictures store white as 1).
bool BlackAndWhite(png_structp png, png_infop info, bool& invert) {
  png_colorp palette = nullptr;
  int size = 0;
  if (!png_get_PLTE(png, info, &palette, &size) || size != 2) return false;
  const auto is = [](const png_color& c, int v) { return c.red == v && c.green == v && c.blue == v; };
  if (is(palette[0], 0) && is(palette[1], 255)) return !(invert = false);
  if (is(palette[0], 255) && is(palette[1], 0)) return (invert = true);
  return false;
}

void InvertRows(TIEBitmap& bitmap) {
  const std::size_t bytes = TIEBitmap::RowBytes(bitmap.Width(), bitmap.PixelFormat());
  for (int y = 0; y < bitmap.Height(); ++y) {
    std::uint8_t* row = bitmap.Scanline(y);
    for (std::size_t i = 0; i < bytes; ++i) row[i] = std::uint8_t(~row[i]);
  }
}

// The bits past a bilevel row's last pixel are 0, whatever the file held there.
void ClearRowPadding(TIEBitmap& bitmap) {
  const int used = bitmap.Width() % 8;
  if (used == 0) return;
  const std::size_t last = TIEBitmap::RowBytes(bitmap.Width(), ie1g) - 1;
  const auto mask = std::uint8_t(0xFF << (8 - used));
  for (int y = 0; y < bitmap.Height(); ++y) bitmap.Scanline(y)[last] &= mask;
}

// A non-interlaced picture's rows, band after band of decode.page.Bitmap's
// height, each finished as a whole picture is and handed to decode.onRows.
void ReadBands(png_structp png, Decode& decode, png_uint_32 height, int colours, bool sixteen, bool interleavedAlpha,
               bool invertBits, png_bytep alphas, int alphaEntries) {
  TIEBitmap& band = decode.page.Bitmap;
  const int bandRows = band.Height();
  for (png_uint_32 first = 0; first < height; first += png_uint_32(bandRows)) {
    const int rows = int(std::min<png_uint_32>(png_uint_32(bandRows), height - first));
    if (rows < band.Height()) band.SetHeight(rows);
    for (int r = 0; r < rows; ++r) {
      if (!interleavedAlpha) {
        png_read_row(png, band.Scanline(r), nullptr);
        continue;
      }
      png_read_row(png, decode.row.data(), nullptr);
      SplitAlpha(decode.row.data(), colours, sixteen, band, r);
    }
    if (invertBits) InvertRows(band);
    if (band.PixelFormat() == ie1g) ClearRowPadding(band);
    if (band.PixelFormat() == ie8p && band.HasAlphaChannel()) PaletteAlpha(alphas, alphaEntries, band);
    (*decode.onRows)(band, int(first));
  }
}

// The decoding itself; false with decode.error set when libpng gave up.
bool Run(Decode& decode, Source& source) {
  ReadStruct read;
  read.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &decode, OnError, OnWarning);
  if (!read.png) throw std::bad_alloc();
  read.info = png_create_info_struct(read.png);
  if (!read.info) throw std::bad_alloc();
  png_structp png = read.png;
  png_infop info = read.info;
  if (setjmp(png_jmpbuf(png))) return false;

  png_set_read_fn(png, &source, ReadBytes);
  png_set_user_limits(png, 0x7FFFFFFF, 0x7FFFFFFF);  // the size guard decides, below
  png_set_benign_errors(png, 1);
  png_set_option(png, PNG_SKIP_sRGB_CHECK_PROFILE, PNG_OPTION_ON);
  png_read_info(png, info);

  png_uint_32 width = 0, height = 0;
  int depth = 0, colourType = 0, interlace = 0;
  png_get_IHDR(png, info, &width, &height, &depth, &colourType, &interlace, nullptr, nullptr);
  CheckHeaderSize(decode.fileName, width, height);
  const bool transparency = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
  const bool sixteen = depth == 16;

  TIEPixelFormat format = ie24RGB;
  int colours = 3;
  bool invertBits = false;
  bool interleavedAlpha = (colourType & PNG_COLOR_MASK_ALPHA) != 0;
  switch (colourType) {
    case PNG_COLOR_TYPE_PALETTE:
      colours = 1;
      if (depth == 1 && !transparency && BlackAndWhite(png, info, invertBits)) {
        format = ie1g;  // a two-colour palette of black and white is a bilevel picture
        break;
      }
      format = ie8p;
      if (depth < 8) png_set_packing(png);
      break;
    case PNG_COLOR_TYPE_GRAY:
    case PNG_COLOR_TYPE_GRAY_ALPHA:
      colours = 1;
      if (depth == 1 && !transparency && colourType == PNG_COLOR_TYPE_GRAY) {
        format = ie1g;  // packed, most significant bit first, 1 white: as PNG stores it
        break;
      }
      if (depth < 8) png_set_expand_gray_1_2_4_to_8(png);
      format = sixteen ? ie16g : ie8g;
      break;
    default: format = sixteen ? ie48RGB : ie24RGB;
  }
  if (transparency && colourType != PNG_COLOR_TYPE_PALETTE && !interleavedAlpha) {
    png_set_tRNS_to_alpha(png);
    interleavedAlpha = true;
  }
  if (sixteen && LittleEndian()) png_set_swap(png);
  const int passes = png_set_interlace_handling(png);
  png_read_update_info(png, info);

  decode.profile = ColoursOf(png, info);
  TIEBitmap& bitmap = decode.page.Bitmap;
  ReadResolution(png, info, decode.page.Params);
  const std::size_t rowBytes = png_get_rowbytes(png, info);
  const std::size_t expected = TIEBitmap::RowBytes(int(width), format) / colours * (colours + (interleavedAlpha ? 1 : 0));
  if (rowBytes != expected || png_get_channels(png, info) != colours + (interleavedAlpha ? 1 : 0))
    png_error(png, "an unexpected sample layout");
  png_colorp palette = nullptr;
  int paletteSize = 0;
  if (colourType == PNG_COLOR_TYPE_PALETTE && (!png_get_PLTE(png, info, &palette, &paletteSize) || paletteSize <= 0))
    png_error(png, "a palette picture without a palette");

  const bool paletteAlpha = format == ie8p && transparency;
  if (decode.headerOnly || decode.onRows) {
    decode.header = TPageRowsHeader{int(width), int(height), format, interleavedAlpha || paletteAlpha, {},
                                    ProfileFitting(decode.profile, format), {}};
    decode.rowByRow = passes == 1;
    TIOParams& params = decode.header.Params;
    DescribeShape(params, ioPNG, int(width), int(height), format, decode.header.Alpha, 0, 1);
    params.DpiX = decode.page.Params.DpiX;
    params.DpiY = decode.page.Params.DpiY;
    params.ICC_Profile = decode.profile;
    if (format == ie8p)
      for (int i = 0; i < paletteSize; ++i) decode.header.Palette.push_back(TRGB{palette[i].red, palette[i].green, palette[i].blue});
    if (decode.headerOnly) return true;
    if (passes != 1) png_error(png, "an interlaced picture cannot be read row by row");
  }
  // Row by row, a band of rows at a time; else the whole picture.
  bitmap.Allocate(int(width), decode.onRows ? std::min(int(height), kRowsPerBand) : int(height), format);
  if (interleavedAlpha || paletteAlpha) bitmap.AddAlphaChannel();
  if (format == ie8p) {
    bitmap.Palette().resize(std::size_t(paletteSize));
    for (int i = 0; i < paletteSize; ++i)
      bitmap.Palette()[std::size_t(i)] = TRGB{palette[i].red, palette[i].green, palette[i].blue};
  }
  if (interleavedAlpha) decode.row.assign(rowBytes, 0);
  png_bytep alphas = nullptr;
  int alphaEntries = 0;
  if (paletteAlpha) png_get_tRNS(png, info, &alphas, &alphaEntries, nullptr);
  if (!alphas) alphaEntries = 0;
  if (decode.onRows) {
    bitmap.SetColorProfile(ProfileFitting(decode.profile, format));
    ReadBands(png, decode, height, colours, sixteen, interleavedAlpha, invertBits, alphas, alphaEntries);
    return true;
  }

  for (int pass = 0; pass < passes; ++pass)
    for (png_uint_32 y = 0; y < height; ++y) {
      if (!interleavedAlpha) {
        png_read_row(png, bitmap.Scanline(int(y)), nullptr);
        continue;
      }
      // Later passes fill in pixels of rows the earlier ones began.
      if (pass > 0) JoinAlpha(bitmap, int(y), colours, sixteen, decode.row.data());
      png_read_row(png, decode.row.data(), nullptr);
      SplitAlpha(decode.row.data(), colours, sixteen, bitmap, int(y));
    }

  if (invertBits) InvertRows(bitmap);
  if (format == ie1g) ClearRowPadding(bitmap);
  if (paletteAlpha) PaletteAlpha(alphas, alphaEntries, bitmap);
  // The chunks after the pixels are not read: a file cut after its last
  // row still gives its whole picture.
  return true;
}

}  // namespace

bool PngRowsHeader(const std::uint8_t* data, std::size_t size, const std::string& fileName, TPageRowsHeader& header) {
  if (!StartsWithPngSignature(data, size)) return false;
  Decode decode(fileName);
  decode.headerOnly = true;
  Source source{data, size, 0};
  try {
    if (!Run(decode, source) || !decode.rowByRow) return false;
  } catch (const std::exception&) {
    return false;  // past the size guard: the whole read says so
  }
  header = std::move(decode.header);
  return true;
}

void ReadPngRows(const std::uint8_t* data, std::size_t size, const std::string& fileName, const PageRowSink& onRows) {
  if (!StartsWithPngSignature(data, size)) ThrowReadError(fileName, "the data is not a readable PNG picture");
  Decode decode(fileName);
  decode.onRows = &onRows;
  Source source{data, size, 0};
  if (!Run(decode, source))
    ThrowReadError(fileName, "the data is not a readable PNG picture" +
                                 (decode.error.empty() ? std::string() : " (" + decode.error + ")"));
}

bool StartsWithPngSignature(const std::uint8_t* data, std::size_t size) {
  return data && size >= sizeof kSignature && std::memcmp(data, kSignature, sizeof kSignature) == 0;
}

bool PngHeaderSize(const std::uint8_t* data, std::size_t size, std::int64_t& width, std::int64_t& height) {
  // The signature, then the IHDR chunk: length, "IHDR", width, height (big-endian).
  if (!StartsWithPngSignature(data, size) || size < 24 || std::memcmp(data + 12, "IHDR", 4) != 0) return false;
  const auto word = [data](std::size_t at) {
    return std::int64_t(data[at]) << 24 | std::int64_t(data[at + 1]) << 16 | std::int64_t(data[at + 2]) << 8 |
           std::int64_t(data[at + 3]);
  };
  width = word(16);
  height = word(20);
  return true;
}

TPicturePage ReadPngPage(const std::uint8_t* data, std::size_t size, const std::string& fileName, int fileType,
                         int index, int count) {
  if (!StartsWithPngSignature(data, size)) ThrowReadError(fileName, "the data is not a readable PNG picture");
  Decode decode(fileName);
  Source source{data, size, 0};
  if (!Run(decode, source))
    ThrowReadError(fileName, "the data is not a readable PNG picture" +
                                 (decode.error.empty() ? std::string() : " (" + decode.error + ")"));
  decode.row = {};
  DescribePage(decode.page, fileType, index, count);
  AttachColorProfile(decode.page, decode.profile);
  return std::move(decode.page);
}
