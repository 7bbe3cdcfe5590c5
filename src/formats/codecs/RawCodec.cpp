// Camera raw (DNG and the cameras' own formats) through LibRaw's
// thread-safe library. The full picture is LibRaw's own processing at 16
// bits per channel: the camera's white balance, sRGB output, turned upright.
// A strip preview takes the embedded JPEG preview when it is large enough,
// else a half-size decode; either way the page's parameters describe the
// processed full picture.
#include <libraw/libraw.h>

#include <cstring>
#include <memory>
#include <string>
#include <utility>

#include "ChildProcess.h"
#include "Codecs.h"
#include "Metadata.h"
#include "PageSupport.h"
#include "PictureErrors.h"
#include "Shrink.h"
#include "TiffOrientation.h"

namespace {

// A camera file parses in milliseconds; a parse still busy after this long
// is looping on damaged data.
constexpr unsigned kParseSeconds = 20;

// LibRaw's rotation of its output (dcraw's flip: bit 2 transposes, bit 1
// mirrors the rows, bit 0 the columns) as a TIFF orientation.
int OrientationOfFlip(int flip) {
  static const int kOrientations[8] = {1, 2, 4, 3, 5, 8, 6, 7};
  return kOrientations[flip & 7];
}

// The JPEG's own EXIF orientation, when it has one other than upright.
bool HasOwnOrientation(const std::uint8_t* data, std::size_t size);

class RawReader {
 public:
  explicit RawReader(const FileBytes& file) : file_(file), raw_(std::make_unique<LibRaw>(LIBRAW_OPTIONS_NONE)) {
    raw_->set_dataerror_handler(&RawReader::OnDataError, this);
  }
  ~RawReader() { raw_->recycle(); }
  RawReader(const RawReader&) = delete;
  RawReader& operator=(const RawReader&) = delete;

  TPicturePage ReadFull() {
    Open();
    Process(false);
    TPicturePage page = MemoryImage();
    Describe(page, page.Bitmap.Width(), page.Bitmap.Height());
    return page;
  }

  TPicturePage ReadPreview(PreviewBox box) {
    Open();
    int fullWidth = 0, fullHeight = 0;
    OutputSize(fullWidth, fullHeight);
    const TLoadSize need = LeastLoadSize(fullWidth, fullHeight, box.width, box.height);
    TPicturePage page;
    if (!EmbeddedPreview(box, need, page)) {
      // Half size, when that is still enough: every 2 x 2 block of sites gives one pixel.
      Reopen();
      const bool half = need.CoveredBy((fullWidth + 1) / 2, (fullHeight + 1) / 2);
      Process(half);
      page = MemoryImage();
    }
    Describe(page, fullWidth, fullHeight);
    return page;
  }

 private:
  static void OnDataError(void* self, const char*, const int offset) {
    // A negative offset is LibRaw's end of file: the raw data stops short.
    if (offset < 0) static_cast<RawReader*>(self)->truncated_ = true;
  }

  void Check(int code, const char* what) const {
    if (code == LIBRAW_SUCCESS) return;
    ThrowReadError(file_.fileName, std::string("the camera raw data cannot be ") + what + " (" +
                                       libraw_strerror(code) + ")");
  }

  // Parses the file and holds its sizes to the size guard before anything is unpacked.
  void Open() {
    CheckNotEmpty(file_);
    ParseAwayFirst();
    const int opened = raw_->open_buffer(const_cast<std::uint8_t*>(file_.data), file_.size);
    if (opened != LIBRAW_SUCCESS)
      ThrowReadError(file_.fileName, std::string("it is not a camera raw file that LibRaw reads (") +
                                         libraw_strerror(opened) + ")");
    const libraw_image_sizes_t& sizes = raw_->imgdata.sizes;
    CheckHeaderSize(file_.fileName, sizes.raw_width, sizes.raw_height);
    CheckHeaderSize(file_.fileName, sizes.width, sizes.height);
  }

  // LibRaw's parsers of the cameras' formats do not survive every damaged
  // file (some overrun a buffer, and the C library ends the process): the
  // first parse of a read runs in a child process, and only a file that
  // child survives is parsed here.
  void ParseAwayFirst() {
    if (std::exchange(parsedAway_, true)) return;
    const bool survived = SurvivesInChild(
        [this] { raw_->open_buffer(const_cast<std::uint8_t*>(file_.data), file_.size); }, kParseSeconds);
    if (!survived) ThrowReadError(file_.fileName, "its camera raw data is damaged (LibRaw failed on it)");
  }

  // LibRaw's size adjustment cannot be undone: parse the file once more.
  void Reopen() {
    raw_->recycle();
    Open();
  }

