// TIEBitmap::Write lives with the codecs: the imaging library knows no files.
#include "TIEBitmap.h"
#include "TImageIO.h"

namespace {

// The bit depth of a fresh parameters record taken from the bitmap's own
// format, so that a grey picture is written as grey.
void SetBitDepthFromFormat(TIOParams& params, const TIEBitmap& bitmap) {
  switch (bitmap.PixelFormat()) {
    case ie1g:
      params.BitsPerSample = 1;
      params.SamplesPerPixel = 1;
      break;
    case ie8g:
      params.BitsPerSample = 8;
      params.SamplesPerPixel = 1;
      params.JPEG_ColorSpace = ioJPEG_GRAYLEV;
      break;
    case ie8p:
      params.BitsPerSample = 8;
      params.SamplesPerPixel = 1;
      break;
    case ie16g:
      params.BitsPerSample = 16;
      params.SamplesPerPixel = 1;
      break;
    case ie48RGB:
      params.BitsPerSample = 16;
      params.SamplesPerPixel = 3;
      break;
    default:
      params.BitsPerSample = 8;
      params.SamplesPerPixel = 3;
      break;
  }
}

}  // namespace

bool TIEBitmap::Write(const std::string& fileName, int fileType, const TIOParams* params) const {
  // The I/O object never changes the bitmap it writes.
  TImageIO io(const_cast<TIEBitmap*>(this));
  if (params)
    io.Params().Assign(*params);
  else
    SetBitDepthFromFormat(io.Params(), *this);
  io.SaveToFile(fileName, fileType);
  return !io.Aborting();
}
