/*
 * Applies the shared backward scan for an extension to byte strings, and tests for blank names.
 */
#include "PathNames.h"

#include <algorithm>
#include <cctype>
#include <cstddef>

std::string FileExtension(const std::string& fileName) {
  // The index is signed because the scan counts down past 0 to -1.
  const auto dot = ExtensionStart(std::ptrdiff_t(fileName.size()), [&](std::ptrdiff_t i) { return fileName[std::size_t(i)]; },
                                  [](char c) { return c == '\\' || c == ':' || c == '/'; });
  return dot < 0 ? std::string() : fileName.substr(std::size_t(dot));
}

bool IsBlankName(const std::string& fileName) {
  // The bytes go in as unsigned char, since isspace is undefined for negative values.
  return std::all_of(fileName.begin(), fileName.end(), [](unsigned char c) { return std::isspace(c) != 0; });
}
