#include "FileFormats.h"

#include <algorithm>
#include <cctype>
#include <mutex>

#include "Codecs.h"

bool TGraphicClass::InheritsFrom(const TGraphicClass& c) const {
  for (const TGraphicClass* k = this; k != nullptr; k = k->Parent)
    if (k == &c) return true;
  return false;
}

const TGraphicClass TGraphic{"TGraphic", nullptr};
const TGraphicClass TWICImage{"TWICImage", &TGraphic};
const TGraphicClass TWICImageEx{"TWICImageEx", &TWICImage};
const TGraphicClass TMetafile{"TMetafile", &TGraphic};
const TGraphicClass TIcon{"TIcon", &TGraphic};
const TGraphicClass TBitmap{"TBitmap", &TGraphic};
const TGraphicClass TIEGraphicBase{"TIEGraphicBase", &TGraphic};
const TGraphicClass TIETIFFImage{"TIETIFFImage", &TIEGraphicBase};
const TGraphicClass TIEGIFImage{"TIEGIFImage", &TIEGraphicBase};
const TGraphicClass TIEJpegImage{"TIEJpegImage", &TIEGraphicBase};
const TGraphicClass TIEPCXImage{"TIEPCXImage", &TIEGraphicBase};
const TGraphicClass TIEBMPImage{"TIEBMPImage", &TIEGraphicBase};
const TGraphicClass TIEPNGImage{"TIEPNGImage", &TIEGraphicBase};
const TGraphicClass TIETGAImage{"TIETGAImage", &TIEGraphicBase};
const TGraphicClass TIEPXMImage{"TIEPXMImage", &TIEGraphicBase};
const TGraphicClass TIEJP2Image{"TIEJP2Image", &TIEGraphicBase};
const TGraphicClass TIEJ2KImage{"TIEJ2KImage", &TIEGraphicBase};
const TGraphicClass TIEPSDImage{"TIEPSDImage", &TIEGraphicBase};
const TGraphicClass TIENativeImage{"TIENativeImage", &TIEGraphicBase};
const TGraphicClass TIEPDFImage{"TIEPDFImage", &TIEGraphicBase};

namespace {

std::string LowerCase(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return text;
}

struct FormatRow {
  const char* extension;
  const char* description;
  const TGraphicClass* graphicClass;
};

// The framework's own entries, present before anything is registered.
const FormatRow kBuiltInFormats[] = {
    {"tiff", "TIFF Images", &TWICImageEx}, {"tif", "TIFF Images", &TWICImageEx},
    {"wmf", "Metafiles", &TMetafile},      {"emf", "Enhanced Metafiles", &TMetafile},
    {"ico", "Icons", &TIcon},              {"bmp", "Bitmaps", &TBitmap},
};

// The program's formats, in registration order (the PDF entry follows them
// when the plug-in is available).
const FormatRow kProgramFormats[] = {
    {"TIF", "TIFF Image", &TIETIFFImage},
    {"TIFF", "TIFF Image", &TIETIFFImage},
    {"FAX", "TIFF Image", &TIETIFFImage},
    {"G3N", "TIFF Image", &TIETIFFImage},
    {"G3F", "TIFF Image", &TIETIFFImage},
    {"GIF", "GIF Image", &TIEGIFImage},
    {"JPG", "JPEG Image", &TIEJpegImage},
    {"JPEG", "JPEG Image", &TIEJpegImage},
    {"JPE", "JPEG Image", &TIEJpegImage},
    {"PCX", "PaintBrush", &TIEPCXImage},
    {"DIB", "Windows Bitmap", &TIEBMPImage},
    {"RLE", "Windows Bitmap", &TIEBMPImage},
    {"PNG", "Portable Network Graphics", &TIEPNGImage},
    {"TGA", "Targa Image", &TIETGAImage},
    {"TARGA", "Targa Image", &TIETGAImage},
    {"VDA", "Targa Image", &TIETGAImage},
    {"ICB", "Targa Image", &TIETGAImage},
    {"VST", "Targa Image", &TIETGAImage},
    {"PIX", "Targa Image", &TIETGAImage},
    {"PXM", "Portable Pixmap, Greymap, Bitmap", &TIEPXMImage},
    {"PPM", "Portable Pixmap, Greymap, Bitmap", &TIEPXMImage},
    {"PGM", "Portable Pixmap, Greymap, Bitmap", &TIEPXMImage},
    {"PBM", "Portable Pixmap, Greymap, Bitmap", &TIEPXMImage},
    {"JP2", "JPEG2000", &TIEJP2Image},
    {"J2K", "JPEG2000 Code Stream", &TIEJ2KImage},
    {"JPC", "JPEG2000 Code Stream", &TIEJ2KImage},
    {"J2C", "JPEG2000 Code Stream", &TIEJ2KImage},
    {"PSD", "Adobe PSD", &TIEPSDImage},
    {"IEN", "Layered Image", &TIENativeImage},
};
const FormatRow kPdfFormat = {"PDF", "PDF Document", &TIEPDFImage};

// Unregistration order of the program's classes.
const TGraphicClass* const kProgramClasses[] = {
    &TIETIFFImage, &TIEGIFImage, &TIEJpegImage, &TIEPCXImage, &TIETGAImage,  &TIEPXMImage,   &TIEBMPImage,
    &TIEPNGImage,  &TIEJP2Image, &TIEJ2KImage,  &TIEPSDImage, &TIENativeImage, &TIEPDFImage,
};

struct PdfPluginAnswer {
  std::once_flag probed;
  bool found = false;
  std::optional<bool> override;
};

PdfPluginAnswer& PdfAnswer() {
  static PdfPluginAnswer answer;
  return answer;
}

}  // namespace

