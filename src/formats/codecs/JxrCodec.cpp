// HD Photo / JPEG XR through jxrlib's glue layer, decoding from the file's
// bytes in memory (its memory stream, no temporary file). The decoder's
// own pixel formats of 8 and 16 bits per channel are taken as they are
// (grey, RGB, BGR, with alpha); the others go through jxrlib's format
// converter to 24-bit RGB. The container's transformation is applied. A
// preview decodes one of the file's reduced resolutions (halves down to a
// sixteenth), which the codestream keeps. On Linux the decode runs in a
// child process (see DecodeApart).
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <functional>
#include <new>
#include <string>
#include <vector>

#ifdef __linux__
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "Codecs.h"
#include "ColorProfiles.h"
#include "PageSupport.h"
#include "PictureErrors.h"
#include "PixelFormats.h"
#include "Shrink.h"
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

// What a decode leaves for the page to be made of: a header in memory both
// processes see, the profile and the decoded rows in a region of their own.
struct DecodedHeader {
  bool done = false;     // false: refused, message says why
  int layout = 0;        // index into kLayouts
  int width = 0, height = 0;  // of the decoded rows, as stored
  int fullWidth = 0, fullHeight = 0;  // the full picture, upright
  int orientation = 1;
  int dpiX = 0, dpiY = 0;  // 0: not given
  std::size_t iccSize = 0;
  std::size_t stride = 0;
  char message[1024] = {};
};

// A region of decoded bytes, of a size known only once the header is read.
using RegionAllocator = std::function<std::uint8_t*(std::size_t size)>;

class JxrDecoder {
 public:
  explicit JxrDecoder(const FileBytes& file) : file_(file) {}
  ~JxrDecoder() {
    if (converter_) converter_->Release(&converter_);
    if (decoder_) decoder_->Release(&decoder_);
    if (stream_) stream_->Close(&stream_);
  }
  JxrDecoder(const JxrDecoder&) = delete;
  JxrDecoder& operator=(const JxrDecoder&) = delete;

