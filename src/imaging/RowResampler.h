#pragma once
// Resampling a picture that arrives in bands of rows, top to bottom, so that
// a picture too large to hold whole can still be made small: only the rows
// the filter's window covers are kept, as floats of the resampled width.
// The result is pixel for pixel what TIEBitmap::Resampled makes of the whole
// picture with the same filter.
#include <memory>

#include "IETypes.h"
#include "TIEBitmap.h"

class TRowResampler {
 public:
  // A picture of width x height in format (with an alpha channel when alpha)
  // to newWidth x newHeight (0 keeps that side). Only convolution filters
  // stream; any other throws ImagingError, as does a size past the guard.
  TRowResampler(int width, int height, TIEPixelFormat format, bool alpha, int newWidth, int newHeight,
                TResampleFilter filter);
  ~TRowResampler();
  TRowResampler(const TRowResampler&) = delete;
  TRowResampler& operator=(const TRowResampler&) = delete;

  // The next rows of the picture: band's rows are rows firstRow.. of the
  // picture, in the declared width, format and alpha (a palette picture's
  // band carries its palette). Bands come in order, without gaps.
  void AddRows(const TIEBitmap& band, int firstRow);
  // The result, once every row has come (ImagingError before that).
  TIEBitmap Finish();

  struct Pass;

 private:
  int width_, height_;
  int sourceHeight_, sourceWidth_;
  TIEPixelFormat format_;
  TIEPixelFormat working_;
  int nextRow_ = 0;
  std::unique_ptr<Pass> pass_;
};
