// WebP through libwebp and its demux library: lossy, lossless and alpha
// pictures, and animations, whose frames become pages, each the canvas as a
// viewer shows it at that frame (libwebp's animation decoder composites the
// frames with their blending and disposal). ICC, EXIF and XMP chunks are kept.
#include <webp/decode.h>
#include <webp/demux.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "Codecs.h"
#include "ColorProfiles.h"
#include "InterleavedRows.h"
#include "Metadata.h"
#include "PageSupport.h"
#include "Shrink.h"

namespace {

using Demuxer = std::unique_ptr<WebPDemuxer, decltype(&WebPDemuxDelete)>;
using AnimDecoder = std::unique_ptr<WebPAnimDecoder, decltype(&WebPAnimDecoderDelete)>;

// Failures found here rather than by a libwebp call pass a fixed code, so both kinds share one
// wording; VP8_STATUS_BITSTREAM_ERROR falls to the default.
std::string StatusText(VP8StatusCode status) {
  switch (status) {
    case VP8_STATUS_NOT_ENOUGH_DATA: return "the WebP data is incomplete (the file may be truncated)";
    case VP8_STATUS_UNSUPPORTED_FEATURE: return "the WebP data uses a feature libwebp does not support";
    case VP8_STATUS_OUT_OF_MEMORY: return "there is not enough memory to decode the WebP data";
    default: return "the WebP data is damaged";
  }
}

// A chunk's bytes ("ICCP", "EXIF", "XMP "), empty when the file has none.
std::vector<std::uint8_t> Chunk(const WebPDemuxer* demuxer, const char* fourcc) {
  WebPChunkIterator chunk;
  std::vector<std::uint8_t> bytes;
  // The 1 asks for the first chunk of that name; later duplicates are ignored. The iterator points
  // into the demuxer's data, so the bytes are copied before it is released.
  if (WebPDemuxGetChunk(demuxer, fourcc, 1, &chunk))
    bytes.assign(chunk.chunk.bytes, chunk.chunk.bytes + chunk.chunk.size);
  WebPDemuxReleaseChunkIterator(&chunk);
  return bytes;
}

// Alpha is the fourth byte of each pixel, so pixel 2 is tested at byte 11. The scan stops at the
// first value other than 255.
bool AnyTransparent(const std::uint8_t* rgba, std::size_t pixels) {
  for (std::size_t i = 0; i < pixels; ++i)
    if (rgba[i * 4 + 3] != 255) return true;
  return false;
}

// Reads one file. Read sets the canvas size, profile and metadata first, because ReadStill,
// ReadFrames and Describe take them from the members. The file is held by reference and must
// outlive the reader.
class WebpReader {
 public:
  explicit WebpReader(const FileBytes& file) : file_(file) {}

  // Every frame; with a preview box a still picture is decoded scaled to the
  // least size that holds it fitted into the box (an animation's frames,
  // which build on each other, at full size).
  void Read(const PageSink& onPage, const PreviewBox* box = nullptr) {
    CheckNotEmpty(file_);
    const WebPData data{file_.data, file_.size};
    WebPDemuxState state = WEBP_DEMUX_PARSE_ERROR;
    // The partial parser reports how far it came, which lets a file that ends early be told from a
    // damaged one. Anything short of WEBP_DEMUX_DONE is refused.
    demuxer_.reset(WebPDemuxPartial(&data, &state));
    if (!demuxer_ || state != WEBP_DEMUX_DONE)
      ThrowReadError(file_.fileName, state == WEBP_DEMUX_PARSED_HEADER || state == WEBP_DEMUX_PARSING_HEADER
                                         ? StatusText(VP8_STATUS_NOT_ENOUGH_DATA)
                                         : StatusText(VP8_STATUS_BITSTREAM_ERROR));
    width_ = int(WebPDemuxGetI(demuxer_.get(), WEBP_FF_CANVAS_WIDTH));
    height_ = int(WebPDemuxGetI(demuxer_.get(), WEBP_FF_CANVAS_HEIGHT));
    CheckHeaderSize(file_.fileName, width_, height_);
    ReadChunks();
    // The box is not handed to ReadFrames, so previews of animations come out at canvas size.
    if (WebPDemuxGetI(demuxer_.get(), WEBP_FF_FORMAT_FLAGS) & ANIMATION_FLAG)
      ReadFrames(onPage);
    else
      onPage(ReadStill(box));
  }

