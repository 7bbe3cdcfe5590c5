// AVI videos through FFmpeg: libavformat's AVI demuxer reads the file's bytes
// from memory (never a file name or another protocol), libavcodec decodes the
// first video stream and libswscale turns each frame into RGB. Every frame is
// a page; the per-file bound stops a long video, the size guard a huge frame.
// Reading only. The HEIF reader takes the first frame of an image sequence
// stored as tracks alone from here too (ReadFirstSequenceFrame).
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <string>

#include "Codecs.h"
#include "ImagingError.h"
#include "PageSupport.h"

namespace {

constexpr int kIoBufferBytes = 64 * 1024;

std::string AvError(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof(text));
  return text;
}

// The file's bytes as libavformat reads them: a cursor over memory.
struct MemoryReader {
  const FileBytes* file = nullptr;
  std::int64_t position = 0;

  static int Read(void* opaque, std::uint8_t* buffer, int size) {
    auto* self = static_cast<MemoryReader*>(opaque);
    const std::int64_t left = std::int64_t(self->file->size) - self->position;
    if (left <= 0) return AVERROR_EOF;
    const int n = int(std::min<std::int64_t>(left, size));
    std::memcpy(buffer, self->file->data + self->position, std::size_t(n));
    self->position += n;
    return n;
  }

  static std::int64_t Seek(void* opaque, std::int64_t offset, int whence) {
    auto* self = static_cast<MemoryReader*>(opaque);
    const std::int64_t size = std::int64_t(self->file->size);
    std::int64_t target = 0;
    switch (whence & ~AVSEEK_FORCE) {
      case AVSEEK_SIZE: return size;
      case SEEK_SET: target = offset; break;
      case SEEK_CUR: target = self->position + offset; break;
      case SEEK_END: target = size + offset; break;
      default: return AVERROR(EINVAL);
    }
    if (target < 0 || target > size) return AVERROR(EINVAL);
    self->position = target;
    return target;
  }
};

