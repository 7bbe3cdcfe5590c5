#pragma once
// Writing TIFF files: one page per picture, each with its own parameters.
#include <vector>

#include "PictureCodec.h"

// Writes the pages to the device. Each page is stored in its bitmap's own
// depth (bilevel, grey, palette, RGB, 8 or 16 bits, alpha as an extra
// sample) with the compression its parameters name, or, when that
// compression cannot hold the picture, with LZW. Throws PictureWriteError.
void WriteTiffPages(QIODevice& out, const std::vector<TPageRef>& pages);