 private:
  void ReadChunks() {
    const std::vector<std::uint8_t> icc = Chunk(demuxer_.get(), "ICCP");
    // A null profile stands for a file without an ICCP chunk.
    profile_ = icc.empty() ? nullptr : CheckedICCProfile(icc.data(), icc.size());
    std::vector<std::uint8_t> exif = Chunk(demuxer_.get(), "EXIF");
    // Some writers keep the JPEG segment's "Exif\0\0" before the TIFF header.
    static const std::uint8_t kExifId[6] = {'E', 'x', 'i', 'f', 0, 0};
    // The size test comes first so that the comparison cannot run past a short chunk. Being
    // strict, it leaves a chunk of exactly these six bytes as it is.
    if (exif.size() > sizeof kExifId && std::equal(kExifId, kExifId + sizeof kExifId, exif.begin()))
      exif.erase(exif.begin(), exif.begin() + sizeof kExifId);
    const std::vector<std::uint8_t> xmp = Chunk(demuxer_.get(), "XMP ");
    metadata_ = MetadataFromBlocks(exif.data(), exif.size(), std::string(xmp.begin(), xmp.end()));
  }

  // A still picture: colour straight into the bitmap's rows; with alpha
  // through an RGBA buffer, split into colour and the alpha plane. libwebp
  // scales it down while decoding to the size a preview box needs.
  TPicturePage ReadStill(const PreviewBox* box) {
    WebPDecoderConfig config;
    // This resets the whole config, so it has to come before any field is set. It fails when the
    // library and its headers do not match.
    if (!WebPInitDecoderConfig(&config)) ThrowReadError(file_.fileName, "libwebp cannot be used");
    const VP8StatusCode features = WebPGetFeatures(file_.data, file_.size, &config.input);
    if (features != VP8_STATUS_OK) ThrowReadError(file_.fileName, StatusText(features));
    // The bitmap is sized from the canvas that passed CheckHeaderSize, so a picture that reports
    // another size is refused before anything is allocated.
    if (config.input.width != width_ || config.input.height != height_)
      ThrowReadError(file_.fileName, StatusText(VP8_STATUS_BITSTREAM_ERROR));
    const bool alpha = config.input.has_alpha != 0;
    const TLoadSize scaled = box ? ScaledLoadSize(width_, height_, box->width, box->height) : TLoadSize{width_, height_};
    const int width = int(scaled.Width), height = int(scaled.Height);
    // Scaling stays off at full size, as it does whenever no box is given.
    if (width != width_ || height != height_) {
      config.options.use_scaling = 1;
      config.options.scaled_width = width;
      config.options.scaled_height = height;
    }
    TPicturePage page;
    page.Bitmap.Allocate(width, height, ie24RGB);
    std::vector<std::uint8_t> rgba;
    // libwebp writes into memory owned here, either the RGBA buffer or the bitmap, and does not
    // free it.
    config.output.is_external_memory = 1;
    if (alpha) {
      rgba.resize(std::size_t(width) * std::size_t(height) * 4);
      config.output.colorspace = MODE_RGBA;
      // Rows are packed without padding: 100 x 50 pixels give a stride of 400 and 20000 bytes.
      config.output.u.RGBA = {rgba.data(), width * 4, rgba.size()};
    } else {
      config.output.colorspace = MODE_RGB;
      // The bitmap's own stride is passed, so any padding at the end of its rows is stepped over.
      config.output.u.RGBA = {page.Bitmap.Scanline(0), int(page.Bitmap.RowStride()),
                              page.Bitmap.RowStride() * std::size_t(height)};
    }
    const VP8StatusCode status = WebPDecode(file_.data, file_.size, &config);
    // Released before the status is looked at, since the throw below would skip it.
    WebPFreeDecBuffer(&config.output);
    if (status != VP8_STATUS_OK) ThrowReadError(file_.fileName, StatusText(status));
    if (alpha) {
      page.Bitmap.AddAlphaChannel();
      for (int y = 0; y < height; ++y) StoreRow8(page.Bitmap, y, rgba.data() + std::size_t(y) * width * 4, 4);
    }
    Describe(page, 0, 1);
    page.Params.Width = width_;  // a preview's parameters are those of the full picture
    page.Params.Height = height_;
    return page;
  }

