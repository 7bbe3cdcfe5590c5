// JPEG XL through libjxl: still pictures and the frames of animations as
// pages (each frame as shown, composited by libjxl), upright (libjxl applies
// the orientation), grey or RGB, with alpha; more than 8 bits (integer or
// float) kept at 16. A JPEG recompressed into JPEG XL decodes to its pixels
// as libjxl decodes its coefficients (within a few levels of libjpeg's
// decode: rebuilding the JPEG and decoding that takes over twice as long).
// The ICC profile and the EXIF and XMP boxes before the first picture (where
// the encoders put them) are kept. libjxl's lines on standard error are
// kept from it (QuietDecode).
#include <jxl/decode.h>
#include <jxl/decode_cxx.h>
#include <jxl/thread_parallel_runner.h>
#include <jxl/thread_parallel_runner_cxx.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#ifdef __linux__
#include <fcntl.h>
#include <sched.h>
#include <unistd.h>
#endif

#include "AllocationGate.h"
#include "Codecs.h"
#include "ColorProfiles.h"
#include "Metadata.h"
#include "PageSupport.h"
#include "ParallelFor.h"

namespace {

constexpr int kUpright = 1;
// Metadata boxes larger than this are left out (no photo's EXIF or XMP comes near).
constexpr std::size_t kMaxMetadataBox = 16 * 1024 * 1024;
constexpr std::size_t kBoxChunk = 64 * 1024;
// Bytes before the TIFF header of an EXIF box: a 32-bit offset to it.
constexpr std::size_t kExifOffsetBytes = 4;

// A box of metadata being read ("Exif" or "xml ").
struct MetadataBox {
  std::string type;
  std::vector<std::uint8_t> bytes;
};

class JxlReader {
 public:
  explicit JxlReader(const FileBytes& file) : file_(file) {}

  void Read(const PageSink& onPage) {
    CheckNotEmpty(file_);
    const JxlSignature signature = JxlSignatureCheck(file_.data, file_.size);
    if (signature != JXL_SIG_CODESTREAM && signature != JXL_SIG_CONTAINER)
      ThrowReadError(file_.fileName, "it is not a JPEG XL file");
    const int count = FrameCount();
    Decode(count, onPage);
  }

 private:
  [[noreturn]] void Damaged() const { ThrowReadError(file_.fileName, "the JPEG XL data is damaged"); }
  [[noreturn]] void Truncated() const {
    ThrowReadError(file_.fileName, "the JPEG XL data is incomplete (the file may be truncated)");
  }

  // The input is left open: libjxl prints a line on standard error where a
  // closed input ends too soon, while an open one just asks for more, which
  // past the last frame means the file is read and before it that it is cut off.
  JxlDecoderPtr NewDecoder(int events) const {
    JxlDecoderPtr decoder = JxlDecoderMake(nullptr);
    if (!decoder || JxlDecoderSubscribeEvents(decoder.get(), events) != JXL_DEC_SUCCESS ||
        JxlDecoderSetInput(decoder.get(), file_.data, file_.size) != JXL_DEC_SUCCESS)
      ThrowReadError(file_.fileName, "libjxl cannot be used");
    return decoder;
  }

  // The number of frames shown (of an animation; 1 for a still picture),
  // read from the frame headers alone.
  int FrameCount() const {
    const JxlDecoderPtr decoder = NewDecoder(JXL_DEC_BASIC_INFO | JXL_DEC_FRAME);
    int frames = 0;
    for (;;) {
      switch (JxlDecoderProcessInput(decoder.get())) {
        case JXL_DEC_BASIC_INFO: {
          JxlBasicInfo info;
          if (JxlDecoderGetBasicInfo(decoder.get(), &info) != JXL_DEC_SUCCESS) Damaged();
          CheckSize(info);
          if (!info.have_animation) return 1;
          break;
        }
        case JXL_DEC_FRAME: {
          ++frames;
          JxlFrameHeader header;
          if (JxlDecoderGetFrameHeader(decoder.get(), &header) != JXL_DEC_SUCCESS) Damaged();
          if (header.is_last) return frames;
          break;
        }
        case JXL_DEC_SUCCESS: return std::max(frames, 1);
        case JXL_DEC_NEED_MORE_INPUT: Truncated();
        default: Damaged();
      }
    }
  }

  void CheckSize(const JxlBasicInfo& info) const {
    const bool turned = info.orientation > JXL_ORIENT_ROTATE_180;
    CheckHeaderSize(file_.fileName, turned ? info.ysize : info.xsize, turned ? info.xsize : info.ysize);
  }

