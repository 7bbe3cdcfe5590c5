// PNG, Windows bitmaps (.bmp .dib .rle, RLE included), icons and cursors,
// portable any-maps and GIF through Qt's image readers and writers; GIF and several-image icons are written through
// Magick++, which Qt cannot do.
#include <QBuffer>
#include <QColorSpace>
#include <QByteArray>
#include <QImageReader>
#include <QImageWriter>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <limits>

#include "Codecs.h"
#include "ColorProfiles.h"
#include "FormatTable.h"
#include "ImagingError.h"
#include "MagickSupport.h"
#include "PageSupport.h"
#include "PictureErrors.h"
#include "PixelFormats.h"
#include "PngReader.h"
#include "QImageBitmap.h"
#include "QtImageStructure.h"

namespace {

// Images that cannot be decoded one after another, after which the rest of
// an icon's directory is taken for garbage too.
constexpr int kMostBadIcons = 8;

// The largest side an icon entry can describe.
constexpr int kMaxIconSide = 256;
// Qt's deepest decoded format (16-bit RGBA) takes 8 bytes per pixel.
constexpr std::int64_t kQtBytesPerPixel = 8;

// Qt refuses pictures over 128 MB by default; our own limit decides instead,
// at Qt's deepest format, so that Qt refuses only what we would refuse too.
void SetQtAllocationLimit() {
  const std::int64_t megabytes = ((ReadPixelLimit() * kQtBytesPerPixel) >> 20) + 1;
  QImageReader::setAllocationLimit(int(std::min<std::int64_t>(megabytes, std::numeric_limits<int>::max())));
}

// Qt's reader and writer name (the row's coder) and the name for messages.
struct QtFormat {
  const char* qtName;
  const char* displayName;
};

QtFormat ReadFormat(int fileType) {
  const CodecSettings& settings = SettingsOf(fileType);
  return {settings.Coder, settings.DisplayName ? settings.DisplayName : "unknown"};
}

// The PNG an icon's or cursor's image holds (its bytes to the end of the
// file, which the PNG's own chunks delimit), else null: such images are
// read by the PNG reader, straight into the bitmap.
struct IconPng {
  const std::uint8_t* data = nullptr;
  std::size_t size = 0;
};
IconPng PngOfIcon(const FileBytes& file, int index) {
  const std::uint8_t* d = file.data;
  const auto word = [d](std::size_t at) { return unsigned(d[at]) | unsigned(d[at + 1]) << 8; };
  const std::size_t entry = 6 + 16 * std::size_t(index);
  if (index < 0 || file.size < entry + 16 || int(word(4)) <= index) return {};
  const std::size_t offset = word(entry + 12) | std::size_t(word(entry + 14)) << 16;
  if (offset >= file.size || !StartsWithPngSignature(d + offset, file.size - offset)) return {};
  return {d + offset, file.size - offset};
}

// An icon's image stored as a bitmap: its info header (the height counts
// the colours and the AND mask below them), colour table and pixels.
struct IconBitmap {
  const std::uint8_t* data = nullptr;
  std::size_t size = 0;
  std::int32_t width = 0, height = 0;  // height: of the picture, half the header's
  std::uint16_t bitCount = 0;
};
IconBitmap BitmapOfIcon(const FileBytes& file, int index) {
  const std::uint8_t* d = file.data;
  const auto word = [](const std::uint8_t* p) { return unsigned(p[0]) | unsigned(p[1]) << 8; };
  const auto dword = [&](const std::uint8_t* p) { return std::uint32_t(word(p)) | std::uint32_t(word(p + 2)) << 16; };
  const std::size_t entry = 6 + 16 * std::size_t(index);
  if (index < 0 || file.size < entry + 16) return {};
  const std::size_t offset = dword(d + entry + 12);
  if (offset >= file.size || file.size - offset < 40 || dword(d + offset) < 40) return {};
  IconBitmap bitmap;
  bitmap.data = d + offset;
  bitmap.size = std::min<std::size_t>(file.size - offset, std::max<std::uint32_t>(dword(d + entry + 8), 40));
  bitmap.width = std::int32_t(dword(bitmap.data + 4));
  bitmap.height = std::int32_t(dword(bitmap.data + 8)) / 2;
  bitmap.bitCount = std::uint16_t(word(bitmap.data + 14));
  if (bitmap.width <= 0 || bitmap.height <= 0) return {};
  return bitmap;
}

QSize IconBitmapSize(const FileBytes& file, int index) {
  const IconBitmap bitmap = BitmapOfIcon(file, index);
  return bitmap.data ? QSize(bitmap.width, bitmap.height) : QSize();
}

// The image read by Qt's bitmap reader behind a file header of its own, its
// height halved; pictures without alpha of their own take the AND mask's
// (1: transparent). Null when it cannot be decoded.
QImage IconBitmapImage(const FileBytes& file, int index) {
  const IconBitmap icon = BitmapOfIcon(file, index);
  if (!icon.data) return {};
  CheckHeaderSize(file.fileName, icon.width, icon.height);
  const std::uint8_t* d = icon.data;
  const std::uint32_t infoBytes = std::uint32_t(d[0] | d[1] << 8 | d[2] << 16 | std::uint32_t(d[3]) << 24);
  const std::uint32_t used = std::uint32_t(d[32] | d[33] << 8 | d[34] << 16 | std::uint32_t(d[35]) << 24);
  const std::uint64_t table = icon.bitCount <= 8 ? std::uint64_t(used ? used : 1u << icon.bitCount) * 4 : 0;
  const std::uint64_t pixelsAt = std::uint64_t(infoBytes) + table;
  const std::uint64_t colourRow = (std::uint64_t(icon.width) * icon.bitCount + 31) / 32 * 4;
  const std::uint64_t maskRow = (std::uint64_t(icon.width) + 31) / 32 * 4;
  if (infoBytes > icon.size || pixelsAt + colourRow * std::uint64_t(icon.height) > icon.size) return {};
  QByteArray bmp("BM", 2);
  const auto append32 = [&bmp](std::uint64_t v) {
    for (int i = 0; i < 4; ++i) bmp.append(char(v >> (8 * i)));
  };
  append32(14 + icon.size);
  append32(0);
  append32(14 + pixelsAt);
  bmp.append(reinterpret_cast<const char*>(d), qsizetype(icon.size));
  const std::uint32_t halved = std::uint32_t(icon.height);
  for (int i = 0; i < 4; ++i) bmp[14 + 8 + i] = char(halved >> (8 * i));
  bmp[14 + 12] = 1;  // one plane, whatever the icon says
  bmp[14 + 13] = 0;
  QImage image = QImage::fromData(bmp, "BMP");
  if (image.isNull() || icon.bitCount == 32) return image;
  const std::uint64_t maskAt = pixelsAt + colourRow * std::uint64_t(icon.height);
  if (maskAt + maskRow * std::uint64_t(icon.height) > icon.size) return image;
  image = image.convertToFormat(QImage::Format_ARGB32);
  for (int y = 0; y < image.height(); ++y) {
    const std::uint8_t* mask = d + maskAt + maskRow * std::uint64_t(image.height() - 1 - y);  // rows bottom up
    auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < image.width(); ++x)
      if (mask[x / 8] & (0x80 >> (x % 8))) row[x] = qRgba(qRed(row[x]), qGreen(row[x]), qBlue(row[x]), 0);
  }
  return image;
}

