// JPEG through libjpeg-turbo, decoding straight into the bitmap's rows.
// libjpeg reports errors through a callback that must not return; it jumps
// back to a setjmp point set in a frame that holds nothing to destroy, and
// the message becomes a C++ exception only after libjpeg's frames are gone.
#include <QIODevice>

#include <algorithm>
#include <array>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include <jerror.h>
#include <jpeglib.h>

#include "Codecs.h"
#include "ColorProfiles.h"
#include "Metadata.h"
#include "OwnOutputMark.h"
#include "PageSupport.h"
#include "PictureErrors.h"
#include "PixelFormats.h"
#include "Shrink.h"
#include "TiffOrientation.h"

namespace {

constexpr int kMinQuality = 1;
constexpr int kMaxQuality = 100;
// Bytes handed to the output device at a time.
constexpr std::size_t kOutputChunk = 64 * 1024;
constexpr int kExifMarker = JPEG_APP0 + 1;
constexpr int kIccMarker = JPEG_APP0 + 2;

// --- errors ----------------------------------------------------------------------

struct JpegErrors {
  jpeg_error_mgr manager;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX] = {};
};

[[noreturn]] void JumpOnError(j_common_ptr cinfo) {
  auto* errors = reinterpret_cast<JpegErrors*>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, errors->message);
  std::longjmp(errors->jump, 1);
}

// Warnings that mean the picture data is damaged: the rest of the picture
// would be made up by the decoder, so the file is refused instead.
bool IsDamageWarning(int code) {
  switch (code) {
    case JWRN_JPEG_EOF:
    case JWRN_HIT_MARKER:
    case JWRN_HUFF_BAD_CODE:
    case JWRN_MUST_RESYNC:
    case JWRN_BOGUS_PROGRESSION:
    case JWRN_NOT_SEQUENTIAL: return true;
    default: return false;
  }
}

// At the end of the file libjpeg supplies the end marker itself, with
// JWRN_JPEG_EOF. Many writers leave the marker out, or end the file with a
// segment claiming more bytes than follow: harmless once every row is out,
// or where the scan being read completes the picture, since a cut inside a
// Huffman-coded scan's data then shows as JWRN_HIT_MARKER. Arithmetic
// decoding fills a cut with zeros without a word, and later scans of a
// progressive picture may be missing: there the end stays damage.
bool NothingMissingAtTheEnd(j_common_ptr common) {
  if (!common->is_decompressor) return false;
  const auto* cinfo = reinterpret_cast<j_decompress_ptr>(common);
  if (cinfo->output_height > 0 && cinfo->output_scanline >= cinfo->output_height) return true;
  if (cinfo->arith_code) return false;
  if (!cinfo->progressive_mode) return cinfo->comps_in_scan == cinfo->num_components;
  if (!cinfo->coef_bits) return false;
  for (int c = 0; c < cinfo->num_components; ++c)
    for (int k = 0; k < DCTSIZE2; ++k)
      if (cinfo->coef_bits[c][k] != 0) return false;  // a scan of this coefficient is still to come
  return true;
}

void OnMessage(j_common_ptr cinfo, int level) {
  if (level >= 0 || !IsDamageWarning(cinfo->err->msg_code)) return;
  if (cinfo->err->msg_code == JWRN_JPEG_EOF && NothingMissingAtTheEnd(cinfo)) return;
  JumpOnError(cinfo);
}

void InstallErrors(JpegErrors& errors) {
  jpeg_std_error(&errors.manager);
  errors.manager.error_exit = JumpOnError;
  errors.manager.emit_message = OnMessage;
}

// Runs libjpeg calls; false (with errors.message set) when libjpeg failed.
// Nothing in the calls may need destroying: a failure jumps over them.
template <typename Calls>
bool Guarded(JpegErrors& errors, Calls calls) {
  if (setjmp(errors.jump)) return false;
  calls();
  return true;
}

// --- quality estimate ----------------------------------------------------------------

using QuantTable = std::array<std::uint16_t, DCTSIZE2>;
struct QualityTables {
  std::array<QuantTable, kMaxQuality + 1> luminance{}, chrominance{};
};