  void Decode(int count, const PageSink& onPage) {
    const JxlDecoderPtr decoder =
        NewDecoder(JXL_DEC_BASIC_INFO | JXL_DEC_COLOR_ENCODING | JXL_DEC_FULL_IMAGE | JXL_DEC_BOX);
    JxlDecoder* dec = decoder.get();
    const JxlThreadParallelRunnerPtr runner = JxlThreadParallelRunnerMake(nullptr, std::size_t(ImagingThreadCount()));
    if (!runner || JxlDecoderSetParallelRunner(dec, JxlThreadParallelRunner, runner.get()) != JXL_DEC_SUCCESS)
      ThrowReadError(file_.fileName, "libjxl cannot be used");
    JxlDecoderSetDecompressBoxes(dec, JXL_TRUE);
    JxlDecoderSetUnpremultiplyAlpha(dec, JXL_TRUE);
    FilePixelBudget budget(file_.fileName);
    int index = 0;
    for (;;) {
      const JxlDecoderStatus status = JxlDecoderProcessInput(dec);
      if (status != JXL_DEC_BOX && status != JXL_DEC_BOX_NEED_MORE_OUTPUT) FinishBox(dec);
      switch (status) {
        case JXL_DEC_BASIC_INFO: ReadBasicInfo(dec); break;
        case JXL_DEC_COLOR_ENCODING: ReadProfile(dec); break;
        case JXL_DEC_NEED_IMAGE_OUT_BUFFER:
          budget.Take(width_, height_);
          StartPage(dec);
          break;
        case JXL_DEC_FULL_IMAGE:
          if (Hand(page_, index++, count, onPage) == SinkAnswer::Stop) return;
          break;
        case JXL_DEC_BOX: StartBox(dec); break;
        case JXL_DEC_BOX_NEED_MORE_OUTPUT: GrowBox(dec); break;
        case JXL_DEC_SUCCESS:
          if (index == 0) Damaged();
          return;
        case JXL_DEC_NEED_MORE_INPUT:
          if (index == count) return;  // every frame read; boxes may follow
          Truncated();
        default: Damaged();
      }
    }
  }

  void ReadBasicInfo(JxlDecoder* dec) {
    if (JxlDecoderGetBasicInfo(dec, &info_) != JXL_DEC_SUCCESS) Damaged();
    CheckSize(info_);
    const bool turned = info_.orientation > JXL_ORIENT_ROTATE_180;
    width_ = int(turned ? info_.ysize : info_.xsize);
    height_ = int(turned ? info_.xsize : info_.ysize);
    wide_ = info_.bits_per_sample > 8;
    grey_ = info_.num_color_channels == 1;
    alpha_ = info_.alpha_bits > 0;
    format_ = {std::uint32_t((grey_ ? 1 : 3) + (alpha_ ? 1 : 0)), wide_ ? JXL_TYPE_UINT16 : JXL_TYPE_UINT8,
               JXL_NATIVE_ENDIAN, 0};
  }

  // The profile of the decoded pixels; none when they are sRGB's.
  void ReadProfile(JxlDecoder* dec) {
    JxlColorEncoding encoding;
    if (JxlDecoderGetColorAsEncodedProfile(dec, nullptr, JXL_COLOR_PROFILE_TARGET_DATA, &encoding) ==
            JXL_DEC_SUCCESS &&
        (encoding.color_space == JXL_COLOR_SPACE_RGB || encoding.color_space == JXL_COLOR_SPACE_GRAY) &&
        encoding.white_point == JXL_WHITE_POINT_D65 && encoding.transfer_function == JXL_TRANSFER_FUNCTION_SRGB &&
        (encoding.color_space == JXL_COLOR_SPACE_GRAY || encoding.primaries == JXL_PRIMARIES_SRGB))
      return;
    std::size_t size = 0;
    if (JxlDecoderGetICCProfileSize(dec, nullptr, JXL_COLOR_PROFILE_TARGET_DATA, &size) != JXL_DEC_SUCCESS || !size)
      return;
    std::vector<std::uint8_t> icc(size);
    if (JxlDecoderGetColorAsICCProfile(dec, nullptr, JXL_COLOR_PROFILE_TARGET_DATA, icc.data(), size) ==
        JXL_DEC_SUCCESS)
      profile_ = CheckedICCProfile(icc.data(), size);
  }

