// jxrlib's glue layer decoding from the file's bytes in memory (its memory
// stream, no temporary file). The decoder's own pixel formats of 8 and 16
// bits per channel are taken as they are (grey, RGB, BGR, with alpha); the
// others go through jxrlib's format converter to 24-bit RGB. A reduced
// resolution (halves down to a sixteenth, which the codestream keeps) is
// decoded when the plan asks for one.
#include "JxrDecoding.h"

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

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

struct KnownFormat {
  const PKPixelFormatGUID* format;
  JxrLayout layout;
};

// The first is what the converter gives for every other format.
const KnownFormat kFormats[] = {
    {&GUID_PKPixelFormat24bppRGB, {3, 3, 8, false, false}},
    {&GUID_PKPixelFormat24bppBGR, {3, 3, 8, true, false}},
    {&GUID_PKPixelFormat32bppBGR, {4, 3, 8, true, false}},  // a fourth byte that is not alpha
    {&GUID_PKPixelFormat32bppBGRA, {4, 3, 8, true, true}},
    {&GUID_PKPixelFormat32bppRGBA, {4, 3, 8, false, true}},
    {&GUID_PKPixelFormat8bppGray, {1, 1, 8, false, false}},
    {&GUID_PKPixelFormat16bppGray, {2, 1, 16, false, false}},
    {&GUID_PKPixelFormat48bppRGB, {6, 3, 16, false, false}},
    {&GUID_PKPixelFormat64bppRGBA, {8, 3, 16, false, true}},
};

int KnownFormatOf(const PKPixelFormatGUID& format) {
  for (const KnownFormat& known : kFormats)
    if (IsEqualGUID(*known.format, format)) return int(&known - kFormats);
  return -1;
}

