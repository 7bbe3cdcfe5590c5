#include "BitmapWrite.h"

#include "PixelFormats.h"
#include "TImageIO.h"

namespace {

// The bit depth of a fresh parameters record taken from the bitmap's own
// format, so that a grey picture is written as grey.
void SetBitDepthFromFormat(TIOParams& params, const TIEBitmap& bitmap) {
  const TPixelFormatInfo& format = PixelFormatInfo(bitmap.PixelFormat());
  params.BitsPerSample = format.BitsPerSample;
  params.SamplesPerPixel = format.Channels;
  if (bitmap.PixelFormat() == ie8g) params.JPEG_ColorSpace = ioJPEG_GRAYLEV;
}

}  // namespace

bool WriteBitmap(const TIEBitmap& bitmap, const std::string& fileName, int fileType, const TIOParams* params) {
  // The I/O object never changes the bitmap it writes.
  TImageIO io(const_cast<TIEBitmap*>(&bitmap));
  if (params)
    io.Params().Assign(*params);
  else
    SetBitDepthFromFormat(io.Params(), bitmap);
  io.SaveToFile(fileName, fileType);
  return !io.Aborting();
}
