#include "PictureFiles.h"

#include <QString>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <exception>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "ArchiveMembers.h"
#include "AtomicFile.h"
#include "Codecs.h"
#include "PngReader.h"
#include "RowResampler.h"
#include "Shrink.h"
#include "TiffWriter.h"
#include "FileFormats.h"
#include "FormatTable.h"
#include "ImagingError.h"
#include "Metadata.h"
#include "NativePath.h"
#include "PageSupport.h"
#include "WriteScope.h"

namespace {

// --- extension rule and format lists -------------------------------------------

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return text;
}

// --- codec dispatch --------------------------------------------------------------

std::string Quoted(const std::string& fileName) { return "\"" + fileName + "\""; }

// --- reading -----------------------------------------------------------------------

[[noreturn]] void ThrowOpenError(const std::string& fileName, const std::string& reason) {
  throw FileOpenError("Cannot open file " + Quoted(fileName) + ". " + reason);
}

// Closes a file descriptor when it goes out of scope.
class TDescriptor {
 public:
  explicit TDescriptor(int fd) : fd_(fd) {}
  ~TDescriptor() { ::close(fd_); }
  TDescriptor(const TDescriptor&) = delete;
  TDescriptor& operator=(const TDescriptor&) = delete;

 private:
  int fd_;
};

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
  // Not blocking: a pipe or a device at the name must not wait for a writer.
  const int fd = OpenPath(fileName, O_RDONLY | O_NONBLOCK);
  if (fd < 0) ThrowOpenError(fileName, std::strerror(errno));
  const TDescriptor closing(fd);
  struct stat status {};
  if (::fstat(fd, &status) != 0) ThrowOpenError(fileName, std::strerror(errno));
  if (S_ISDIR(status.st_mode)) ThrowOpenError(fileName, std::strerror(EISDIR));
  // A pipe or a device could block or never end: only plain files are pictures.
  if (!S_ISREG(status.st_mode)) ThrowOpenError(fileName, "It is not a regular file");
  if (status.st_size <= 0) ThrowOpenError(fileName, "The file is empty");
  const auto size = std::size_t(status.st_size);
  std::unique_ptr<std::uint8_t[]> bytes(new (std::nothrow) std::uint8_t[size]);
  if (!bytes) ThrowOpenError(fileName, "Not enough memory to read the file");
  const int error = ReadFullyAt(fd, bytes.get(), size, 0);
  if (error > 0) ThrowOpenError(fileName, std::strerror(error));
  if (error < 0) ThrowOpenError(fileName, "The file became shorter while it was read");
  return std::make_shared<const TFileData>(fileName, std::move(bytes), size);
}

// The format the name selects for reading; refused (before the file is
// opened, where there is one) when the name selects none, or one that this
// program cannot read.
const PictureFormat& ReadFormatOf(const std::string& fileName) {
  const int fileType = FileTypeFromName(fileName, true);
  const PictureFormat* format = FormatOfType(fileType);
  if (!IsReadableFileType(fileType))
    throw PictureReadError("Cannot read " + Quoted(fileName) + ": " +
                           (fileType == ioUnknown ? std::string("its extension names no picture format")
                                                  : "the " + FileTypeName(fileType) + " format cannot be read"));
  return *format;
}

// TIFF's list also names fax files, which may hold raw Group 3 data without
// a TIFF header (the raw fax row's coder lists those names); only those are
// told apart by their content.
const PictureCodec& ReaderFor(const PictureFormat& format, const FileBytes& file) {
  const PictureFormat& rawFax = *FormatOfType(ioRawFax);
  if (format.FileType == ioTIFF && ExtensionInList(file.fileName, rawFax.Settings.Coder) && !IsTiffSignature(file))
    return *rawFax.Codec();
  return *format.Codec();
}

// Runs read(codec, fileType) with the reader the name selects. When that
// reader refuses the file before anything was handed over, and the file
// begins with the signature of another readable format, it is read as that
// format; if that fails too, the first reader's reason stands (the name said
// what the file should be, and a short signature may be chance).
// handedOver tells whether the read has given the caller anything yet.
template <typename Read, typename HandedOver>
void ReadByNameThenContent(const FileBytes& file, const Read& read, const HandedOver& handedOver) {
  const PictureFormat& named = ReadFormatOf(file.fileName);
  try {
    read(ReaderFor(named, file), named.FileType);
  } catch (const PictureReadError&) {
    const PictureFormat* actual = handedOver() ? nullptr : FormatOfContent(file);
    if (!actual || actual->FileType == named.FileType) throw;
    const std::exception_ptr refusal = std::current_exception();
    try {
      read(*actual->Codec(), actual->FileType);
    } catch (const PictureReadError&) {
      if (handedOver()) throw;
      std::rethrow_exception(refusal);
    }
  }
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

}  // namespace