  // Without alpha libjxl writes the bitmap's own rows (packed, as its
  // buffer's are); with alpha the samples are split as they come.
  void StartPage(JxlDecoder* dec) {
    page_ = TPicturePage();
    TIEBitmap& bitmap = page_.Bitmap;
    bitmap.Allocate(width_, height_, grey_ ? (wide_ ? ie16g : ie8g) : (wide_ ? ie48RGB : ie24RGB));
    if (alpha_) {
      bitmap.AddAlphaChannel();
      if (JxlDecoderSetImageOutCallback(dec, &format_, &JxlReader::StorePixels, this) != JXL_DEC_SUCCESS) Damaged();
      return;
    }
    std::size_t size = 0;
    const std::size_t bytes = bitmap.RowStride() * std::size_t(height_);
    if (JxlDecoderImageOutBufferSize(dec, &format_, &size) != JXL_DEC_SUCCESS || size != bytes ||
        JxlDecoderSetImageOutBuffer(dec, &format_, bitmap.Scanline(0), bytes) != JXL_DEC_SUCCESS)
      Damaged();
  }

  // A run of pixels of one row, colour then alpha, as format_ says. Called
  // on libjxl's threads, each run its own pixels.
  static void StorePixels(void* opaque, std::size_t x, std::size_t y, std::size_t count, const void* pixels) {
    auto* self = static_cast<JxlReader*>(opaque);
    TIEBitmap& bitmap = self->page_.Bitmap;
    if (x + count > std::size_t(bitmap.Width()) || y >= std::size_t(bitmap.Height())) return;
    const std::size_t colours = self->grey_ ? 1 : 3;
    std::uint8_t* alpha = bitmap.AlphaScanline(int(y)) + x;
    if (self->wide_) {
      const auto* in = static_cast<const std::uint16_t*>(pixels);
      auto* out = reinterpret_cast<std::uint16_t*>(bitmap.Scanline(int(y))) + x * colours;
      for (std::size_t i = 0; i < count; ++i, in += colours + 1, out += colours) {
        std::memcpy(out, in, colours * 2);
        alpha[i] = std::uint8_t((std::uint32_t(in[colours]) * 255u + 32767u) / 65535u);
      }
      return;
    }
    const auto* in = static_cast<const std::uint8_t*>(pixels);
    std::uint8_t* out = bitmap.Scanline(int(y)) + x * colours;
    for (std::size_t i = 0; i < count; ++i, in += colours + 1, out += colours) {
      std::memcpy(out, in, colours);
      alpha[i] = in[colours];
    }
  }

  SinkAnswer Hand(TPicturePage& page, int index, int count, const PageSink& onPage) const {
    DescribePage(page, ioJXL, index, count);
    page.Params.Orientation = kUpright;
    if (index == 0) page.Params.Metadata = Metadata();
    AttachColorProfile(page, profile_);
    return onPage(std::move(page));
  }

  // --- metadata boxes ---------------------------------------------------------

  void StartBox(JxlDecoder* dec) {
    JxlBoxType type;
    if (JxlDecoderGetBoxType(dec, type, JXL_TRUE) != JXL_DEC_SUCCESS) return;
    const std::string name(type, type + 4);
    if (name != "Exif" && name != "xml ") return;
    box_ = MetadataBox{name, std::vector<std::uint8_t>(kBoxChunk)};
    boxFilled_ = 0;
    if (JxlDecoderSetBoxBuffer(dec, box_.bytes.data(), box_.bytes.size()) != JXL_DEC_SUCCESS) box_.type.clear();
  }

  void GrowBox(JxlDecoder* dec) {
    if (box_.type.empty()) return;
    const std::size_t unused = JxlDecoderReleaseBoxBuffer(dec);
    boxFilled_ = box_.bytes.size() - unused;
    if (box_.bytes.size() >= kMaxMetadataBox) {  // left out; the decoder skips the rest
      box_.type.clear();
      return;
    }
    box_.bytes.resize(box_.bytes.size() * 2);
    JxlDecoderSetBoxBuffer(dec, box_.bytes.data() + boxFilled_, box_.bytes.size() - boxFilled_);
  }

  void FinishBox(JxlDecoder* dec) {
    if (box_.type.empty()) return;
    const std::size_t unused = JxlDecoderReleaseBoxBuffer(dec);
    box_.bytes.resize(box_.bytes.size() - unused);
    if (box_.type == "Exif" && exif_.empty() && box_.bytes.size() > kExifOffsetBytes) {
      const std::uint8_t* b = box_.bytes.data();
      const std::size_t offset = kExifOffsetBytes + (std::size_t(b[0]) << 24 | std::size_t(b[1]) << 16 |
                                                     std::size_t(b[2]) << 8 | b[3]);
      if (offset < box_.bytes.size()) exif_.assign(box_.bytes.begin() + std::ptrdiff_t(offset), box_.bytes.end());
    } else if (box_.type == "xml " && xmp_.empty()) {
      xmp_.assign(box_.bytes.begin(), box_.bytes.end());
    }
    box_.type.clear();
  }

