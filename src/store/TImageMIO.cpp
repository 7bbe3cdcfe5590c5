#include "TImageMIO.h"

#include <algorithm>
#include <cctype>

#include "PictureErrors.h"
#include "PictureFiles.h"
#include "TImageMViewModel.h"
#include "TPictureSource.h"

bool TImageMIO::LoadFromFile(const std::string& fileName, bool /*bCheckUnknown*/) {
  bool anyPage = false;
  // Each page goes in right after the selected entry and becomes the selected
  // one, so the pages of one file (and the files of one Open) keep their order.
  auto insertPage = [&](TStoredPage&& page) {
    const int selected = model_.SelectedImage();
    const int at = selected < 0 ? model_.ImageCount() : selected + 1;
    std::vector<TStoredPage> one;
    one.push_back(std::move(page));
    model_.SetSelectedImage(model_.InsertStoredPages(at, std::move(one)));
    anyPage = true;
  };
  auto insertPicture = [&](TPicturePage&& page) {
    TStoredPage stored;
    stored.Params = std::move(page.Params);
    stored.Picture = std::make_shared<const TIEBitmap>(std::move(page.Bitmap));
    insertPage(std::move(stored));
  };
  const int fileType = FileTypeFromName(fileName, true);
  if (reader_) {
    reader_(fileName, insertPicture);
  } else if (!IsReadableFileType(fileType)) {
    ReadPictureFile(fileName, insertPicture);  // refuses the name before opening the file
  } else {
    // The file is read once; its pages keep its bytes, to be decoded again
    // when their pictures have left memory.
    // Each picture file of an archive is a source of its own.
    TPictureSource::ReadFileSources(fileName, [&](std::shared_ptr<TPictureSource> source) {
      int pageIndex = 0;
      return ReadPictureData(source->View().Bytes, [&](TPicturePage&& page) {
        TStoredPage stored;
        stored.Source = source;
        stored.PageIndex = pageIndex++;
        stored.Params = std::move(page.Params);
        stored.Picture = std::make_shared<const TIEBitmap>(std::move(page.Bitmap));
        insertPage(std::move(stored));
      });
    });
  }
  if (anyPage) lastReadFileName_ = fileName;
  return anyPage;
}

bool TImageMIO::SaveToFile(const std::string& fileName, bool SelectedOnly) {
  if (IsBlankName(fileName)) return false;
  // A name of a single-picture format (".jpg") writes nothing at all.
  const int named = FileTypeFromName(fileName, true);
  if (named != ioUnknown && !IsMultiPictureFileType(named)) return false;

  // Snapshots of the pages, so that the write never races a hand-back.
  std::vector<std::shared_ptr<const TIEBitmap>> pictures;
  std::vector<TIOParams> params;
  const int count = model_.ImageCount();
  const int selected = model_.SelectedImage();
  for (int i = 0; i < count; ++i) {
    if (SelectedOnly && i != selected) continue;
    pictures.push_back(model_.Picture(i));
    params.push_back(model_.Params(i));
  }
  if (pictures.empty())
    throw PictureWriteError("Cannot write \"" + fileName + "\": there is no picture to write" +
                            (SelectedOnly ? " (no entry is selected)" : ""));

  int fallback = FileTypeFromName(lastReadFileName_, true);
  if (fallback == ioUnknown) fallback = params.front().FileType;
  if (!IsMultiPictureFileType(fallback)) fallback = ioTIFF;

  std::vector<TPageRef> pages;
  for (std::size_t i = 0; i < pictures.size(); ++i) pages.push_back(TPageRef{pictures[i].get(), &params[i]});
  return WriteMultiPictureFile(fileName, pages, fallback);
}

TIOParams TImageMIO::Params(int idx) const { return model_.Params(idx); }
