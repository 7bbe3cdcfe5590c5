#pragma once
// The codecs, one per format family (each defined in its own file of this
// folder), and the signature tests of their formats: whether a file's first
// bytes are those of the format, whatever its name says. A codec learns what
// it needs of a format from its row's settings (SettingsOf in FormatTable.h).
#include "PictureCodec.h"

const PictureCodec& JpegCodec();         // JPEG, libjpeg-turbo
bool IsJpegSignature(const FileBytes& file);

const PictureCodec& TiffCodec();         // TIFF and TIFF-wrapped fax, libtiff
bool IsTiffSignature(const FileBytes& file);
// A TIFF of one page whose rows ReadTiffRows hands over band by band (8 or
// 16-bit grey, bilevel, palette or RGB, with or without alpha, upright, in
// strips or tiles of moderate size), and that page's shape; false for every
// other file.
bool TiffRowsHeader(const FileBytes& file, TPageRowsHeader& header);
// That page decoded band by band, the same pixels a whole read gives and the
// same checks and errors (PictureReadError naming the file).
void ReadTiffRows(const FileBytes& file, const PageRowSink& onRows);

const PictureCodec& RawFaxCodec();       // raw Group 3 fax without a TIFF header, libtiff's decoder

const PictureCodec& QtImageCodec();      // PNG, BMP/DIB/RLE, ICO, CUR, PNM, GIF (Qt readers; GIF writing via Magick++)
bool IsPngSignature(const FileBytes& file);
bool IsBmpSignature(const FileBytes& file);
bool IsIcoSignature(const FileBytes& file);
bool IsCurSignature(const FileBytes& file);
bool IsPnmSignature(const FileBytes& file);
bool IsGifSignature(const FileBytes& file);

const PictureCodec& WbmpCodec();         // wireless bitmaps (type 0), a reader of its own

const PictureCodec& Jpeg2000Codec();     // JP2 and J2K/JPC/J2C code streams, OpenJPEG
bool IsJp2Signature(const FileBytes& file);
bool IsJ2kSignature(const FileBytes& file);

const PictureCodec& MagickCodec();       // writes Targa, PCX, DCX and PSD (and reads them), Magick++
const PictureCodec& TgaCodec();          // Targa family (no signature), a reader of its own; writes via MagickCodec
const PictureCodec& PcxCodec();          // PCX and multi-page DCX, a reader of their own; writes via MagickCodec
const PictureCodec& PsdCodec();          // PSD and PSB (their flattened composite), a reader of its own; writes via MagickCodec
bool IsPcxSignature(const FileBytes& file);
bool IsDcxSignature(const FileBytes& file);
bool IsPsdSignature(const FileBytes& file);

const PictureCodec& WmfCodec();          // WMF, libwmf to SVG, QSvgRenderer
bool IsWmfSignature(const FileBytes& file);

const PictureCodec& EmfCodec();          // EMF, libemf2svg to SVG, QSvgRenderer
bool IsEmfSignature(const FileBytes& file);

const PictureCodec* PdfCodec();          // PDF through the run-time plug-in; nullptr when it is absent
bool IsPdfSignature(const FileBytes& file);

const PictureCodec& SvgCodec();          // SVG, QSvgRenderer (never loading anything outside the file)
bool IsSvgSignature(const FileBytes& file);

// Optional codecs (ct_optional_codec in CMakeLists.txt): without their library
// the getter returns nullptr and the signature tests false.
const PictureCodec* DdsCodec();          // DDS textures: the container read here, BC1-BC3 blocks by libsquish
bool IsDdsSignature(const FileBytes& file);
const PictureCodec* AviCodec();          // AVI videos, each frame a page: libavformat, libavcodec, libswscale
bool IsAviSignature(const FileBytes& file);
// The first frame of the first video track of an ISO base media file (a HEIF
// image sequence stored as tracks alone), as a page of fileType; built with
// the AVI codec only (CT_WITH_AVI).
TPicturePage ReadFirstSequenceFrame(const FileBytes& file, int fileType);

const PictureCodec* HeifCodec();         // the HEIF family (HEIC, AVIF...), libheif
bool IsHeifSignature(const FileBytes& file);
const PictureCodec* RawCodec();          // camera raw and DNG, LibRaw (no signature: the formats are many)
const PictureCodec* ArchiveCodec();      // every picture file inside an archive, libarchive (ArchiveMembers.h)

const PictureCodec* WebpCodec();         // WebP stills and animations, libwebp and libwebpdemux
bool IsWebpSignature(const FileBytes& file);
const PictureCodec* JxlCodec();          // JPEG XL stills and animations, libjxl
bool IsJxlSignature(const FileBytes& file);
const PictureCodec* DicomCodec();        // DICOM, DCMTK (frames as pages)
bool IsDicomSignature(const FileBytes& file);
const PictureCodec* JxrCodec();          // HD Photo / JPEG XR, jxrlib
bool IsJxrSignature(const FileBytes& file);
