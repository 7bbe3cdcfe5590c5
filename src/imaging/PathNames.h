#pragma once
// Rules on file names that every layer shares: where a name's extension
// starts, and which names name nothing. Names are bytes (or UTF-16 units for
// the window's texts); only ASCII separators, dots and spaces are looked at.
#include <string>

// The one extension rule: the index of the last "." of a name of size units
// that no separator follows, -1 when there is none. unitAt(i) gives the i-th
// unit, isSeparator(unit) says whether it separates folders.
template <typename Index, typename UnitAt, typename IsSeparator>
Index ExtensionStart(Index size, UnitAt unitAt, IsSeparator isSeparator) {
  for (Index i = size - 1; i >= 0; --i) {
    const auto unit = unitAt(i);
    if (isSeparator(unit)) return -1;
    if (unit == '.') return i;
  }
  return -1;
}

// The text from the name's last dot to its end ("photo.JPG" -> ".JPG"), or ""
// when there is no dot after the last folder separator ("\\", ":" or "/").
std::string FileExtension(const std::string& fileName);

// True for an empty name or one of white space only: it names no file.
bool IsBlankName(const std::string& fileName);
