#include "RedecodePolicy.h"

#include "FormatTable.h"

bool KeepsDecodedPicture(int fileType) {
  const PictureFormat* format = FormatOfType(fileType);
  return format && format->KeepsDecoded;
}
