#include "PathNames.h"

#include <algorithm>
#include <cctype>

std::string FileExtension(const std::string& fileName) {
  const auto dot = fileName.find_last_of('.');
  const auto separator = fileName.find_last_of("\\:/");
  if (dot == std::string::npos || (separator != std::string::npos && separator > dot)) return "";
  return fileName.substr(dot);
}

bool IsBlankName(const std::string& fileName) {
  return std::all_of(fileName.begin(), fileName.end(), [](unsigned char c) { return std::isspace(c) != 0; });
}
