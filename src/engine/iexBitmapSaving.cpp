// Saving a bitmap with a chosen JPEG quality. IEWriteBitmapToFile raises the
// writer's error; the other routines report failure only by their result.
#include "BitmapWrite.h"
#include "PictureErrors.h"
#include "PictureFiles.h"
#include "TImageIO.h"
#include "iexHelperFunctions.h"

bool IEIsJpegFileName(const std::string& fileName) { return FileTypeFromName(fileName, false) == ioJPEG; }

bool IESaveIOToFile(TImageIO& io, const std::string& fileName, int JpegQuality) {
  try {
    // A quality of 0 or less keeps the one already in io's parameters.
    if (JpegQuality > 0) io.Params().JPEG_Quality = JpegQuality;
    io.SaveToFile(fileName, 0);
    // A save that returns without throwing still counts as failed when io was aborted.
    return !io.Aborting();
  } catch (...) {
    return false;
  }
}

void IEWriteBitmapToFile(TIEBitmap& Bitmap, const std::string& fileName, int JpegQuality, TIOParams* IOParams) {
  // JpegQuality has no effect on other file types; a false result from WriteBitmap becomes an
  // exception here.
  if (!IEIsJpegFileName(fileName)) {
    if (!WriteBitmap(Bitmap, fileName, -1, IOParams)) throw PictureWriteError("Cannot write \"" + fileName + "\"");
    return;
  }
  TImageIO io(&Bitmap);
  if (IOParams) io.Params().Assign(*IOParams);
  // Set after the caller's parameters are copied in, so that a positive JpegQuality overrides
  // theirs.
  if (JpegQuality > 0) io.Params().JPEG_Quality = JpegQuality;
  io.SaveToFile(fileName, 0);
  // Reached only when the save did not throw; the caller then also gets back the quality used.
  if (IOParams) IOParams->Assign(io.Params());
}

bool IESaveBitmapToFile(TIEBitmap& Bitmap, const std::string& fileName, int JpegQuality, TIOParams* IOParams) {
  try {
    IEWriteBitmapToFile(Bitmap, fileName, JpegQuality, IOParams);
    return true;
  } catch (...) {
    return false;
  }
}

bool IESaveBitmapToFile(TIEBitmap* Bitmap, const std::string& fileName, int JpegQuality, TIOParams* IOParams) {
  if (!Bitmap) return false;
  return IESaveBitmapToFile(*Bitmap, fileName, JpegQuality, IOParams);
}
