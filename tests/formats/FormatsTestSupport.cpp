/*
 * Gives the format tests known pictures, a folder to keep them in and ways to compare what comes
 * back. A typical test writes a PatternBitmap under a TempFolder path, reads it again and checks
 * it with SamePixels, or with FirstDifference when the reference is a QImage and small errors are
 * allowed. Tests that need altered or foreign files work on whole files as byte vectors instead.
 * Apart from the folder a TempFolder holds, the helpers keep no state between calls.
 */
#include "FormatsTestSupport.h"

#include <QDir>
#include <QFileInfo>

#include <cstdlib>
#include <cstring>

#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

// folder_ is taken from dir_, so the class must declare dir_ first: members are initialised in
// order of declaration, not in the order written here.
TempFolder::TempFolder() : folder_(dir_.path().toStdString()) {
  // Without this check Path would build names on an unusable folder, and the tests would fail
  // later for a misleading reason.
  if (!dir_.isValid()) throw std::runtime_error("no temporary folder");
}

std::string TempFolder::Path(const std::string& name) const { return folder_ + "/" + name; }

// The picture depends only on size and format, so a test can build it again as the expected value.
// Channels wrap at 256: red is 11 at x = 0, 48 at x = 1, and 270 - 256 = 14 at x = 7.
TIEBitmap PatternBitmap(int width, int height, TIEPixelFormat format) {
  TIEBitmap bitmap(width, height, ie24RGB);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      bitmap.SetPixel(x, y, TRGB{std::uint8_t(x * 37 + 11), std::uint8_t(y * 53 + 7), std::uint8_t((x + y) * 29)});
  // Indices and palette are set directly rather than by converting the colours, so the expected
  // picture does not depend on how a conversion picks its palette.
  if (format == ie8p) {
    TIEBitmap indexed(width, height, ie8p);
    indexed.Palette().resize(256);
    for (int i = 0; i < 256; ++i)
      indexed.Palette()[std::size_t(i)] = TRGB{std::uint8_t(i), std::uint8_t(255 - i), std::uint8_t(i * 7)};
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) indexed.Scanline(y)[x] = std::uint8_t(x * 13 + y * 5);
    return indexed;
  }
  if (format == ie1g) {
    TIEBitmap bilevel(width, height, ie1g);
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x)
        if ((x * 7 + y * 3) % 5 < 2) bilevel.Scanline(y)[x >> 3] |= std::uint8_t(0x80 >> (x & 7));
    return bilevel;
  }
  if (format == ie16g || format == ie48RGB) {
    TIEBitmap deep(width, height, format);
    const int channels = format == ie16g ? 1 : 3;
    for (int y = 0; y < height; ++y) {
      auto* row = reinterpret_cast<std::uint16_t*>(deep.Scanline(y));
      // Here x counts samples, not pixels: the first ie48RGB pixel is 1, 1032, 2063. The low bytes
      // vary too, so a codec that keeps only eight bits per sample is noticed.
      for (int x = 0; x < width * channels; ++x) row[x] = std::uint16_t(x * 1031 + y * 4099 + 1);
    }
    return deep;
  }
  bitmap.SetPixelFormat(format);
  return bitmap;
}

// Strict equality: a different pixel format or a missing alpha channel fails even if the pictures
// look alike. The format check also ensures that one row length fits both bitmaps.
bool SamePixels(const TIEBitmap& a, const TIEBitmap& b) {
  if (a.Width() != b.Width() || a.Height() != b.Height() || a.PixelFormat() != b.PixelFormat()) return false;
  if (a.HasAlphaChannel() != b.HasAlphaChannel()) return false;
  const std::size_t rowBytes = TIEBitmap::RowBytes(a.Width(), a.PixelFormat());
  for (int y = 0; y < a.Height(); ++y) {
    // Indexed pictures are compared by colour, so a codec may reorder the palette. Other formats
    // are compared as whole bytes, which includes the spare bits of a bilevel row whose width is
    // not a multiple of eight.
    if (a.PixelFormat() == ie8p) {
      for (int x = 0; x < a.Width(); ++x)
        if (a.Pixels(x, y) != b.Pixels(x, y)) return false;
    } else if (std::memcmp(a.Scanline(y), b.Scanline(y), rowBytes) != 0) {
      return false;
    }
    if (a.HasAlphaChannel() && std::memcmp(a.AlphaScanline(y), b.AlphaScanline(y), std::size_t(a.Width())) != 0)
      return false;
  }
  return true;
}

// A file that cannot be opened gives an empty vector, just like an empty file, so callers check
// for emptiness before using the bytes.
std::vector<std::uint8_t> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void WriteBytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// A folder of that name counts as existing too.
bool FileExists(const std::string& path) { return QFileInfo::exists(QString::fromStdString(path)); }

