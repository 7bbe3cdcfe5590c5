// Placeholder until the codec dispatch lands: every read and write fails cleanly.
#include "PictureFiles.h"

#include <algorithm>
#include <cctype>

std::string FileExtension(const std::string& fileName) {
  const auto dot = fileName.find_last_of('.');
  const auto sep = fileName.find_last_of("\\:/");
  if (dot == std::string::npos || (sep != std::string::npos && sep > dot)) return "";
  return fileName.substr(dot);
}

bool ExtensionInList(const std::string& fileName, const std::string& wildcardList) {
  auto lower = [](std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return s;
  };
  const std::string list = lower(wildcardList) + ";";
  if (list.rfind("*.*;", 0) == 0) return true;
  const std::string ext = lower(FileExtension(fileName));
  if (ext.size() < 2) return false;
  return list.find("*" + ext + ";") != std::string::npos;
}

int FileTypeFromName(const std::string&, bool) { return ioUnknown; }
bool IsMultiPictureFileType(int fileType) { return fileType == ioTIFF; }
std::string FileTypeName(int) { return "unknown"; }

void ReadPictureFile(const std::string& fileName, const std::function<void(TPicturePage&&)>&) {
  throw PictureReadError("Cannot read \"" + fileName + "\": reading is not available yet");
}
std::vector<TPicturePage> ReadPictureFile(const std::string& fileName) {
  std::vector<TPicturePage> pages;
  ReadPictureFile(fileName, [&](TPicturePage&& p) { pages.push_back(std::move(p)); });
  return pages;
}
void WritePictureFile(const std::string& fileName, const TIEBitmap&, TIOParams&, int) {
  throw PictureWriteError("Cannot write \"" + fileName + "\": writing is not available yet");
}
bool WriteMultiPictureFile(const std::string& fileName, const std::vector<TPageRef>&, int) {
  throw PictureWriteError("Cannot write \"" + fileName + "\": writing is not available yet");
}
