// JPEG 2000 through OpenJPEG: JP2 files (.jp2) and bare code streams (.j2k
// .jpc .j2c), read and written. The decoder reads from the file's bytes in
// memory, its messages become the reason of a read error, and the header's
// size passes the size guard before OpenJPEG allocates any component.
#include <openjpeg.h>

#include <QIODevice>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "Codecs.h"
#include "ColorProfiles.h"
#include "FormatTable.h"
#include "ImagingError.h"
#include "PageSupport.h"
#include "PictureErrors.h"
#include "ProcessorCount.h"
#include "PixelFormats.h"
#include "Shrink.h"

namespace {

// Components beyond colour and alpha are ignored, but OpenJPEG decodes every
// one of them at 4 bytes per sample: a file claiming thousands of components
// would need that much memory for nothing.
constexpr OPJ_UINT32 kMaxComponents = 16;
// OpenJPEG handles precisions up to 31 bits; we keep at most 16 of them.
constexpr OPJ_UINT32 kMaxPrecision = 31;
// Enough threads to speed up large pictures without taking the whole machine.
constexpr int kMaxDecoderThreads = 4;
// The default number of wavelet resolutions of the encoder.
constexpr int kDefaultResolutions = 6;

// The format as its row names it ("JPEG 2000", "JPEG 2000 code stream").
const char* DisplayName(int fileType) {
  const PictureFormat* format = FormatOfType(fileType);
  return format ? format->Name : "JPEG 2000";
}

// --- OpenJPEG's messages -------------------------------------------------------

// The first error OpenJPEG reports is the useful one; later ones repeat it.
struct Messages {
  std::string error;
  std::string warning;
};

std::string Trimmed(const char* text) {
  std::string s = text ? text : "";
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ' || s.back() == '.')) s.pop_back();
  return s;
}

void OnError(const char* msg, void* data) {
  auto* m = static_cast<Messages*>(data);
  if (m->error.empty()) m->error = Trimmed(msg);
}
void OnWarning(const char* msg, void* data) {
  auto* m = static_cast<Messages*>(data);
  if (m->warning.empty()) m->warning = Trimmed(msg);
}
void OnInfo(const char*, void*) {}

void InstallHandlers(opj_codec_t* codec, Messages& messages) {
  opj_set_error_handler(codec, OnError, &messages);
  opj_set_warning_handler(codec, OnWarning, &messages);
  opj_set_info_handler(codec, OnInfo, &messages);
}

std::string WithDetail(const std::string& reason, const Messages& messages) {
  const std::string& detail = messages.error.empty() ? messages.warning : messages.error;
  return detail.empty() ? reason : reason + " (" + detail + ")";
}

struct CodecDeleter {
  void operator()(opj_codec_t* c) const { opj_destroy_codec(c); }
};
struct StreamDeleter {
  void operator()(opj_stream_t* s) const { opj_stream_destroy(s); }
};
struct ImageDeleter {
  void operator()(opj_image_t* i) const { opj_image_destroy(i); }
};
using CodecPtr = std::unique_ptr<opj_codec_t, CodecDeleter>;
using StreamPtr = std::unique_ptr<opj_stream_t, StreamDeleter>;
using ImagePtr = std::unique_ptr<opj_image_t, ImageDeleter>;

// --- streams on memory ----------------------------------------------------------

struct MemoryInput {
  const std::uint8_t* data;
  std::size_t size;
  std::size_t pos;
};

OPJ_SIZE_T ReadInput(void* buffer, OPJ_SIZE_T bytes, void* user) {
  auto* in = static_cast<MemoryInput*>(user);
  const std::size_t n = std::min<std::size_t>(bytes, in->size - in->pos);
  if (n == 0) return OPJ_SIZE_T(-1);  // end of stream
  std::memcpy(buffer, in->data + in->pos, n);
  in->pos += n;
  return n;
}

OPJ_OFF_T SkipInput(OPJ_OFF_T bytes, void* user) {
  auto* in = static_cast<MemoryInput*>(user);
  const OPJ_OFF_T target = OPJ_OFF_T(in->pos) + bytes;
  if (target < 0 || target > OPJ_OFF_T(in->size)) return -1;
  in->pos = std::size_t(target);
  return bytes;
}

OPJ_BOOL SeekInput(OPJ_OFF_T offset, void* user) {
  auto* in = static_cast<MemoryInput*>(user);
  if (offset < 0 || offset > OPJ_OFF_T(in->size)) return OPJ_FALSE;
  in->pos = std::size_t(offset);
  return OPJ_TRUE;
}

struct MemoryOutput {
  std::vector<std::uint8_t> bytes;
  std::size_t pos = 0;
};

OPJ_SIZE_T WriteOutput(void* buffer, OPJ_SIZE_T bytes, void* user) {
  auto* out = static_cast<MemoryOutput*>(user);
  if (out->pos + bytes > out->bytes.size()) out->bytes.resize(out->pos + bytes);
  std::memcpy(out->bytes.data() + out->pos, buffer, bytes);
  out->pos += bytes;
  return bytes;
}

OPJ_OFF_T SkipOutput(OPJ_OFF_T bytes, void* user) {
  auto* out = static_cast<MemoryOutput*>(user);
  const OPJ_OFF_T target = OPJ_OFF_T(out->pos) + bytes;
  if (target < 0) return -1;
  out->pos = std::size_t(target);
  if (out->pos > out->bytes.size()) out->bytes.resize(out->pos);
  return bytes;
}

OPJ_BOOL SeekOutput(OPJ_OFF_T offset, void* user) {
  auto* out = static_cast<MemoryOutput*>(user);
  if (offset < 0) return OPJ_FALSE;
  out->pos = std::size_t(offset);
  if (out->pos > out->bytes.size()) out->bytes.resize(out->pos);
  return OPJ_TRUE;
}

StreamPtr InputStream(MemoryInput& input) {
  StreamPtr stream(opj_stream_create(OPJ_J2K_STREAM_CHUNK_SIZE, OPJ_TRUE));
  if (!stream) throw std::bad_alloc();
  opj_stream_set_user_data(stream.get(), &input, nullptr);
  opj_stream_set_user_data_length(stream.get(), input.size);
  opj_stream_set_read_function(stream.get(), ReadInput);
  opj_stream_set_skip_function(stream.get(), SkipInput);
  opj_stream_set_seek_function(stream.get(), SeekInput);
  return stream;
}

StreamPtr OutputStream(MemoryOutput& output) {
  StreamPtr stream(opj_stream_create(OPJ_J2K_STREAM_CHUNK_SIZE, OPJ_FALSE));
  if (!stream) throw std::bad_alloc();
  opj_stream_set_user_data(stream.get(), &output, nullptr);
  opj_stream_set_write_function(stream.get(), WriteOutput);
  opj_stream_set_skip_function(stream.get(), SkipOutput);
  opj_stream_set_seek_function(stream.get(), SeekOutput);
  return stream;
}

// --- reading ----------------------------------------------------------------------

// A coordinate of the reference grid at a resolution reduced by 2^factor, as
// OpenJPEG computes it.
OPJ_UINT32 Reduced(OPJ_UINT32 p, OPJ_UINT32 factor) {
  return OPJ_UINT32((std::uint64_t(p) + (std::uint64_t(1) << factor) - 1) >> factor);
}

// The picture's extent on the reference grid, at the decoded resolution.
struct Extent {
  OPJ_UINT32 x0, y0;
  int width, height;
};
Extent ExtentOf(const opj_image_t& image, OPJ_UINT32 factor) {
  const OPJ_UINT32 x0 = Reduced(image.x0, factor), y0 = Reduced(image.y0, factor);
  return {x0, y0, int(Reduced(image.x1, factor) - x0), int(Reduced(image.y1, factor) - y0)};
}

// One decoded component as seen from the picture's pixel grid: sample x of
// row y, its value shifted to unsigned and clamped into 0..maxValue.
class Plane {
 public:
  Plane(const opj_image_t& image, const opj_image_comp_t& comp, OPJ_UINT32 factor)
      : comp_(comp),
        offset_(comp.sgnd ? std::int64_t(1) << (comp.prec - 1) : 0),
        maxValue_((std::int64_t(1) << comp.prec) - 1) {
    const Extent extent = ExtentOf(image, factor);
    // The component's first sample, reduced as the grid is.
    const auto first = [&](OPJ_UINT32 origin, OPJ_UINT32 step, OPJ_UINT32 compOrigin) {
      return factor == 0 ? compOrigin : Reduced((origin + step - 1) / step, factor);
    };
    firstX_ = first(image.x0, comp.dx, comp.x0);
    firstY_ = first(image.y0, comp.dy, comp.y0);
    cols_.resize(std::size_t(extent.width));
    for (int x = 0; x < extent.width; ++x)
      cols_[std::size_t(x)] = Index(extent.x0 + OPJ_UINT32(x), comp.dx, firstX_, comp.w);
    y0_ = extent.y0;
  }

