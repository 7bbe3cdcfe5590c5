#include "PictureFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>

#include "AtomicFile.h"
#include "Codecs.h"
#include "FileFormats.h"
#include "ImagingError.h"
#include "WriteScope.h"

namespace {

// --- extension rule and format lists -------------------------------------------

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return text;
}

struct FormatList {
  int fileType;
  const char* extensions;
};

// Every extension occurs in one list only.
constexpr FormatList kFormatLists[] = {
    {ioJPEG, "*.JPEG;*.JPG;*.JPE;*.JIF;*.JFIF"},
    {ioJP2, "*.JP2"},
    {ioJ2K, "*.J2K;*.JPC;*.J2C"},
    {ioPCX, "*.PCX"},
    {ioDCX, "*.DCX"},
    {ioGIF, "*.GIF"},
    {ioTIFF, "*.TIFF;*.TIF;*.FAX;*.G3F;*.G3N"},
    {ioPNG, "*.PNG"},
    {ioBMP, "*.BMP;*.DIB;*.RLE"},
    {ioTGA, "*.TARGA;*.TGA;*.VDA;*.ICB;*.VST"},
    {ioPXM, "*.PXM;*.PBM;*.PGM;*.PPM"},
    {ioICO, "*.ICO"},
    {ioCUR, "*.CUR"},
    {ioEMF, "*.EMF"},
    {ioWMF, "*.WMF"},
    {ioPSD, "*.PSD;*.PSB"},
    {ioPDF, "*.PDF;*.PDFA;*.EPDF"},
    {ioIEN, "*.IEN;*.LYR"},
    {ioAVI, "*.AVI"},
    // Known by name only: no codec of this program reads or writes them, but
    // their names must not fall back to another format.
    {ioWBMP, "*.WBMP"},
    {ioPS, "*.PS;*.EPS"},
    {ioHDP, "*.HDP;*.WDP;*.JXR"},
    {ioDDS, "*.DDS"},
    {ioHEIF, "*.HEIC;*.HEIF;*.HEICS;*.AVCS;*.HEIFS;*.AVIF;*.AVIFS"},
    {ioWEBP, "*.WEBP"},
    {ioDICOM, "*.DICOM;*.DCM;*.DIC;*.V2"},
    {ioArchive, "*.7Z;*.TAR;*.ZIP;*.ZIPX;*.BZIP2;*.BZ2;*.GZIP;*.CAB;*.RAR;*.EPUB;*.ISO;*.CHM;*.LZH"},
    {ioALL, "*.ALL"},
    {ioIEV, "*.IEV"},
    {ioSVG, "*.SVG"},
    {ioRAW,
     "*.CRW;*.CR2;*.CR3;*.DNG;*.NEF;*.RAW;*.RAF;*.X3F;*.ORF;*.SRF;*.MRW;*.DCR;*.BAY;*.PEF;*.SR2;*.ARW;*.KDC;*.MEF;"
     "*.3FR;*.K25;*.ERF;*.CAM;*.CS1;*.DC2;*.DCS;*.FFF;*.MDC;*.MOS;*.NRW;*.PTX;*.PXN;*.RDC;*.RW2;*.RWL;*.IIQ;*.SRW"},
};

// --- codec dispatch --------------------------------------------------------------

// TIFF's list also names fax files, which may hold raw Group 3 data without
// a TIFF header; only those are told apart by their content.
bool HasTiffHeader(const FileBytes& file) {
  if (file.size < 4) return false;
  const std::uint8_t* p = file.data;
  return (p[0] == 'I' && p[1] == 'I' && (p[2] == 42 || p[2] == 43) && p[3] == 0) ||
         (p[0] == 'M' && p[1] == 'M' && p[2] == 0 && (p[3] == 42 || p[3] == 43));
}

bool IsFaxName(const std::string& fileName) { return ExtensionInList(fileName, "*.FAX;*.G3F;*.G3N"); }

const PictureCodec* CodecFor(int fileType) {
  switch (fileType) {
    case ioJPEG: return &JpegCodec();
    case ioTIFF: return &TiffCodec();
    case ioPNG:
    case ioBMP:
    case ioICO:
    case ioCUR:
    case ioPXM:
    case ioGIF: return &QtImageCodec();
    case ioJP2:
    case ioJ2K: return &Jpeg2000Codec();
    case ioTGA:
    case ioPCX:
    case ioDCX:
    case ioPSD: return &MagickCodec();
    case ioWMF: return &WmfCodec();
    case ioEMF: return &EmfCodec();
    case ioPDF: return PdfCodec();
    default: return nullptr;
  }
}