class JxrDecoder {
 public:
  JxrDecoder(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  ~JxrDecoder() {
    if (converter_) converter_->Release(&converter_);
    if (decoder_) decoder_->Release(&decoder_);
    if (stream_) stream_->Close(&stream_);
  }
  JxrDecoder(const JxrDecoder&) = delete;
  JxrDecoder& operator=(const JxrDecoder&) = delete;

  void Decode(const JxrPlan& plan, const JxrRegion& allocate, JxrDecoded& decoded) {
    Open();
    // jxrlib's decoder refuses to turn a picture a quarter (it decodes in
    // bands): it decodes the picture as stored, and it is turned after.
    JxrFacts facts;
    facts.orientation = OrientationOf(decoder_->WMP.wmiI.oOrientation);
    decoder_->WMP.wmiI.oOrientation = O_NONE;
    facts.width = int(decoder_->uWidth);
    facts.height = int(decoder_->uHeight);
    const int scale = plan(facts);
    decoded.facts = facts;
    decoded.layout = ChooseLayout();
    I32 width = facts.width, height = facts.height;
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
    decoded.width = width;
    decoded.height = height;
    Resolution(decoded);
    const std::vector<std::uint8_t> profile = Profile();
    decoded.iccSize = profile.size();
    // jxrlib writes whole macroblock rows of 16 lines: room for the last one's overhang.
    constexpr std::size_t kMacroblock = 16;
    decoded.stride = (std::size_t(width) * std::size_t(kFormats[decoded.layout].layout.bytesPerPixel) + 15) / 16 * 16;
    const std::size_t rows = (std::size_t(height) + kMacroblock - 1) / kMacroblock * kMacroblock;
    decoded.regionSize = profile.size() + decoded.stride * rows;
    std::uint8_t* region = allocate(decoded.regionSize);
    if (!region) throw JxrRefusal("there is no memory for its decoded picture");
    std::copy(profile.begin(), profile.end(), region);
    const PKRect rect = {0, 0, width, height};
    std::uint8_t* pixels = region + profile.size();
    const ERR copied = converter_ ? converter_->Copy(converter_, &rect, pixels, U32(decoded.stride))
                                  : decoder_->Copy(decoder_, &rect, pixels, U32(decoded.stride));
    if (Failed(copied)) EndFailedDecode();
    Check(copied, "decoded");
    decoded.done = true;
  }

 private:
  static void Check(ERR err, const char* what) {
    if (Failed(err))
      throw JxrRefusal(std::string("the HD Photo data cannot be ") + what + " (jxrlib error " + std::to_string(err) +
                       ")");
  }

  void Open() {
    const std::uint8_t* data = SafeContainer();
    Check(CreateWS_Memory(&stream_, const_cast<std::uint8_t*>(data), size_), "read");
    Check(PKImageDecode_Create_WMP(&decoder_), "read");
    if (Failed(decoder_->Initialize(decoder_, stream_)))
      throw JxrRefusal("it is not an HD Photo (JPEG XR) file that jxrlib reads");
    // The alpha plane is decoded only when asked for, with the colours.
    constexpr U8 kColoursAndAlpha = 2;
    decoder_->WMP.wmiSCP.uAlphaMode = decoder_->WMP.bHasAlpha ? kColoursAndAlpha : 0;
  }

  // The file's bytes, or a copy with its descriptive tags put out of
  // jxrlib's way; refuses a transformation that jxrlib would assert on.
  const std::uint8_t* SafeContainer() {
    const std::uint8_t* data = data_;
    const std::size_t size = size_;
    if (size < 8 || data[0] != 'I' || data[1] != 'I') return data;  // jxrlib refuses it
    const std::uint32_t directory = Little32(data + 4);
    if (directory > size - 2) return data;
    const std::size_t entries = Little16(data + directory);
    for (std::size_t i = 0; i < entries; ++i) {
      const std::size_t at = directory + 2 + 12 * i;
      if (at + 12 > size) break;  // jxrlib stops there too
      const std::uint16_t tag = Little16((patched_.empty() ? data : patched_.data()) + at);
      if (tag == kTransformationTag && Little32(data + at + 8) >= kTransformations)
        throw JxrRefusal("its transformation " + std::to_string(Little32(data + at + 8)) + " is invalid");
      if (std::find(std::begin(kDescriptiveTags), std::end(kDescriptiveTags), tag) == std::end(kDescriptiveTags))
        continue;
      if (patched_.empty()) patched_.assign(data, data + size);
      patched_[at] = std::uint8_t(kIgnoredTag & 0xFF);
      patched_[at + 1] = std::uint8_t(kIgnoredTag >> 8);
    }
    return patched_.empty() ? data : patched_.data();
  }

  // jxrlib ends its decoding contexts itself only after the last row: after
  // a failure they would stay allocated past the decoder's release.
  void EndFailedDecode() {
    CTXSTRCODEC image = decoder_->WMP.ctxSC, alpha = decoder_->WMP.ctxSC_Alpha;
    if (image) ImageStrDecTerm(image);
    if (alpha && alpha != image) ImageStrDecTerm(alpha);
    decoder_->WMP.ctxSC = decoder_->WMP.ctxSC_Alpha = nullptr;
  }

  std::vector<std::uint8_t> Profile() const {
    U32 size = 0;
    if (Failed(decoder_->GetColorContext(decoder_, nullptr, &size)) || size == 0) return {};
    std::vector<std::uint8_t> bytes(size);
    if (Failed(decoder_->GetColorContext(decoder_, bytes.data(), &size))) return {};
    bytes.resize(std::min<std::size_t>(size, bytes.size()));
    return bytes;
  }

  void Resolution(JxrDecoded& decoded) const {
    Float dpiX = 0, dpiY = 0;
    if (Failed(decoder_->GetResolution(decoder_, &dpiX, &dpiY)) || !(dpiX >= 1 && dpiY >= 1) || dpiX > 100000 ||
        dpiY > 100000)
      return;
    decoded.dpiX = int(dpiX + 0.5f);
    decoded.dpiY = int(dpiY + 0.5f);
  }

  // The decoder's own pixel format when it is one of kFormats; the others
  // (fixed point, half and float, CMYK, 5- and 10-bit RGB) through jxrlib's
  // converter to 24-bit RGB, the first.
  int ChooseLayout() {
    PKPixelFormatGUID format;
    Check(decoder_->GetPixelFormat(decoder_, &format), "read");
    const int known = KnownFormatOf(format);
    if (known >= 0) return known;
    PKCodecFactory* factory = nullptr;
    Check(PKCreateCodecFactory(&factory, WMP_SDK_VERSION), "read");
    const ERR created = factory->CreateFormatConverter(&converter_);
    factory->Release(&factory);
    Check(created, "read");
    if (Failed(converter_->Initialize(converter_, decoder_, nullptr, GUID_PKPixelFormat24bppRGB)))
      throw JxrRefusal("its pixel format cannot be read");
    return 0;
  }

  const std::uint8_t* data_;
  std::size_t size_;
  std::vector<std::uint8_t> patched_;
  WMPStream* stream_ = nullptr;
  PKImageDecode* decoder_ = nullptr;
  PKFormatConverter* converter_ = nullptr;
};

}  // namespace

void DecodeJxr(const std::uint8_t* data, std::size_t size, const JxrPlan& plan, const JxrRegion& region,
               JxrDecoded& decoded) {
  JxrDecoder(data, size).Decode(plan, region, decoded);
}

const JxrLayout& JxrLayoutAt(int index) {
  const int count = int(std::size(kFormats));
  return kFormats[std::clamp(index, 0, count - 1)].layout;
}
