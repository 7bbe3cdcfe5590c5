#pragma once
// The one EXIF field the JPEG reader needs: the orientation of the picture.
#include <cstddef>
#include <cstdint>

// The orientation tag (1..8) of an APP1 "Exif" segment's first directory, or
// 1 when the segment holds none or is malformed. Every offset and count is
// checked against the segment's length.
int ExifOrientation(const std::uint8_t* segment, std::size_t length);
