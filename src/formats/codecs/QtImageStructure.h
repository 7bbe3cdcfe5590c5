#pragma once
// Checks of BMP and GIF files that Qt's readers do not make: both readers
// give a truncated file back as a whole picture (black or unfinished below
// the cut) without a word, so the codec first compares what the headers
// promise with the bytes that are there.
#include <QByteArray>

#include "PictureCodec.h"

// Refuses (PictureReadError naming the file) a bitmap whose pixel data is
// shorter than its header says: uncompressed rows past the end of the file,
// run-length data that ends before its end-of-bitmap code.
void CheckBitmapData(const FileBytes& file);

// The GIF's frames whose data is complete, and whether the file ends inside
// the frame after them.
struct GifFrames {
  int complete = 0;
  bool truncated = false;
};
GifFrames CountGifFrames(const FileBytes& file);

// A Windows bitmap that Qt's reader refuses for a field no pixel depends
// on, mended: a .dib without its file header gets one, a planes field other
// than 1 reads 1. Returns the mended copy, or an empty array when the file
// needs nothing.
QByteArray MendedBitmapBytes(const FileBytes& file);

// A plain (P1) bitmap: digits 0 and 1, with or without white space between
// them, as ie1g. Throws PictureReadError for a damaged or truncated file.
TIEBitmap ReadPlainPbm(const FileBytes& file);