// The tables libjpeg itself writes for every quality, baseline forced.
const QualityTables& IjgTables() {
  static QualityTables tables;
  static std::once_flag once;
  std::call_once(once, [] {
    jpeg_compress_struct cinfo{};
    JpegErrors errors;
    InstallErrors(errors);
    cinfo.err = &errors.manager;
    const bool built = Guarded(errors, [&] {
      jpeg_create_compress(&cinfo);
      for (int q = kMinQuality; q <= kMaxQuality; ++q) {
        jpeg_set_quality(&cinfo, q, TRUE);
        for (int i = 0; i < DCTSIZE2; ++i) {
          tables.luminance[q][i] = cinfo.quant_tbl_ptrs[0]->quantval[i];
          tables.chrominance[q][i] = cinfo.quant_tbl_ptrs[1]->quantval[i];
        }
      }
    });
    jpeg_destroy_compress(&cinfo);
    (void)built;  // on failure the tables stay zero and every estimate gives quality 100
  });
  return tables;
}

long TableDistance(const JQUANT_TBL* table, const QuantTable& reference) {
  long distance = 0;
  for (int i = 0; i < DCTSIZE2; ++i) distance += std::labs(long(table->quantval[i]) - long(reference[i]));
  return distance;
}

// The IJG quality whose tables come nearest the file's (exact for files
// written by libjpeg); 0 when the file holds no tables.
int EstimateQuality(const jpeg_decompress_struct& cinfo) {
  const JQUANT_TBL* luminance = cinfo.quant_tbl_ptrs[0];
  const JQUANT_TBL* chrominance = cinfo.num_components > 1 ? cinfo.quant_tbl_ptrs[1] : nullptr;
  if (!luminance) return 0;
  const QualityTables& tables = IjgTables();
  int best = kMaxQuality;
  long bestDistance = -1;
  for (int q = kMaxQuality; q >= kMinQuality; --q) {
    long distance = TableDistance(luminance, tables.luminance[q]);
    if (chrominance) distance += TableDistance(chrominance, tables.chrominance[q]);
    if (bestDistance < 0 || distance < bestDistance) {
      best = q;
      bestDistance = distance;
    }
  }
  return best;
}

// --- reading ---------------------------------------------------------------------------

int ColorSpaceParam(J_COLOR_SPACE space) {
  switch (space) {
    case JCS_GRAYSCALE: return ioJPEG_GRAYLEV;
    case JCS_RGB: return ioJPEG_RGB;
    case JCS_CMYK: return ioJPEG_CMYK;
    case JCS_YCCK: return ioJPEG_YCbCrK;
    default: return ioJPEG_YCbCr;
  }
}

bool IsFourChannel(J_COLOR_SPACE space) { return space == JCS_CMYK || space == JCS_YCCK; }

// Every block of every scan costs at least one bit of Huffman code, so a
// file smaller than that cannot hold the picture its header claims: refuse
// it before the picture's memory is taken. (Arithmetic coding has no such bound.)
bool TooSmallForItsSize(const jpeg_decompress_struct& cinfo, std::size_t fileSize) {
  if (cinfo.arith_code) return false;
  std::uint64_t blocks = 0;
  for (int c = 0; c < cinfo.num_components; ++c) {
    const jpeg_component_info& component = cinfo.comp_info[c];
    blocks = std::max<std::uint64_t>(blocks, std::uint64_t(component.width_in_blocks) * component.height_in_blocks);
  }
  return std::uint64_t(fileSize) * 8 < blocks;
}

int OrientationOf(const jpeg_decompress_struct& cinfo) {
  for (jpeg_saved_marker_ptr marker = cinfo.marker_list; marker; marker = marker->next)
    if (marker->marker == kExifMarker) {
      const int orientation = ExifOrientation(marker->data, marker->data_length);
      if (orientation != kUprightOrientation) return orientation;
    }
  return kUprightOrientation;
}

class JpegReader {
 public:
  explicit JpegReader(const FileBytes& file) : file_(file) {
    InstallErrors(errors_);
    cinfo_.err = &errors_.manager;
  }
  ~JpegReader() {
    if (created_) jpeg_destroy_decompress(&cinfo_);
  }
  JpegReader(const JpegReader&) = delete;
  JpegReader& operator=(const JpegReader&) = delete;

