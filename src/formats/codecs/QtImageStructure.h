#pragma once
// Checks of BMP and GIF files that Qt's readers do not make: both readers
// give a truncated file back as a whole picture (black or unfinished below
// the cut) without a word, so the codec first compares what the headers
// promise with the bytes that are there.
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