// Each page of the file: icons and cursors hold separate images that are
// jumped to; a GIF's frames come one after another, each composed onto the
// previous ones as a viewer shows them.
class PageReader {
 public:
  PageReader(const FileBytes& file, int fileType, QtFormat format)
      : file_(file),
        fileType_(fileType),
        format_(format),
        bytes_(QByteArray::fromRawData(reinterpret_cast<const char*>(file.data), qsizetype(file.size))),
        buffer_(&bytes_) {
    buffer_.open(QIODevice::ReadOnly);
    reader_.setDevice(&buffer_);
    reader_.setFormat(format.qtName);
    reader_.setAutoDetectImageFormat(false);  // the format chosen for the file decides, never Qt's guess
    reader_.setAutoTransform(true);           // pictures are read upright
  }

  void ReadAll(const PageSink& onPage) {
    const bool indexed = fileType_ == ioICO || fileType_ == ioCUR;
    int count = std::max(1, reader_.imageCount());
    // Qt hands a cut frame over as if it were whole: read the whole ones, then refuse.
    const GifFrames gif = fileType_ == ioGIF ? CountGifFrames(file_) : GifFrames();
    if (gif.truncated) count = std::min(count, gif.complete);
    FilePixelBudget budget(file_.fileName);
    if (indexed) return ReadIcons(count, budget, onPage);
    for (int i = 0; i < count; ++i) {
      const QSize declared = reader_.size();  // from the header, before any pixel is decoded
      if (declared.isValid()) budget.Take(declared.width(), declared.height());
      if (onPage(ReadOne(i, count)) == SinkAnswer::Stop) return;
    }
    if (gif.truncated) Fail("the GIF is truncated (frame " + std::to_string(gif.complete + 1) + " is cut off)");
  }

