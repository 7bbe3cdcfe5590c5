#pragma once
// Reading and writing picture files: the extension rule and the codec
// dispatch over the format table (FormatTable.h). Every read and write is
// complete, or has failed with an exception naming the file, when it returns;
// writes are atomic (a temporary file in the target folder, renamed when
// complete), so a failed write leaves any old file untouched.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "PathNames.h"
#include "PictureCodec.h"
#include "PictureErrors.h"
#include "TIEBitmap.h"
#include "TIOParams.h"

// --- extension rule and format lists -----------------------------------------

// True when the name's extension equals one of the list's "*.EXT" items,
// ignoring case. An empty extension or a bare dot matches nothing; the lists
// "*.*" and "*.*;" match every name.
bool ExtensionInList(const std::string& fileName, const std::string& wildcardList);
// The file type that the format lists give the name, or ioUnknown. AVI names
// count only with allowAvi; PDF names only while the PDF plug-in is available.
int FileTypeFromName(const std::string& fileName, bool allowAvi);
// Whether one file of the type holds several pictures (TIFF, GIF, ICO, CUR,
// DCX, PDF, AVI, PostScript, DICOM).
bool IsMultiPictureFileType(int fileType);
// Whether this program has a reader of the file type (PDF only while the PDF
// plug-in is there); a name of any other type is refused before its file is opened.
bool IsReadableFileType(int fileType);
// Whether some reader of this program reads files of the name (the extension
// rule with AVI allowed): what an Open reads, a dropped folder brings and the
// Open dialog lists.
bool IsReadableFileName(const std::string& fileName);
// A short name of the file type for messages ("TIFF", "JPEG"...).
std::string FileTypeName(int fileType);

// --- reading -------------------------------------------------------------------

// The bytes of one file as they were when read, owned: later changes to the
// file (rewritten, truncated, deleted) never reach them.
class TFileData {
 public:
  TFileData(std::string fileName, std::unique_ptr<std::uint8_t[]> bytes, std::size_t size);
  TFileData(const TFileData&) = delete;
  TFileData& operator=(const TFileData&) = delete;
  // The bytes with the file's name, for the readers below.
  const FileBytes& Bytes() const { return view_; }

 private:
  std::unique_ptr<std::uint8_t[]> bytes_;
  FileBytes view_;
};

// Reads the whole file into memory. Throws FileOpenError (Cannot open file
// "PATH". REASON) for a missing, unreadable or empty file, a folder or
// anything that is not a plain file.
std::shared_ptr<const TFileData> ReadFileData(const std::string& fileName);

// Decodes every page of the bytes, in file order, exactly as ReadPictureFile
// does with a file of the name file.fileName: the name's extension chooses
// the reader, each page is handed to onPage as soon as it is decoded with
// FileName and FileType set in its parameters. When the extension's reader
// refuses the bytes before any page, and they begin with another readable
// format's signature, they are read as that format (FileType says which); if
// that fails too, the first reader's reason is given. Throws
// PictureReadError when the extension names no readable format or the
// content cannot be decoded (pages already handed over stay handed over).
// The pages of one file bring at most four times the size guard's pixels
// together: the page that would pass that is not read, and the error says
// how many pages were. Exceptions thrown by onPage pass through unchanged.
// When onPage answers Stop, nothing further is decoded; the answer is
// returned (GoOn when every page was read).
SinkAnswer ReadPictureData(const FileBytes& file, const PageSink& onPage);

// Decodes the page of the given index (0 first) only, as the whole read
// gives it. Throws PictureReadError like ReadPictureData, and when the file
// has no such page.
TPicturePage ReadPicturePage(const FileBytes& file, int pageIndex);

// Reads every page as ReadPictureData does, with the same checks and errors
// (a damaged file is refused, the pages before the damage handed over) and
// each page's parameters those of the full picture, but each page's Bitmap
// may be decoded smaller, as long as it holds at least the pixels of the
// page fitted into boxWidth x boxHeight (proportions kept; how small each
// reader may go is LeastLoadSize's one decision, Shrink.h): JPEG through
// its DCT scaling, JPEG 2000 and JPEG XR at a lower resolution, PDF pages
// and SVG drawings drawn smaller, camera raw from the camera's
// preview or at half size, HEIF from the file's own thumbnail where it is
// large enough, still WebP pictures scaled by libwebp. Other formats give
// the full picture. A box with no extent gives full pictures. A page that
// PictureRowsHeader takes and whose whole picture would hold more than
// fullPictureLimit bytes is never whole: its rows are shrunk as they are
// decoded, by the whole factor ShrinkResampled first shrinks it by for the
// box (the same pixels).
SinkAnswer ReadPicturePreviews(const FileBytes& file, int boxWidth, int boxHeight, const PageSink& onPage,
                               std::int64_t fullPictureLimit = INT64_MAX);