// A file written through a temporary file in the target folder that replaces
// the target only once complete; on any failure the temporary file is removed
// and an existing file of that name stays as it was.
class TAtomicPictureFile {
 public:
  // Creates the temporary file; FileCreateError when it cannot be.
  // The calling thread's write scope gives the policy.
  explicit TAtomicPictureFile(const std::string& fileName)
      : fileName_(fileName),
        out_(fileName, TWriteScope::Current() ? TWriteScope::Current()->Policy() : TExistingFilePolicy::TrashForeign) {
    if (IsFolder(fileName)) ThrowCreateError(fileName, std::strerror(EISDIR));
    if (!IsFolder(FolderOfPath(fileName))) ThrowCreateError(fileName, std::strerror(ENOENT));
    if (!out_.open()) ThrowCreateError(fileName, SystemReason(out_.systemError(), out_.errorString()));
  }

  // Runs write on the file's device; its failure drops the temporary file
  // and becomes a PictureWriteError naming the file, with the system's reason.
  template <typename Write>
  void Run(const Write& write) {
    try {
      write(out_.device());
    } catch (const std::exception& e) {
      std::string reason = e.what();
      const QString systemReason = out_.writeError();
      if (!systemReason.isEmpty()) reason = systemReason.toStdString() + " (" + reason + ")";
      out_.cancel();
      throw PictureWriteError("Cannot write file " + Quoted(fileName_) + ". " + reason);
    }
  }

  // Renames the complete file over the target; the calling thread's write
  // scope notes a file moved to the trash.
  void Commit() {
    const bool committed = out_.commit();
    // Noted even when the rename then failed: the old file is in the trash all
    // the same. Through a link, the file that went is the link's target.
    TWriteScope* scope = TWriteScope::Current();
    if (out_.trashedExistingFile() && scope)
      scope->NoteTrashed(out_.resolvedTarget() == AbsolutePath(fileName_) ? fileName_ : out_.resolvedTarget());
    if (!committed)
      throw PictureWriteError("Cannot write file " + Quoted(fileName_) + ". " +
                              SystemReason(out_.systemError(), out_.errorString()));
  }

 private:
  std::string fileName_;
  AtomicFile out_;
};

namespace {

void WriteAtomically(const std::string& fileName, const std::function<void(QIODevice&)>& write) {
  TAtomicPictureFile out(fileName);
  out.Run(write);
  out.Commit();
}

int WriteFileType(const std::string& fileName, const TIOParams& params, int fileType) {
  if (fileType > 0) return fileType;
  const int byName = FileTypeFromName(fileName, false);
  if (byName != ioUnknown) return byName;
  if (params.FileType != ioUnknown) return params.FileType;
  return ioJPEG;
}

const PictureCodec& WriterFor(const std::string& fileName, int fileType) {
  const PictureFormat* format = FormatOfType(fileType);
  const PictureCodec* codec = format ? format->Codec() : nullptr;
  if (!codec || !codec->CanWrite(fileType))
    throw PictureWriteError("Cannot write file " + Quoted(fileName) + ". The " + FileTypeName(fileType) +
                            " format cannot be written");
  return *codec;
}

// The file's EXIF, XMP and IPTC go with its first page.
void AttachMetadata(const FileBytes& file, TPicturePage& page) {
  if (page.Params.ImageIndex == 0 && !page.Params.Metadata) page.Params.Metadata = ReadMetadata(file.data, file.size);
}

// Runs a codec's read of every page, by the name's reader and then by the
// content's, each page counted against the file's pixel budget and named
// after the file before the caller gets it.
template <typename Read>
SinkAnswer ReadNamedPages(const FileBytes& file, const PageSink& onPage, const Read& read) {
  int handed = 0;
  bool inCaller = false;
  SinkAnswer answer = SinkAnswer::GoOn;
  // Readers that know a page's size early refuse it before decoding; this
  // holds the bound for every other reader.
  FilePixelBudget budget(file.fileName);
  const PageSink named = [&](TPicturePage&& page) {
    // A page of an archive's member was read as a file of its own, with its
    // own name, bound and metadata.
    if (!IsArchiveMemberName(page.Params.FileName, file.fileName)) {
      budget.Take(page.Params.Width, page.Params.Height);
      page.Params.FileName = file.fileName;
      AttachMetadata(file, page);
    }
    ++handed;
    inCaller = true;
    answer = onPage(std::move(page));
    inCaller = false;
    return answer;
  };
  DecodeNamingFile(file, inCaller, [&] {
    ReadByNameThenContent(
        file, [&](const PictureCodec& codec, int fileType) { read(codec, fileType, named); },
        [&] { return handed > 0 || inCaller; });
  });
  return answer;
}

}  // namespace