  // The whole picture, or with a preview box the smallest of libjpeg's DCT
  // scalings that still holds the picture fitted into the box. A scaled
  // decode still reads every coefficient, so damage is found all the same.
  TPicturePage Read(const PreviewBox* preview = nullptr) {
    ReadHeader();
    CheckHeaderSize(file_.fileName, cinfo_.image_width, cinfo_.image_height);
    if (TooSmallForItsSize(cinfo_, file_.size))
      ThrowReadError(file_.fileName, "the file is too short for a picture of " +
                                         std::to_string(cinfo_.image_width) + " x " +
                                         std::to_string(cinfo_.image_height) + " pixels (it may be truncated)");
    TPicturePage page;
    // Saved markers are freed when the decompression finishes.
    const int orientation = OrientationOf(cinfo_);
    if (preview) ChooseScale(*preview, orientation);
    const TICCProfile profile = ReadProfile();
    Decode(page.Bitmap, profile);
    ApplyOrientation(page.Bitmap, orientation);
    Describe(page, orientation);
    // CMYK pixels were converted to sRGB through the profile: it stays in the
    // parameters only.
    AttachColorProfile(page, profile);
    return page;
  }

 private:
  void Check(bool succeeded) {
    if (!succeeded) ThrowReadError(file_.fileName, std::string("the JPEG data is damaged (") + errors_.message + ")");
  }

  void ReadHeader() {
    Check(Guarded(errors_, [this] {
      jpeg_create_decompress(&cinfo_);
      created_ = true;
      jpeg_mem_src(&cinfo_, file_.data, static_cast<unsigned long>(file_.size));
      jpeg_save_markers(&cinfo_, kExifMarker, 0xFFFF);
      jpeg_save_markers(&cinfo_, kIccMarker, 0xFFFF);
      jpeg_read_header(&cinfo_, TRUE);
    }));
    const J_COLOR_SPACE stored = cinfo_.jpeg_color_space;
    cinfo_.out_color_space = stored == JCS_GRAYSCALE ? JCS_GRAYSCALE : IsFourChannel(stored) ? JCS_CMYK : JCS_RGB;
  }

  // libjpeg scales by n / 8; the output of each n is what
  // jpeg_calc_output_dimensions gives. The box applies to the upright picture.
  void ChooseScale(const PreviewBox& box, int orientation) {
    const bool turned = SwapsSides(orientation);
    const std::int64_t w = cinfo_.image_width, h = cinfo_.image_height;
    const TLoadSize upright = LeastLoadSize(turned ? h : w, turned ? w : h, box.width, box.height);
    const TLoadSize need = turned ? TLoadSize{upright.Height, upright.Width} : upright;
    constexpr int kEighths = 8;
    for (int n = 1; n < kEighths; ++n) {
      cinfo_.scale_num = unsigned(n);
      cinfo_.scale_denom = kEighths;
      Check(Guarded(errors_, [this] { jpeg_calc_output_dimensions(&cinfo_); }));
      if (need.CoveredBy(cinfo_.output_width, cinfo_.output_height)) return;
    }
    cinfo_.scale_num = cinfo_.scale_denom = 1;
  }

  // The ICC profile of the APP2 chunks, put together in their order by
  // libjpeg (which checks their numbering); null when there is none, or when
  // it is damaged or incomplete.
  TICCProfile ReadProfile() {
    JOCTET* data = nullptr;
    unsigned int size = 0;
    if (!Guarded(errors_, [&] { jpeg_read_icc_profile(&cinfo_, &data, &size); }) || !data) return nullptr;
    TICCProfile profile = CheckedICCProfile(data, size);
    std::free(data);
    return profile;
  }

  void Decode(TIEBitmap& bitmap, const TICCProfile& profile) {
    Check(Guarded(errors_, [this] { jpeg_start_decompress(&cinfo_); }));
    const int width = int(cinfo_.output_width), height = int(cinfo_.output_height);
    bitmap.Allocate(width, height, cinfo_.out_color_space == JCS_GRAYSCALE ? ie8g : ie24RGB);
    if (cinfo_.out_color_space == JCS_CMYK)
      DecodeCmyk(bitmap, profile);
    else
      DecodeRows(bitmap);
    Check(Guarded(errors_, [this] { jpeg_finish_decompress(&cinfo_); }));
  }

