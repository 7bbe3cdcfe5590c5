#pragma once
// PNG through libpng, row by row straight into the bitmap: the header is
// checked against the size guard before any pixel memory is taken, and the
// picture keeps its own depth (1-bit grey, palette, 8 or 16-bit grey and RGB;
// alpha and tRNS in the bitmap's alpha channel). Used for PNG files and for
// the PNG images inside icons and cursors.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "PictureCodec.h"

// The PNG held in data (a whole file, or one entry of an icon) as one page
// of the given file type, index and count, with its colour profile (iCCP, or
// gAMA and cHRM) and resolution. Throws PictureReadError naming fileName.
TPicturePage ReadPngPage(const std::uint8_t* data, std::size_t size, const std::string& fileName, int fileType,
                         int index, int count);

// The width and height a PNG's header declares; false when data does not
// start with a PNG signature and header.
bool PngHeaderSize(const std::uint8_t* data, std::size_t size, std::int64_t& width, std::int64_t& height);

// Whether data starts with the PNG signature.
bool StartsWithPngSignature(const std::uint8_t* data, std::size_t size);

// What a PNG's header says of its picture, before any row is decoded: the
// bitmap's shape as ReadPngPage gives it. False when data holds no readable
// PNG header, or an interlaced picture (whose rows cannot be read one after
// another).
bool PngRowsHeader(const std::uint8_t* data, std::size_t size, const std::string& fileName, TPageRowsHeader& header);

// Decodes a non-interlaced PNG band by band, each band the rows ReadPngPage
// gives, so that the picture is never held whole. Throws PictureReadError
// naming fileName (after the bands before the damage were handed over);
// what onRows throws passes through.
void ReadPngRows(const std::uint8_t* data, std::size_t size, const std::string& fileName, const PageRowSink& onRows);
