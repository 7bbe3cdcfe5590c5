#pragma once
// The per-picture record of a file's name, format and options: what was read
// from a file, and what a writer uses. A fresh record holds the defaults.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "TICCProfile.h"
#include "TPictureMetadata.h"

// File types, in the numbering stored with every picture's parameters; each
// has its row in the format table (FormatTable.h).
enum TIOFileType : int {
  ioUnknown = 0,
  ioTIFF = 1,
  ioGIF = 2,
  ioJPEG = 3,
  ioPCX = 4,
  ioBMP = 5,
  ioICO = 6,
  ioCUR = 7,
  ioPNG = 8,
  ioWMF = 9,
  ioEMF = 10,
  ioTGA = 11,
  ioPXM = 12,
  ioJP2 = 13,
  ioJ2K = 14,
  ioAVI = 15,
  ioWBMP = 16,
  ioPS = 17,
  ioPDF = 18,
  ioDCX = 19,
  ioRAW = 20,
  ioPSD = 24,
  ioIEN = 26,
  ioRawFax = 100,   // raw Group 3 fax data without a TIFF header
  ioHDP = 101,      // HD Photo / JPEG XR
  ioDDS = 102,      // DirectDraw surface
  ioHEIF = 103,     // the HEIF family (HEIC, AVIF...)
  ioWEBP = 104,
  ioDICOM = 105,
  ioArchive = 106,  // every picture inside an archive
  ioALL = 107,      // vector formats of the layered editor
  ioIEV = 108,
  ioSVG = 109,
  ioJXL = 110,      // JPEG XL
};

enum TIOTIFFCompression : int {
  ioTIFF_UNCOMPRESSED = 0,
  ioTIFF_CCITT1D = 1,
  ioTIFF_G3FAX1D = 2,
  ioTIFF_G3FAX2D = 3,
  ioTIFF_G4FAX = 4,
  ioTIFF_LZW = 5,
  ioTIFF_OLDJPEG = 6,
  ioTIFF_JPEG = 7,
  ioTIFF_PACKBITS = 8,
  ioTIFF_ZIP = 9,
  ioTIFF_DEFLATE = 10,
  ioTIFF_UNKNOWN = 11,
  ioTIFF_ZSTD = 12,  // Zstandard, where libtiff is built with it
};

enum TIOTIFFPhotometInterpret : int {
  ioTIFF_WHITEISZERO = 0,
  ioTIFF_BLACKISZERO = 1,
  ioTIFF_RGB = 2,
  ioTIFF_RGBPALETTE = 3,
  ioTIFF_TRANSPMASK = 4,
  ioTIFF_CMYK = 5,
  ioTIFF_YCBCR = 6,
  ioTIFF_CIELAB = 8,
};

enum TIOJPEGColorSpace : int { ioJPEG_GRAYLEV = 0, ioJPEG_YCbCr = 1, ioJPEG_CMYK = 2, ioJPEG_YCbCrK = 3, ioJPEG_RGB = 4 };

constexpr int kDefaultJPEGQuality = 80;
// FormatOptions key: the IJG quality a JPEG file's tables match, as read.
constexpr const char* kEstimatedJpegQualityOption = "JPEG_EstimatedQuality";

struct TIOParams {
  std::string FileName;  // full path, UTF-8
  int FileType = ioUnknown;
  int Width = 0;   // as read from the file (upright)
  int Height = 0;
  int BitsPerSample = 8;
  int SamplesPerPixel = 3;
  int DpiX = 96;
  int DpiY = 96;
  int ImageIndex = 0;  // page or frame of a multi-picture file, from 0
  int ImageCount = 1;
  int Orientation = 1;  // EXIF/TIFF orientation; 1 once the picture is upright

  int JPEG_Quality = kDefaultJPEGQuality;  // IJG scale 1..100
  int JPEG_ColorSpace = ioJPEG_YCbCr;
  bool JPEG_Progressive = false;

  int TIFF_Compression = ioTIFF_UNCOMPRESSED;
  int TIFF_PhotometInterpret = ioTIFF_RGB;
  std::string TIFF_PageName;

  // The colour profile the file carried (null when none, or when it could
  // not be used). The bitmap read with it carries the profile of its own
  // pixels, which a conversion may have changed since (see TIEBitmap).
  TICCProfile ICC_Profile;
  // EXIF, XMP and IPTC of the file (first page only; null when it has none).
  // The full-size TIFF carries them on, with the orientation and size of
  // its own picture.
  TMetadata Metadata;

  // Further per-format options, by a "FORMAT_Name" key, for codecs whose
  // options have no field of their own.
  std::map<std::string, std::string> FormatOptions;

  void Assign(const TIOParams& source) { *this = source; }
};
