/*
 * Holds the checks and descriptions that surround the decoding and writing of pages. Sizes are
 * tested against one process-wide reading limit, kept in an atomic, from which the allowance for a
 * whole file is also derived. CheckHeaderSize judges a single picture while FilePixelBudget adds
 * up the pages of a file, and a reader needs both because the budget lets an oversized page pass
 * uncounted. After decoding, the page's parameters and colour profile are filled in from the
 * finished bitmap.
 */
#include "PageSupport.h"

#include <algorithm>
#include <atomic>

#include "ColorProfiles.h"
#include "PictureErrors.h"
#include "PixelFormats.h"
#include "SizeGuard.h"

void ThrowReadError(const std::string& fileName, const std::string& reason) {
  throw PictureReadError("Cannot read \"" + fileName + "\": " + reason);
}

void ThrowNoSuchPage(const std::string& fileName, int pageIndex, int pageCount) {
  const std::string page = "it has no page " + std::to_string(pageIndex + 1);
  if (pageIndex < 0) ThrowReadError(fileName, page);
  ThrowReadError(fileName, page + " (it holds " + std::to_string(pageCount) + (pageCount == 1 ? " page)" : " pages)"));
}

namespace {
// Zero stands for "not lowered"; ReadPixelLimit then falls back to kMaxPicturePixels.
std::atomic<std::int64_t> readPixelLimit{0};
}  // namespace

std::int64_t ReadPixelLimit() {
  const std::int64_t limit = readPixelLimit.load();
  return limit > 0 ? limit : kMaxPicturePixels;
}

void SetReadPixelLimit(std::int64_t pixels) { readPixelLimit.store(pixels > 0 ? pixels : 0); }

void CheckHeaderSize(const std::string& fileName, std::int64_t width, std::int64_t height) {
  if (width <= 0 || height <= 0)
    ThrowReadError(fileName, "the picture's size of " + std::to_string(width) + " x " + std::to_string(height) +
                                 " pixels is invalid");
  const std::int64_t limit = ReadPixelLimit();
  // Each side is compared first, so both factors are bounded before they are multiplied. With a
  // limit of 1000000, 2000 x 400 passes at 800000 pixels and 2000 x 600 is refused. A limit that
  // is not below kMaxPicturePixels leaves the decision to CheckPictureSize.
  if (limit < kMaxPicturePixels && (width > limit || height > limit || width * height > limit))
    ThrowReadError(fileName, "the picture of " + std::to_string(width) + " x " + std::to_string(height) +
                                 " pixels exceeds the reading limit of " + std::to_string(limit) + " pixels");
  try {
    CheckPictureSize(width, height);
  } catch (const std::exception& e) {
    ThrowReadError(fileName, e.what());
  }
}

std::int64_t FilePixelLimit() { return kFilePixelsInPictures * ReadPixelLimit(); }

namespace {
// Whole millions read as megapixels: 400000000 becomes "400 megapixels", while 1500000 stays
// "1500000 pixels".
std::string PixelAmount(std::int64_t pixels) {
  constexpr std::int64_t kMega = 1'000'000;
  return pixels % kMega == 0 ? std::to_string(pixels / kMega) + " megapixels" : std::to_string(pixels) + " pixels";
}
}  // namespace

void FilePixelBudget::Take(std::int64_t width, std::int64_t height) {
  const std::int64_t limit = FilePixelLimit();
  // Negative sides count as zero, so a bad header cannot give pixels back to the budget.
  const std::int64_t page = std::max<std::int64_t>(width, 0) * std::max<std::int64_t>(height, 0);
  // A page that the size guard refuses on its own is left to the guard, whose message names its size.
  if (page > ReadPixelLimit()) return;
  // Compares with what is left, so a page that fits exactly is accepted. If one picture may have
  // 100 pixels, the file may have 400: four pages of 100 pass, and the fifth is refused with a
  // message that 4 pages were read. Nothing is added for a refused page.
  if (page > limit - pixels_)
    ThrowReadError(fileName_, "only the first " + std::to_string(pages_) + (pages_ == 1 ? " page was" : " pages were") +
                                  " read: its pages hold more than " + PixelAmount(limit) +
                                  " together, the most one file may bring");
  pixels_ += page;
  ++pages_;
}

void CheckNotEmpty(const FileBytes& file) {
  if (file.size == 0 || file.data == nullptr) ThrowReadError(file.fileName, "the file is empty");
}

void DescribePage(TPicturePage& page, int fileType, int imageIndex, int imageCount) {
  const TIEBitmap& bitmap = page.Bitmap;
  DescribeShape(page.Params, fileType, bitmap.Width(), bitmap.Height(), bitmap.PixelFormat(), bitmap.HasAlphaChannel(),
                imageIndex, imageCount);
}

void DescribeShape(TIOParams& params, int fileType, int width, int height, TIEPixelFormat pixelFormat, bool alpha,
                   int imageIndex, int imageCount) {
  params.FileType = fileType;
  params.Width = width;
  params.Height = height;
  const TPixelFormatInfo& format = PixelFormatInfo(pixelFormat);
  params.BitsPerSample = format.BitsPerSample;
  // Alpha counts as one more sample: three colour channels with alpha give 4.
  params.SamplesPerPixel = format.Channels + (alpha ? 1 : 0);
  params.ImageIndex = imageIndex;
  params.ImageCount = imageCount;
}

// Palette pixels accept an RGB profile because their palette entries are RGB colours. A format
// outside both groups gets null whatever the profile.
TICCProfile ProfileFitting(const TICCProfile& profile, TIEPixelFormat format) {
  const TProfileSpace space = ProfileColorSpace(profile);
  const bool grey = format == ie8g || format == ie16g;
  const bool rgb = format == ie24RGB || format == ie48RGB || format == ie8p;
  return (grey && space == TProfileSpace::Grey) || (rgb && space == TProfileSpace::Rgb) ? profile : nullptr;
}

// The bitmap must already be in the page, since its pixel format decides the fit. A profile that
// does not fit is still kept in the parameters.
void AttachColorProfile(TPicturePage& page, const TICCProfile& profile) {
  page.Params.ICC_Profile = profile;
  if (TICCProfile fitting = ProfileFitting(profile, page.Bitmap.PixelFormat())) page.Bitmap.SetColorProfile(fitting);
}

void CheckPagesToWrite(const std::vector<TPageRef>& pages, const char* formatName, bool severalAllowed) {
  if (pages.empty()) throw PictureWriteError(std::string("There is no picture to write as ") + formatName);
  if (pages.size() > 1 && !severalAllowed)
    throw PictureWriteError(std::string("A ") + formatName + " file holds one picture, not " +
                            std::to_string(pages.size()));
  // One missing or empty picture refuses the whole list, so no file is begun with only some of its
  // pages.
  for (const TPageRef& page : pages)
    if (page.Bitmap == nullptr || page.Bitmap->IsEmpty())
      throw PictureWriteError(std::string("There is no picture to write as ") + formatName +
                              ": the picture is empty");
}
