#pragma once
// The metadata of a photo as its file carried it: EXIF (a TIFF-structured
// block, as in a JPEG's APP1 segment after "Exif\0\0"), the XMP packet and
// the IPTC records. Shared: copies of the parameters never copy it.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct TPictureMetadata {
  std::vector<std::uint8_t> Exif;
  std::string Xmp;
  std::vector<std::uint8_t> Iptc;
};
using TMetadata = std::shared_ptr<const TPictureMetadata>;
