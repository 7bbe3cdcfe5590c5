#include "OwnOutputMark.h"

#include <cstdint>
#include <cstring>
#include <string>

#include "TiffSupport.h"

const char* const kOwnOutputMark = "Create Thumbnail";

namespace {

// Metadata segments before a JPEG's picture data seldom number more than a
// dozen; a file with more is not one this program wrote.
constexpr int kMaxJpegHeaderSegments = 256;

bool HoldsMark(const char* text, std::size_t length) {
  return length >= std::strlen(kOwnOutputMark) && std::memcmp(text, kOwnOutputMark, std::strlen(kOwnOutputMark)) == 0;
}

bool TiffCarriesMark(const std::uint8_t* data, std::size_t size) {
  MemoryReadStream stream(data, size);
  TiffMessages messages;
  const TiffHandle tif = OpenTiff(stream, "r", messages, "existing file");
  if (!tif) return false;
  const char* software = nullptr;
  return TIFFGetField(tif.get(), TIFFTAG_SOFTWARE, &software) == 1 && software &&
         HoldsMark(software, std::strlen(software));
}

// Walks the marker segments from the start of image to the start of scan.
bool JpegCarriesMark(const std::uint8_t* data, std::size_t size) {
  std::size_t at = 2;  // after the start-of-image marker
  for (int segment = 0; segment < kMaxJpegHeaderSegments && at + 4 <= size; ++segment) {
    if (data[at] != 0xFF) return false;
    const std::uint8_t marker = data[at + 1];
    if (marker == 0xDA || marker == 0xD9) return false;  // picture data or end: no comment before it
    const std::size_t length = std::size_t(data[at + 2]) << 8 | data[at + 3];
    if (length < 2 || at + 2 + length > size) return false;
    if (marker == 0xFE && HoldsMark(reinterpret_cast<const char*>(data + at + 4), length - 2)) return true;
    at += 2 + length;
  }
  return false;
}

}  // namespace

bool CarriesOwnOutputMark(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return false;
  if (data[0] == 0xFF && data[1] == 0xD8) return JpegCarriesMark(data, size);
  const bool tiff = (data[0] == 'I' && data[1] == 'I') || (data[0] == 'M' && data[1] == 'M');
  return tiff && TiffCarriesMark(data, size);
}
