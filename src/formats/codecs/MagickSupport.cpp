#include "MagickSupport.h"

#include <QIODevice>

#include <algorithm>
#include <cstring>
#include <mutex>

#include "PageSupport.h"
#include "PictureErrors.h"
#include "PixelFormats.h"
#include "SizeGuard.h"

void EnsureMagick() {
  static std::once_flag once;
  std::call_once(once, [] {
    Magick::InitializeMagick(nullptr);
    // Our own guard, so that ImageMagick refuses what the program would refuse
    // anyway before it allocates the pixels; the policy file can only lower these.
    Magick::ResourceLimits::width(MagickCore::MagickSizeType(kMaxPictureSide));
    Magick::ResourceLimits::height(MagickCore::MagickSizeType(kMaxPictureSide));
    Magick::ResourceLimits::area(MagickCore::MagickSizeType(ReadPixelLimit()));
  });
}

namespace {
// ImageMagick appends " @ error/coder.c/Function/123" to its messages: not for users.
std::string WithoutSourceLocation(std::string text) {
  const std::size_t at = text.find(" @ ");
  if (at != std::string::npos) text.erase(at);
  // Reading from memory, ImageMagick names an empty file: "... `'".
  const std::string noName = " `'";
  if (text.size() >= noName.size() && text.compare(text.size() - noName.size(), noName.size(), noName) == 0)
    text.erase(text.size() - noName.size());
  const std::string prefix = "ImageMagick: ";
  const std::size_t client = text.find(": ");
  if (text.rfind(prefix, 0) == 0) text.erase(0, prefix.size());
  else if (client != std::string::npos && client < 24 && text.find(' ') > client) text.erase(0, client + 2);
  return text;
}
}  // namespace

namespace {

// Bytes a pixel may take in ImageMagick's pixel cache (a 16-bit RGBA pixel
// and its colour index): below this much memory or disk for a picture at
// the size guard, the system's policy allows less than the program.
constexpr std::int64_t kMagickBytesPerPixel = 10;

std::string Mebibytes(MagickCore::MagickSizeType bytes) {
  if (bytes >= (MagickCore::MagickSizeType(1) << 30) && bytes % (MagickCore::MagickSizeType(1) << 30) == 0)
    return std::to_string(bytes >> 30) + " GiB";
  return std::to_string(bytes >> 20) + " MiB";
}

// ImageMagick's limits as they stand, when the system's policy has set any of
// them below what the size guard lets through; else empty.
std::string LimitsBelowTheGuard() {
  const MagickCore::MagickSizeType width = Magick::ResourceLimits::width();
  const MagickCore::MagickSizeType height = Magick::ResourceLimits::height();
  const MagickCore::MagickSizeType memory = Magick::ResourceLimits::memory();
  const MagickCore::MagickSizeType disk = Magick::ResourceLimits::disk();
  const auto guardBytes = MagickCore::MagickSizeType(kMaxPicturePixels * kMagickBytesPerPixel);
  const bool lower = width < MagickCore::MagickSizeType(kMaxPictureSide) ||
                     height < MagickCore::MagickSizeType(kMaxPictureSide) || std::max(memory, disk) < guardBytes;
  if (!lower) return std::string();
  return "at most " + std::to_string(width) + " x " + std::to_string(height) + " pixels, " + Mebibytes(memory) +
         " of memory and " + Mebibytes(disk) + " of disk";
}

}  // namespace

std::string MagickFailureReason(const Magick::Exception& e) {
  const std::string detail = WithoutSourceLocation(e.what());
  if (dynamic_cast<const Magick::ErrorResourceLimit*>(&e) || dynamic_cast<const Magick::ErrorCache*>(&e) ||
      detail.find("exceeds limit") != std::string::npos) {
    // The program's own guard is checked before ImageMagick decodes a picture,
    // so a refusal here is ImageMagick's policy when that is the lower one.
    const std::string policy = LimitsBelowTheGuard();
    if (!policy.empty())
      return "the picture is larger than the system's ImageMagick policy allows (" + policy +
             "), which is less than the program's own limit of " + std::to_string(kMaxPicturePixels / 1'000'000) +
             " megapixels; the limits are set in ImageMagick's policy.xml (ImageMagick: " + detail + ")";
    return "the picture exceeds the picture size or memory that ImageMagick is allowed to use (" + detail + ")";
  }
  if (dynamic_cast<const Magick::ErrorPolicy*>(&e))
    return "the system's ImageMagick security policy refuses this format (" + detail + ")";
  return "the data cannot be decoded (" + detail + ")";
}

