#pragma once
// The one table of picture formats: a row per format with everything known
// about it. The extension rule, the content rule, the codec dispatch, the
// messages, the store's keeping of decoded pages and the dialogs' entries all
// read it, so that a new format is one row in FormatTable.cpp and its codec's
// own file (whose accessor and signature test codecs/Codecs.h declares).
#include <deque>
#include <string>

#include "PictureCodec.h"

struct TGraphicClass;

// What a codec needs of a format beyond its file type, so that one codec
// serves several rows without asking which file type it was given.
struct CodecSettings {
  const char* Coder = nullptr;        // what selects the format in the codec: its library's own name (Qt's
                                      // reader, ImageMagick's coder...), or the names the codec takes
  const char* DisplayName = nullptr;  // the format as the codec's messages name it
};

// The entries a format has in the dialogs' filter (FileFormats.h): one per
// extension, in this order, with one description and picture class.
struct DialogEntries {
  const TGraphicClass* GraphicClass = nullptr;  // nullptr: the format has no entry of its own
  const char* Extensions = nullptr;             // "TIF;TIFF;FAX": as registered, ";" between them
  const char* Description = nullptr;
  bool OnlyWhileReadable = false;  // listed only while the format has a codec (PDF: its plug-in)
};

struct PictureFormat {
  using SignatureTest = bool (*)(const FileBytes& file);
  // The codec, or nullptr when this build or this run has none for the format
  // (its library was not found at build time, its plug-in is missing).
  using CodecGetter = const PictureCodec* (*)();

  int FileType;
  const char* Name;         // short, for messages ("TIFF", "JPEG 2000"...)
  const char* Extensions;   // wildcard list of the extension rule ("*.JPG;*.JPEG"); "" when no name selects it
  bool SeveralPictures;     // whether one file holds several pictures (pages, frames, images)
  SignatureTest Signature;  // whether a file's first bytes are the format's; nullptr when it has no signature
  CodecGetter GetCodec;     // nullptr when no codec of this program reads or writes it
  CodecSettings Settings;   // handed to the codec through SettingsOf
  bool KeepsDecoded;        // the store keeps its decoded pages instead of decoding them again
  DialogEntries Dialog;     // its entries in the dialogs' filter, if any

  // The codec, or nullptr when the format has none in this build or run.
  const PictureCodec* Codec() const { return GetCodec ? GetCodec() : nullptr; }
};

// Every row. Rows with dialog entries come in the dialogs' registration order.
const std::deque<PictureFormat>& PictureFormats();

// The row of a file type, or nullptr.
const PictureFormat* FormatOfType(int fileType);
// The row whose extension list names the file's extension, or nullptr.
const PictureFormat* FormatOfName(const std::string& fileName);
// The first row with a codec whose signature the file's first bytes carry, or nullptr.
const PictureFormat* FormatOfContent(const FileBytes& file);
// The codec settings of a file type's row (empty settings for a type of no row).
const CodecSettings& SettingsOf(int fileType);

// Adds a row after the table's own (tests: a format of a codec of their own).
// Rows are never removed; call before reading anything.
void AddPictureFormat(const PictureFormat& format);
