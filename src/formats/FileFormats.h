#pragma once
// The picture-format registry of the process: an ordered list of (extension,
// description, picture class) entries that feeds the open and save dialogs'
// filter text. Six entries are built in; RegisterPictureFormats adds the
// program's own picture classes and UnregisterPictureFormats takes them out.
#include <optional>
#include <string>
#include <vector>

// A picture class of the registry, with its single parent. Classes are
// compared by identity (their address), never by name.
struct TGraphicClass {
  const char* Name;
  const TGraphicClass* Parent;
  // True when this class is c or derives from it.
  bool InheritsFrom(const TGraphicClass& c) const;
};

extern const TGraphicClass TGraphic;
// The built-in classes of the six first entries.
extern const TGraphicClass TWICImage;
extern const TGraphicClass TWICImageEx;
extern const TGraphicClass TMetafile;
extern const TGraphicClass TIcon;
extern const TGraphicClass TBitmap;
// The program's picture classes, all derived from TIEGraphicBase.
extern const TGraphicClass TIEGraphicBase;
extern const TGraphicClass TIETIFFImage;
extern const TGraphicClass TIEGIFImage;
extern const TGraphicClass TIEJpegImage;
extern const TGraphicClass TIEPCXImage;
extern const TGraphicClass TIEBMPImage;
extern const TGraphicClass TIEPNGImage;
extern const TGraphicClass TIETGAImage;
extern const TGraphicClass TIEPXMImage;
extern const TGraphicClass TIEJP2Image;
extern const TGraphicClass TIEJ2KImage;
extern const TGraphicClass TIEPSDImage;
extern const TGraphicClass TIENativeImage;
extern const TGraphicClass TIEPDFImage;

struct TFileFormat {
  std::string Extension;  // without the dot, lower case
  std::string Description;
  const TGraphicClass* GraphicClass;
};

class TFileFormatsList {
 public:
  // The registry with its six built-in entries.
  TFileFormatsList();

  // Appends an entry; the extension is stored lower-cased.
  void Add(const std::string& extension, const std::string& description, const TGraphicClass& graphicClass);
  // Removes every entry whose class is graphicClass or derives from it.
  void Remove(const TGraphicClass& graphicClass);

  int Count() const { return int(entries_.size()); }
  const TFileFormat& Entry(int index) const { return entries_.at(std::size_t(index)); }
  const std::vector<TFileFormat>& Entries() const { return entries_; }

  // The entry the framework's own loading uses for an extension (with or
  // without the dot, any case): the last one registered for it, or nullptr.
  const TFileFormat* FindExt(const std::string& extension) const;

  // The dialog filter of every entry whose class derives from graphicClass,
  // walking from the last entry to the first (see PictureFilterText).
  std::string FilterText(const TGraphicClass& graphicClass) const;

 private:
  std::vector<TFileFormat> entries_;
};

// The one registry of the process, created with the built-in entries on first use.
TFileFormatsList& GetFileFormats();

// The framework's registration calls, on the process's registry.
struct TPicture {
  static void RegisterFileFormat(const std::string& extension, const std::string& description,
                                 const TGraphicClass& graphicClass);
  static void UnregisterGraphicClass(const TGraphicClass& graphicClass);
};

// Appends the program's formats (entries 7 to 35, and the PDF entry when the
// PDF plug-in is available). Called once at start-up.
void RegisterPictureFormats();
// Removes the program's formats again, the PDF class whether or not it was
// registered; the built-in entries stay. Never fails.
void UnregisterPictureFormats();

// "All (*.a;*.b)|*.a;*.b|" followed by one "Description (*.ext)|*.ext" piece
// per entry whose class derives from graphicClass, from the last entry to the
// first; no "All" piece for a single entry, no "|" at the end.
std::string PictureFilterText(const TGraphicClass& graphicClass);

// The Open dialog's last piece, after every piece of PictureFilterText:
// "Other Pictures (*.a;*.b)|*.a;*.b" with every extension that a reader of
// this program reads and that no registry entry lists, in format-table order;
// "" when there is none.
std::string OtherPicturesFilterPiece();
// The Open dialog's filter: PictureFilterText(TGraphic), then "|" and the
// other pictures' piece when there is one, so that no entry's index changes.
std::string OpenPictureFilterText();

// Whether the PDF plug-in (the PDF module in the program's own folder) can be
// loaded. Asked once; the answer is kept for the rest of the process.
bool IsPDFPluginAvailable();
// Replaces the plug-in's answer (tests); std::nullopt goes back to the real one.
void OverridePDFPluginAvailability(std::optional<bool> available);
