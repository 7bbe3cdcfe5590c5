#pragma once
// Rules on file names that every layer shares: where a name's extension
// starts, and which names name nothing. Names are bytes; only ASCII
// separators, dots and spaces are looked at.
#include <string>

// The text from the name's last dot to its end ("photo.JPG" -> ".JPG"), or ""
// when there is no dot after the last folder separator ("\\", ":" or "/").
std::string FileExtension(const std::string& fileName);

// True for an empty name or one of white space only: it names no file.
bool IsBlankName(const std::string& fileName);
