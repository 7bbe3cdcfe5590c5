#pragma once
// The thumbnail engine: converting a bitmap into a thumbnail in place, and
// saving bitmaps with a chosen JPEG quality.
#include <memory>
#include <string>

#include "IETypes.h"
#include "TColor.h"
#include "TIEBitmap.h"
#include "TIOParams.h"

class TImageIO;

// --- thumbnail conversion ---------------------------------------------------

// A fitted size; 0 x 0 when the picture or the box has no extent.
struct TThumbnailSize {
  int Width = 0;
  int Height = 0;
  friend bool operator==(TThumbnailSize a, TThumbnailSize b) { return a.Width == b.Width && a.Height == b.Height; }
};

// The size of a width x height picture scaled, proportions kept, to fit a
// maxWidth x maxHeight box. The quotient test and the products are formed
// exactly as 64-bit-significand extended precision would form them and are
// rounded half to even, on every compiler. A negative limit means "no limit
// on that side"; both limits negative give negative sizes (the caller decides
// what to do with them).
TThumbnailSize IEThumbnailFittedSize(int width, int height, int maxWidth, int maxHeight);

// Converts Bitmap, in place, into a thumbnail that fits MaxWidth x MaxHeight
// (shadow included), optionally stretched, framed and shadowed.
void IEConvertToThumbnail(TIEBitmap& Bitmap, int MaxWidth, int MaxHeight, bool CanStretch,
                          TResampleFilter FilterType, bool AddBorder, TColor BorderColor, bool AddShadow,
                          int BlurRadius, int ShadowOffset, TColor ShadowColor, TColor BackgroundColor);

// The thumbnail IEConvertToThumbnail would make of Bitmap, as a new bitmap,
// pixel for pixel; Bitmap stays as it is and, when it is resampled, is never
// copied whole (a full-size picture and its thumbnail are needed together).
TIEBitmap IEThumbnailOf(const TIEBitmap& Bitmap, int MaxWidth, int MaxHeight, bool CanStretch,
                        TResampleFilter FilterType, bool AddBorder, TColor BorderColor, bool AddShadow,
                        int BlurRadius, int ShadowOffset, TColor ShadowColor, TColor BackgroundColor);

// The thumbnail IEThumbnailOf makes, pixel for pixel, of a picture that
// arrives in bands of rows, top to bottom, so that a picture too large to be
// held whole still gets its thumbnail: only the rows the resampling window
// covers are kept. The picture is width x height in format (with an alpha
// channel when alpha); each band carries the picture's palette and colour
// profile. The options are checked (PlanThumbnail's size limit) when it is made.
class TIEThumbnailRows {
 public:
  TIEThumbnailRows(int Width, int Height, TIEPixelFormat Format, bool Alpha, int MaxWidth, int MaxHeight,
                   bool CanStretch, TResampleFilter FilterType, bool AddBorder, TColor BorderColor, bool AddShadow,
                   int BlurRadius, int ShadowOffset, TColor ShadowColor, TColor BackgroundColor);
  ~TIEThumbnailRows();
  TIEThumbnailRows(const TIEThumbnailRows&) = delete;
  TIEThumbnailRows& operator=(const TIEThumbnailRows&) = delete;

  // Rows firstRow.. of the picture; bands come in order, without gaps.
  void AddRows(const TIEBitmap& band, int firstRow);
  // The thumbnail, once every row has come.
  TIEBitmap Finish();

  struct Work;

 private:
  std::unique_ptr<Work> work_;
};

// Adds a blurred shadow of the picture's shape, grows the bitmap by
// 2 * |ShadowOffset| + 5 * BlurRadius on each axis and flattens it onto
// BackgroundColor (no alpha channel afterwards).
void IEApplySoftShadow(TIEBitmap& Bitmap, int BlurRadius, int ShadowOffset, TColor BackgroundColor,
                       TIEShadowPosition Position, TColor ShadowColor);

// --- bitmap saving ------------------------------------------------------------

// True when the extension rule gives the name the JPEG format (*.JPEG, *.JPG,
// *.JPE, *.JIF, *.JFIF, any letter case).
bool IEIsJpegFileName(const std::string& fileName);

// Writes io's picture to fileName, the format following from the extension.
// A JpegQuality above 0 is first stored in io.Params().JPEG_Quality (and stays
// there). True when the file was written; every error gives false.
bool IESaveIOToFile(TImageIO& io, const std::string& fileName, int JpegQuality);

// Writes Bitmap to fileName as IESaveBitmapToFile does, but throws the
// writer's error (its message names the file) instead of answering false.
void IEWriteBitmapToFile(TIEBitmap& Bitmap, const std::string& fileName, int JpegQuality, TIOParams* IOParams);

// Writes Bitmap to fileName. A JPEG name goes through a temporary I/O object
// that takes IOParams (when given), the quality as IESaveIOToFile applies it,
// and copies its parameters back into IOParams; any other name is written by
// WriteBitmap with IOParams, the quality playing no part. True when the file
// was written; every error gives false.
bool IESaveBitmapToFile(TIEBitmap& Bitmap, const std::string& fileName, int JpegQuality, TIOParams* IOParams);
// The caller's entry point: forwards to the routine above unchanged.
bool IESaveBitmapToFile(TIEBitmap* Bitmap, const std::string& fileName, int JpegQuality, TIOParams* IOParams);
