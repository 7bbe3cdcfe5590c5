/*
 * Keeps the process-wide list of picture extensions and turns it into dialog filter text. Rows of
 * the format table are split into single extensions and appended behind the built-in ones; lookups
 * and filters then walk the list backwards, so later registrations win and come first. The piece
 * for other pictures is made of the table's extensions that the list lacks, so its content depends
 * on registration having run before. The cached PDF plug-in answer helps decide whether the PDF
 * row registers.
 */
#include "FileFormats.h"

#include <algorithm>
#include <cctype>
#include <mutex>

#include "Codecs.h"
#include "FormatTable.h"
#include "PictureFiles.h"
#include "TIOParams.h"

// The walk starts at the class itself, so Remove and FilterText also match entries of exactly the
// class they are given.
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
  // tolower is undefined for negative values other than EOF, hence the unsigned char parameter for
  // bytes above 127.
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

// A row's dialog entries, one per extension, in the row's order; a row whose
// entries need its codec (PDF needs the plug-in) has none without it.
void RegisterDialogEntries(const PictureFormat& format) {
  const DialogEntries& dialog = format.Dialog;
  // The class is tested first because a row without dialog entries has null Extensions, from which
  // no std::string may be built. Codec() is asked only for OnlyWhileReadable rows; other rows
  // register even when nothing can read them.
  if (!dialog.GraphicClass || (dialog.OnlyWhileReadable && !format.Codec())) return;
  const std::string extensions = dialog.Extensions;
  // "TIF;TIFF" gives the ranges 0 to 3 and 4 to 8: the second find returns npos, which min turns
  // into the length 8, and start 9 then ends the loop.
  for (std::size_t start = 0; start <= extensions.size();) {
    const std::size_t end = std::min(extensions.find(';', start), extensions.size());
    if (end > start) TPicture::RegisterFileFormat(extensions.substr(start, end - start), dialog.Description,
                                                  *dialog.GraphicClass);
    start = end + 1;
  }
}

struct PdfPluginAnswer {
  std::once_flag probed;
  bool found = false;
  // Kept apart from found, so that clearing it brings back the probed answer.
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
  // Duplicates stay: once the program's formats are registered, "tif" has two entries, and
  // removing the newer one uncovers the built-in one again.
  entries_.push_back({LowerCase(extension), description, &graphicClass});
}

void TFileFormatsList::Remove(const TGraphicClass& graphicClass) {
  // The remaining entries keep their order, on which FindExt and FilterText depend.
  entries_.erase(std::remove_if(entries_.begin(), entries_.end(),
                                [&](const TFileFormat& e) { return e.GraphicClass->InheritsFrom(graphicClass); }),
                 entries_.end());
}

const TFileFormat* TFileFormatsList::FindExt(const std::string& extension) const {
  std::string wanted = LowerCase(extension);
  if (!wanted.empty() && wanted.front() == '.') wanted.erase(0, 1);
  // After registration "tif" finds TIETIFFImage here, not the earlier TWICImageEx. The returned
  // pointer leads into the vector, so a later Add or Remove can invalidate it.
  for (auto it = entries_.rbegin(); it != entries_.rend(); ++it)
    if (it->Extension == wanted) return &*it;
  return nullptr;
}

std::string TFileFormatsList::FilterText(const TGraphicClass& graphicClass) const {
  std::string pieces;
  std::string patterns;
  int kept = 0;
  // With the built-in entries, TMetafile gives "All (*.emf;*.wmf)|*.emf;*.wmf|Enhanced Metafiles
  // (*.emf)|*.emf|Metafiles (*.wmf)|*.wmf".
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

// A second call without UnregisterPictureFormats between would append every entry again.
void RegisterPictureFormats() {
  for (const PictureFormat& format : PictureFormats()) RegisterDialogEntries(format);
}

void UnregisterPictureFormats() {
  for (const PictureFormat& format : PictureFormats()) {
    if (!format.Dialog.GraphicClass) continue;
    try {
      TPicture::UnregisterGraphicClass(*format.Dialog.GraphicClass);
    } catch (...) {
      // Shut-down goes on whatever happens here: the registry dies with the process.
    }
  }
}

std::string PictureFilterText(const TGraphicClass& graphicClass) {
  return GetFileFormats().FilterText(graphicClass);
}

std::string OtherPicturesFilterPiece() {
  const TFileFormatsList& registry = GetFileFormats();
  std::string patterns;
  for (const PictureFormat& format : PictureFormats()) {
    const std::string list = format.Extensions;
    for (std::size_t start = 0; start < list.size();) {
      const std::size_t end = std::min(list.find(';', start), list.size());
      const std::string pattern = LowerCase(list.substr(start, end - start));  // "*.ext"
      start = end + 1;
      // The size test guarantees at least one character after "*.", so "*.ico" looks up "ico" and
      // is skipped as built in, while "*.jif", which no dialog entry lists, goes on to the reader
      // test.
      if (pattern.size() < 3 || registry.FindExt(pattern.substr(2)) || !IsReadableFileName(pattern)) continue;
      if (!patterns.empty()) patterns += ';';
      patterns += pattern;
    }
  }
  if (patterns.empty()) return "";
  return "Other Pictures (" + patterns + ")|" + patterns;
}

std::string OpenPictureFilterText() {
  const std::string piece = OtherPicturesFilterPiece();
  const std::string filter = PictureFilterText(TGraphic);
  return piece.empty() ? filter : filter + "|" + piece;
}

bool IsPDFPluginAvailable() {
  PdfPluginAnswer& answer = PdfAnswer();
  if (answer.override) return *answer.override;
  // Asks PdfCodec directly: the PDF row's own getter calls this function, and would re-enter
  // call_once.
  std::call_once(answer.probed, [&answer] { answer.found = PdfCodec() != nullptr; });
  return answer.found;
}

// Entries already registered do not change; the dialogs follow a new answer only at the next
// registration.
void OverridePDFPluginAvailability(std::optional<bool> available) { PdfAnswer().override = available; }