std::string Quoted(const std::string& fileName) { return "\"" + fileName + "\""; }

// --- reading -----------------------------------------------------------------------

[[noreturn]] void ThrowOpenError(const std::string& fileName, const std::string& reason) {
  throw FileOpenError("Cannot open file " + Quoted(fileName) + ". " + reason);
}

// The reason the system gives for the last failed call, or Qt's text.
std::string SystemReason(int error, const QString& fallback) {
  if (error != 0) return std::strerror(error);
  return fallback.toStdString();
}

// Reads the whole file into memory of our own. A mapping would be shared
// with the file: a later write to it would change a picture already read,
// and a truncation would end the program with SIGBUS where the bytes are
// kept past the read (the picture store keeps them for the program's life).
std::shared_ptr<const TFileData> ReadWholeFile(const std::string& fileName) {
  QFile file(QString::fromStdString(fileName));
  const QFileInfo info(file.fileName());
  if (!info.exists()) ThrowOpenError(fileName, std::strerror(ENOENT));
  if (info.isDir()) ThrowOpenError(fileName, std::strerror(EISDIR));
  // A pipe or a device could block or never end: only plain files are pictures.
  if (!info.isFile()) ThrowOpenError(fileName, "It is not a regular file");
  errno = 0;
  if (!file.open(QIODevice::ReadOnly)) ThrowOpenError(fileName, SystemReason(errno, file.errorString()));
  const qint64 size = file.size();
  if (size <= 0) ThrowOpenError(fileName, "The file is empty");
  std::unique_ptr<std::uint8_t[]> bytes(new (std::nothrow) std::uint8_t[std::size_t(size)]);
  if (!bytes) ThrowOpenError(fileName, "Not enough memory to read the file");
  if (file.read(reinterpret_cast<char*>(bytes.get()), size) != size)
    ThrowOpenError(fileName, file.errorString().toStdString());
  return std::make_shared<const TFileData>(fileName, std::move(bytes), std::size_t(size));
}

// The reader the name chooses, or PictureReadError.
const PictureCodec& ReaderFor(const FileBytes& file, int fileType) {
  const PictureCodec* codec = CodecFor(fileType);
  if (!codec)
    throw PictureReadError("Cannot read " + Quoted(file.fileName) + ": " +
                           (fileType == ioUnknown ? std::string("its extension names no picture format")
                                                  : "the " + FileTypeName(fileType) + " format cannot be read"));
  if (fileType == ioTIFF && IsFaxName(file.fileName) && !HasTiffHeader(file)) return RawFaxCodec();
  return *codec;
}

// Runs a decode, turning a bitmap refused by the size guard or for lack of
// memory into a read error naming the file; errors raised while inCaller is
// true are the caller's and pass through unchanged.
template <typename Decode>
void DecodeNamingFile(const FileBytes& file, const bool& inCaller, const Decode& decode) {
  try {
    decode();
  } catch (const ImagingError& e) {
    if (inCaller) throw;
    throw PictureReadError("Cannot read " + Quoted(file.fileName) + ": " + e.what());
  } catch (const std::bad_alloc&) {
    if (inCaller) throw;
    throw PictureReadError("Cannot read " + Quoted(file.fileName) + ": there is not enough memory for its picture");
  }
}

// --- writing -----------------------------------------------------------------------

[[noreturn]] void ThrowCreateError(const std::string& fileName, const std::string& reason) {
  throw FileCreateError("Cannot create file " + Quoted(fileName) + ". " + reason);
}

