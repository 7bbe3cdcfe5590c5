#pragma once
// The one table of picture formats: a row per format with its file type,
// short name, extensions, whether one file holds several pictures, the test
// of its first bytes and its codec. The extension rule, the codec dispatch,
// the messages and the registry's picture classes all read it, so that a
// new format is one row in FormatTable.cpp and its codec's own file (whose
// accessor and signature test codecs/Codecs.h declares). The dialogs' fixed
// entries are a list of their own (FileFormats.cpp).
#include <string>
#include <vector>

#include "PictureCodec.h"

struct TGraphicClass;

struct PictureFormat {
  using SignatureTest = bool (*)(const FileBytes& file);
  using CodecGetter = const PictureCodec* (*)();

  int FileType;
  const char* Name;        // short, for messages ("TIFF", "JPEG 2000"...)
  const char* Extensions;  // wildcard list of the extension rule; "" when no name selects it
  bool SeveralPictures;    // whether one file holds several pictures (pages, frames, images)
  SignatureTest Signature; // nullptr when the format has no signature to know it by
  CodecGetter GetCodec;    // nullptr when no codec of this program reads or writes it
  const TGraphicClass* GraphicClass;  // the registry's class of its dialog entries, if any

  // The codec, or nullptr when the format has none (or its plug-in is absent).
  const PictureCodec* Codec() const { return GetCodec ? GetCodec() : nullptr; }
};

// Every row, in the order of the extension lists.
const std::vector<PictureFormat>& PictureFormats();

// The row of a file type, or nullptr.
const PictureFormat* FormatOfType(int fileType);
// The row whose extension list names the file's extension, or nullptr.
const PictureFormat* FormatOfName(const std::string& fileName);
// The first row with a codec whose signature the file's first bytes carry, or nullptr.
const PictureFormat* FormatOfContent(const FileBytes& file);