  // Decodes the picture, or with a box the smallest reduction that holds it,
  // into a region: the profile, then the rows as the decoder gives them.
  void Decode(const PreviewBox* box, DecodedHeader& header, const RegionAllocator& allocate) {
    Open();
    // jxrlib's decoder refuses to turn a picture a quarter (it decodes in
    // bands): it decodes the picture as stored, and it is turned after.
    header.orientation = OrientationOf(decoder_->WMP.wmiI.oOrientation);
    decoder_->WMP.wmiI.oOrientation = O_NONE;
    I32 width = I32(decoder_->uWidth), height = I32(decoder_->uHeight);
    CheckHeaderSize(file_.fileName, width, height);
    const bool turned = SwapsSides(header.orientation);
    header.fullWidth = turned ? height : width;
    header.fullHeight = turned ? width : height;
    const int scale = box ? ReducedScale(header.fullWidth, header.fullHeight, *box) : 1;
    header.layout = ChooseLayout();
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
    header.width = width;
    header.height = height;
    Resolution(header);
    const std::vector<std::uint8_t> profile = Profile();
    header.iccSize = profile.size();
    // jxrlib writes whole macroblock rows of 16 lines: room for the last one's overhang.
    constexpr std::size_t kMacroblock = 16;
    header.stride = (std::size_t(width) * std::size_t(kLayouts[header.layout].bytesPerPixel) + 15) / 16 * 16;
    const std::size_t rows = (std::size_t(height) + kMacroblock - 1) / kMacroblock * kMacroblock;
    std::uint8_t* region = allocate(profile.size() + header.stride * rows);
    if (!region) ThrowReadError(file_.fileName, "there is no memory for its decoded picture");
    std::copy(profile.begin(), profile.end(), region);
    const PKRect rect = {0, 0, width, height};
    std::uint8_t* pixels = region + profile.size();
    const ERR copied = converter_ ? converter_->Copy(converter_, &rect, pixels, U32(header.stride))
                                  : decoder_->Copy(decoder_, &rect, pixels, U32(header.stride));
    if (Failed(copied)) EndFailedDecode();
    Check(copied, "decoded");
    header.done = true;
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
    const TLoadSize need = LeastLoadSize(width, height, box.width, box.height);
    constexpr int kLargestReduction = 16;
    int scale = 1;
    while (scale < kLargestReduction &&
           need.CoveredBy((width + 2 * scale - 1) / (2 * scale), (height + 2 * scale - 1) / (2 * scale)))
      scale *= 2;
    return scale;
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

  void Resolution(DecodedHeader& header) const {
    Float dpiX = 0, dpiY = 0;
    if (Failed(decoder_->GetResolution(decoder_, &dpiX, &dpiY)) || !(dpiX >= 1 && dpiY >= 1) || dpiX > 100000 ||
        dpiY > 100000)
      return;
    header.dpiX = int(dpiX + 0.5f);
    header.dpiY = int(dpiY + 0.5f);
  }

  // The decoder's own pixel format when it is one of kLayouts; the others
  // (fixed point, half and float, CMYK, 5- and 10-bit RGB) through jxrlib's
  // converter to 24-bit RGB, the first layout.
  int ChooseLayout() {
    PKPixelFormatGUID format;
    Check(decoder_->GetPixelFormat(decoder_, &format), "read");
    const Layout* layout = LayoutOf(format);
    if (layout) return int(layout - kLayouts);
    PKCodecFactory* factory = nullptr;
    Check(PKCreateCodecFactory(&factory, WMP_SDK_VERSION), "read");
    const ERR created = factory->CreateFormatConverter(&converter_);
    factory->Release(&factory);
    Check(created, "read");
    if (Failed(converter_->Initialize(converter_, decoder_, nullptr, GUID_PKPixelFormat24bppRGB)))
      ThrowReadError(file_.fileName, "its pixel format cannot be read");
    return 0;
  }

  const FileBytes& file_;
  std::vector<std::uint8_t> patched_;
  WMPStream* stream_ = nullptr;
  PKImageDecode* decoder_ = nullptr;
  PKFormatConverter* converter_ = nullptr;
};

// The page from a decode's header and region.
TPicturePage PageOf(const DecodedHeader& header, const std::uint8_t* region) {
  const Layout& layout = kLayouts[header.layout];
  TPicturePage page;
  TIEBitmap& bitmap = page.Bitmap;
  bitmap.Allocate(header.width, header.height, layout.bitmap);
  if (layout.alpha) bitmap.AddAlphaChannel();
  const std::uint8_t* pixels = region + header.iccSize;
  const bool sixteen = PixelFormatInfo(layout.bitmap).BitsPerSample == 16;
  for (int y = 0; y < header.height; ++y) {
    const std::uint8_t* row = pixels + std::size_t(y) * header.stride;
    if (sixteen)
      CopyRow<std::uint16_t>(layout, row, header.width, bitmap, y);
    else
      CopyRow<std::uint8_t>(layout, row, header.width, bitmap, y);
  }
  ApplyOrientation(bitmap, header.orientation);
  DescribePage(page, ioHDP, 0, 1);
  page.Params.Width = header.fullWidth;
  page.Params.Height = header.fullHeight;
  page.Params.Orientation = kUprightOrientation;
  if (header.dpiX > 0) {
    page.Params.DpiX = header.dpiX;
    page.Params.DpiY = header.dpiY;
  }
  AttachColorProfile(page, header.iccSize ? CheckedICCProfile(region, header.iccSize) : nullptr);
  return page;
}

void DecodeHere(const FileBytes& file, const PreviewBox* box, DecodedHeader& header, std::vector<std::uint8_t>& region) {
  JxrDecoder(file).Decode(box, header, [&](std::size_t size) {
    region.resize(size);
    return region.data();
  });
}

#ifdef __linux__
// jxrlib is not safe against damaged data: some files make it read or write
// out of bounds, or assert. It decodes in a child process, into memory the
// program then reads; a child that dies leaves a clear error, not a crash.
class SharedHeader {
 public:
  SharedHeader() {
    void* memory = mmap(nullptr, sizeof(DecodedHeader), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    header_ = memory == MAP_FAILED ? nullptr : new (memory) DecodedHeader();
  }
  ~SharedHeader() {
    if (header_) munmap(header_, sizeof(DecodedHeader));
  }
  SharedHeader(const SharedHeader&) = delete;
  SharedHeader& operator=(const SharedHeader&) = delete;
  DecodedHeader* get() const { return header_; }

 private:
  DecodedHeader* header_ = nullptr;
};

// The child's region: a memory file it sizes and fills.
std::uint8_t* MapRegion(int fd, std::size_t size) {
  if (ftruncate(fd, off_t(size)) != 0) return nullptr;
  // Populated at once: one call instead of a fault per page.
  void* memory = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE, fd, 0);
  return memory == MAP_FAILED ? nullptr : static_cast<std::uint8_t*>(memory);
}

[[noreturn]] void DecodeInChild(const FileBytes& file, const PreviewBox* box, DecodedHeader& header, int fd) {
  // A fault ends the child alone, without the handlers the program (or a
  // test harness) installed for itself.
  for (int fault : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT}) std::signal(fault, SIG_DFL);
  try {
    JxrDecoder(file).Decode(box, header, [fd](std::size_t size) { return MapRegion(fd, size); });
  } catch (const std::exception& e) {
    std::strncpy(header.message, e.what(), sizeof(header.message) - 1);
  }
  _exit(0);
}

