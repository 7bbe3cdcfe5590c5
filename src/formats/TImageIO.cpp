#include "TImageIO.h"

#include "PictureErrors.h"
#include "PictureFiles.h"

void TImageIO::SaveToFile(const std::string& fileName, int fileType) {
  aborting_ = true;
  if (!bitmap_) throw PictureWriteError("There is no picture to write to \"" + fileName + "\"");
  // 0 and -1 both leave the choice of format to the name.
  WritePictureFile(fileName, *bitmap_, params_, fileType > 0 ? fileType : 0);
  aborting_ = false;
}