  // Grey and RGB land in the bitmap's rows directly.
  void DecodeRows(TIEBitmap& bitmap) {
    std::array<JSAMPROW, 16> rows{};
    while (cinfo_.output_scanline < cinfo_.output_height) {
      const JDIMENSION first = cinfo_.output_scanline;
      const JDIMENSION count = std::min<JDIMENSION>(JDIMENSION(rows.size()), cinfo_.output_height - first);
      for (JDIMENSION i = 0; i < count; ++i) rows[i] = bitmap.Scanline(int(first + i));
      Check(Guarded(errors_, [&] { jpeg_read_scanlines(&cinfo_, rows.data(), count); }));
    }
  }

  // CMYK as stored: Adobe's files hold every ink inverted (0 = full ink),
  // the others hold plain ink amounts.
  void DecodeCmyk(TIEBitmap& bitmap, const TICCProfile& profile) {
    std::vector<JSAMPLE> cmyk(std::size_t(cinfo_.output_width) * 4);
    JSAMPROW row = cmyk.data();
    const TCmykToSrgb toSrgb(profile, cinfo_.saw_Adobe_marker);
    while (cinfo_.output_scanline < cinfo_.output_height) {
      const int y = int(cinfo_.output_scanline);
      Check(Guarded(errors_, [&] { jpeg_read_scanlines(&cinfo_, &row, 1); }));
      toSrgb.Convert(cmyk.data(), bitmap.Scanline(y), int(cinfo_.output_width));
    }
  }

  void Describe(TPicturePage& page, int orientation) const {
    DescribePage(page, ioJPEG, 0, 1);
    TIOParams& params = page.Params;
    // The full picture's size, upright, also when a smaller one was decoded.
    const bool turned = SwapsSides(orientation);
    params.Width = int(turned ? cinfo_.image_height : cinfo_.image_width);
    params.Height = int(turned ? cinfo_.image_width : cinfo_.image_height);
    params.Orientation = kUprightOrientation;
    // The quality a file was made with is only an estimate from its tables,
    // and it is not carried on: a picture read from a JPEG is written at the
    // default quality unless the program asks for another one.
    const int estimated = EstimateQuality(cinfo_);
    if (estimated > 0) params.FormatOptions[kEstimatedJpegQualityOption] = std::to_string(estimated);
    params.JPEG_ColorSpace = ColorSpaceParam(cinfo_.jpeg_color_space);
    params.JPEG_Progressive = cinfo_.progressive_mode;
    if (cinfo_.X_density > 0 && cinfo_.Y_density > 0 && (cinfo_.density_unit == 1 || cinfo_.density_unit == 2)) {
      const double perInch = cinfo_.density_unit == 2 ? 2.54 : 1.0;
      params.DpiX = int(cinfo_.X_density * perInch + 0.5);
      params.DpiY = int(cinfo_.Y_density * perInch + 0.5);
    }
  }

  const FileBytes& file_;
  JpegErrors errors_;
  jpeg_decompress_struct cinfo_{};
  bool created_ = false;
};

// --- writing -----------------------------------------------------------------------------

// libjpeg's output, handed to the device chunk by chunk.
struct DeviceDestination {
  jpeg_destination_mgr manager;
  QIODevice* device;
  std::vector<JOCTET> buffer;
};

[[noreturn]] void FailWrite(j_compress_ptr cinfo) {
  cinfo->err->msg_code = JERR_FILE_WRITE;
  (*cinfo->err->error_exit)(reinterpret_cast<j_common_ptr>(cinfo));
  std::abort();  // error_exit never returns
}

void InitDestination(j_compress_ptr cinfo) {
  auto* destination = reinterpret_cast<DeviceDestination*>(cinfo->dest);
  destination->manager.next_output_byte = destination->buffer.data();
  destination->manager.free_in_buffer = destination->buffer.size();
}