// Whether the decode ran in a child; false when no child could be made.
bool DecodeApart(const FileBytes& file, const PreviewBox* box, TPicturePage& page) {
  SharedHeader shared;
  const int fd = memfd_create("hd-photo", MFD_CLOEXEC);
  if (!shared.get() || fd < 0) {
    if (fd >= 0) close(fd);
    return false;
  }
  const pid_t child = fork();
  if (child < 0) {
    close(fd);
    return false;
  }
  if (child == 0) DecodeInChild(file, box, *shared.get(), fd);
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  const DecodedHeader header = *shared.get();
  struct stat facts {};
  const bool sized = fstat(fd, &facts) == 0 && facts.st_size > 0;
  void* region =
      sized ? mmap(nullptr, std::size_t(facts.st_size), PROT_READ, MAP_SHARED | MAP_POPULATE, fd, 0) : MAP_FAILED;
  close(fd);
  const auto unmap = [&] {
    if (region != MAP_FAILED) munmap(region, std::size_t(facts.st_size));
  };
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    unmap();
    ThrowReadError(file.fileName, "the HD Photo data is damaged (jxrlib failed on it)");
  }
  if (!header.done) {
    unmap();
    if (header.message[0] != '\0') throw PictureReadError(std::string(header.message, strnlen(header.message, sizeof(header.message))));
    ThrowReadError(file.fileName, "the HD Photo data cannot be decoded");
  }
  if (region == MAP_FAILED) ThrowReadError(file.fileName, "its decoded picture cannot be read back");
  try {
    page = PageOf(header, static_cast<const std::uint8_t*>(region));
  } catch (...) {
    unmap();
    throw;
  }
  unmap();
  return true;
}
#endif

TPicturePage ReadJxr(const FileBytes& file, const PreviewBox* box) {
  TPicturePage page;
#ifdef __linux__
  if (DecodeApart(file, box, page)) return page;
#endif
  DecodedHeader header;
  std::vector<std::uint8_t> region;
  DecodeHere(file, box, header, region);
  return PageOf(header, region.data());
}

class JxrCodecImpl final : public PictureCodec {
 public:
  const char* Name() const override { return "JxrCodec"; }

  void Read(const FileBytes& file, int, const PageSink& onPage) const override {
    onPage(ReadJxr(file, nullptr));
  }

  void ReadPreviews(const FileBytes& file, int, PreviewBox box, const PageSink& onPage) const override {
    onPage(ReadJxr(file, &box));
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