// Reads every page of a file: ReadFileData, then ReadPictureData (so a name
// of no readable format is refused before the file is opened).
SinkAnswer ReadPictureFile(const std::string& fileName, const PageSink& onPage);
std::vector<TPicturePage> ReadPictureFile(const std::string& fileName);

// Where a page that can be read row by row goes instead of being decoded
// whole (see PictureRowsHeader below): a page whose whole picture would hold
// more than BeyondBytes is read so, by Read (through ReadPictureRows), which
// answers as a page sink would.
struct TRowsReading {
  std::int64_t BeyondBytes = 0;
  std::function<SinkAnswer(const FileBytes&, const TPageRowsHeader&)> Read;
};
// As ReadPictureFile, but a file (not an archive) of one page that
// PictureRowsHeader takes beyond rows.BeyondBytes goes to rows.Read.
SinkAnswer ReadPictureFile(const std::string& fileName, const PageSink& onPage, const TRowsReading& rows);

// --- writing -------------------------------------------------------------------
//
// A file already at the name is treated as the calling thread's TWriteScope
// says (WriteScope.h): by default the program's own earlier output is
// replaced and any other file goes to the user's trash first; a read-only
// file, a pipe or a device is never replaced, and a link is written through.

// Writes one picture atomically. Format: fileType when it is > 0, else the
// extension, else params.FileType, else JPEG. Records FileName and FileType in
// params when written. Throws PictureWriteError (nothing to write, a format
// without a writer, a codec failure) or FileCreateError (Cannot create file
// "PATH". REASON), leaving any old file intact and no file behind.
void WritePictureFile(const std::string& fileName, const TIEBitmap& bitmap, TIOParams& params, int fileType = 0);

// Writes several pages into one multi-picture file, each page with its own
// parameters, atomically. The format is the extension's, else
// fallbackFileType, else TIFF. Returns false and creates nothing when that
// format is not a multi-picture format. Throws (and creates nothing) when
// there are no pages or a page is empty, or when writing fails.
bool WriteMultiPictureFile(const std::string& fileName, const std::vector<TPageRef>& pages, int fallbackFileType);

// --- row by row ------------------------------------------------------------------
//
// A picture too large to be held whole can still be read and written band by
// band of rows: a PNG that is not interlaced, and a TIFF of one upright page
// in the common layouts (see TiffRowsHeader), each without metadata.

// Whether the file is such a page, read by the reader its name selects, whose
// whole picture would hold more than beyondBytes (DecodedBytes), and the
// shape its bitmap has; false for any other file (ReadPictureData reads
// those, and says what is wrong with a damaged one). The size is looked at
// before the metadata, whose parse costs far more than the header's.
bool PictureRowsHeader(const FileBytes& file, TPageRowsHeader& header, std::int64_t beyondBytes = 0);
// What such a page's picture holds when decoded whole: its rows and its alpha channel.
std::int64_t DecodedBytes(const TPageRowsHeader& header);
// Decodes that page band by band, each band the rows ReadPictureData gives,
// with the same checks and errors (PictureReadError naming the file);
// exceptions thrown by onRows pass through unchanged.
void ReadPictureRows(const FileBytes& file, const PageRowSink& onRows);
// Such a page's picture shrunk by a whole factor (to at least 1 x 1) from its
// rows as they are decoded, with its colour profile.
TIEBitmap ShrunkPictureRows(const FileBytes& file, const TPageRowsHeader& header, int factor);

class TAtomicPictureFile;

// A one-page TIFF file written as its rows arrive, atomically as
// WritePictureFile writes, and with the bytes WritePictureFile writes of the
// whole picture with the same parameters (which carry no metadata). The
// calling thread's write scope when it is made gives the policy for a file
// already at the name, and the one when it is committed notes a file moved
// to the trash (the two may be on different threads). Errors as
// WritePictureFile's: FileCreateError when it is made, PictureWriteError
// from AddRows and Commit; after any of them, and when the object goes
// uncommitted, the temporary file is gone and an old file stays as it was.
class TTiffFileRows {
 public:
  TTiffFileRows(const std::string& fileName, const TPageRowsHeader& shape, const TIOParams& params);
  ~TTiffFileRows();
  TTiffFileRows(const TTiffFileRows&) = delete;
  TTiffFileRows& operator=(const TTiffFileRows&) = delete;

  // Rows firstRow.. of the page, in order and without gaps.
  void AddRows(const TIEBitmap& band, int firstRow);
  // The last strip and the directory; then the file takes its name.
  void Commit();

  struct Output;

 private:
  std::unique_ptr<Output> out_;
};
