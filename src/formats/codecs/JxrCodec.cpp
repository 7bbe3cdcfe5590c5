// HD Photo / JPEG XR through jxrlib's glue layer, decoding from the file's
// bytes in memory (its memory stream, no temporary file). The decoder's
// own pixel formats of 8 and 16 bits per channel are taken as they are
// (grey, RGB, BGR, with alpha); the others go through jxrlib's format
// converter to 24-bit RGB. The container's transformation is applied. A preview decodes one of the file's reduced
// resolutions (halves down to a sixteenth), which the codestream keeps.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "Codecs.h"
#include "ColorProfiles.h"
#include "PageSupport.h"
#include "PixelFormats.h"
#include "TiffOrientation.h"

// jxrlib's headers define min and max as macros: included last, and those undone.
#include <JXRGlue.h>
#undef min
#undef max

namespace {

// Tags of the container that jxrlib's parser asserts on instead of
// refusing (an abort of the program): the descriptive metadata, whose types
// it takes on trust, and the transformation, whose value it only asserts.
constexpr std::uint16_t kTransformationTag = 0xBC02;
constexpr std::uint32_t kTransformations = 8;  // O_NONE .. O_RCW_FLIPVH
// A tag jxrlib reads past without looking at it, put in place of the
// descriptive ones (which this program does not use).
constexpr std::uint16_t kIgnoredTag = 0xBC03;  // compression
constexpr std::uint16_t kDescriptiveTags[] = {0x010D, 0x010E, 0x010F, 0x0110, 0x011D, 0x0129, 0x0131,
                                              0x0132, 0x013B, 0x013C, 0x4746, 0x4749, 0x8298, 0x9C9B};

// The container's transformation (rotation first, then the flips) as a TIFF orientation.
int OrientationOf(ORIENTATION transformation) {
  switch (transformation) {
    case O_FLIPV: return 4;
    case O_FLIPH: return 2;
    case O_FLIPVH: return 3;
    case O_RCW: return 6;
    case O_RCW_FLIPV: return 7;
    case O_RCW_FLIPH: return 5;
    case O_RCW_FLIPVH: return 8;
    default: return 1;
  }
}

std::uint16_t Little16(const std::uint8_t* p) { return std::uint16_t(p[0] | p[1] << 8); }
std::uint32_t Little32(const std::uint8_t* p) { return std::uint32_t(p[0] | p[1] << 8 | p[2] << 16) | std::uint32_t(p[3]) << 24; }

// How the decoder's pixels land in a bitmap.
struct Layout {
  const PKPixelFormatGUID* format;
  TIEPixelFormat bitmap;
  int bytesPerPixel;
  bool bgr;     // blue first
  bool alpha;   // a fourth sample after the colours
  bool padded;  // a fourth sample that is not alpha
};

const Layout kLayouts[] = {
    {&GUID_PKPixelFormat24bppRGB, ie24RGB, 3, false, false, false},
    {&GUID_PKPixelFormat24bppBGR, ie24RGB, 3, true, false, false},
    {&GUID_PKPixelFormat32bppBGR, ie24RGB, 4, true, false, true},
    {&GUID_PKPixelFormat32bppBGRA, ie24RGB, 4, true, true, false},
    {&GUID_PKPixelFormat32bppRGBA, ie24RGB, 4, false, true, false},
    {&GUID_PKPixelFormat8bppGray, ie8g, 1, false, false, false},
    {&GUID_PKPixelFormat16bppGray, ie16g, 2, false, false, false},
    {&GUID_PKPixelFormat48bppRGB, ie48RGB, 6, false, false, false},
    {&GUID_PKPixelFormat64bppRGBA, ie48RGB, 8, false, true, false},
};

const Layout* LayoutOf(const PKPixelFormatGUID& format) {
  for (const Layout& layout : kLayouts)
    if (IsEqualGUID(*layout.format, format)) return &layout;
  return nullptr;
}

// Copies one decoded row into the bitmap's row (and its alpha).
template <typename Sample>
void CopyRow(const Layout& layout, const std::uint8_t* in, int width, TIEBitmap& bitmap, int y) {
  const auto* samples = reinterpret_cast<const Sample*>(in);
  auto* out = reinterpret_cast<Sample*>(bitmap.Scanline(y));
  const int channels = PixelFormatInfo(layout.bitmap).Channels;
  const int step = layout.bytesPerPixel / int(sizeof(Sample));
  std::uint8_t* alpha = layout.alpha ? bitmap.AlphaScanline(y) : nullptr;
  for (int x = 0; x < width; ++x, samples += step, out += channels) {
    if (channels == 1) {
      out[0] = samples[0];
      continue;
    }
    out[0] = samples[layout.bgr ? 2 : 0];
    out[1] = samples[1];
    out[2] = samples[layout.bgr ? 0 : 2];
    if (alpha) alpha[x] = std::uint8_t(sizeof(Sample) == 1 ? samples[3] : samples[3] >> 8);
  }
}

class JxrReader {
 public:
  explicit JxrReader(const FileBytes& file) : file_(file) {}
  ~JxrReader() {
    if (converter_) converter_->Release(&converter_);
    if (decoder_) decoder_->Release(&decoder_);
    if (stream_) stream_->Close(&stream_);
  }
  JxrReader(const JxrReader&) = delete;
  JxrReader& operator=(const JxrReader&) = delete;

