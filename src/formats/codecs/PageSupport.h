#pragma once
// Small pieces every reader of this folder shares: the wording of a read
// failure, the size guard applied to a size read from a header, and the
// parameters that describe a decoded page.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "PictureCodec.h"

// Throws PictureReadError: Cannot read "FILE": REASON
[[noreturn]] void ThrowReadError(const std::string& fileName, const std::string& reason);

// Throws PictureReadError: Cannot read "FILE": it has no page N (it holds M pages),
// without the count for a negative index.
[[noreturn]] void ThrowNoSuchPage(const std::string& fileName, int pageIndex, int pageCount);

// Refuses a picture size read from a file before any pixel memory is
// allocated: PictureReadError naming the file and the size guard's reason.
void CheckHeaderSize(const std::string& fileName, std::int64_t width, std::int64_t height);

// The most pixels a reader accepts: the size guard's, unless fuzzing or a
// test lowered it (a made-up header must not make a harness allocate
// gigabytes). Readers that hand the limit to a library take it from here:
// Qt at every read, ImageMagick once, at its first use (so set it first).
std::int64_t ReadPixelLimit();
void SetReadPixelLimit(std::int64_t pixels);  // 0 goes back to the size guard's

// How many times the pixels of the largest picture the pages of one file may
// bring together: enough for any scanned document or photo sequence, while
// a small file that claims many huge pages cannot take the memory and time
// of more than a few of the largest pictures.
constexpr std::int64_t kFilePixelsInPictures = 4;
// The most pixels the pages of one file may bring together.
std::int64_t FilePixelLimit();

// Counts the pixels of one file's pages as they are read. Take refuses the
// page that would bring the file past FilePixelLimit, before it is decoded:
// PictureReadError saying how many pages were read and why.
class FilePixelBudget {
 public:
  explicit FilePixelBudget(std::string fileName) : fileName_(std::move(fileName)) {}
  void Take(std::int64_t width, std::int64_t height);

 private:
  std::string fileName_;
  std::int64_t pixels_ = 0;
  int pages_ = 0;
};

// Refuses an empty file with a clear message (every format needs some bytes).
void CheckNotEmpty(const FileBytes& file);

// Fills the page's parameters from its decoded bitmap: file type, size, bit
// depth and samples per pixel (alpha counted), page index and count.
void DescribePage(TPicturePage& page, int fileType, int imageIndex, int imageCount);
// The same for a bitmap of that shape, before it is decoded.
void DescribeShape(TIOParams& params, int fileType, int width, int height, TIEPixelFormat format, bool alpha,
                   int imageIndex, int imageCount);

// The profile when it describes pixels of the format (an RGB profile on RGB
// or palette pixels, a grey one on grey pixels), else null.
TICCProfile ProfileFitting(const TICCProfile& profile, TIEPixelFormat format);
// Records the profile a page's file carried in its parameters and, when it
// describes the bitmap's kind of pixels (RGB or grey), on the bitmap too.
void AttachColorProfile(TPicturePage& page, const TICCProfile& profile);

// Refuses an empty page list, or an empty picture in it, before anything is written.
void CheckPagesToWrite(const std::vector<TPageRef>& pages, const char* formatName, bool severalAllowed);

// Whether the file holds the given bytes at offset (the building block of a
// format's signature test; the literal's closing zero is not compared).
template <std::size_t N>
bool HasBytesAt(const FileBytes& file, std::size_t offset, const char (&bytes)[N]) {
  return file.data != nullptr && file.size >= offset && file.size - offset >= N - 1 &&
         std::memcmp(file.data + offset, bytes, N - 1) == 0;
}
