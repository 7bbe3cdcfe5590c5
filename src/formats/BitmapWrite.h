#pragma once
// Writing a bitmap on its own, without an I/O object of the caller's.
#include <string>

#include "TIEBitmap.h"
#include "TIOParams.h"

// Writes the bitmap to a file whose format follows from the extension
// (fileType -1 or 0) through a temporary single-picture I/O object; params,
// when given, are copied into that object first, else the bit depth follows
// the bitmap's own format. True when written; throws what the writer throws.
bool WriteBitmap(const TIEBitmap& bitmap, const std::string& fileName, int fileType = -1,
                 const TIOParams* params = nullptr);