// --- extension rule and format lists -------------------------------------------------

bool ExtensionInList(const std::string& fileName, const std::string& wildcardList) {
  const std::string list = Lower(wildcardList) + ";";
  if (list.rfind("*.*;", 0) == 0) return true;
  const std::string extension = Lower(FileExtension(fileName));
  if (extension.size() < 2) return false;  // no extension, or a bare dot
  return list.find("*" + extension + ";") != std::string::npos;
}

int FileTypeFromName(const std::string& fileName, bool allowAvi) {
  const PictureFormat* format = FormatOfName(fileName);
  if (!format) return ioUnknown;
  if (format->FileType == ioAVI && !allowAvi) return ioUnknown;
  if (format->FileType == ioPDF && !IsPDFPluginAvailable()) return ioUnknown;
  return format->FileType;
}

bool IsMultiPictureFileType(int fileType) {
  const PictureFormat* format = FormatOfType(fileType);
  return format && format->SeveralPictures;
}

bool IsReadableFileType(int fileType) {
  const PictureFormat* format = FormatOfType(fileType);
  return format && format->Codec();
}

bool IsReadableFileName(const std::string& fileName) { return IsReadableFileType(FileTypeFromName(fileName, true)); }

std::string FileTypeName(int fileType) {
  const PictureFormat* format = FormatOfType(fileType);
  return format ? format->Name : "unknown";
}

// --- reading -------------------------------------------------------------------------

TFileData::TFileData(std::string fileName, std::unique_ptr<std::uint8_t[]> bytes, std::size_t size)
    : bytes_(std::move(bytes)) {
  view_.data = bytes_.get();
  view_.size = bytes_ ? size : 0;
  view_.fileName = std::move(fileName);
}

std::shared_ptr<const TFileData> ReadFileData(const std::string& fileName) { return ReadWholeFile(fileName); }

SinkAnswer ReadPictureData(const FileBytes& file, const PageSink& onPage) {
  return ReadNamedPages(file, onPage, [&](const PictureCodec& codec, int fileType, const PageSink& named) {
    codec.Read(file, fileType, named);
  });
}

namespace {

// The preview of a page too large to be whole, shrunk from its rows; false
// when the box needs no shrinking.
bool ShrunkFromRows(const FileBytes& file, const TPageRowsHeader& header, int boxWidth, int boxHeight,
                    TPicturePage& page) {
  const TFittedSize fitted = ShrinkInside(header.Width, header.Height, boxWidth, boxHeight);
  const int factor = ShrinkFactor(header.Width, header.Height, fitted.Width, fitted.Height);
  if (factor < 2) return false;
  page.Bitmap = ShrunkPictureRows(file, header, factor);
  page.Params = header.Params;
  page.Params.FileName = file.fileName;
  return true;
}

}  // namespace

SinkAnswer ReadPicturePreviews(const FileBytes& file, int boxWidth, int boxHeight, const PageSink& onPage,
                               std::int64_t fullPictureLimit) {
  TPageRowsHeader header;
  TPicturePage shrunk;
  if (boxWidth > 0 && boxHeight > 0 && PictureRowsHeader(file, header, fullPictureLimit) &&
      ShrunkFromRows(file, header, boxWidth, boxHeight, shrunk))
    return onPage(std::move(shrunk));
  return ReadNamedPages(file, onPage, [&](const PictureCodec& codec, int fileType, const PageSink& named) {
    codec.ReadPreviews(file, fileType, PreviewBox{boxWidth, boxHeight, fullPictureLimit}, named);
  });
}

TPicturePage ReadPicturePage(const FileBytes& file, int pageIndex) {
  const bool inCaller = false;
  TPicturePage page;
  DecodeNamingFile(file, inCaller, [&] {
    ReadByNameThenContent(
        file, [&](const PictureCodec& codec, int fileType) { page = codec.ReadPage(file, fileType, pageIndex); },
        [] { return false; });
  });
  if (!IsArchiveMemberName(page.Params.FileName, file.fileName)) {
    page.Params.FileName = file.fileName;
    AttachMetadata(file, page);
  }
  return page;
}

