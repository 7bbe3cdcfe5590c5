#pragma once
// Photo metadata through exiv2: EXIF, XMP and IPTC read from a picture
// file's bytes, and written into a TIFF file that this program made.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "TPictureMetadata.h"

// The EXIF, XMP and IPTC of a file in any format exiv2 reads (JPEG, TIFF,
// PNG, PSD, JPEG 2000...), or null when there are none or they cannot be
// read. What only described how the source stored its picture (its size,
// layout, compression, colour profile, embedded preview) is left out.
TMetadata ReadMetadata(const std::uint8_t* data, std::size_t size);

// Metadata from blocks that a format stores apart from its picture (HEIF,
// WebP, JPEG XL): the EXIF as a TIFF-structured block (byte-order mark
// first) and the XMP packet, either empty. Null when neither holds anything
// usable; the EXIF is filtered as ReadMetadata does.
TMetadata MetadataFromBlocks(const std::uint8_t* exif, std::size_t exifSize, const std::string& xmp);

// The orientation (1..8) in a JPEG's APP1 "Exif" segment, or 1 when it has
// none or the segment cannot be read.
int ExifOrientation(const std::uint8_t* segment, std::size_t length);

// Adds the metadata to the TIFF file held in tiff (one page, written by this
// program), for its picture of width x height, already upright: the
// orientation becomes 1 and the sizes are those of the picture. The TIFF's
// own tags (its layout, resolution, profile and software mark) stay. Calls
// write once with the resulting file and returns true; returns false without
// calling it when exiv2 cannot add the metadata. Errors of write pass through.
bool WriteTiffWithMetadata(const std::vector<std::uint8_t>& tiff, const TPictureMetadata& metadata, int width,
                           int height, const std::function<void(const std::uint8_t*, std::size_t)>& write);