// Writes the file through a temporary file in the target folder that replaces
// the target only once complete; on any failure the temporary file is removed
// and an existing file of that name stays as it was.
void WriteAtomically(const std::string& fileName, const std::function<void(QIODevice&)>& write) {
  const QString path = QString::fromStdString(fileName);
  const QFileInfo info(path);
  if (info.isDir()) ThrowCreateError(fileName, std::strerror(EISDIR));
  if (!info.absoluteDir().exists()) ThrowCreateError(fileName, std::strerror(ENOENT));
  TWriteScope* scope = TWriteScope::Current();
  AtomicFile out(path, scope ? scope->Policy() : TExistingFilePolicy::TrashForeign);
  if (!out.open()) ThrowCreateError(fileName, SystemReason(out.systemError(), out.errorString()));
  try {
    write(out.device());
  } catch (const std::exception& e) {
    std::string reason = e.what();
    const QString systemReason = out.writeError();
    if (!systemReason.isEmpty()) reason = systemReason.toStdString() + " (" + reason + ")";
    out.cancel();
    throw PictureWriteError("Cannot write file " + Quoted(fileName) + ". " + reason);
  }
  const bool committed = out.commit();
  // Noted even when the rename then failed: the old file is in the trash all the same.
  if (out.trashedExistingFile() && scope) scope->NoteTrashed(fileName);
  if (!committed)
    throw PictureWriteError("Cannot write file " + Quoted(fileName) + ". " +
                            SystemReason(out.systemError(), out.errorString()));
}

int WriteFileType(const std::string& fileName, const TIOParams& params, int fileType) {
  if (fileType > 0) return fileType;
  const int byName = FileTypeFromName(fileName, false);
  if (byName != ioUnknown) return byName;
  if (params.FileType != ioUnknown) return params.FileType;
  return ioJPEG;
}

const PictureCodec& WriterFor(const std::string& fileName, int fileType) {
  const PictureCodec* codec = CodecFor(fileType);
  if (!codec || !codec->CanWrite(fileType))
    throw PictureWriteError("Cannot write file " + Quoted(fileName) + ". The " + FileTypeName(fileType) +
                            " format cannot be written");
  return *codec;
}

bool IsBlank(const std::string& text) {
  return std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isspace(c) != 0; });
}

}  // namespace

// --- extension rule and format lists -------------------------------------------------

std::string FileExtension(const std::string& fileName) {
  const auto dot = fileName.find_last_of('.');
  const auto separator = fileName.find_last_of("\\:/");
  if (dot == std::string::npos || (separator != std::string::npos && separator > dot)) return "";
  return fileName.substr(dot);
}

bool ExtensionInList(const std::string& fileName, const std::string& wildcardList) {
  const std::string list = Lower(wildcardList) + ";";
  if (list.rfind("*.*;", 0) == 0) return true;
  const std::string extension = Lower(FileExtension(fileName));
  if (extension.size() < 2) return false;  // no extension, or a bare dot
  return list.find("*" + extension + ";") != std::string::npos;
}

int FileTypeFromName(const std::string& fileName, bool allowAvi) {
  for (const FormatList& format : kFormatLists) {
    if (!ExtensionInList(fileName, format.extensions)) continue;
    if (format.fileType == ioAVI && !allowAvi) return ioUnknown;
    if (format.fileType == ioPDF && !IsPDFPluginAvailable()) return ioUnknown;
    return format.fileType;
  }
  return ioUnknown;
}

bool IsMultiPictureFileType(int fileType) {
  switch (fileType) {
    case ioTIFF:
    case ioGIF:
    case ioICO:
    case ioCUR:
    case ioDCX:
    case ioPDF:
    case ioAVI:
    case ioPS:
    case ioDICOM: return true;
    default: return false;
  }
}

std::string FileTypeName(int fileType) {
  switch (fileType) {
    case ioTIFF: return "TIFF";
    case ioGIF: return "GIF";
    case ioJPEG: return "JPEG";
    case ioPCX: return "PCX";
    case ioBMP: return "BMP";
    case ioICO: return "ICO";
    case ioCUR: return "CUR";
    case ioPNG: return "PNG";
    case ioWMF: return "WMF";
    case ioEMF: return "EMF";
    case ioTGA: return "Targa";
    case ioPXM: return "PNM";
    case ioJP2: return "JPEG 2000";
    case ioJ2K: return "JPEG 2000 code stream";
    case ioAVI: return "AVI";
    case ioWBMP: return "WBMP";
    case ioPS: return "PostScript";
    case ioPDF: return "PDF";
    case ioDCX: return "DCX";
    case ioRAW: return "camera raw";
    case ioPSD: return "PSD";
    case ioIEN: return "layered image";
    case ioRawFax: return "raw fax";
    case ioHDP: return "HD Photo";
    case ioDDS: return "DDS";
    case ioHEIF: return "HEIF";
    case ioWEBP: return "WebP";
    case ioDICOM: return "DICOM";
    case ioArchive: return "archive";
    case ioALL:
    case ioIEV: return "vector";
    case ioSVG: return "SVG";
    default: return "unknown";
  }
}

