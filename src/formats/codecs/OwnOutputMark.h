#pragma once
// The mark this program leaves in the TIFF and JPEG files it writes (the TIFF
// Software tag, a JPEG comment), so that a later write may tell its own
// earlier output, which it replaces, from a file of the user's, which it does
// not destroy.
#include <QString>

// The text of the mark.
extern const char* const kOwnOutputMark;

// Whether the file at path is a TIFF whose first page's Software tag, or a
// JPEG with a comment before its picture data, holds the mark. Any other
// file, and a file that cannot be read, is not ours.
bool CarriesOwnOutputMark(const QString& path);
