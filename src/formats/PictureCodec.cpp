#include "PictureCodec.h"

#include <optional>

#include "PageSupport.h"
#include "PictureErrors.h"

namespace {
// Ends a whole read once the wanted page is decoded.
struct PageFound {};
}  // namespace

TPicturePage PictureCodec::ReadPage(const FileBytes& file, int fileType, int pageIndex) const {
  if (pageIndex < 0) ThrowNoSuchPage(file.fileName, pageIndex, 0);
  std::optional<TPicturePage> found;
  int count = 0;
  try {
    Read(file, fileType, [&](TPicturePage&& page) {
      if (count++ < pageIndex) return;
      found = std::move(page);
      throw PageFound();
    });
  } catch (const PageFound&) {
    return std::move(*found);
  }
  ThrowNoSuchPage(file.fileName, pageIndex, count);
}

void PictureCodec::ReadPreviews(const FileBytes& file, int fileType, PreviewBox, const PageSink& onPage) const {
  Read(file, fileType, onPage);
}

void PictureCodec::Write(QIODevice&, int, const std::vector<TPageRef>&) const {
  throw PictureWriteError(std::string("The ") + Name() + " codec cannot write pictures");
}
