#pragma once
// The codecs, one per format family (each defined in its own file of this folder).
#include "PictureCodec.h"

const PictureCodec& JpegCodec();         // JPEG, libjpeg-turbo
const PictureCodec& TiffCodec();         // TIFF and TIFF-wrapped fax, libtiff
const PictureCodec& RawFaxCodec();       // raw Group 3 fax without a TIFF header, libtiff's decoder
const PictureCodec& QtImageCodec();      // PNG, BMP/DIB/RLE, ICO, CUR, PNM, GIF (Qt readers; GIF writing via Magick++)
const PictureCodec& Jpeg2000Codec();     // JP2 and J2K/JPC/J2C code streams, OpenJPEG
const PictureCodec& MagickCodec();       // Targa family, PCX, DCX, PSD, Magick++
const PictureCodec& WmfCodec();          // WMF, libwmf to SVG, QSvgRenderer
const PictureCodec& EmfCodec();          // EMF, libemf2svg to SVG, QSvgRenderer
const PictureCodec* PdfCodec();          // PDF through the run-time plug-in; nullptr when it is absent