  // Icons and cursors: only the image asked for, jumped to.
  TPicturePage ReadIndexed(int pageIndex) {
    const int count = std::max(1, reader_.imageCount());
    if (pageIndex < 0 || pageIndex >= count) ThrowNoSuchPage(file_.fileName, pageIndex, count);
    return ReadIcon(pageIndex, count);
  }

 private:
  // Every image of an icon or cursor that can be decoded: one that cannot
  // does not hide the others, and is named once they are read. The file's
  // pixel bound counts each image's declared size before it is decoded.
  void ReadIcons(int count, FilePixelBudget& budget, const PageSink& onPage) {
    std::string firstProblem;
    int problems = 0, badInARow = 0, read = 0;
    for (int i = 0; i < count; ++i) {
      const QSize declared = DeclaredIconSize(i);
      if (declared.isValid()) budget.Take(declared.width(), declared.height());
      TPicturePage page;
      try {
        page = ReadIcon(i, count);
      } catch (const PictureReadError& e) {
        if (problems++ == 0) firstProblem = ReasonOf(e);
        if (++badInARow == kMostBadIcons) break;  // the rest of the directory is garbage too
        continue;
      }
      badInARow = 0;
      ++read;
      if (onPage(std::move(page)) == SinkAnswer::Stop) return;
    }
    if (read == 0) Fail(firstProblem);
    if (problems > 0)
      Fail(std::to_string(count - read) + " of its " + std::to_string(count) + " images cannot be decoded (" +
           firstProblem + ")");
  }

  // A read error's reason, without the file's name that Fail adds again.
  std::string ReasonOf(const PictureReadError& error) const {
    const std::string what = error.what();
    const std::string named = "Cannot read \"" + file_.fileName + "\": ";
    return what.compare(0, named.size(), named) == 0 ? what.substr(named.size()) : what;
  }

  QSize DeclaredIconSize(int index) {
    const IconPng png = PngOfIcon(file_, index);
    std::int64_t width = 0, height = 0;
    if (png.data) return PngHeaderSize(png.data, png.size, width, height) ? QSize(int(width), int(height)) : QSize();
    if (EntryWithinFile(index) && reader_.jumpToImage(index) && reader_.size().isValid()) return reader_.size();
    return IconBitmapSize(file_, index);
  }

  // Whether the directory entry and the start of its image lie in the file.
  // Qt's icon reader seeks to both unchecked, and its buffer then complains
  // on standard error.
  bool EntryWithinFile(int index) const {
    const std::size_t entry = 6 + 16 * std::size_t(index);
    if (index < 0 || file_.size < entry + 16) return false;
    const std::uint8_t* offset = file_.data + entry + 12;
    return (std::uint32_t(offset[0]) | std::uint32_t(offset[1]) << 8 | std::uint32_t(offset[2]) << 16 |
            std::uint32_t(offset[3]) << 24) < file_.size;
  }

  // One image: a PNG through the PNG reader, anything else through Qt's
  // icon reader, or, where that refuses it (16-bit colours...), as the
  // bitmap it holds.
  TPicturePage ReadIcon(int index, int count) {
    const IconPng png = PngOfIcon(file_, index);
    if (png.data) return ReadPngPage(png.data, png.size, file_.fileName, fileType_, index, count);
    if (EntryWithinFile(index) && reader_.jumpToImage(index)) {
      const QSize declared = reader_.size();
      if (declared.isValid()) CheckHeaderSize(file_.fileName, declared.width(), declared.height());
      QImage image;
      if (reader_.read(&image) && !image.isNull()) return PageOf(image, index, count);
    }
    const QImage bitmap = IconBitmapImage(file_, index);
    if (bitmap.isNull()) Fail("image " + std::to_string(index + 1) + " cannot be decoded");
    return PageOf(bitmap, index, count);
  }

  TPicturePage ReadOne(int index, int count) {
    const QSize declared = reader_.size();  // from the header, before any pixel is decoded
    if (declared.isValid()) CheckHeaderSize(file_.fileName, declared.width(), declared.height());
    QImage image;
    if (!reader_.read(&image) || image.isNull()) Fail(ReaderError());
    return PageOf(image, index, count);
  }