// --- reading -------------------------------------------------------------------------

TFileData::TFileData(std::string fileName, std::unique_ptr<std::uint8_t[]> bytes, std::size_t size)
    : bytes_(std::move(bytes)) {
  view_.data = bytes_.get();
  view_.size = bytes_ ? size : 0;
  view_.fileName = std::move(fileName);
}

std::shared_ptr<const TFileData> ReadFileData(const std::string& fileName) { return ReadWholeFile(fileName); }

void ReadPictureData(const FileBytes& file, const PageSink& onPage) {
  const int fileType = FileTypeFromName(file.fileName, true);
  const PictureCodec& codec = ReaderFor(file, fileType);
  bool inCaller = false;
  const PageSink named = [&](TPicturePage&& page) {
    page.Params.FileName = file.fileName;
    inCaller = true;
    onPage(std::move(page));
    inCaller = false;
  };
  DecodeNamingFile(file, inCaller, [&] { codec.Read(file, fileType, named); });
}

TPicturePage ReadPicturePage(const FileBytes& file, int pageIndex) {
  const int fileType = FileTypeFromName(file.fileName, true);
  const PictureCodec& codec = ReaderFor(file, fileType);
  const bool inCaller = false;
  TPicturePage page;
  DecodeNamingFile(file, inCaller, [&] { page = codec.ReadPage(file, fileType, pageIndex); });
  page.Params.FileName = file.fileName;
  return page;
}

void ReadPictureFile(const std::string& fileName, const std::function<void(TPicturePage&&)>& onPage) {
  const int fileType = FileTypeFromName(fileName, true);
  FileBytes nameOnly;
  nameOnly.fileName = fileName;
  ReaderFor(nameOnly, fileType);  // a name of no readable format is refused before the file is opened
  ReadPictureData(ReadFileData(fileName)->Bytes(), onPage);
}

std::vector<TPicturePage> ReadPictureFile(const std::string& fileName) {
  std::vector<TPicturePage> pages;
  ReadPictureFile(fileName, [&pages](TPicturePage&& page) { pages.push_back(std::move(page)); });
  return pages;
}

// --- writing ---------------------------------------------------------------------------

void WritePictureFile(const std::string& fileName, const TIEBitmap& bitmap, TIOParams& params, int fileType) {
  if (bitmap.IsEmpty())
    throw PictureWriteError("Cannot write file " + Quoted(fileName) + ". There is no picture to write");
  const int type = WriteFileType(fileName, params, fileType);
  const PictureCodec& codec = WriterFor(fileName, type);
  const std::vector<TPageRef> pages{{&bitmap, &params}};
  WriteAtomically(fileName, [&](QIODevice& out) { codec.Write(out, type, pages); });
  params.FileName = fileName;
  params.FileType = type;
}

bool WriteMultiPictureFile(const std::string& fileName, const std::vector<TPageRef>& pages, int fallbackFileType) {
  if (IsBlank(fileName)) return false;
  int type = FileTypeFromName(fileName, true);
  if (type == ioUnknown) type = IsMultiPictureFileType(fallbackFileType) ? fallbackFileType : int(ioTIFF);
  if (!IsMultiPictureFileType(type)) return false;
  if (pages.empty())
    throw PictureWriteError("Cannot write file " + Quoted(fileName) + ". There is no picture to write");
  for (const TPageRef& page : pages)
    if (!page.Bitmap || page.Bitmap->IsEmpty())
      throw PictureWriteError("Cannot write file " + Quoted(fileName) + ". One of its pictures is empty");
  const PictureCodec& codec = WriterFor(fileName, type);
  if (pages.size() > 1 && !codec.CanWriteMultiplePages(type))
    throw PictureWriteError("Cannot write file " + Quoted(fileName) + ". The " + FileTypeName(type) +
                            " writer holds one picture only");
  WriteAtomically(fileName, [&](QIODevice& out) { codec.Write(out, type, pages); });
  return true;
}