  std::int64_t MaxValue() const { return maxValue_; }
  OPJ_UINT32 Precision() const { return comp_.prec; }

  const OPJ_INT32* Row(int y) const {
    return comp_.data + std::size_t(Index(y0_ + OPJ_UINT32(y), comp_.dy, firstY_, comp_.h)) * comp_.w;
  }
  std::int64_t Sample(const OPJ_INT32* row, int x) const {
    return std::clamp<std::int64_t>(std::int64_t(row[cols_[std::size_t(x)]]) + offset_, 0, maxValue_);
  }

 private:
  // The component's sample that covers reference-grid position p (clamped:
  // the grid's origin need not fall on a sample of a subsampled component).
  static OPJ_UINT32 Index(OPJ_UINT32 p, OPJ_UINT32 step, OPJ_UINT32 first, OPJ_UINT32 count) {
    const std::int64_t i = std::int64_t(p / step) - std::int64_t(first);
    return OPJ_UINT32(std::clamp<std::int64_t>(i, 0, std::int64_t(count) - 1));
  }

  const opj_image_comp_t& comp_;
  std::int64_t offset_;
  std::int64_t maxValue_;
  std::vector<OPJ_UINT32> cols_;
  OPJ_UINT32 firstX_ = 0, firstY_ = 0;
  OPJ_UINT32 y0_ = 0;
};

// Which components carry colour and which one alpha.
struct Layout {
  std::vector<int> colour;  // 1 (grey), 3 (RGB, YCC) or 4 (CMYK) component indices
  int alpha = -1;
  bool ycc = false;
  bool cmyk = false;
};

Layout LayoutOf(const opj_image_t& image) {
  Layout layout;
  std::vector<int> plain;
  for (OPJ_UINT32 c = 0; c < image.numcomps; ++c) {
    if (image.comps[c].alpha != 0 && layout.alpha < 0) layout.alpha = int(c);
    else if (image.comps[c].alpha == 0) plain.push_back(int(c));
  }
  const bool cmyk = image.color_space == OPJ_CLRSPC_CMYK && plain.size() >= 4;
  // Without a channel definition, the component after the colours is alpha.
  const std::size_t colours = cmyk ? 4 : plain.size() >= 3 ? 3 : 1;
  if (layout.alpha < 0 && plain.size() > colours && (plain.size() == 2 || plain.size() == 4))
    layout.alpha = plain[colours];
  layout.colour.assign(plain.begin(), plain.begin() + std::ptrdiff_t(colours));
  layout.cmyk = cmyk;
  layout.ycc = colours == 3 && image.color_space == OPJ_CLRSPC_SYCC;
  return layout;
}

// The header's promises, checked before OpenJPEG allocates the components.
void CheckHeader(const FileBytes& file, const opj_image_t& image) {
  if (image.x1 <= image.x0 || image.y1 <= image.y0)
    ThrowReadError(file.fileName, "the JPEG 2000 header gives the picture no size");
  CheckHeaderSize(file.fileName, std::int64_t(image.x1) - image.x0, std::int64_t(image.y1) - image.y0);
  if (image.numcomps == 0 || image.numcomps > kMaxComponents)
    ThrowReadError(file.fileName, "the JPEG 2000 picture has " + std::to_string(image.numcomps) +
                                      " components; at most " + std::to_string(kMaxComponents) + " are read");
}

void CheckDecoded(const FileBytes& file, const opj_image_t& image) {
  if (image.numcomps == 0 || image.numcomps > kMaxComponents * 4)
    ThrowReadError(file.fileName, "the decoded JPEG 2000 picture has no usable components");
  for (OPJ_UINT32 c = 0; c < image.numcomps; ++c) {
    const opj_image_comp_t& comp = image.comps[c];
    if (comp.data == nullptr || comp.w == 0 || comp.h == 0 || comp.dx == 0 || comp.dy == 0 || comp.prec == 0 ||
        comp.prec > kMaxPrecision)
      ThrowReadError(file.fileName, "component " + std::to_string(c + 1) + " of the JPEG 2000 picture is unusable");
  }
}

// Scales a sample of 0..maxValue to 0..target, rounded.
inline std::uint32_t Scale(std::int64_t v, std::int64_t maxValue, std::uint32_t target) {
  return std::uint32_t((v * target + maxValue / 2) / maxValue);
}

template <typename Out>
void ToRgb(const Layout& layout, const std::vector<Plane>& planes, std::int64_t in[4], Out rgb[3],
           std::uint32_t target) {
  if (layout.cmyk) {
    const std::int64_t m = planes[0].MaxValue();  // CMYK planes share the first one's precision here
    for (int c = 0; c < 3; ++c) {
      const std::int64_t v = (m - in[c]) * (m - in[3]) / m;
      rgb[c] = Out(Scale(std::clamp<std::int64_t>(v, 0, m), m, target));
    }
    return;
  }
  if (layout.ycc) {
    const double m = double(planes[0].MaxValue());
    const double y = in[0] / m, cb = in[1] / double(planes[1].MaxValue()) - 0.5,
                 cr = in[2] / double(planes[2].MaxValue()) - 0.5;
    const double v[3] = {y + 1.402 * cr, y - 0.344136 * cb - 0.714136 * cr, y + 1.772 * cb};
    for (int c = 0; c < 3; ++c) rgb[c] = Out(std::clamp(v[c], 0.0, 1.0) * target + 0.5);
    return;
  }
  for (int c = 0; c < 3; ++c) rgb[c] = Out(Scale(in[c], planes[std::size_t(c)].MaxValue(), target));
}

template <typename Out>
void FillColour(const Layout& layout, const std::vector<Plane>& planes, TIEBitmap& bitmap, std::uint32_t target) {
  const int w = bitmap.Width();
  const std::size_t channels = layout.colour.size();
  std::vector<const OPJ_INT32*> rows(channels);
  for (int y = 0; y < bitmap.Height(); ++y) {
    for (std::size_t c = 0; c < channels; ++c) rows[c] = planes[c].Row(y);
    Out* dst = reinterpret_cast<Out*>(bitmap.Scanline(y));
    if (channels == 1) {
      for (int x = 0; x < w; ++x) dst[x] = Out(Scale(planes[0].Sample(rows[0], x), planes[0].MaxValue(), target));
      continue;
    }
    std::int64_t in[4] = {0, 0, 0, 0};
    for (int x = 0; x < w; ++x) {
      for (std::size_t c = 0; c < channels; ++c) in[c] = planes[c].Sample(rows[c], x);
      ToRgb(layout, planes, in, dst + 3 * x, target);
    }
  }
}

void FillBilevel(const Plane& plane, TIEBitmap& bitmap) {
  for (int y = 0; y < bitmap.Height(); ++y) {
    const OPJ_INT32* row = plane.Row(y);
    std::uint8_t* dst = bitmap.Scanline(y);
    std::memset(dst, 0, bitmap.RowStride());
    for (int x = 0; x < bitmap.Width(); ++x)
      if (plane.Sample(row, x) != 0) dst[x >> 3] |= std::uint8_t(0x80 >> (x & 7));
  }
}

void FillAlpha(const Plane& plane, TIEBitmap& bitmap) {
  bitmap.AddAlphaChannel();
  for (int y = 0; y < bitmap.Height(); ++y) {
    const OPJ_INT32* row = plane.Row(y);
    std::uint8_t* dst = bitmap.AlphaScanline(y);
    for (int x = 0; x < bitmap.Width(); ++x) dst[x] = std::uint8_t(Scale(plane.Sample(row, x), plane.MaxValue(), 255));
  }
}

TIEBitmap BitmapFromImage(const opj_image_t& image, OPJ_UINT32 factor) {
  const Extent extent = ExtentOf(image, factor);
  const int w = extent.width, h = extent.height;
  const Layout layout = LayoutOf(image);
  std::vector<Plane> planes;
  OPJ_UINT32 precision = 0;
  for (int c : layout.colour) {
    planes.emplace_back(image, image.comps[c], factor);
    precision = std::max(precision, image.comps[c].prec);
  }
  const bool grey = layout.colour.size() == 1;
  const bool deep = precision > 8;
  TIEPixelFormat format = grey ? (deep ? ie16g : ie8g) : (deep ? ie48RGB : ie24RGB);
  if (grey && precision == 1 && layout.alpha < 0) format = ie1g;
  TIEBitmap bitmap(w, h, format);
  if (format == ie1g) FillBilevel(planes[0], bitmap);
  else if (deep) FillColour<std::uint16_t>(layout, planes, bitmap, 65535);
  else FillColour<std::uint8_t>(layout, planes, bitmap, 255);
  if (layout.alpha >= 0) FillAlpha(Plane(image, image.comps[layout.alpha], factor), bitmap);
  return bitmap;
}

CodecPtr Decoder(int fileType, Messages& messages) {
  CodecPtr codec(opj_create_decompress(fileType == ioJP2 ? OPJ_CODEC_JP2 : OPJ_CODEC_J2K));
  if (!codec) throw std::bad_alloc();
  InstallHandlers(codec.get(), messages);
  opj_dparameters_t parameters;
  opj_set_default_decoder_parameters(&parameters);
  if (!opj_setup_decoder(codec.get(), &parameters)) throw std::bad_alloc();
  opj_decoder_set_strict_mode(codec.get(), OPJ_TRUE);  // a truncated stream is an error, not half a picture
  opj_codec_set_threads(codec.get(), std::clamp(AvailableProcessorCount(), 1, kMaxDecoderThreads));
  return codec;
}

// The number of resolutions every component of the code stream's default
// tile has: how many times its picture can be halved by decoding less.
OPJ_UINT32 Resolutions(opj_codec_t* codec, const opj_image_t& image) {
  opj_codestream_info_v2_t* info = opj_get_cstr_info(codec);
  if (!info) return 1;
  OPJ_UINT32 resolutions = 0;
  if (info->m_default_tile_info.tccp_info)
    for (OPJ_UINT32 c = 0; c < image.numcomps && c < info->nbcomps; ++c) {
      const OPJ_UINT32 n = info->m_default_tile_info.tccp_info[c].numresolutions;
      resolutions = c == 0 ? n : std::min(resolutions, n);
    }
  opj_destroy_cstr_info(&info);
  return std::max<OPJ_UINT32>(resolutions, 1);
}

// The most halvings whose picture still holds the picture fitted into the box.
OPJ_UINT32 ReduceFactor(opj_codec_t* codec, const opj_image_t& image, PreviewBox box) {
  const TLoadSize need = LeastLoadSize(std::int64_t(image.x1) - image.x0, std::int64_t(image.y1) - image.y0, box.width, box.height);
  OPJ_UINT32 factor = 0;
  for (OPJ_UINT32 next = 1; next < Resolutions(codec, image); ++next) {
    const Extent reduced = ExtentOf(image, next);
    if (!need.CoveredBy(reduced.width, reduced.height)) break;
    factor = next;
  }
  return factor;
}

// The picture at full size, or with a preview box at the smallest of its
// resolutions that still holds the picture fitted into the box.
TPicturePage Decode(const FileBytes& file, int fileType, const PreviewBox* preview) {
  Messages messages;
  MemoryInput input{file.data, file.size, 0};
  const StreamPtr stream = InputStream(input);
  const CodecPtr codec = Decoder(fileType, messages);
  opj_image_t* raw = nullptr;
  const bool headerRead = opj_read_header(stream.get(), codec.get(), &raw);
  const ImagePtr image(raw);
  if (!headerRead || !image)
    ThrowReadError(file.fileName, WithDetail(std::string("the data is not a readable ") + DisplayName(fileType) +
                                                 " picture", messages));
  CheckHeader(file, *image);
  const OPJ_UINT32 factor = preview ? ReduceFactor(codec.get(), *image, *preview) : 0;
  // A tile with fewer resolutions than the default refuses the reduction: the full decode then decides.
  if (factor > 0 && !opj_set_decoded_resolution_factor(codec.get(), factor)) return Decode(file, fileType, nullptr);
  if (!opj_decode(codec.get(), stream.get(), image.get()) || !opj_end_decompress(codec.get(), stream.get())) {
    if (factor > 0) return Decode(file, fileType, nullptr);
    ThrowReadError(file.fileName, WithDetail("the JPEG 2000 data cannot be decoded", messages));
  }
  CheckDecoded(file, *image);
  TPicturePage page;
  page.Bitmap = BitmapFromImage(*image, factor);
  page.Params.Width = int(image->x1 - image->x0);  // the full picture's, whatever was decoded
  page.Params.Height = int(image->y1 - image->y0);
  // A JP2 file's colr box may hold an ICC profile; OpenJPEG hands it over as it is.
  AttachColorProfile(page, CheckedICCProfile(image->icc_profile_buf, image->icc_profile_len));
  return page;
}

// --- writing ----------------------------------------------------------------------

struct ComponentSource {
  OPJ_UINT32 prec;
  bool alpha;
};

// The components a bitmap is written as: grey or RGB (palettes expanded) at
// its own depth, its alpha channel as one more component.
// Palette pictures are written as their colours.
int ColoursWritten(const TPixelFormatInfo& format) { return format.Palette ? 3 : format.Channels; }

std::vector<ComponentSource> ComponentsFor(const TIEBitmap& bitmap) {
  std::vector<ComponentSource> comps;
  const TPixelFormatInfo& format = PixelFormatInfo(bitmap.PixelFormat());
  const OPJ_UINT32 prec = OPJ_UINT32(format.BitsPerSample);
  for (int c = 0; c < ColoursWritten(format); ++c) comps.push_back({prec, false});
  if (bitmap.HasAlphaChannel()) comps.push_back({8, true});
  return comps;
}

void FillComponents(const TIEBitmap& bitmap, opj_image_t& image) {
  const int w = bitmap.Width();
  const TPixelFormatInfo& format = PixelFormatInfo(bitmap.PixelFormat());
  const int colours = ColoursWritten(format);
  std::vector<std::uint8_t> expanded(format.Palette ? 3 * std::size_t(w) : 0);
  for (int y = 0; y < bitmap.Height(); ++y) {
    const std::size_t base = std::size_t(y) * std::size_t(w);
    const std::uint8_t* row = bitmap.Scanline(y);
    if (format.Palette) {
      RowToRGB8(bitmap, y, expanded.data());
      row = expanded.data();
    }
    const auto* row16 = reinterpret_cast<const std::uint16_t*>(row);
    for (int x = 0; x < w; ++x) {
      const std::size_t i = base + std::size_t(x);
      for (int c = 0; c < colours; ++c) {
        const std::size_t at = std::size_t(colours) * std::size_t(x) + std::size_t(c);
        image.comps[c].data[i] = format.Bilevel               ? (row[x >> 3] >> (7 - (x & 7))) & 1
                                 : format.BytesPerSample == 2 ? row16[at]
                                                              : row[at];
      }
    }
    if (bitmap.HasAlphaChannel()) {
      const std::uint8_t* a = bitmap.AlphaScanline(y);
      for (int x = 0; x < w; ++x) image.comps[colours].data[base + std::size_t(x)] = a[x];
    }
  }
}

ImagePtr ImageFromBitmap(const TIEBitmap& bitmap) {
  const std::vector<ComponentSource> sources = ComponentsFor(bitmap);
  std::vector<opj_image_cmptparm_t> params(sources.size());
  for (std::size_t c = 0; c < sources.size(); ++c) {
    std::memset(&params[c], 0, sizeof(params[c]));
    params[c].dx = params[c].dy = 1;
    params[c].w = OPJ_UINT32(bitmap.Width());
    params[c].h = OPJ_UINT32(bitmap.Height());
    params[c].prec = sources[c].prec;
    params[c].sgnd = 0;
  }
  const bool grey = sources.size() - (bitmap.HasAlphaChannel() ? 1 : 0) == 1;
  ImagePtr image(opj_image_create(OPJ_UINT32(params.size()), params.data(), grey ? OPJ_CLRSPC_GRAY : OPJ_CLRSPC_SRGB));
  if (!image) throw std::bad_alloc();
  image->x0 = image->y0 = 0;
  image->x1 = OPJ_UINT32(bitmap.Width());
  image->y1 = OPJ_UINT32(bitmap.Height());
  for (std::size_t c = 0; c < sources.size(); ++c) image->comps[c].alpha = sources[c].alpha ? 1 : 0;
  FillComponents(bitmap, *image);
  return image;
}

// Lossless (reversible wavelet, one layer); as many resolutions as the
// smaller side allows, since OpenJPEG refuses more than it can halve.
opj_cparameters_t EncoderParameters(const TIEBitmap& bitmap, int colourComponents) {
  opj_cparameters_t p;
  opj_set_default_encoder_parameters(&p);
  p.tcp_numlayers = 1;
  p.tcp_rates[0] = 0;
  p.cp_disto_alloc = 1;
  p.irreversible = 0;
  int resolutions = 1;
  for (int side = std::min(bitmap.Width(), bitmap.Height()); side > 1 && resolutions < kDefaultResolutions; side /= 2)
    ++resolutions;
  p.numresolution = resolutions;
  p.tcp_mct = colourComponents >= 3 ? 1 : 0;
  return p;
}

std::vector<std::uint8_t> Encode(const TIEBitmap& bitmap, int fileType) {
  const ImagePtr image = ImageFromBitmap(bitmap);
  Messages messages;
  const CodecPtr codec(opj_create_compress(fileType == ioJP2 ? OPJ_CODEC_JP2 : OPJ_CODEC_J2K));
  if (!codec) throw std::bad_alloc();
  InstallHandlers(codec.get(), messages);
  opj_cparameters_t parameters = EncoderParameters(bitmap, int(image->numcomps) - (bitmap.HasAlphaChannel() ? 1 : 0));
  MemoryOutput output;
  const StreamPtr stream = OutputStream(output);
  const bool encoded = opj_setup_encoder(codec.get(), &parameters, image.get()) &&
                       opj_start_compress(codec.get(), image.get(), stream.get()) &&
                       opj_encode(codec.get(), stream.get()) && opj_end_compress(codec.get(), stream.get());
  if (!encoded)
    throw PictureWriteError(WithDetail(std::string("Cannot encode the picture as ") + DisplayName(fileType), messages));
  return std::move(output.bytes);
}

class Jpeg2000CodecImpl final : public PictureCodec {
 public:
  const char* Name() const override { return "Jpeg2000Codec"; }