  TPicturePage PageOf(const QImage& image, int index, int count) {
    const int delayMs = reader_.nextImageDelay();  // the delay of the frame just read
    TPicturePage page;
    try {
      page.Bitmap = BitmapFromQImage(image);
    } catch (const ImagingError& e) {
      ThrowReadError(file_.fileName, e.what());
    }
    DescribePage(page, fileType_, index, count);
    AttachColorProfile(page, ProfileOf(image));
    if (image.dotsPerMeterX() > 0) page.Params.DpiX = qRound(image.dotsPerMeterX() * 0.0254);
    if (image.dotsPerMeterY() > 0) page.Params.DpiY = qRound(image.dotsPerMeterY() * 0.0254);
    if (fileType_ == ioGIF && delayMs > 0) page.Params.FormatOptions["GIF_Delay"] = std::to_string(delayMs / 10);
    return page;
  }

  // The colours the file declares: a PNG's iCCP profile, or its gAMA and
  // cHRM chunks as Qt describes them; null for sRGB (the sRGB chunk) and
  // for a file that declares nothing.
  static TICCProfile ProfileOf(const QImage& image) {
    const QColorSpace space = image.colorSpace();
    if (!space.isValid() || space == QColorSpace(QColorSpace::SRgb)) return nullptr;
    const QByteArray icc = space.iccProfile();
    return CheckedICCProfile(reinterpret_cast<const std::uint8_t*>(icc.constData()), std::size_t(icc.size()));
  }

  std::string ReaderError() const {
    const std::string qtText = reader_.errorString().toStdString();
    return "the data is not a readable " + std::string(format_.displayName) + " picture" +
           (qtText.empty() ? std::string() : " (" + qtText + ")");
  }
  [[noreturn]] void Fail(const std::string& reason) const { ThrowReadError(file_.fileName, reason); }

  const FileBytes& file_;
  int fileType_;
  QtFormat format_;
  QByteArray bytes_;
  QBuffer buffer_;
  QImageReader reader_;
};

const char* PnmSubtype(const TIEBitmap& bitmap) {
  const TPixelFormatInfo& format = PixelFormatInfo(bitmap.PixelFormat());
  return format.Bilevel ? "pbm" : format.Grey ? "pgm" : "ppm";
}

void WriteWithQt(QIODevice& out, const char* qtFormat, const char* displayName, const TIEBitmap& bitmap) {
  const QImage image = QImageFromBitmap(bitmap);
  if (image.isNull())
    throw PictureWriteError(std::string("Not enough memory to write the picture as ") + displayName);
  QImageWriter writer(&out, qtFormat);
  if (!writer.write(image))
    throw PictureWriteError(std::string("Cannot write the picture as ") + displayName + ": " +
                            writer.errorString().toStdString());
}

// Every frame at the top left of a logical screen that holds the largest
// of them (ImageMagick would make the screen the first frame's size and
// readers would cut the larger frames to it); smaller frames read back on
// that screen, transparent around them.
void WriteGif(QIODevice& out, const std::vector<TPageRef>& pages) {
  int screenWidth = 0, screenHeight = 0;
  for (const TPageRef& page : pages) {
    screenWidth = std::max(screenWidth, page.Bitmap->Width());
    screenHeight = std::max(screenHeight, page.Bitmap->Height());
  }
  std::vector<Magick::Image> frames;
  for (const TPageRef& page : pages) {
    frames.push_back(MagickFromBitmap(*page.Bitmap));
    frames.back().page(Magick::Geometry(std::size_t(screenWidth), std::size_t(screenHeight), 0, 0));
    // Each frame is a picture of its own: nothing of it stays behind under the next one.
    frames.back().gifDisposeMethod(MagickCore::BackgroundDispose);
    if (page.Params) {
      const auto delay = page.Params->FormatOptions.find("GIF_Delay");  // hundredths of a second
      if (delay != page.Params->FormatOptions.end())
        frames.back().animationDelay(std::size_t(std::max(0L, std::strtol(delay->second.c_str(), nullptr, 10))));
    }
  }
  WriteMagickImages(frames, "GIF", out);
}

// Qt's icon writer holds one image; several go through Magick++, each
// first fitted into the largest icon side as Qt's writer does.
void WriteSeveralIcons(QIODevice& out, const std::vector<TPageRef>& pages) {
  std::vector<Magick::Image> icons;
  for (const TPageRef& page : pages) {
    TIEBitmap fitted(*page.Bitmap);
    if (fitted.Width() > kMaxIconSide || fitted.Height() > kMaxIconSide)
      fitted.Resample(kMaxIconSide, kMaxIconSide, rfLanczos3, true, true);
    icons.push_back(MagickFromBitmap(fitted));
  }
  WriteMagickImages(icons, "ICO", out);
}

