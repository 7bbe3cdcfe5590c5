#pragma once
// The mark this program leaves in the TIFF and JPEG files it writes (the TIFF
// Software tag, a JPEG comment), so that a later write may tell its own
// earlier output, which it replaces, from a file of the user's, which it does
// not destroy.
#include <cstddef>
#include <cstdint>

// The text of the mark.
extern const char* const kOwnOutputMark;

// Whether the file's bytes are a TIFF whose first page's Software tag, or a
// JPEG with a comment before its picture data, holds the mark. Any other
// file is not ours.
bool CarriesOwnOutputMark(const std::uint8_t* data, std::size_t size);
