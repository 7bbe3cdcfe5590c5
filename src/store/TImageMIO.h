#pragma once
// The strip's multi-picture I/O: reads every page of a file into the strip
// and writes the strip's entries into one multi-picture file.
#include <functional>
#include <string>

#include "PictureCodec.h"
#include "TIOParams.h"

class TImageMViewModel;

class TImageMIO {
 public:
  explicit TImageMIO(TImageMViewModel& model) : model_(model) {}

  // Reads every page of the file, in file order, inserting each right after
  // the selected entry (at the end when none is selected) and selecting it;
  // this raises no user-selection event. The format follows from the
  // extension. Throws the reader's error (its message names the file) when
  // the file cannot be opened, has no readable format or cannot be decoded;
  // the pages read before the failure stay. True when a page was read.
  // bCheckUnknown (examining the content of a file whose extension names no
  // format) is not offered by the readers and has no effect.
  bool LoadFromFile(const std::string& fileName, bool bCheckUnknown = false);

  // Writes the entries (SelectedOnly: the selected one) into one file, each
  // page with its own parameters, atomically. The format: the extension, else
  // that of the file last read, else the first entry's file type, else TIFF.
  // False, and no file, for a blank name or a format that holds one picture
  // only. Throws when there is no entry to write (no file is created) or the
  // write fails.
  bool SaveToFile(const std::string& fileName, bool SelectedOnly = false);

  // A copy of the parameters of entry idx (EListError outside the list).
  TIOParams Params(int idx) const;

  // Where the pages come from: ReadPictureFile unless replaced (tests do).
  using PageReader =
      std::function<void(const std::string& fileName, const std::function<void(TPicturePage&&)>& onPage)>;
  void SetPageReader(PageReader reader) { reader_ = std::move(reader); }

 private:
  TImageMViewModel& model_;
  std::string lastReadFileName_;
  PageReader reader_;
};