  void Read(const FileBytes& file, int fileType, const PageSink& onPage) const override {
    onPage(ReadOne(file, fileType, nullptr));
  }

  void ReadPreviews(const FileBytes& file, int fileType, PreviewBox box, const PageSink& onPage) const override {
    onPage(ReadOne(file, fileType, &box));
  }

  bool CanWrite(int fileType) const override { return fileType == ioJP2 || fileType == ioJ2K; }

  void Write(QIODevice& out, int fileType, const std::vector<TPageRef>& pages) const override {
    if (!CanWrite(fileType)) return PictureCodec::Write(out, fileType, pages);
    CheckPagesToWrite(pages, DisplayName(fileType), false);
    std::vector<std::uint8_t> bytes;
    try {
      bytes = Encode(*pages.front().Bitmap, fileType);
    } catch (const std::bad_alloc&) {
      throw PictureWriteError(std::string("Not enough memory to encode the picture as ") + DisplayName(fileType));
    }
    const qint64 length = qint64(bytes.size());
    if (out.write(reinterpret_cast<const char*>(bytes.data()), length) != length)
      throw PictureWriteError(std::string("Cannot write the ") + DisplayName(fileType) +
                              " data: " + out.errorString().toStdString());
  }

 private:
  static TPicturePage ReadOne(const FileBytes& file, int fileType, const PreviewBox* preview) {
    CheckNotEmpty(file);
    if (fileType != ioJP2 && fileType != ioJ2K)
      ThrowReadError(file.fileName, "the JPEG 2000 reader does not read this file type");
    TPicturePage page;
    try {
      page = Decode(file, fileType, preview);
    } catch (const ImagingError& e) {
      ThrowReadError(file.fileName, e.what());
    } catch (const std::bad_alloc&) {
      ThrowReadError(file.fileName, "not enough memory to decode the picture");
    }
    const int fullWidth = page.Params.Width, fullHeight = page.Params.Height;
    DescribePage(page, fileType, 0, 1);
    page.Params.Width = fullWidth;
    page.Params.Height = fullHeight;
    return page;
  }
};

}  // namespace

const PictureCodec& Jpeg2000Codec() {
  static const Jpeg2000CodecImpl codec;
  return codec;
}

// The JP2 signature box, and a code stream's SOC marker followed by SIZ.
bool IsJp2Signature(const FileBytes& file) { return HasBytesAt(file, 0, "\0\0\0\x0CjP  \r\n\x87\n"); }
bool IsJ2kSignature(const FileBytes& file) { return HasBytesAt(file, 0, "\xFF\x4F\xFF\x51"); }