std::vector<Magick::Image> ReadMagickImages(const FileBytes& file, const char* magickFormat, bool pingOnly,
                                            bool firstOnly) {
  EnsureMagick();
  const Magick::Blob blob(file.data, file.size);
  Magick::ReadOptions options;
  options.quiet(true);  // warnings about odd but readable data are not failures
  MagickCore::ImageInfo* info = options.imageInfo();
  // With the format named, ImageMagick reads the blob as "FORMAT:", which affirms
  // it: the content is never examined to pick another decoder.
  MagickCore::CopyMagickString(info->magick, magickFormat, MagickPathExtent);
  info->affirm = MagickCore::MagickTrue;
  info->ping = pingOnly ? MagickCore::MagickTrue : MagickCore::MagickFalse;
  if (firstOnly) {
    info->scene = 0;
    info->number_scenes = 1;
  }
  std::vector<Magick::Image> images;
  Magick::readImages(&images, blob, options);
  return images;
}

namespace {

// Packs 8-bit grey values (0 or 255) into a one-bit row, white = 1.
void PackBits(const std::uint8_t* grey, int width, std::uint8_t* row) {
  std::memset(row, 0, std::size_t(width + 7) / 8);
  for (int x = 0; x < width; ++x)
    if (grey[x] >= 128) row[x >> 3] |= std::uint8_t(0x80 >> (x & 7));
}

// The picture's type found from its pixels rather than taken from the file:
// a palette file (PCX, a colour-mapped Targa) of greys or of black and white
// is a grey or one-bit picture.
MagickCore::ImageType ScannedType(const Magick::Image& image) {
  MagickCore::ExceptionInfo* exception = MagickCore::AcquireExceptionInfo();
  const MagickCore::ImageType type = MagickCore::IdentifyImageType(image.constImage(), exception);
  MagickCore::DestroyExceptionInfo(exception);
  return type;
}

TIEPixelFormat BitmapFormatFor(Magick::Image& image) {
  const bool deep = image.depth() > 8;
  switch (ScannedType(image)) {
    case Magick::BilevelType: return ie1g;  // only pure black and white, at any depth
    case Magick::GrayscaleType:
    case Magick::GrayscaleMatteType: return deep ? ie16g : ie8g;
    default: return deep ? ie48RGB : ie24RGB;
  }
}

}  // namespace

TIEBitmap BitmapFromMagick(Magick::Image& image) {
  // ImageMagick keeps a Targa's rows in file order, bottom row first in most
  // files, and only notes the orientation: the picture is turned upright here.
  const Magick::OrientationType orientation = image.orientation();
  if (orientation != Magick::UndefinedOrientation && orientation != Magick::TopLeftOrientation) image.autoOrient();
  const int w = int(image.columns()), h = int(image.rows());
  const TIEPixelFormat format = BitmapFormatFor(image);
  TIEBitmap bitmap(w, h, format);
  const TPixelFormatInfo& info = PixelFormatInfo(format);
  if (info.Bilevel) {
    std::vector<std::uint8_t> grey(std::size_t(w), 0);
    for (int y = 0; y < h; ++y) {
      image.write(0, y, std::size_t(w), 1, "R", Magick::CharPixel, grey.data());
      PackBits(grey.data(), w, bitmap.Scanline(y));
    }
  } else {
    image.write(0, 0, std::size_t(w), std::size_t(h), info.Grey ? "R" : "RGB",
                info.BytesPerSample == 2 ? Magick::ShortPixel : Magick::CharPixel, bitmap.Scanline(0));
  }
  if (image.matte()) {
    bitmap.AddAlphaChannel();
    image.write(0, 0, std::size_t(w), std::size_t(h), "A", Magick::CharPixel, bitmap.AlphaScanline(0));
  }
  return bitmap;
}

