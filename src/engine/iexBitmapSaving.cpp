// Saving a bitmap with a chosen JPEG quality. These routines report failure
// only by their result: every error is caught here.
#include "PictureFiles.h"
#include "TImageIO.h"
#include "iexHelperFunctions.h"

namespace {
const char* const kJpegExtensions = "*.JPEG;*.JPG;*.JPE;*.JIF;*.JFIF";
}

bool IEIsJpegFileName(const std::string& fileName) { return ExtensionInList(fileName, kJpegExtensions); }

bool IESaveIOToFile(TImageIO& io, const std::string& fileName, int JpegQuality) {
  try {
    if (JpegQuality > 0) io.Params().JPEG_Quality = JpegQuality;
    io.SaveToFile(fileName, 0);
    return !io.Aborting();
  } catch (...) {
    return false;
  }
}

bool IESaveBitmapToFile(TIEBitmap& Bitmap, const std::string& fileName, int JpegQuality, TIOParams* IOParams) {
  try {
    if (!IEIsJpegFileName(fileName)) return Bitmap.Write(fileName, -1, IOParams);
    TImageIO io(&Bitmap);
    if (IOParams) io.Params().Assign(*IOParams);
    const bool written = IESaveIOToFile(io, fileName, JpegQuality);
    if (IOParams) IOParams->Assign(io.Params());
    return written;
  } catch (...) {
    return false;
  }
}

bool IESaveBitmapToFile(TIEBitmap* Bitmap, const std::string& fileName, int JpegQuality, TIOParams* IOParams) {
  if (!Bitmap) return false;
  return IESaveBitmapToFile(*Bitmap, fileName, JpegQuality, IOParams);
}