TFileFormatsList::TFileFormatsList() {
  for (const FormatRow& row : kBuiltInFormats) Add(row.extension, row.description, *row.graphicClass);
}

void TFileFormatsList::Add(const std::string& extension, const std::string& description,
                           const TGraphicClass& graphicClass) {
  entries_.push_back({LowerCase(extension), description, &graphicClass});
}

void TFileFormatsList::Remove(const TGraphicClass& graphicClass) {
  entries_.erase(std::remove_if(entries_.begin(), entries_.end(),
                                [&](const TFileFormat& e) { return e.GraphicClass->InheritsFrom(graphicClass); }),
                 entries_.end());
}

const TFileFormat* TFileFormatsList::FindExt(const std::string& extension) const {
  std::string wanted = LowerCase(extension);
  if (!wanted.empty() && wanted.front() == '.') wanted.erase(0, 1);
  for (auto it = entries_.rbegin(); it != entries_.rend(); ++it)
    if (it->Extension == wanted) return &*it;
  return nullptr;
}

std::string TFileFormatsList::FilterText(const TGraphicClass& graphicClass) const {
  std::string pieces;
  std::string patterns;
  int kept = 0;
  for (auto it = entries_.rbegin(); it != entries_.rend(); ++it) {
    if (!it->GraphicClass->InheritsFrom(graphicClass) || it->Extension.empty()) continue;
    const std::string pattern = "*." + it->Extension;
    if (kept > 0) {
      pieces += '|';
      patterns += ';';
    }
    pieces += it->Description + " (" + pattern + ")|" + pattern;
    patterns += pattern;
    ++kept;
  }
  if (kept > 1) return "All (" + patterns + ")|" + patterns + "|" + pieces;
  return pieces;
}

TFileFormatsList& GetFileFormats() {
  static TFileFormatsList registry;
  return registry;
}

void TPicture::RegisterFileFormat(const std::string& extension, const std::string& description,
                                  const TGraphicClass& graphicClass) {
  GetFileFormats().Add(extension, description, graphicClass);
}

void TPicture::UnregisterGraphicClass(const TGraphicClass& graphicClass) { GetFileFormats().Remove(graphicClass); }

void RegisterPictureFormats() {
  for (const FormatRow& row : kProgramFormats)
    TPicture::RegisterFileFormat(row.extension, row.description, *row.graphicClass);
  if (IsPDFPluginAvailable())
    TPicture::RegisterFileFormat(kPdfFormat.extension, kPdfFormat.description, *kPdfFormat.graphicClass);
}

void UnregisterPictureFormats() {
  for (const TGraphicClass* graphicClass : kProgramClasses) {
    try {
      TPicture::UnregisterGraphicClass(*graphicClass);
    } catch (...) {
      // Shut-down goes on whatever happens here: the registry dies with the process.
    }
  }
}

std::string PictureFilterText(const TGraphicClass& graphicClass) {
  return GetFileFormats().FilterText(graphicClass);
}

bool IsPDFPluginAvailable() {
  PdfPluginAnswer& answer = PdfAnswer();
  if (answer.override) return *answer.override;
  std::call_once(answer.probed, [&answer] { answer.found = PdfCodec() != nullptr; });
  return answer.found;
}

void OverridePDFPluginAvailability(std::optional<bool> available) { PdfAnswer().override = available; }
