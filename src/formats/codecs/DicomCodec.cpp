// DICOM through DCMTK: each frame a page, rendered by DCMTK's image module
// (modality transform, photometric interpretations, planar data) and
// decompressed by its codecs (JPEG baseline, extended and lossless,
// JPEG-LS, RLE) and by OpenJPEG for JPEG 2000 (DicomJpeg2000.h), one frame
// at a time. Grey frames of more than 8 bits stay
// at 16 bits. The file's own window (VOI) is not burnt into the pixels: it
// becomes the grey tone curve of an ICC profile on the page, so that the
// views and the thumbnails, which show every picture through its profile,
// show the window, while the full-size TIFF keeps every level of the file.
#include <dcmtk/config/osconfig.h>

#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcistrmb.h>
#include <dcmtk/dcmdata/dcrledrg.h>
#include <dcmtk/dcmdata/dcxfer.h>
#include <dcmtk/dcmimage/diregist.h>
#include <dcmtk/dcmimgle/dcmimage.h>
#include <dcmtk/dcmjpeg/djdecode.h>
#include <dcmtk/dcmjpls/djdecode.h>
#include <dcmtk/oflog/oflog.h>

#include <lcms2.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Codecs.h"
#include "ColorProfiles.h"
#include "DicomJpeg2000.h"
#include "PageSupport.h"

namespace {

// FormatOptions keys: the file's window, as read (DICOM's own units).
constexpr const char* kWindowCenterOption = "DICOM_WindowCenter";
constexpr const char* kWindowWidthOption = "DICOM_WindowWidth";
// Points of the window's tone curve over the 16-bit range: lcms2
// interpolates between them, within a level of an 8-bit screen.
constexpr int kWindowCurvePoints = 4096;

// DCMTK's decompression codecs are registered once for the whole program;
// its log would print every damaged file's warnings on standard error.
void RegisterCodecs() {
  static std::once_flag once;
  std::call_once(once, [] {
    OFLog::configure(OFLogger::OFF_LOG_LEVEL);
    DJDecoderRegistration::registerCodecs();
    DJLSDecoderRegistration::registerCodecs();
    DcmRLEDecoderRegistration::registerCodecs();
    RegisterDicomJpeg2000Codec();
  });
}

struct Window {
  double center = 0;
  double width = 0;
};

// DICOM's linear window function: the share of the display range that a
// value gives, 0..1.
double Windowed(double value, const Window& window) {
  const double low = window.center - 0.5 - (window.width - 1) / 2;
  const double high = window.center - 0.5 + (window.width - 1) / 2;
  if (value <= low) return 0;
  if (value > high) return 1;
  return (value - (window.center - 0.5)) / (window.width - 1) + 0.5;
}

double SrgbToLinear(double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); }

// A grey profile that shows the 16-bit levels of a page as the window shows
// the values they stand for: level 0 is the value low, 65535 the value
// high (reversed for pictures whose largest value is black). The screen's
// level of the window goes through sRGB's own tone curve so that the
// conversion to sRGB gives it back.
TICCProfile WindowProfile(const Window& window, double low, double high, bool reversed) {
  std::vector<cmsUInt16Number> table(kWindowCurvePoints);
  for (int i = 0; i < kWindowCurvePoints; ++i) {
    const double level = double(i) / (kWindowCurvePoints - 1);
    const double value = low + (reversed ? 1 - level : level) * (high - low);
    const double shown = reversed ? 1 - Windowed(value, window) : Windowed(value, window);
    table[std::size_t(i)] = cmsUInt16Number(std::lround(65535 * SrgbToLinear(shown)));
  }
  std::unique_ptr<cmsToneCurve, decltype(&cmsFreeToneCurve)> curve(
      cmsBuildTabulatedToneCurve16(nullptr, kWindowCurvePoints, table.data()), cmsFreeToneCurve);
  if (!curve) return nullptr;
  // The white of sRGB's own grey, so that white stays white.
  cmsCIExyY d65;
  cmsWhitePointFromTemp(&d65, 6504);
  std::unique_ptr<void, decltype(&cmsCloseProfile)> profile(cmsCreateGrayProfile(&d65, curve.get()), cmsCloseProfile);
  return SavedProfile(profile.get());
}

class DicomReader {
 public:
  explicit DicomReader(const FileBytes& file) : file_(file), budget_(file.fileName) { RegisterCodecs(); }

  void ReadPages(int onlyPage, const PageSink& onPage) {
    Parse();
    const Uint16 rows = Value(DCM_Rows), columns = Value(DCM_Columns);
    CheckHeaderSize(file_.fileName, columns, rows);
    const int frames = FrameCount();
    if (onlyPage >= frames) ThrowNoSuchPage(file_.fileName, onlyPage, frames);
    for (int frame = onlyPage < 0 ? 0 : onlyPage; frame < frames; ++frame) {
      // Each frame is counted against the file's bound before it is decoded.
      if (onlyPage < 0) budget_.Take(columns, rows);
      if (onPage(DecodeFrame(frame, frames)) == SinkAnswer::Stop || onlyPage >= 0) return;
    }
  }

