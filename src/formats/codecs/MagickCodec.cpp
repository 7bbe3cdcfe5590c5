// The Targa family, PCX, multi-page DCX and Photoshop files (their flattened
// composite) through Magick++, always told the format so that ImageMagick
// never decodes a file as a format of its own guessing.
#include <QIODevice>

#include <vector>

#include "Codecs.h"
#include "ColorProfiles.h"
#include "FormatTable.h"
#include "ImagingError.h"
#include "MagickSupport.h"
#include "PageSupport.h"
#include "PictureErrors.h"

namespace {

// ImageMagick's coder name (the row's coder) and the name for messages.
struct MagickFormat {
  const char* magick;
  const char* displayName;
};

MagickFormat FormatFor(int fileType) {
  const CodecSettings& settings = SettingsOf(fileType);
  return {settings.Coder, settings.DisplayName ? settings.DisplayName : "unknown"};
}

// The headers first: every page's size passes the size guard before any
// pixel memory is allocated.
int CheckedPageCount(const FileBytes& file, const MagickFormat& format, bool compositeOnly) {
  const std::vector<Magick::Image> headers = ReadMagickImages(file, format.magick, true, compositeOnly);
  if (headers.empty()) ThrowReadError(file.fileName, std::string("the file holds no ") + format.displayName + " picture");
  for (const Magick::Image& header : headers)
    CheckHeaderSize(file.fileName, std::int64_t(header.columns()), std::int64_t(header.rows()));
  return int(headers.size());
}

// A CMYK picture (a print PSD) goes through its profile, or the standard
// one, as CMYK JPEG and TIFF files do (ImageMagick's own RGB would come from
// the plain formula). 16-bit inks give 48-bit RGB.
TIEBitmap CmykBitmapFromMagick(Magick::Image& image, const TICCProfile& profile) {
  const Magick::OrientationType orientation = image.orientation();
  if (orientation != Magick::UndefinedOrientation && orientation != Magick::TopLeftOrientation) image.autoOrient();
  const int w = int(image.columns()), h = int(image.rows());
  const bool deep = image.depth() > 8;
  TIEBitmap bitmap(w, h, deep ? ie48RGB : ie24RGB);
  const TCmykToSrgb toSrgb(profile, false, deep);
  std::vector<std::uint8_t> inks(std::size_t(w) * 4 * (deep ? 2 : 1));
  for (int y = 0; y < h; ++y) {
    image.write(0, y, std::size_t(w), 1, "CMYK", deep ? Magick::ShortPixel : Magick::CharPixel, inks.data());
    toSrgb.Convert(inks.data(), bitmap.Scanline(y), w);
  }
  if (image.matte()) {
    bitmap.AddAlphaChannel();
    image.write(0, 0, std::size_t(w), std::size_t(h), "A", Magick::CharPixel, bitmap.AlphaScanline(0));
  }
  return bitmap;
}

void ReadPages(const FileBytes& file, int fileType, const MagickFormat& format, const PageSink& onPage) {
  const bool compositeOnly = fileType == ioPSD;  // a PSD's first image is the flattened picture
  const int count = CheckedPageCount(file, format, compositeOnly);
  std::vector<Magick::Image> images = ReadMagickImages(file, format.magick, false, compositeOnly);
  if (int(images.size()) != count)
    ThrowReadError(file.fileName, "the pages of the file cannot all be decoded");
  for (int i = 0; i < count; ++i) {
    TPicturePage page;
    Magick::Image& image = images[std::size_t(i)];
    const Magick::Blob icc = image.iccColorProfile();
    const TICCProfile profile = CheckedICCProfile(static_cast<const std::uint8_t*>(icc.data()), icc.length());
    page.Bitmap = image.colorSpace() == Magick::CMYKColorspace ? CmykBitmapFromMagick(image, profile)
                                                               : BitmapFromMagick(image);
    image = Magick::Image();  // done with its pixels
    DescribePage(page, fileType, i, count);
    AttachColorProfile(page, profile);
    if (onPage(std::move(page)) == SinkAnswer::Stop) return;
  }
}

class MagickCodecImpl final : public PictureCodec {
 public:
  const char* Name() const override { return "MagickCodec"; }

  void Read(const FileBytes& file, int fileType, const PageSink& onPage) const override {
    CheckNotEmpty(file);
    const MagickFormat format = FormatFor(fileType);
    if (!format.magick) ThrowReadError(file.fileName, "the Magick++ reader does not read this file type");
    try {
      ReadPages(file, fileType, format, onPage);
    } catch (const Magick::Exception& e) {
      ThrowReadError(file.fileName, std::string("the ") + format.displayName + " picture cannot be read: " +
                                        MagickFailureReason(e));
    } catch (const ImagingError& e) {
      ThrowReadError(file.fileName, e.what());
    } catch (const std::bad_alloc&) {
      ThrowReadError(file.fileName, "not enough memory to decode the picture");
    }
  }

  bool CanWrite(int fileType) const override { return FormatFor(fileType).magick != nullptr; }
  bool CanWriteMultiplePages(int fileType) const override { return fileType == ioDCX; }

  void Write(QIODevice& out, int fileType, const std::vector<TPageRef>& pages) const override {
    const MagickFormat format = FormatFor(fileType);
    if (!format.magick) return PictureCodec::Write(out, fileType, pages);
    CheckPagesToWrite(pages, format.displayName, CanWriteMultiplePages(fileType));
    WithMagickWriteErrors(format.displayName, [&] {
      std::vector<Magick::Image> images;
      for (const TPageRef& page : pages) images.push_back(MagickFromBitmap(*page.Bitmap));
      WriteMagickImages(images, format.magick, out);
    });
  }
};

}  // namespace

const PictureCodec& MagickCodec() {
  static const MagickCodecImpl codec;
  return codec;
}

// Manufacturer 10, a known version (0, 2, 3, 4 or 5), run-length encoding 1.
bool IsPcxSignature(const FileBytes& file) {
  return file.size >= 128 && file.data[0] == 0x0A && file.data[1] <= 5 && file.data[1] != 1 && file.data[2] == 1;
}
bool IsDcxSignature(const FileBytes& file) { return HasBytesAt(file, 0, "\xB1\x68\xDE\x3A"); }
// Photoshop's "8BPS", version 1 (PSD) or 2 (PSB).
bool IsPsdSignature(const FileBytes& file) {
  return HasBytesAt(file, 0, "8BPS\0\1") || HasBytesAt(file, 0, "8BPS\0\2");
}