// Gives bare names without the folder. Hidden and system files are included, so a leftover whose
// name starts with a dot shows up as well; subfolders are left out.
std::vector<std::string> FilesIn(const std::string& folder) {
  std::vector<std::string> names;
  const QDir dir(QString::fromStdString(folder));
  for (const QString& name : dir.entryList(QDir::Files | QDir::Hidden | QDir::System)) names.push_back(name.toStdString());
  return names;
}

// Puts an Exif segment holding only the orientation tag straight after the two-byte start marker,
// so the input must have at least those two bytes. The value is not range-checked, and only its
// low byte is stored.
std::vector<std::uint8_t> WithExifOrientation(std::vector<std::uint8_t> jpeg, int orientation, bool bigEndian) {
  const std::uint8_t o = std::uint8_t(orientation);
  // The length 34 counts itself (2), the "Exif" mark with its two zeros (6) and the TIFF block
  // (26); it must change if either block below does.
  std::vector<std::uint8_t> exif = {0xFF, 0xE1, 0, 34, 'E', 'x', 'i', 'f', 0, 0};
  const std::vector<std::uint8_t> little = {'I', 'I', 42, 0, 8, 0, 0, 0, 1, 0, 0x12, 0x01, 3, 0, 1, 0, 0, 0, o, 0, 0, 0, 0, 0, 0, 0};
  // A 16-bit value sits at the front of its four-byte field, so o comes second here but first in
  // the little-endian block.
  const std::vector<std::uint8_t> big = {'M', 'M', 0, 42, 0, 0, 0, 8, 0, 1, 0x01, 0x12, 0, 3, 0, 0, 0, 1, 0, o, 0, 0, 0, 0, 0, 0};
  const auto& tiff = bigEndian ? big : little;
  exif.insert(exif.end(), tiff.begin(), tiff.end());
  jpeg.insert(jpeg.begin() + 2, exif.begin(), exif.end());
  return jpeg;
}

// Flattens the parameters to one line so that two sets can be compared as text. Fields not
// printed, such as JPEG_Quality, can differ unnoticed.
std::string DescribedParams(const TIOParams& p) {
  std::ostringstream text;
  text << p.FileName << " type " << p.FileType << " " << p.Width << "x" << p.Height << " bits " << p.BitsPerSample
       << "x" << p.SamplesPerPixel << " dpi " << p.DpiX << "/" << p.DpiY << " page " << p.ImageIndex << "/"
       << p.ImageCount << " orientation " << p.Orientation << " jpeg " << p.JPEG_ColorSpace << "/"
       << p.JPEG_Progressive << " tiff " << p.TIFF_Compression << "/" << p.TIFF_PhotometInterpret << " name '"
       << p.TIFF_PageName << "'";
  for (const auto& [key, value] : p.FormatOptions) text << " " << key << "=" << value;
  return text.str();
}

// Where the page and the reference differ by more than the tolerance, the
// first such pixel; empty when they agree. Colours are compared as they show,
// weighted by their alpha: a reader that keeps colours premultiplied (Qt's
// icon reader) loses the colour of nearly transparent pixels, which no one sees.
std::string FirstDifference(const TIEBitmap& page, const QImage& reference, int tolerance) {
  if (page.Width() != reference.width() || page.Height() != reference.height())
    return "size " + std::to_string(page.Width()) + " x " + std::to_string(page.Height()) + ", expected " +
           std::to_string(reference.width()) + " x " + std::to_string(reference.height());
  for (int y = 0; y < page.Height(); ++y) {
    for (int x = 0; x < page.Width(); ++x) {
      const QRgb expected = reference.pixel(x, y);
      // A page without alpha counts as opaque, so a reference with real transparency is reported
      // as a difference.
      const int alpha = page.HasAlphaChannel() ? page.AlphaScanline(y)[x] : 255;
      const TRGB got = page.Pixels(x, y);
      // Rounds to nearest. At alpha 10 the colours 200 and 255 become 8 and 10, so a gap of 55
      // shrinks to 2; at alpha 0 every colour becomes 0.
      const auto shown = [](int colour, int a) { return (colour * a + 127) / 255; };
      const int channels[][2] = {{alpha, qAlpha(expected)},
                                 {shown(got.r, alpha), shown(qRed(expected), qAlpha(expected))},
                                 {shown(got.g, alpha), shown(qGreen(expected), qAlpha(expected))},
                                 {shown(got.b, alpha), shown(qBlue(expected), qAlpha(expected))}};
      // Alpha is checked first. The colour values reported are the weighted ones, not those stored
      // in the page.
      for (int c = 0; c < 4; ++c)
        if (std::abs(channels[c][0] - channels[c][1]) > tolerance)
          return "at " + std::to_string(x) + "," + std::to_string(y) + " channel " + "argb"[c] + " is " +
                 std::to_string(channels[c][0]) + ", expected " + std::to_string(channels[c][1]);
    }
  }
  return std::string();
}

