#pragma once
// What the codecs built on Magick++ share: the one-time set-up of the library
// with limits from our size guard, the translation of its exceptions into
// plain reasons, and exact conversions between Magick images and bitmaps.
#include <Magick++.h>

#include <string>
#include <vector>

#include "ImagingError.h"
#include "PictureCodec.h"
#include "PictureErrors.h"

// Initialises Magick++ once for the process (safe from several threads) and
// lowers its resource limits to the reading limit (ReadPixelLimit); the system's ImageMagick
// policy may lower them further.
void EnsureMagick();

// A reason a person can act on, from a Magick++ exception: resource-limit
// and policy refusals say so, and ImageMagick's source locations are cut off.
std::string MagickFailureReason(const Magick::Exception& e);

// Reads the images of a blob as the given ImageMagick format ("TGA", "DCX",
// ...), never guessing the format from the content. With pingOnly only the
// headers are read (sizes, counts), no pixels. firstOnly reads the first
// image alone (a PSD's flattened composite). Throws Magick::Exception.
std::vector<Magick::Image> ReadMagickImages(const FileBytes& file, const char* magickFormat, bool pingOnly,
                                            bool firstOnly);

// The picture in the nearest bitmap format: grey -> ie8g / ie16g, a
// one-bit black-and-white picture -> ie1g, colour -> ie24RGB / ie48RGB
// (more than 8 bits per channel), transparency into the alpha channel.
TIEBitmap BitmapFromMagick(Magick::Image& image);

// The bitmap as a Magick image of the same depth (palette kept as a palette,
// grey as grey, alpha as its alpha channel). Throws PictureWriteError when
// the picture exceeds ImageMagick's width or height limit.
Magick::Image MagickFromBitmap(const TIEBitmap& bitmap);

// Encodes the images into one blob of the given format (several images when
// the format holds them) and writes it to the device. Throws PictureWriteError.
void WriteMagickImages(std::vector<Magick::Image>& images, const char* magickFormat, QIODevice& out);

// Runs a write that goes through Magick++, giving its failures (and a picture
// refused by the size guard on the way) as PictureWriteError: "Cannot write
// the picture as FORMAT: REASON".
template <typename Write>
void WithMagickWriteErrors(const char* formatName, const Write& write) {
  try {
    write();
  } catch (const Magick::Exception& e) {
    throw PictureWriteError(std::string("Cannot write the picture as ") + formatName + ": " + MagickFailureReason(e));
  } catch (const ImagingError& e) {
    throw PictureWriteError(std::string("Cannot write the picture as ") + formatName + ": " + e.what());
  }
}