  TPicturePage Read(const PreviewBox* box) {
    Open();
    // jxrlib's decoder refuses to turn a picture a quarter (it decodes in
    // bands): it decodes the picture as stored, and it is turned here.
    const int orientation = OrientationOf(decoder_->WMP.wmiI.oOrientation);
    decoder_->WMP.wmiI.oOrientation = O_NONE;
    const I32 storedWidth = I32(decoder_->uWidth), storedHeight = I32(decoder_->uHeight);
    CheckHeaderSize(file_.fileName, storedWidth, storedHeight);
    const bool turned = SwapsSides(orientation);
    const I32 width = turned ? storedHeight : storedWidth, height = turned ? storedWidth : storedHeight;
    const int scale = box ? ReducedScale(width, height, *box) : 1;
    TPicturePage page;
    Decode(storedWidth, storedHeight, scale, page);
    ApplyOrientation(page.Bitmap, orientation);
    DescribePage(page, ioHDP, 0, 1);
    page.Params.Width = width;
    page.Params.Height = height;
    page.Params.Orientation = kUprightOrientation;
    Float dpiX = 0, dpiY = 0;
    if (!Failed(decoder_->GetResolution(decoder_, &dpiX, &dpiY)) && dpiX >= 1 && dpiY >= 1 && dpiX < 100000 &&
        dpiY < 100000) {
      page.Params.DpiX = int(dpiX + 0.5f);
      page.Params.DpiY = int(dpiY + 0.5f);
    }
    AttachColorProfile(page, Profile());
    return page;
  }

 private:
  void Check(ERR err, const char* what) const {
    if (Failed(err))
      ThrowReadError(file_.fileName, std::string("the HD Photo data cannot be ") + what + " (jxrlib error " +
                                         std::to_string(err) + ")");
  }

  void Open() {
    CheckNotEmpty(file_);
    const std::uint8_t* data = SafeContainer();
    Check(CreateWS_Memory(&stream_, const_cast<std::uint8_t*>(data), file_.size), "read");
    Check(PKImageDecode_Create_WMP(&decoder_), "read");
    if (Failed(decoder_->Initialize(decoder_, stream_)))
      ThrowReadError(file_.fileName, "it is not an HD Photo (JPEG XR) file that jxrlib reads");
    // The alpha plane is decoded only when asked for, with the colours.
    constexpr U8 kColoursAndAlpha = 2;
    decoder_->WMP.wmiSCP.uAlphaMode = decoder_->WMP.bHasAlpha ? kColoursAndAlpha : 0;
  }

  // The file's bytes, or a copy with its descriptive tags put out of
  // jxrlib's way; refuses a transformation that jxrlib would assert on.
  const std::uint8_t* SafeContainer() {
    const std::uint8_t* data = file_.data;
    const std::size_t size = file_.size;
    if (size < 8 || data[0] != 'I' || data[1] != 'I') return data;  // jxrlib refuses it
    const std::uint32_t directory = Little32(data + 4);
    if (directory > size - 2) return data;
    const std::size_t entries = Little16(data + directory);
    for (std::size_t i = 0; i < entries; ++i) {
      const std::size_t at = directory + 2 + 12 * i;
      if (at + 12 > size) break;  // jxrlib stops there too
      const std::uint16_t tag = Little16((patched_.empty() ? data : patched_.data()) + at);
      if (tag == kTransformationTag && Little32(data + at + 8) >= kTransformations)
        ThrowReadError(file_.fileName, "its transformation " + std::to_string(Little32(data + at + 8)) + " is invalid");
      if (std::find(std::begin(kDescriptiveTags), std::end(kDescriptiveTags), tag) == std::end(kDescriptiveTags))
        continue;
      if (patched_.empty()) patched_.assign(data, data + size);
      patched_[at] = std::uint8_t(kIgnoredTag & 0xFF);
      patched_[at + 1] = std::uint8_t(kIgnoredTag >> 8);
    }
    return patched_.empty() ? data : patched_.data();
  }

  // The largest of the codestream's reductions (1, 2, 4, 8, 16) whose
  // picture still holds the page fitted into the box.
  static int ReducedScale(I32 width, I32 height, PreviewBox box) {
    const PreviewNeed need = PreviewNeedFor(width, height, box);
    constexpr int kLargestReduction = 16;
    int scale = 1;
    while (scale < kLargestReduction &&
           need.CoveredBy((width + 2 * scale - 1) / (2 * scale), (height + 2 * scale - 1) / (2 * scale)))
      scale *= 2;
    return scale;
  }