struct FormatCloser {
  void operator()(AVFormatContext* c) const { avformat_close_input(&c); }
};
struct IoCloser {
  void operator()(AVIOContext* c) const {
    if (c) av_freep(&c->buffer);
    avio_context_free(&c);
  }
};
struct CodecCloser {
  void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct FrameCloser {
  void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketCloser {
  void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct ScaleCloser {
  void operator()(SwsContext* s) const { sws_freeContext(s); }
};

// FFmpeg's own messages would go to standard error; the reasons go into the read errors instead.
void QuietFfmpeg() {
  static const bool quiet = [] {
    av_log_set_level(AV_LOG_QUIET);
    return true;
  }();
  (void)quiet;
}

// The container a reader opens, and how its messages name it.
struct Container {
  const char* demuxer;
  const char* name;
};
constexpr Container kAvi{"avi", "AVI"};
// ISO base media files (the HEIF sequences' tracks); data references to other files stay off.
constexpr Container kIsoTracks{"mov", "image sequence"};

// One file opened for decoding its first video stream, frame by frame.
class VideoReader {
 public:
  explicit VideoReader(const FileBytes& file, const Container& container = kAvi) : file_(file), container_(container) {
    QuietFfmpeg();
    reader_.file = &file;
    auto* buffer = static_cast<std::uint8_t*>(av_malloc(kIoBufferBytes));
    if (!buffer) throw std::bad_alloc();
    io_.reset(avio_alloc_context(buffer, kIoBufferBytes, 0, &reader_, MemoryReader::Read, nullptr, MemoryReader::Seek));
    if (!io_) {
      av_free(buffer);
      throw std::bad_alloc();
    }
    AVFormatContext* format = avformat_alloc_context();
    if (!format) throw std::bad_alloc();
    format->pb = io_.get();
    format->flags |= AVFMT_FLAG_CUSTOM_IO;
    // The container's demuxer only: no probing of other formats, whatever the bytes look like.
    const int opened = avformat_open_input(&format, nullptr, av_find_input_format(container_.demuxer), nullptr);
    if (opened < 0) Fail(std::string("the data is not a readable ") + container_.name + " video (" + AvError(opened) + ")");
    format_.reset(format);
    OpenVideoStream();
  }

  int FrameCount() const { return frameCount_; }

  // Decodes the frames in order; onFrame gets each (with its index) and says
  // whether to go on. Returns how many frames were decoded.
  int Decode(const std::function<bool(const AVFrame&, int)>& onFrame) {
    std::unique_ptr<AVPacket, PacketCloser> packet(av_packet_alloc());
    std::unique_ptr<AVFrame, FrameCloser> frame(av_frame_alloc());
    if (!packet || !frame) throw std::bad_alloc();
    int decoded = 0;
    bool flushing = false, pending = false;  // pending: a packet the decoder had no room for yet
    for (;;) {
      if (!flushing && !pending) {
        if (av_read_frame(format_.get(), packet.get()) < 0) {
          flushing = true;
          avcodec_send_packet(codec_.get(), nullptr);  // the frames the decoder still holds
        } else if (packet->stream_index != streamIndex_) {
          av_packet_unref(packet.get());
          continue;
        } else {
          pending = true;
        }
      }
      if (pending) {
        const int sent = avcodec_send_packet(codec_.get(), packet.get());
        if (sent != AVERROR(EAGAIN)) {
          av_packet_unref(packet.get());
          pending = false;
          if (sent < 0) Fail("frame " + std::to_string(decoded + 1) + " is damaged (" + AvError(sent) + ")");
        }
      }
      for (;;) {
        const int received = avcodec_receive_frame(codec_.get(), frame.get());
        if (received == AVERROR(EAGAIN)) {
          if (flushing) return decoded;
          break;
        }
        if (received == AVERROR_EOF) return decoded;
        if (received < 0) Fail("frame " + std::to_string(decoded + 1) + " is damaged (" + AvError(received) + ")");
        const bool more = onFrame(*frame, decoded++);
        av_frame_unref(frame.get());
        if (!more) return decoded;
      }
    }
  }

  [[noreturn]] void Fail(const std::string& reason) const { ThrowReadError(file_.fileName, reason); }

 private:
  void OpenVideoStream() {
    const AVCodec* decoder = nullptr;
    streamIndex_ = av_find_best_stream(format_.get(), AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
    if (streamIndex_ == AVERROR_STREAM_NOT_FOUND) Fail(std::string("the ") + container_.name + " file holds no video");
    if (streamIndex_ < 0 || !decoder) {
      const AVCodecParameters* p = streamIndex_ >= 0 ? format_->streams[streamIndex_]->codecpar : nullptr;
      Fail("its video compression" + (p ? " (" + std::string(avcodec_get_name(p->codec_id)) + ")" : std::string()) +
           " cannot be decoded");
    }
    const AVStream* stream = format_->streams[streamIndex_];
    CheckHeaderSize(file_.fileName, stream->codecpar->width, stream->codecpar->height);
    codec_.reset(avcodec_alloc_context3(decoder));
    if (!codec_) throw std::bad_alloc();
    if (avcodec_parameters_to_context(codec_.get(), stream->codecpar) < 0) Fail("its video stream cannot be read");
    codec_->thread_count = 1;  // files are read in parallel already
    codec_->max_pixels = std::min<std::int64_t>(ReadPixelLimit(), std::numeric_limits<int>::max());
    const int opened = avcodec_open2(codec_.get(), decoder, nullptr);
    if (opened < 0) Fail("its video decoder cannot start (" + AvError(opened) + ")");
    // The index lists the frames actually stored; the header's count is the fallback.
    const int indexed = avformat_index_get_entries_count(stream);
    frameCount_ = indexed > 0 ? indexed : int(std::clamp<std::int64_t>(stream->nb_frames, 0, 1 << 30));
  }

  const FileBytes& file_;
  const Container container_;
  MemoryReader reader_;
  std::unique_ptr<AVIOContext, IoCloser> io_;
  std::unique_ptr<AVFormatContext, FormatCloser> format_;
  std::unique_ptr<AVCodecContext, CodecCloser> codec_;
  int streamIndex_ = -1;
  int frameCount_ = 0;
};

bool HasAlpha(AVPixelFormat format) {
  const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(format);
  return d && (d->flags & AV_PIX_FMT_FLAG_ALPHA) != 0;
}

// Converts frames to 8-bit RGB (and alpha where the frame has it) with the
// scaler ffmpeg's command line uses by default, so that both give the same pixels.
class FrameConverter {
 public:
  TIEBitmap Convert(const FileBytes& file, const AVFrame& frame) {
    const auto format = AVPixelFormat(frame.format);
    const bool alpha = HasAlpha(format);
    TIEBitmap bitmap;
    try {
      bitmap.Allocate(frame.width, frame.height, ie24RGB);
    } catch (const ImagingError& e) {
      ThrowReadError(file.fileName, e.what());
    }
    scale_.reset(sws_getCachedContext(scale_.release(), frame.width, frame.height, format, frame.width, frame.height,
                                      alpha ? AV_PIX_FMT_RGBA : AV_PIX_FMT_RGB24, SWS_BICUBIC, nullptr, nullptr,
                                      nullptr));
    if (!scale_) ThrowReadError(file.fileName, "its frames' pixel format cannot be converted");
    SetColourDetails(frame);
    if (!alpha) {
      std::uint8_t* planes[4] = {bitmap.Scanline(0)};
      const int strides[4] = {int(bitmap.RowStride())};
      sws_scale(scale_.get(), frame.data, frame.linesize, 0, frame.height, planes, strides);
      return bitmap;
    }
    std::vector<std::uint8_t> rgba(std::size_t(frame.width) * std::size_t(frame.height) * 4);
    std::uint8_t* planes[4] = {rgba.data()};
    const int strides[4] = {frame.width * 4};
    sws_scale(scale_.get(), frame.data, frame.linesize, 0, frame.height, planes, strides);
    bitmap.AddAlphaChannel();
    for (int y = 0; y < frame.height; ++y) {
      const std::uint8_t* in = &rgba[std::size_t(y) * std::size_t(frame.width) * 4];
      std::uint8_t* rgb = bitmap.Scanline(y);
      std::uint8_t* a = bitmap.AlphaScanline(y);
      for (int x = 0; x < frame.width; ++x, in += 4) {
        std::memcpy(rgb + 3 * x, in, 3);
        a[x] = in[3];
      }
    }
    return bitmap;
  }

 private:
  // The frame's own matrix and range where it gives them (full-range "yuvj"
  // formats are known to the scaler already); set again only when they change,
  // since the scaler rebuilds its tables each time.
  void SetColourDetails(const AVFrame& frame) {
    const ColourDetails wanted{scale_.get(), frame.colorspace, frame.color_range};
    if (wanted == applied_) return;
    applied_ = wanted;
    if (frame.colorspace == AVCOL_SPC_UNSPECIFIED && frame.color_range != AVCOL_RANGE_JPEG) return;
    int* inverse = nullptr;
    int* table = nullptr;
    int sourceRange = 0, destinationRange = 0, brightness = 0, contrast = 0, saturation = 0;
    if (sws_getColorspaceDetails(scale_.get(), &inverse, &sourceRange, &table, &destinationRange, &brightness,
                                 &contrast, &saturation) < 0)
      return;  // an RGB source
    const int space = frame.colorspace == AVCOL_SPC_UNSPECIFIED ? SWS_CS_DEFAULT : int(frame.colorspace);
    if (frame.color_range == AVCOL_RANGE_JPEG) sourceRange = 1;
    sws_setColorspaceDetails(scale_.get(), sws_getCoefficients(space), sourceRange, table, destinationRange,
                             brightness, contrast, saturation);
  }

  struct ColourDetails {
    const SwsContext* scaler = nullptr;
    AVColorSpace space = AVCOL_SPC_UNSPECIFIED;
    AVColorRange range = AVCOL_RANGE_UNSPECIFIED;
    bool operator==(const ColourDetails& o) const { return scaler == o.scaler && space == o.space && range == o.range; }
  };
  ColourDetails applied_;
  std::unique_ptr<SwsContext, ScaleCloser> scale_;
};

TPicturePage PageOf(TIEBitmap&& bitmap, int index, int count, int fileType = ioAVI) {
  TPicturePage page;
  page.Bitmap = std::move(bitmap);
  DescribePage(page, fileType, index, count);
  return page;
}

class AviCodecImpl final : public PictureCodec {
 public:
  const char* Name() const override { return "AviCodec"; }

  void Read(const FileBytes& file, int fileType, const PageSink& onPage) const override {
    Check(file, fileType);
    VideoReader video(file);
    FrameConverter converter;
    FilePixelBudget budget(file.fileName);
    const int count = video.FrameCount();
    bool stopped = false;
    const int decoded = video.Decode([&](const AVFrame& frame, int index) {
      CheckHeaderSize(file.fileName, frame.width, frame.height);
      budget.Take(frame.width, frame.height);
      stopped = onPage(PageOf(converter.Convert(file, frame), index, std::max(count, index + 1))) == SinkAnswer::Stop;
      return !stopped;
    });
    if (stopped) return;
    if (decoded == 0) video.Fail("the AVI file holds no frame that can be decoded");
    if (decoded < count)
      video.Fail("the video is truncated (frame " + std::to_string(decoded + 1) + " of " + std::to_string(count) +
                 " cannot be decoded)");
  }

  // The frames before the one asked for are decoded (a frame builds on those
  // before it) but not converted.
  TPicturePage ReadPage(const FileBytes& file, int fileType, int pageIndex) const override {
    Check(file, fileType);
    VideoReader video(file);
    const int count = video.FrameCount();
    if (pageIndex < 0 || (count > 0 && pageIndex >= count)) ThrowNoSuchPage(file.fileName, pageIndex, count);
    FrameConverter converter;
    TPicturePage page;
    bool found = false;
    const int decoded = video.Decode([&](const AVFrame& frame, int index) {
      if (index < pageIndex) return true;
      CheckHeaderSize(file.fileName, frame.width, frame.height);
      page = PageOf(converter.Convert(file, frame), index, std::max(count, index + 1));
      found = true;
      return false;
    });
    if (!found) ThrowNoSuchPage(file.fileName, pageIndex, decoded);
    return page;
  }

 private:
  static void Check(const FileBytes& file, int fileType) {
    CheckNotEmpty(file);
    if (fileType != ioAVI) ThrowReadError(file.fileName, "the AVI reader does not read this file type");
    if (file.size > std::size_t(std::numeric_limits<std::int64_t>::max())) ThrowReadError(file.fileName, "the file is too large");
  }
};

}  // namespace

const PictureCodec* AviCodec() {
  static const AviCodecImpl codec;
  return &codec;
}

TPicturePage ReadFirstSequenceFrame(const FileBytes& file, int fileType) {
  CheckNotEmpty(file);
  VideoReader video(file, kIsoTracks);
  FrameConverter converter;
  TPicturePage page;
  video.Decode([&](const AVFrame& frame, int) {
    CheckHeaderSize(file.fileName, frame.width, frame.height);
    page = PageOf(converter.Convert(file, frame), 0, 1, fileType);
    return false;
  });
  if (page.Bitmap.Width() == 0) video.Fail("the image sequence holds no frame that can be decoded");
  return page;
}

// A RIFF file of form type "AVI " (or the "AVIX" of an OpenDML extension's later parts).
bool IsAviSignature(const FileBytes& file) {
  return HasBytesAt(file, 0, "RIFF") && (HasBytesAt(file, 8, "AVI ") || HasBytesAt(file, 8, "AVIX"));
}