namespace {

// One interleaved buffer of the bitmap's samples and, when present, its alpha.
struct MagickPixels {
  std::string map;
  Magick::StorageType storage = Magick::CharPixel;
  std::vector<std::uint8_t> bytes;
};

template <typename Sample>
void Interleave(const TIEBitmap& bitmap, int channels, MagickPixels& out) {
  const int w = bitmap.Width(), h = bitmap.Height();
  const int step = channels + 1;
  out.bytes.resize(std::size_t(w) * std::size_t(h) * std::size_t(step) * sizeof(Sample));
  auto* dst = reinterpret_cast<Sample*>(out.bytes.data());
  constexpr unsigned kAlphaScale = sizeof(Sample) == 1 ? 1u : 257u;
  for (int y = 0; y < h; ++y) {
    const auto* src = reinterpret_cast<const Sample*>(bitmap.Scanline(y));
    const std::uint8_t* a = bitmap.AlphaScanline(y);
    for (int x = 0; x < w; ++x, dst += step) {
      for (int c = 0; c < channels; ++c) dst[c] = src[x * channels + c];
      dst[channels] = Sample(a[x] * kAlphaScale);
    }
  }
}

// The bitmap's colours as 8-bit RGB (palette and one-bit pictures expanded).
void ExpandToRgb(const TIEBitmap& bitmap, MagickPixels& out, bool withAlpha) {
  const int w = bitmap.Width(), h = bitmap.Height();
  const int step = withAlpha ? 4 : 3;
  out.map = withAlpha ? "RGBA" : "RGB";
  out.bytes.resize(std::size_t(w) * std::size_t(h) * std::size_t(step));
  for (int y = 0; y < h; ++y) {
    std::uint8_t* dst = out.bytes.data() + std::size_t(y) * std::size_t(w) * std::size_t(step);
    RowToRGB8(bitmap, y, dst, step);
    if (withAlpha)
      for (int x = 0; x < w; ++x) dst[4 * std::size_t(x) + 3] = bitmap.AlphaScanline(y)[x];
  }
}

MagickPixels PixelsOf(const TIEBitmap& bitmap) {
  MagickPixels px;
  const bool alpha = bitmap.HasAlphaChannel();
  const TPixelFormatInfo& format = PixelFormatInfo(bitmap.PixelFormat());
  if (format.Palette || format.Bilevel) {
    ExpandToRgb(bitmap, px, alpha);
    return px;
  }
  const bool deep = format.BytesPerSample == 2;
  px.storage = deep ? Magick::ShortPixel : Magick::CharPixel;
  px.map = format.Grey ? (alpha ? "IA" : "I") : (alpha ? "RGBA" : "RGB");
  if (!alpha) {
    const std::size_t size = bitmap.RowStride() * std::size_t(bitmap.Height());
    px.bytes.assign(bitmap.Scanline(0), bitmap.Scanline(0) + size);
  } else if (deep) {
    Interleave<std::uint16_t>(bitmap, format.Channels, px);
  } else {
    Interleave<std::uint8_t>(bitmap, format.Channels, px);
  }
  return px;
}

}  // namespace

namespace {

// ImageMagick 6 aborts the process (a failed assertion in ConstituteImage)
// when an image made from pixels exceeds its width or height limit, which
// the system's policy may set as low as 16384 pixels: refuse such a picture
// before handing it over.
void CheckMagickCanHold(const TIEBitmap& bitmap) {
  const MagickCore::MagickSizeType maxWidth = MagickCore::GetMagickResourceLimit(MagickCore::WidthResource);
  const MagickCore::MagickSizeType maxHeight = MagickCore::GetMagickResourceLimit(MagickCore::HeightResource);
  if (MagickCore::MagickSizeType(bitmap.Width()) > maxWidth || MagickCore::MagickSizeType(bitmap.Height()) > maxHeight)
    throw PictureWriteError("The picture of " + std::to_string(bitmap.Width()) + " x " +
                            std::to_string(bitmap.Height()) + " pixels is larger than ImageMagick may write here (" +
                            std::to_string(maxWidth) + " x " + std::to_string(maxHeight) +
                            " pixels at most, by the system's ImageMagick policy)");
}

}  // namespace

Magick::Image MagickFromBitmap(const TIEBitmap& bitmap) {
  EnsureMagick();
  CheckMagickCanHold(bitmap);
  const MagickPixels px = PixelsOf(bitmap);
  Magick::Image image(std::size_t(bitmap.Width()), std::size_t(bitmap.Height()), px.map, px.storage,
                      px.bytes.data());
  image.depth(PixelFormatInfo(bitmap.PixelFormat()).BytesPerSample == 2 ? 16 : 8);
  // Rows go top first. Without saying so, ImageMagick writes them in that
  // order under a Targa header that says bottom first, and every other
  // program shows the picture upside down.
  image.orientation(Magick::TopLeftOrientation);
  if (bitmap.PixelFormat() == ie1g && !bitmap.HasAlphaChannel()) image.type(Magick::BilevelType);
  // At most 256 colours: the palette is exact, so formats with palettes keep it.
  if (bitmap.PixelFormat() == ie8p && !bitmap.HasAlphaChannel()) image.type(Magick::PaletteType);
  return image;
}

void WriteMagickImages(std::vector<Magick::Image>& images, const char* magickFormat, QIODevice& out) {
  Magick::Blob blob;
  try {
    for (Magick::Image& image : images) {
      image.quiet(true);  // a warning is no failure of the write
      image.magick(magickFormat);
    }
    Magick::writeImages(images.begin(), images.end(), &blob, true);
  } catch (const Magick::Error& e) {
    throw PictureWriteError(std::string("Cannot encode the picture as ") + magickFormat + ": " +
                            MagickFailureReason(e));
  } catch (const std::bad_alloc&) {
    throw PictureWriteError(std::string("Not enough memory to encode the picture as ") + magickFormat);
  }
  const qint64 length = qint64(blob.length());
  if (out.write(static_cast<const char*>(blob.data()), length) != length)
    throw PictureWriteError("Cannot write the " + std::string(magickFormat) + " data: " +
                            out.errorString().toStdString());
}
