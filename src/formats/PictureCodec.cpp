/*
 * Fallbacks built on a codec's own Read: a single page or previews come out of that one read, and
 * writing is refused.
 */
#include "PictureCodec.h"

#include <optional>

#include "PageSupport.h"
#include "PictureErrors.h"

TPicturePage PictureCodec::ReadPage(const FileBytes& file, int fileType, int pageIndex) const {
  // Without this check a negative index would return the first page, since 0 < -1 is false.
  if (pageIndex < 0) ThrowNoSuchPage(file.fileName, pageIndex, 0);
  std::optional<TPicturePage> found;
  int count = 0;
  Read(file, fileType, [&](TPicturePage&& page) {
    if (count++ < pageIndex) return SinkAnswer::GoOn;
    found = std::move(page);
    return SinkAnswer::Stop;
  });
  // Reached without a page only when the file ended early, so count is then its number of pages.
  if (!found) ThrowNoSuchPage(file.fileName, pageIndex, count);
  return std::move(*found);
}

void PictureCodec::ReadPreviews(const FileBytes& file, int fileType, PreviewBox, const PageSink& onPage) const {
  Read(file, fileType, onPage);
}

void PictureCodec::Write(QIODevice&, int, const std::vector<TPageRef>&) const {
  throw PictureWriteError(std::string("The ") + Name() + " codec cannot write pictures");
}
