#pragma once
// Fixtures shared by the picture-file tests: a temporary folder, pictures
// with a pattern that shows every misplaced pixel, and raw file access.
#include <QImage>
#include <QTemporaryDir>

#include <cstdint>
#include <string>
#include <vector>

#include "TIEBitmap.h"
#include "TIOParams.h"

class TempFolder {
 public:
  TempFolder();
  // The full path of a file in the folder.
  std::string Path(const std::string& name) const;
  const std::string& Folder() const { return folder_; }

 private:
  QTemporaryDir dir_;
  std::string folder_;
};

// A picture whose every pixel differs from its neighbours: red follows x,
// green follows y, blue both. Palette pictures get a 256-colour palette.
TIEBitmap PatternBitmap(int width, int height, TIEPixelFormat format = ie24RGB);
// True when both hold the same pixels (same size, format, palette colours, alpha).
bool SamePixels(const TIEBitmap& a, const TIEBitmap& b);

// Every field a reader fills in, as text: two reads that differ show where.
std::string DescribedParams(const TIOParams& params);

// The JPEG file's bytes with an EXIF block holding the orientation tag
// inserted after its start marker, in the byte order given.
std::vector<std::uint8_t> WithExifOrientation(std::vector<std::uint8_t> jpeg, int orientation, bool bigEndian);

std::vector<std::uint8_t> ReadBytes(const std::string& path);
void WriteBytes(const std::string& path, const std::vector<std::uint8_t>& bytes);
bool FileExists(const std::string& path);
// Names of the files in a folder (hidden ones included).
std::vector<std::string> FilesIn(const std::string& folder);


// Where the page and the reference differ by more than the tolerance, the
// first such pixel (or the sizes); empty when they agree. Colours are
// compared as they show, weighted by their alpha.
std::string FirstDifference(const TIEBitmap& page, const QImage& reference, int tolerance);