  // The processed picture's size, upright, as a full decode gives it.
  void OutputSize(int& width, int& height) {
    Check(raw_->adjust_sizes_info_only(), "read");
    width = raw_->imgdata.sizes.iwidth;
    height = raw_->imgdata.sizes.iheight;
    CheckHeaderSize(file_.fileName, width, height);
  }

  void Process(bool halfSize) {
    libraw_output_params_t& params = raw_->imgdata.params;
    params.output_bps = 16;
    params.use_camera_wb = 1;
    params.output_color = 1;  // sRGB
    params.half_size = halfSize ? 1 : 0;
    const int unpacked = raw_->unpack();
    // LibRaw refuses data that would run past the file's end, or notes where it did.
    if (unpacked == LIBRAW_IO_ERROR || truncated_)
      ThrowReadError(file_.fileName, "the camera raw data stops short (the file may be truncated)");
    Check(unpacked, "unpacked");
    Check(raw_->dcraw_process(), "processed");
  }

  // LibRaw's output, already upright, copied straight into the bitmap's rows.
  TPicturePage MemoryImage() {
    int width = 0, height = 0, colors = 0, bits = 0;
    raw_->get_mem_image_format(&width, &height, &colors, &bits);
    if (colors != 3 || bits != 16) ThrowReadError(file_.fileName, "LibRaw gave no 16-bit RGB picture");
    CheckHeaderSize(file_.fileName, width, height);
    TPicturePage page;
    page.Bitmap.Allocate(width, height, ie48RGB);
    Check(raw_->copy_mem_image(page.Bitmap.Scanline(0), int(page.Bitmap.RowStride()), 0), "processed");
    return page;
  }

  // The camera's JPEG preview, DCT-scaled for the box, when it covers what
  // the box needs; false to decode the raw instead. A damaged preview is not
  // the picture: the raw data is decoded then.
  bool EmbeddedPreview(PreviewBox box, const TLoadSize& need, TPicturePage& page) {
    if (raw_->unpack_thumb() != LIBRAW_SUCCESS) return false;
    const libraw_thumbnail_t& thumb = raw_->imgdata.thumbnail;
    if (thumb.tformat != LIBRAW_THUMBNAIL_JPEG || thumb.thumb == nullptr || thumb.tlength == 0) return false;
    const FileBytes jpeg{reinterpret_cast<const std::uint8_t*>(thumb.thumb), thumb.tlength, file_.fileName};
    bool decoded = false;
    try {
      JpegCodec().ReadPreviews(jpeg, ioJPEG, box, [&](TPicturePage&& preview) {
        page = std::move(preview);
        decoded = true;
      });
    } catch (const PictureReadError&) {
      return false;
    }
    if (!decoded) return false;
    // Cameras store the preview as the sensor sees it; LibRaw's flip turns it as it turns the raw.
    if (!HasOwnOrientation(jpeg.data, jpeg.size)) ApplyOrientation(page.Bitmap, OrientationOfFlip(FlipOf()));
    if (!need.CoveredBy(page.Bitmap.Width(), page.Bitmap.Height())) return false;
    page.Params = TIOParams();
    return true;
  }

  int FlipOf() const { return raw_->imgdata.sizes.flip; }

  void Describe(TPicturePage& page, int width, int height) const {
    DescribePage(page, ioRAW, 0, 1);
    // The processed full picture, also when a smaller one was decoded for a preview.
    page.Params.Width = width;
    page.Params.Height = height;
    page.Params.BitsPerSample = 16;
    page.Params.SamplesPerPixel = 3;
    page.Params.Orientation = kUprightOrientation;
  }

  const FileBytes& file_;
  std::unique_ptr<LibRaw> raw_;
  bool truncated_ = false;
  bool parsedAway_ = false;
};

// Scans the JPEG's markers up to its first scan for an EXIF block.
bool HasOwnOrientation(const std::uint8_t* data, std::size_t size) {
  std::size_t at = 2;
  while (at + 4 <= size && data[at] == 0xFF) {
    const int marker = data[at + 1];
    const std::size_t length = std::size_t(data[at + 2]) << 8 | data[at + 3];
    if (marker == 0xDA || length < 2 || at + 2 + length > size) break;
    if (marker == 0xE1 && ExifOrientation(data + at + 4, length - 2) != kUprightOrientation) return true;
    at += 2 + length;
  }
  return false;
}

class RawCodecImpl final : public PictureCodec {
 public:
  const char* Name() const override { return "RawCodec"; }

  void Read(const FileBytes& file, int, const PageSink& onPage) const override {
    onPage(RawReader(file).ReadFull());
  }

  void ReadPreviews(const FileBytes& file, int, PreviewBox box, const PageSink& onPage) const override {
    onPage(RawReader(file).ReadPreview(box));
  }
};

}  // namespace

const PictureCodec* RawCodec() {
  static const RawCodecImpl codec;
  return &codec;
}