 private:
  void Parse() {
    CheckNotEmpty(file_);
    DcmInputBufferStream stream;
    stream.setBuffer(file_.data, offile_off_t(file_.size));
    stream.setEos();
    dicom_.transferInit();
    const OFCondition read = dicom_.read(stream, EXS_Unknown, EGL_noChange, DCM_MaxReadLength);
    dicom_.transferEnd();
    if (read.bad()) ThrowReadError(file_.fileName, std::string("it is not a DICOM file that can be read (") + read.text() + ")");
    dataset_ = dicom_.getDataset();
    if (!dataset_ || !dataset_->tagExists(DCM_PixelData))
      ThrowReadError(file_.fileName, "the DICOM file holds no picture");
    transferSyntax_ = dataset_->getOriginalXfer();
    syntaxName_ = DcmXfer(transferSyntax_).getXferName();
    if (const E_TransferSyntax adopted = AdoptHighThroughputJpeg2000(dicom_); adopted != EXS_Unknown) {
      transferSyntax_ = adopted;
      syntaxName_ = "High-Throughput JPEG 2000";
    }
  }

  Uint16 Value(const DcmTagKey& tag) const {
    Uint16 value = 0;
    dataset_->findAndGetUint16(tag, value);
    return value;
  }

  int FrameCount() const {
    Sint32 frames = 1;
    if (dataset_->findAndGetSint32(DCM_NumberOfFrames, frames).bad()) frames = 1;
    if (frames < 1) ThrowReadError(file_.fileName, "the DICOM file says it has " + std::to_string(frames) + " frames");
    return int(frames);
  }

  // The file's first window, when it has one of some width.
  bool FileWindow(Window& window) const {
    Float64 center = 0, width = 0;
    if (dataset_->findAndGetFloat64(DCM_WindowCenter, center).bad() ||
        dataset_->findAndGetFloat64(DCM_WindowWidth, width).bad() || !(width >= 1) || !std::isfinite(center))
      return false;
    window = {center, width};
    return true;
  }

  TPicturePage DecodeFrame(int frame, int frames) {
    TakeJpeg2000FrameError();  // nothing left from an earlier file
    DicomImage image(dataset_, transferSyntax_, CIF_UsePartialAccessToPixelData, unsigned(frame), 1);
    if (image.getStatus() != EIS_Normal) {
      const std::string reason = TakeJpeg2000FrameError();
      ThrowReadError(file_.fileName, "frame " + std::to_string(frame + 1) + " cannot be decoded (" +
                                         (reason.empty() ? DicomImage::getString(image.getStatus()) : reason) +
                                         ", " + syntaxName_ + ")");
    }
    CheckHeaderSize(file_.fileName, std::int64_t(image.getWidth()), std::int64_t(image.getHeight()));
    const bool grey = image.isMonochrome() != 0;
    const int bits = image.getDepth() > 8 ? 16 : 8;
    TPicturePage page;
    page.Bitmap.Allocate(int(image.getWidth()), int(image.getHeight()),
                         grey ? (bits == 16 ? ie16g : ie8g) : (bits == 16 ? ie48RGB : ie24RGB));
    // Every level of the file, from its smallest possible value to its largest.
    if (grey) image.setNoVoiTransformation();
    const unsigned long size = page.Bitmap.RowStride() * unsigned(page.Bitmap.Height());
    if (!image.getOutputData(page.Bitmap.Scanline(0), size, bits, 0, 0))
      ThrowReadError(file_.fileName, "frame " + std::to_string(frame + 1) + " cannot be rendered");
    DescribePage(page, ioDICOM, frame, frames);
    if (grey) AttachWindow(image, page);
    return page;
  }

  void AttachWindow(const DicomImage& image, TPicturePage& page) const {
    Window window;
    double low = 0, high = 0;
    if (!FileWindow(window) || !image.getMinMaxValues(low, high, 1) || !(high > low)) return;
    page.Params.FormatOptions[kWindowCenterOption] = std::to_string(window.center);
    page.Params.FormatOptions[kWindowWidthOption] = std::to_string(window.width);
    const bool reversed = image.getPhotometricInterpretation() == EPI_Monochrome1;
    AttachColorProfile(page, WindowProfile(window, low, high, reversed));
  }

  const FileBytes& file_;
  FilePixelBudget budget_;
  DcmFileFormat dicom_;
  DcmDataset* dataset_ = nullptr;
  E_TransferSyntax transferSyntax_ = EXS_Unknown;
  std::string syntaxName_;  // for messages
};

class DicomCodecImpl final : public PictureCodec {
 public:
  const char* Name() const override { return "DicomCodec"; }

  void Read(const FileBytes& file, int, const PageSink& onPage) const override {
    DicomReader(file).ReadPages(-1, onPage);
  }

  TPicturePage ReadPage(const FileBytes& file, int, int pageIndex) const override {
    if (pageIndex < 0) ThrowNoSuchPage(file.fileName, pageIndex, 0);
    TPicturePage page;
    DicomReader(file).ReadPages(pageIndex, [&](TPicturePage&& read) { page = std::move(read); });
    return page;
  }
};

}  // namespace

const PictureCodec* DicomCodec() {
  static const DicomCodecImpl codec;
  return &codec;
}

// The preamble of 128 bytes, then "DICM".
bool IsDicomSignature(const FileBytes& file) { return HasBytesAt(file, 128, "DICM"); }