boolean EmptyOutputBuffer(j_compress_ptr cinfo) {
  auto* destination = reinterpret_cast<DeviceDestination*>(cinfo->dest);
  const qint64 size = qint64(destination->buffer.size());
  if (destination->device->write(reinterpret_cast<const char*>(destination->buffer.data()), size) != size)
    FailWrite(cinfo);
  InitDestination(cinfo);
  return TRUE;
}

void TermDestination(j_compress_ptr cinfo) {
  auto* destination = reinterpret_cast<DeviceDestination*>(cinfo->dest);
  const qint64 size = qint64(destination->buffer.size() - destination->manager.free_in_buffer);
  if (size > 0 &&
      destination->device->write(reinterpret_cast<const char*>(destination->buffer.data()), size) != size)
    FailWrite(cinfo);
}

// The row as libjpeg takes it: grey for grey pictures, else RGB.
void ConvertRow(const TIEBitmap& bitmap, int y, bool grey, std::uint8_t* out) {
  const int width = bitmap.Width();
  if (grey) {
    const std::uint8_t* row = bitmap.Scanline(y);
    if (bitmap.PixelFormat() == ie16g) {
      const auto* samples = reinterpret_cast<const std::uint16_t*>(row);
      for (int x = 0; x < width; ++x) out[x] = std::uint8_t(samples[x] >> 8);
    } else {
      for (int x = 0; x < width; ++x) out[x] = bitmap.Pixels(x, y).r;
    }
    return;
  }
  RowToRGB8(bitmap, y, out);
}

bool IsGreyFormat(TIEPixelFormat format) {
  const TPixelFormatInfo& info = PixelFormatInfo(format);
  return info.Grey || info.Bilevel;
}

class JpegWriter {
 public:
  JpegWriter(QIODevice& out, const TIEBitmap& bitmap, const TIOParams& params)
      : bitmap_(bitmap), params_(params) {
    InstallErrors(errors_);
    cinfo_.err = &errors_.manager;
    destination_.device = &out;
    destination_.buffer.resize(kOutputChunk);
    destination_.manager.init_destination = InitDestination;
    destination_.manager.empty_output_buffer = EmptyOutputBuffer;
    destination_.manager.term_destination = TermDestination;
  }
  ~JpegWriter() {
    if (created_) jpeg_destroy_compress(&cinfo_);
  }
  JpegWriter(const JpegWriter&) = delete;
  JpegWriter& operator=(const JpegWriter&) = delete;

  void Write() {
    const bool greyInput = IsGreyFormat(bitmap_.PixelFormat());
    const bool greyOutput = greyInput || params_.JPEG_ColorSpace == ioJPEG_GRAYLEV;
    Check(Guarded(errors_, [&] {
      jpeg_create_compress(&cinfo_);
      created_ = true;
      cinfo_.dest = &destination_.manager;
      cinfo_.image_width = JDIMENSION(bitmap_.Width());
      cinfo_.image_height = JDIMENSION(bitmap_.Height());
      cinfo_.input_components = greyInput ? 1 : 3;
      cinfo_.in_color_space = greyInput ? JCS_GRAYSCALE : JCS_RGB;
      jpeg_set_defaults(&cinfo_);
      if (greyOutput) jpeg_set_colorspace(&cinfo_, JCS_GRAYSCALE);
      // The IJG scale with baseline tables (every entry within 1..255).
      jpeg_set_quality(&cinfo_, std::clamp(params_.JPEG_Quality, kMinQuality, kMaxQuality), TRUE);
      if (params_.JPEG_Progressive) jpeg_simple_progression(&cinfo_);
      SetDensity();
      jpeg_start_compress(&cinfo_, TRUE);
      // The program's own mark: a later write replaces this file without a question.
      jpeg_write_marker(&cinfo_, JPEG_COM, reinterpret_cast<const JOCTET*>(kOwnOutputMark),
                        unsigned(std::strlen(kOwnOutputMark)));
    }));
    WriteRows(greyInput);
    Check(Guarded(errors_, [this] { jpeg_finish_compress(&cinfo_); }));
  }

 private:
  void Check(bool succeeded) {
    if (!succeeded) throw PictureWriteError(std::string("Cannot write the picture as JPEG: ") + errors_.message);
  }

