#pragma once
// What the metafile readers share. Their converters (libwmf, libemf2svg) are
// old C code that does not survive every damaged file, so on POSIX systems
// the conversion to SVG runs in a child process: a crash, a hang or a runaway
// allocation there becomes a read error of that file, never the end of the
// program. The SVG is then drawn by Qt in this process.
#include <QByteArray>
#include <QSize>

#include <functional>
#include <string>

#include "PictureCodec.h"

// A converter's result: the picture as SVG and its natural size in pixels.
struct SvgPicture {
  std::string svg;
  int width = 0;
  int height = 0;
};

using SvgConversion = std::function<SvgPicture()>;

// Runs convert (which throws std::exception with a reason on failure) away
// from this process where the system allows it, and returns its result.
// Throws PictureReadError naming the file when it fails, crashes, takes
// longer than a few seconds or its output is absurdly large.
SvgPicture ConvertIsolated(const FileBytes& file, const SvgConversion& convert);

// Whether ConvertIsolated uses a child process (default: yes where possible).
// Fuzzing turns it off so that faults of the converters show where they happen.
void SetMetafileConversionIsolated(bool isolated);

// The largest side a metafile is drawn at: a thumbnail of it stays sharp, and
// a metafile claiming a page of a square kilometre cannot ask for gigapixels.
constexpr int kMaxMetafileSide = 4096;

// The natural size fitted within kMaxMetafileSide (aspect kept), at least 1 x 1.
QSize MetafileRenderSize(int width, int height);

// Draws the SVG onto a white picture of the given size. Throws
// PictureReadError naming the file when the SVG cannot be drawn.
TIEBitmap BitmapFromSvg(const FileBytes& file, const std::string& svg, QSize size);

// The read of a metafile, which holds one picture: an empty file or another
// file type is refused; prepare checks the file's structure here and gives
// the conversion to SVG, which runs isolated (ConvertIsolated); the SVG is
// drawn at its size fitted within kMaxMetafileSide and handed to onPage.
void ReadMetafile(const FileBytes& file, int fileType, int metafileType, const std::function<SvgConversion()>& prepare,
                  const PageSink& onPage);
