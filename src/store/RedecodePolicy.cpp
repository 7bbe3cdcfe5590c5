/*
 * Two small policy lookups: the format table decides one, the budget the other.
 */
#include "RedecodePolicy.h"

#include "FormatTable.h"

bool KeepsDecodedPicture(int fileType) {
  const PictureFormat* format = FormatOfType(fileType);
  return format && format->KeepsDecoded;
}

std::int64_t WholePreviewLimit(std::size_t budget) { return std::int64_t(budget / 4); }