  void SetDensity() {
    if (params_.DpiX <= 0 || params_.DpiY <= 0 || params_.DpiX > 65535 || params_.DpiY > 65535) return;
    cinfo_.density_unit = 1;  // dots per inch
    cinfo_.X_density = UINT16(params_.DpiX);
    cinfo_.Y_density = UINT16(params_.DpiY);
  }

  // JPEG files are written in sRGB, without a profile: a picture in other
  // colours is converted on the way.
  void WriteRows(bool grey) {
    const bool alpha = bitmap_.HasAlphaChannel();
    const TPixelLayout layout = grey ? TPixelLayout::Grey8 : TPixelLayout::Rgb8;
    const bool toSrgb = NeedsSrgbConversion(bitmap_.ColorProfile(), layout) && bitmap_.PixelFormat() != ie1g;
    const bool direct = (bitmap_.PixelFormat() == ie24RGB || bitmap_.PixelFormat() == ie8g) && !alpha && !toSrgb;
    const int channels = grey ? 1 : 3;
    std::vector<JSAMPLE> converted(direct ? 0 : std::size_t(bitmap_.Width()) * std::size_t(channels));
    while (cinfo_.next_scanline < cinfo_.image_height) {
      const int y = int(cinfo_.next_scanline);
      JSAMPROW row;
      if (direct) {
        // libjpeg only reads its input rows.
        row = const_cast<JSAMPROW>(bitmap_.Scanline(y));
      } else {
        ConvertRow(bitmap_, y, grey, converted.data());
        if (toSrgb) ConvertRowsToSrgb(bitmap_.ColorProfile(), layout, converted.data(), converted.size(), bitmap_.Width(), 1);
        if (alpha) FlattenOntoWhite(converted.data(), bitmap_.AlphaScanline(y), bitmap_.Width(), channels);
        row = converted.data();
      }
      Check(Guarded(errors_, [&] { jpeg_write_scanlines(&cinfo_, &row, 1); }));
    }
  }

  // JPEG holds no transparency: a transparent pixel's colour is usually black
  // or arbitrary, so the picture is laid onto white paper, as it is shown.
  static void FlattenOntoWhite(JSAMPLE* row, const std::uint8_t* alpha, int width, int channels) {
    for (int x = 0; x < width; ++x) {
      const unsigned a = alpha[x];
      for (int c = 0; c < channels; ++c) {
        JSAMPLE& v = row[x * channels + c];
        v = JSAMPLE((v * a + 255u * (255u - a) + 127u) / 255u);
      }
    }
  }

  const TIEBitmap& bitmap_;
  const TIOParams& params_;
  JpegErrors errors_;
  DeviceDestination destination_{};
  jpeg_compress_struct cinfo_{};
  bool created_ = false;
};

class JpegCodecImpl final : public PictureCodec {
 public:
  const char* Name() const override { return "JpegCodec"; }

  void Read(const FileBytes& file, int, const PageSink& onPage) const override {
    CheckReadable(file);
    onPage(JpegReader(file).Read());
  }

  void ReadPreviews(const FileBytes& file, int, PreviewBox box, const PageSink& onPage) const override {
    CheckReadable(file);
    onPage(JpegReader(file).Read(&box));
  }

  bool CanWrite(int fileType) const override { return fileType == ioJPEG; }

  void Write(QIODevice& out, int, const std::vector<TPageRef>& pages) const override {
    CheckPagesToWrite(pages, "JPEG", false);
    const TIOParams defaults;
    const TPageRef& page = pages.front();
    JpegWriter(out, *page.Bitmap, page.Params ? *page.Params : defaults).Write();
  }

 private:
  static void CheckReadable(const FileBytes& file) {
    CheckNotEmpty(file);
    // libjpeg takes the size as an unsigned long, 32 bits on Windows.
    if constexpr (sizeof(unsigned long) < sizeof(std::size_t))
      if (file.size >> (8 * sizeof(unsigned long)) != 0) ThrowReadError(file.fileName, "the file is too large");
  }
};

}  // namespace

const PictureCodec& JpegCodec() {
  static const JpegCodecImpl codec;
  return codec;
}

bool IsJpegSignature(const FileBytes& file) { return HasBytesAt(file, 0, "\xFF\xD8\xFF"); }