  void ReadFrames(const PageSink& onPage) {
    WebPAnimDecoderOptions options;
    if (!WebPAnimDecoderOptionsInit(&options)) ThrowReadError(file_.fileName, "libwebp cannot be used");
    // This mode leaves the colours unmultiplied by alpha, in the four-byte order that CanvasPage
    // reads.
    options.color_mode = MODE_RGBA;
    options.use_threads = 0;
    const WebPData data{file_.data, file_.size};
    // The owning pointer releases the decoder on a throw and when the sink stops early.
    const AnimDecoder decoder(WebPAnimDecoderNew(&data, &options), WebPAnimDecoderDelete);
    WebPAnimInfo info;
    if (!decoder || !WebPAnimDecoderGetInfo(decoder.get(), &info))
      ThrowReadError(file_.fileName, StatusText(VP8_STATUS_BITSTREAM_ERROR));
    const int count = int(info.frame_count);
    FilePixelBudget budget(file_.fileName);
    for (int index = 0; index < count; ++index) {
      // Each frame is charged the full canvas before it is decoded, however small its own
      // rectangle: ten frames of 1000 x 1000 take ten million pixels.
      budget.Take(width_, height_);
      std::uint8_t* canvas = nullptr;
      int timestamp = 0;
      // Fewer frames than the header counted is an error too. Pages already handed to the sink
      // stay delivered.
      if (!WebPAnimDecoderHasMoreFrames(decoder.get()) ||
          !WebPAnimDecoderGetNext(decoder.get(), &canvas, &timestamp) || !canvas)
        ThrowReadError(file_.fileName, "frame " + std::to_string(index + 1) + " of " + std::to_string(count) +
                                           " cannot be decoded: " + StatusText(VP8_STATUS_BITSTREAM_ERROR));
      // The canvas belongs to the decoder and is overwritten by the next frame, so it is copied
      // into a page at once.
      if (onPage(CanvasPage(canvas, index, count)) == SinkAnswer::Stop) return;
    }
  }

  // The alpha plane is added only if this canvas has a pixel that is not opaque, so pages of one
  // animation can differ in it.
  TPicturePage CanvasPage(const std::uint8_t* canvas, int index, int count) const {
    TPicturePage page;
    page.Bitmap.Allocate(width_, height_, ie24RGB);
    const std::size_t rowBytes = std::size_t(width_) * 4;
    const bool alpha = AnyTransparent(canvas, std::size_t(width_) * std::size_t(height_));
    if (alpha) page.Bitmap.AddAlphaChannel();
    for (int y = 0; y < height_; ++y) StoreRow8(page.Bitmap, y, canvas + std::size_t(y) * rowBytes, 4);
    Describe(page, index, count);
    return page;
  }

  void Describe(TPicturePage& page, int index, int count) const {
    DescribePage(page, ioWEBP, index, count);
    // Metadata goes to the first page alone, the colour profile to every page.
    if (index == 0) page.Params.Metadata = metadata_;
    AttachColorProfile(page, profile_);
  }

  const FileBytes& file_;
  Demuxer demuxer_{nullptr, WebPDemuxDelete};
  int width_ = 0, height_ = 0;
  TICCProfile profile_;
  TMetadata metadata_;
};

// Holds no state: each call makes its own WebpReader, so the one shared instance can serve them
// all.
class WebpCodecImpl final : public PictureCodec {
 public:
  const char* Name() const override { return "WebpCodec"; }
  void Read(const FileBytes& file, int, const PageSink& onPage) const override { WebpReader(file).Read(onPage); }
  void ReadPreviews(const FileBytes& file, int, PreviewBox box, const PageSink& onPage) const override {
    WebpReader(file).Read(onPage, &box);
  }
};

}  // namespace

const PictureCodec* WebpCodec() {
  static const WebpCodecImpl codec;
  return &codec;
}

// Bytes 4 to 7, the RIFF size, are not compared. A match says nothing about the rest of the file,
// which Read checks.
bool IsWebpSignature(const FileBytes& file) { return HasBytesAt(file, 0, "RIFF") && HasBytesAt(file, 8, "WEBP"); }