  TMetadata Metadata() const { return MetadataFromBlocks(exif_.data(), exif_.size(), xmp_); }

  const FileBytes& file_;
  JxlBasicInfo info_{};
  JxlPixelFormat format_{};
  int width_ = 0, height_ = 0;
  bool wide_ = false, grey_ = false, alpha_ = false;
  TICCProfile profile_;
  TPicturePage page_;
  MetadataBox box_;
  std::size_t boxFilled_ = 0;
  std::vector<std::uint8_t> exif_;
  std::string xmp_;
};

#ifdef __linux__
// Debian's libjxl is built to print every failure it meets on standard
// error, a line for each step it unwinds, and has no switch for that: a
// damaged file would fill the batch mode's terminal with them. The decode
// runs on a thread of its own whose file descriptors are its own copy
// (unshare), with standard error sent nowhere in it; libjxl's threads,
// started from it, share that copy, while every other thread of the
// program keeps the real standard error. The pages are handed to the sink
// on the calling thread, one at a time, and its answer goes back.
class QuietDecode {
 public:
  // Decodes the file on the quiet thread; false when that thread could not
  // be made quiet (nothing was read: the caller decodes it itself).
  bool Read(const FileBytes& file, const PageSink& onPage) {
    TAllocationGate* gate = TAllocationGateScope::Current();
    std::thread decoder([&] { Decode(file, gate); });
    try {
      while (TakePage()) Answer(onPage(std::move(page_)));
    } catch (...) {
      Answer(SinkAnswer::Stop);
      decoder.join();
      throw;
    }
    decoder.join();
    if (!quiet_) return false;
    if (error_) std::rethrow_exception(error_);
    return true;
  }

 private:
  enum class State { kDecoding, kPage, kAnswered, kDone };

  static bool SendStandardErrorNowhere() {
    if (unshare(CLONE_FILES) != 0) return false;  // this thread's descriptors alone from here
    const int nowhere = open("/dev/null", O_WRONLY | O_CLOEXEC);
    const bool sent = nowhere >= 0 && dup2(nowhere, STDERR_FILENO) >= 0;
    if (nowhere >= 0) close(nowhere);
    return sent;
  }

  void Decode(const FileBytes& file, TAllocationGate* gate) {
    quiet_ = SendStandardErrorNowhere();
    if (quiet_) {
      // The caller's memory budget, as when it decodes the pages itself.
      const TAllocationGateScope scope(gate);
      try {
        JxlReader(file).Read([this](TPicturePage&& page) { return HandPage(std::move(page)); });
      } catch (...) {
        error_ = std::current_exception();
      }
    }
    std::lock_guard<std::mutex> lock(mutex_);
    state_ = State::kDone;
    changed_.notify_all();
  }

  // On the quiet thread: waits until the caller's sink has taken the page.
  SinkAnswer HandPage(TPicturePage&& page) {
    std::unique_lock<std::mutex> lock(mutex_);
    page_ = std::move(page);
    state_ = State::kPage;
    changed_.notify_all();
    changed_.wait(lock, [this] { return state_ == State::kAnswered; });
    state_ = State::kDecoding;
    return answer_;
  }

  // On the calling thread: true with the next page, false at the end.
  bool TakePage() {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return state_ == State::kPage || state_ == State::kDone; });
    return state_ == State::kPage;
  }

  void Answer(SinkAnswer answer) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (state_ != State::kPage) return;
    answer_ = answer;
    state_ = State::kAnswered;
    changed_.notify_all();
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  State state_ = State::kDecoding;
  TPicturePage page_;
  SinkAnswer answer_ = SinkAnswer::GoOn;
  bool quiet_ = false;
  std::exception_ptr error_;
};
#endif

class JxlCodecImpl final : public PictureCodec {
 public:
  const char* Name() const override { return "JxlCodec"; }
  void Read(const FileBytes& file, int, const PageSink& onPage) const override {
#ifdef __linux__
    if (QuietDecode().Read(file, onPage)) return;
#endif
    JxlReader(file).Read(onPage);
  }
};

}  // namespace

const PictureCodec* JxlCodec() {
  static const JxlCodecImpl codec;
  return &codec;
}

bool IsJxlSignature(const FileBytes& file) {
  if (!file.data || file.size < 2) return false;
  const JxlSignature signature = JxlSignatureCheck(file.data, std::min<std::size_t>(file.size, 64));
  return signature == JXL_SIG_CODESTREAM || signature == JXL_SIG_CONTAINER;
}
