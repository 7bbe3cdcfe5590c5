#pragma once
// The single-picture I/O object: writes the bitmap it is attached to, with the
// options of its own parameters. It never owns the bitmap.
#include <string>

#include "TIEBitmap.h"
#include "TIOParams.h"

class TImageIO {
 public:
  // Attached to bitmap (nullptr: no current picture, so a save refuses).
  explicit TImageIO(TIEBitmap* bitmap = nullptr) : bitmap_(bitmap) {}

  TIEBitmap* AttachedBitmap() const { return bitmap_; }
  void AttachBitmap(TIEBitmap* bitmap) { bitmap_ = bitmap; }

  TIOParams& Params() { return params_; }
  const TIOParams& Params() const { return params_; }

  // Writes the attached bitmap atomically. fileType 0 or -1: the format
  // follows from the extension, else from Params().FileType, else JPEG.
  // Records FileName and FileType in Params() when written. Sets Aborting()
  // first and clears it only when the file is complete; throws the writer's
  // error (nothing to write, Cannot create file "PATH". REASON, a codec
  // failure), leaving any old file intact and no partial file behind.
  void SaveToFile(const std::string& fileName, int fileType = 0);

  // True when the last save did not complete.
  bool Aborting() const { return aborting_; }

 private:
  TIEBitmap* bitmap_;
  TIOParams params_;
  bool aborting_ = false;
};
