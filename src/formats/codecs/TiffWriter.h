#pragma once
// Writing TIFF files: one page per picture, each with its own parameters.
#include <memory>
#include <vector>

#include "PictureCodec.h"

// Writes the pages to the device. Each page is stored in its bitmap's own
// depth (bilevel, grey, palette, RGB, 8 or 16 bits, alpha as an extra
// sample) with the compression its parameters name, or, when that
// compression cannot hold the picture, with LZW. Throws PictureWriteError.
void WriteTiffPages(QIODevice& out, const std::vector<TPageRef>& pages);

// One TIFF page written to out as its rows arrive, so that a picture need
// never be held whole: the same bytes WriteTiffPages writes of the whole
// picture with the same parameters (which may carry no metadata: that is
// joined to a page written in memory). Strips go out as they fill. Throws
// PictureWriteError, out then holding a partial file for its owner to drop.
class TTiffRowWriter {
 public:
  // A page of width x height in format, with alpha as an extra sample when
  // alpha; palette (kept by the caller until Finish) and profile as the
  // picture's own.
  TTiffRowWriter(QIODevice& out, int width, int height, TIEPixelFormat format, bool alpha,
                 const std::vector<TRGB>& palette, const TICCProfile& profile, const TIOParams& params);
  ~TTiffRowWriter();
  TTiffRowWriter(const TTiffRowWriter&) = delete;
  TTiffRowWriter& operator=(const TTiffRowWriter&) = delete;

  // Rows firstRow.. of the page, in order and without gaps.
  void AddRows(const TIEBitmap& band, int firstRow);
  // The last strip and the page's directory.
  void Finish();

  struct State;

 private:
  std::unique_ptr<State> state_;
};