SinkAnswer ReadPictureFile(const std::string& fileName, const PageSink& onPage) {
  // A name of no readable format is refused before the file is opened.
  if (ReadFormatOf(fileName).FileType == ioArchive) {
    // An archive is unpacked from its file, never held in memory whole,
    // unless it is no archive at all (a picture under an archive's name).
    try {
      return ReadArchiveFileMembers(fileName, [&](std::shared_ptr<const TFileData> member) {
        return ReadPictureData(member->Bytes(), onPage);
      });
    } catch (const NotAnArchiveError&) {
    }
  }
  return ReadPictureData(ReadFileData(fileName)->Bytes(), onPage);
}

SinkAnswer ReadPictureFile(const std::string& fileName, const PageSink& onPage, const TRowsReading& rows) {
  const int fileType = ReadFormatOf(fileName).FileType;
  if (fileType != ioPNG && fileType != ioTIFF) return ReadPictureFile(fileName, onPage);
  const std::shared_ptr<const TFileData> data = ReadFileData(fileName);
  TPageRowsHeader header;
  if (PictureRowsHeader(data->Bytes(), header, rows.BeyondBytes)) return rows.Read(data->Bytes(), header);
  return ReadPictureData(data->Bytes(), onPage);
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
  if (IsBlankName(fileName)) return false;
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

// --- row by row ------------------------------------------------------------------------

bool PictureRowsHeader(const FileBytes& file, TPageRowsHeader& header, std::int64_t beyondBytes) {
  const int fileType = FileTypeFromName(file.fileName, true);
  const bool rows = fileType == ioPNG    ? PngRowsHeader(file.data, file.size, file.fileName, header)
                    : fileType == ioTIFF ? TiffRowsHeader(file, header)
                                         : false;
  if (!rows || DecodedBytes(header) <= beyondBytes) return false;
  // Metadata goes into a TIFF made in memory: such a page is read whole.
  if (ReadMetadata(file.data, file.size) != nullptr) return false;
  header.Params.FileName = file.fileName;
  return true;
}

TIEBitmap ShrunkPictureRows(const FileBytes& file, const TPageRowsHeader& header, int factor) {
  TRowResampler shrink(header.Width, header.Height, header.Format, header.Alpha, std::max(header.Width / factor, 1),
                       std::max(header.Height / factor, 1), rfWICFant);
  ReadPictureRows(file, [&](const TIEBitmap& band, int firstRow) { shrink.AddRows(band, firstRow); });
  TIEBitmap shrunk = shrink.Finish();
  shrunk.SetColorProfile(header.Profile);
  return shrunk;
}

std::int64_t DecodedBytes(const TPageRowsHeader& header) {
  const std::int64_t rows = std::int64_t(TIEBitmap::RowBytes(header.Width, header.Format)) * header.Height;
  return rows + (header.Alpha ? std::int64_t(header.Width) * header.Height : 0);
}

void ReadPictureRows(const FileBytes& file, const PageRowSink& onRows) {
  const int fileType = FileTypeFromName(file.fileName, true);
  bool inCaller = false;
  const PageRowSink named = [&](const TIEBitmap& band, int firstRow) {
    inCaller = true;
    onRows(band, firstRow);
    inCaller = false;
  };
  DecodeNamingFile(file, inCaller, [&] {
    if (fileType == ioPNG) ReadPngRows(file.data, file.size, file.fileName, named);
    else if (fileType == ioTIFF) ReadTiffRows(file, named);
    else throw PictureReadError("Cannot read " + Quoted(file.fileName) + " row by row");
  });
}

struct TTiffFileRows::Output {
  TAtomicPictureFile file;
  std::vector<TRGB> palette;
  std::unique_ptr<TTiffRowWriter> writer;
};

TTiffFileRows::TTiffFileRows(const std::string& fileName, const TPageRowsHeader& shape, const TIOParams& params)
    : out_(new Output{TAtomicPictureFile(fileName), shape.Palette, nullptr}) {
  out_->file.Run([&](QIODevice& device) {
    out_->writer = std::make_unique<TTiffRowWriter>(device, shape.Width, shape.Height, shape.Format, shape.Alpha,
                                                    out_->palette, shape.Profile, params);
  });
}

TTiffFileRows::~TTiffFileRows() = default;

void TTiffFileRows::AddRows(const TIEBitmap& band, int firstRow) {
  out_->file.Run([&](QIODevice&) { out_->writer->AddRows(band, firstRow); });
}

void TTiffFileRows::Commit() {
  out_->file.Run([&](QIODevice&) { out_->writer->Finish(); });
  out_->writer.reset();
  out_->file.Commit();
}