  void Decode(I32 width, I32 height, int scale, TPicturePage& page) {
    PKPixelFormatGUID format;
    Check(decoder_->GetPixelFormat(decoder_, &format), "read");
    const Layout* layout = LayoutOf(format);
    if (!layout) {
      // Fixed point, half and float, CMYK, 5- and 10-bit RGB: jxrlib's converter gives 24-bit RGB.
      static const Layout kConverted = kLayouts[0];
      PKCodecFactory* factory = nullptr;
      Check(PKCreateCodecFactory(&factory, WMP_SDK_VERSION), "read");
      const ERR created = factory->CreateFormatConverter(&converter_);
      factory->Release(&factory);
      Check(created, "read");
      if (Failed(converter_->Initialize(converter_, decoder_, nullptr, GUID_PKPixelFormat24bppRGB)))
        ThrowReadError(file_.fileName, "its pixel format cannot be read");
      layout = &kConverted;
    }
    if (scale > 1) {
      decoder_->WMP.wmiI.cThumbnailWidth = std::size_t((width + scale - 1) / scale);
      decoder_->WMP.wmiI.cThumbnailHeight = std::size_t((height + scale - 1) / scale);
      decoder_->WMP.wmiI.bSkipFlexbits = TRUE;
      decoder_->WMP.wmiI_Alpha.cThumbnailWidth = decoder_->WMP.wmiI.cThumbnailWidth;
      decoder_->WMP.wmiI_Alpha.cThumbnailHeight = decoder_->WMP.wmiI.cThumbnailHeight;
      decoder_->WMP.wmiI_Alpha.bSkipFlexbits = TRUE;
      width = I32(decoder_->WMP.wmiI.cThumbnailWidth);
      height = I32(decoder_->WMP.wmiI.cThumbnailHeight);
    }
    TIEBitmap& bitmap = page.Bitmap;
    bitmap.Allocate(width, height, layout->bitmap);
    if (layout->alpha) bitmap.AddAlphaChannel();
    // jxrlib writes whole macroblock rows of 16 lines: room for the last one's overhang.
    constexpr int kMacroblock = 16;
    const std::size_t stride = (std::size_t(width) * std::size_t(layout->bytesPerPixel) + 15) / 16 * 16;
    std::vector<std::uint8_t> decoded(stride * std::size_t((height + kMacroblock - 1) / kMacroblock * kMacroblock));
    const PKRect rect = {0, 0, width, height};
    const ERR copied = converter_ ? converter_->Copy(converter_, &rect, decoded.data(), U32(stride))
                                  : decoder_->Copy(decoder_, &rect, decoded.data(), U32(stride));
    if (Failed(copied)) EndFailedDecode();
    Check(copied, "decoded");
    const bool sixteen = PixelFormatInfo(layout->bitmap).BitsPerSample == 16;
    for (int y = 0; y < height; ++y) {
      const std::uint8_t* row = decoded.data() + std::size_t(y) * stride;
      if (sixteen)
        CopyRow<std::uint16_t>(*layout, row, width, bitmap, y);
      else
        CopyRow<std::uint8_t>(*layout, row, width, bitmap, y);
    }
  }

  // jxrlib ends its decoding contexts itself only after the last row: after
  // a failure they would stay allocated past the decoder's release.
  void EndFailedDecode() {
    CTXSTRCODEC image = decoder_->WMP.ctxSC, alpha = decoder_->WMP.ctxSC_Alpha;
    if (image) ImageStrDecTerm(image);
    if (alpha && alpha != image) ImageStrDecTerm(alpha);
    decoder_->WMP.ctxSC = decoder_->WMP.ctxSC_Alpha = nullptr;
  }

  TICCProfile Profile() const {
    U32 size = 0;
    if (Failed(decoder_->GetColorContext(decoder_, nullptr, &size)) || size == 0) return nullptr;
    std::vector<std::uint8_t> bytes(size);
    if (Failed(decoder_->GetColorContext(decoder_, bytes.data(), &size))) return nullptr;
    return CheckedICCProfile(bytes.data(), std::min<std::size_t>(size, bytes.size()));
  }

  const FileBytes& file_;
  std::vector<std::uint8_t> patched_;
  WMPStream* stream_ = nullptr;
  PKImageDecode* decoder_ = nullptr;
  PKFormatConverter* converter_ = nullptr;
};

class JxrCodecImpl final : public PictureCodec {
 public:
  const char* Name() const override { return "JxrCodec"; }

  void Read(const FileBytes& file, int, const PageSink& onPage) const override {
    onPage(JxrReader(file).Read(nullptr));
  }

  void ReadPreviews(const FileBytes& file, int, PreviewBox box, const PageSink& onPage) const override {
    onPage(JxrReader(file).Read(&box));
  }
};

}  // namespace

const PictureCodec* JxrCodec() {
  static const JxrCodecImpl codec;
  return &codec;
}

// "II" 0xBC, then the version byte: 0 for the first HD Photo files, 1 since.
bool IsJxrSignature(const FileBytes& file) {
  return HasBytesAt(file, 0, "II\xBC\x01") || HasBytesAt(file, 0, "II\xBC\x00");
}