TPicturePage PlainPbmPage(const FileBytes& file) {
  TPicturePage page;
  page.Bitmap = ReadPlainPbm(file);
  DescribePage(page, ioPXM, 0, 1);
  return page;
}

class QtImageCodecImpl final : public PictureCodec {
 public:
  const char* Name() const override { return "QtImageCodec"; }

  void Read(const FileBytes& file, int fileType, const PageSink& onPage) const override {
    CheckNotEmpty(file);
    const QtFormat format = ReadFormat(fileType);
    if (!format.qtName) ThrowReadError(file.fileName, "the Qt image reader does not read this file type");
    if (fileType == ioPNG) {
      onPage(ReadPngPage(file.data, file.size, file.fileName, ioPNG, 0, 1));
      return;
    }
    if (fileType == ioPXM && HasBytesAt(file, 0, "P1")) {
      onPage(PlainPbmPage(file));
      return;
    }
    const QByteArray mended = fileType == ioBMP ? MendedBitmapBytes(file) : QByteArray();
    FileBytes bytes = file;
    if (!mended.isEmpty()) {
      bytes.data = reinterpret_cast<const std::uint8_t*>(mended.constData());
      bytes.size = std::size_t(mended.size());
    }
    if (fileType == ioBMP) CheckBitmapData(bytes);
    SetQtAllocationLimit();
    PageReader(bytes, fileType, format).ReadAll(onPage);
  }

  // A GIF's frames build on one another: those go through the pages before.
  TPicturePage ReadPage(const FileBytes& file, int fileType, int pageIndex) const override {
    if (fileType != ioICO && fileType != ioCUR) return PictureCodec::ReadPage(file, fileType, pageIndex);
    CheckNotEmpty(file);
    SetQtAllocationLimit();
    return PageReader(file, fileType, ReadFormat(fileType)).ReadIndexed(pageIndex);
  }

  bool CanWrite(int fileType) const override {
    return fileType == ioPNG || fileType == ioBMP || fileType == ioICO || fileType == ioPXM || fileType == ioGIF;
  }
  bool CanWriteMultiplePages(int fileType) const override { return fileType == ioGIF || fileType == ioICO; }

  void Write(QIODevice& out, int fileType, const std::vector<TPageRef>& pages) const override {
    const QtFormat format = ReadFormat(fileType);
    if (!CanWrite(fileType)) return PictureCodec::Write(out, fileType, pages);
    CheckPagesToWrite(pages, format.displayName, CanWriteMultiplePages(fileType));
    WithMagickWriteErrors(format.displayName, [&] {
      if (fileType == ioGIF) return WriteGif(out, pages);
      if (fileType == ioICO && pages.size() > 1) return WriteSeveralIcons(out, pages);
      const TIEBitmap& bitmap = *pages.front().Bitmap;
      WriteWithQt(out, fileType == ioPXM ? PnmSubtype(bitmap) : format.qtName, format.displayName, bitmap);
    });
  }
};

}  // namespace

const PictureCodec& QtImageCodec() {
  static const QtImageCodecImpl codec;
  return codec;
}

bool IsPngSignature(const FileBytes& file) { return HasBytesAt(file, 0, "\x89PNG\r\n\x1A\n"); }
bool IsBmpSignature(const FileBytes& file) { return HasBytesAt(file, 0, "BM"); }
bool IsGifSignature(const FileBytes& file) { return HasBytesAt(file, 0, "GIF87a") || HasBytesAt(file, 0, "GIF89a"); }
// An icon or cursor directory: reserved 0, type 1 (icon) or 2 (cursor), at least one image.
bool IsIcoSignature(const FileBytes& file) { return HasBytesAt(file, 0, "\0\0\1\0") && !HasBytesAt(file, 4, "\0\0"); }
bool IsCurSignature(const FileBytes& file) { return HasBytesAt(file, 0, "\0\0\2\0") && !HasBytesAt(file, 4, "\0\0"); }
// "P1" to "P6" followed by white space.
bool IsPnmSignature(const FileBytes& file) {
  return file.size >= 3 && file.data[0] == 'P' && file.data[1] >= '1' && file.data[1] <= '6' &&
         std::isspace(file.data[2]) != 0;
}
