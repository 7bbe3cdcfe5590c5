#include "FormatTable.h"

#include <deque>
#include <iterator>

#include "Codecs.h"
#include "FileFormats.h"
#include "PictureFiles.h"

namespace {

template <const PictureCodec& (*Get)()>
const PictureCodec* Always() {
  return &Get();
}

// PDF files are read only while the PDF plug-in is there.
const PictureCodec* PdfWhenAvailable() { return IsPDFPluginAvailable() ? PdfCodec() : nullptr; }

constexpr bool kOne = false;
constexpr bool kSeveral = true;
// Decoding again costs much or runs outside the program (a child process, a plug-in).
constexpr bool kKeptDecoded = true;
constexpr bool kRedecoded = false;
constexpr CodecSettings kNoSettings{};
constexpr DialogEntries kNoDialog{};

// Every extension occurs in one list only. The rows with dialog entries come
// first, in the dialogs' order. Rows without a codec are known by name only:
// their names must not fall back to another format.
const PictureFormat kFormats[] = {
    {ioTIFF, "TIFF", "*.TIFF;*.TIF;*.FAX;*.G3F;*.G3N", kSeveral, IsTiffSignature, Always<TiffCodec>, kNoSettings,
     kRedecoded, {&TIETIFFImage, "TIF;TIFF;FAX;G3N;G3F", "TIFF Image"}},
    {ioGIF, "GIF", "*.GIF", kSeveral, IsGifSignature, Always<QtImageCodec>, {"gif", "GIF"}, kRedecoded,
     {&TIEGIFImage, "GIF", "GIF Image"}},
    {ioJPEG, "JPEG", "*.JPEG;*.JPG;*.JPE;*.JIF;*.JFIF", kOne, IsJpegSignature, Always<JpegCodec>, kNoSettings,
     kRedecoded, {&TIEJpegImage, "JPG;JPEG;JPE", "JPEG Image"}},
    {ioPCX, "PCX", "*.PCX", kOne, IsPcxSignature, Always<PcxCodec>, {"PCX", "PCX"}, kRedecoded,
     {&TIEPCXImage, "PCX", "PaintBrush"}},
    {ioBMP, "BMP", "*.BMP;*.DIB;*.RLE", kOne, IsBmpSignature, Always<QtImageCodec>, {"bmp", "BMP"}, kRedecoded,
     {&TIEBMPImage, "DIB;RLE", "Windows Bitmap"}},
    {ioPNG, "PNG", "*.PNG", kOne, IsPngSignature, Always<QtImageCodec>, {"png", "PNG"}, kRedecoded,
     {&TIEPNGImage, "PNG", "Portable Network Graphics"}},
    // PIX is offered as a Targa picture although no reader claims the extension.
    {ioTGA, "Targa", "*.TARGA;*.TGA;*.VDA;*.ICB;*.VST", kOne, nullptr, Always<TgaCodec>, {"TGA", "Targa"},
     kRedecoded, {&TIETGAImage, "TGA;TARGA;VDA;ICB;VST;PIX", "Targa Image"}},
    // Qt's any-map reader takes every P1..P6 file, also under the family's own name.
    {ioPXM, "PNM", "*.PXM;*.PBM;*.PGM;*.PPM;*.PNM", kOne, IsPnmSignature, Always<QtImageCodec>, {"ppm", "PNM"}, kRedecoded,
     {&TIEPXMImage, "PXM;PPM;PGM;PBM", "Portable Pixmap, Greymap, Bitmap"}},
    {ioJP2, "JPEG 2000", "*.JP2", kOne, IsJp2Signature, Always<Jpeg2000Codec>, kNoSettings, kRedecoded,
     {&TIEJP2Image, "JP2", "JPEG2000"}},
    {ioJ2K, "JPEG 2000 code stream", "*.J2K;*.JPC;*.J2C", kOne, IsJ2kSignature, Always<Jpeg2000Codec>, kNoSettings,
     kRedecoded, {&TIEJ2KImage, "J2K;JPC;J2C", "JPEG2000 Code Stream"}},
    {ioPSD, "PSD", "*.PSD;*.PSB", kOne, IsPsdSignature, Always<PsdCodec>, {"PSD", "PSD"}, kRedecoded,
     {&TIEPSDImage, "PSD", "Adobe PSD"}},
    {ioIEN, "layered image", "*.IEN;*.LYR", kOne, nullptr, nullptr, kNoSettings, kRedecoded,
     {&TIENativeImage, "IEN", "Layered Image"}},
    {ioPDF, "PDF", "*.PDF;*.PDFA;*.EPDF", kSeveral, IsPdfSignature, PdfWhenAvailable, kNoSettings, kKeptDecoded,
     {&TIEPDFImage, "PDF", "PDF Document", true}},

    {ioDCX, "DCX", "*.DCX", kSeveral, IsDcxSignature, Always<PcxCodec>, {"DCX", "DCX"}, kRedecoded, kNoDialog},
    {ioICO, "ICO", "*.ICO", kSeveral, IsIcoSignature, Always<QtImageCodec>, {"ico", "ICO"}, kRedecoded, kNoDialog},
    {ioCUR, "CUR", "*.CUR", kSeveral, IsCurSignature, Always<QtImageCodec>, {"cur", "CUR"}, kRedecoded, kNoDialog},
    {ioEMF, "EMF", "*.EMF", kOne, IsEmfSignature, Always<EmfCodec>, kNoSettings, kKeptDecoded, kNoDialog},
    {ioWMF, "WMF", "*.WMF", kOne, IsWmfSignature, Always<WmfCodec>, kNoSettings, kKeptDecoded, kNoDialog},
    {ioAVI, "AVI", "*.AVI", kSeveral, IsAviSignature, AviCodec, kNoSettings, kKeptDecoded, kNoDialog},
    {ioWBMP, "WBMP", "*.WBMP", kOne, nullptr, Always<WbmpCodec>, kNoSettings, kRedecoded, kNoDialog},
    {ioPS, "PostScript", "*.PS;*.EPS", kSeveral, nullptr, nullptr, kNoSettings, kRedecoded, kNoDialog},
    {ioHDP, "HD Photo", "*.HDP;*.WDP;*.JXR", kOne, IsJxrSignature, JxrCodec, kNoSettings, kRedecoded, kNoDialog},
    {ioDDS, "DDS", "*.DDS", kSeveral, IsDdsSignature, DdsCodec, kNoSettings, kRedecoded, kNoDialog},
    {ioHEIF, "HEIF", "*.HEIC;*.HEIF;*.HEICS;*.AVCS;*.HEIFS;*.AVIF;*.AVIFS", kOne, IsHeifSignature, HeifCodec,
     kNoSettings, kRedecoded, kNoDialog},
    {ioWEBP, "WebP", "*.WEBP", kSeveral, IsWebpSignature, WebpCodec, kNoSettings, kRedecoded, kNoDialog},
    {ioJXL, "JPEG XL", "*.JXL", kSeveral, IsJxlSignature, JxlCodec, kNoSettings, kRedecoded, kNoDialog},
    {ioDICOM, "DICOM", "*.DICOM;*.DCM;*.DIC;*.V2", kSeveral, IsDicomSignature, DicomCodec, kNoSettings, kRedecoded, kNoDialog},
    // Also .gz and .tgz, the names gzip and tar give.
    {ioArchive, "archive", "*.7Z;*.TAR;*.ZIP;*.ZIPX;*.BZIP2;*.BZ2;*.GZIP;*.CAB;*.RAR;*.EPUB;*.ISO;*.CHM;*.LZH;*.GZ;*.TGZ",
     kOne, nullptr, ArchiveCodec, kNoSettings, kRedecoded, kNoDialog},
    {ioALL, "vector", "*.ALL", kOne, nullptr, nullptr, kNoSettings, kRedecoded, kNoDialog},
    {ioIEV, "vector", "*.IEV", kOne, nullptr, nullptr, kNoSettings, kRedecoded, kNoDialog},
    {ioSVG, "SVG", "*.SVG", kOne, IsSvgSignature, Always<SvgCodec>, kNoSettings, kKeptDecoded, kNoDialog},
    {ioRAW, "camera raw",
     "*.CRW;*.CR2;*.CR3;*.DNG;*.NEF;*.RAW;*.RAF;*.X3F;*.ORF;*.SRF;*.MRW;*.DCR;*.BAY;*.PEF;*.SR2;*.ARW;*.KDC;*.MEF;"
     "*.3FR;*.K25;*.ERF;*.CAM;*.CS1;*.DC2;*.DCS;*.FFF;*.MDC;*.MOS;*.NRW;*.PTX;*.PXN;*.RDC;*.RW2;*.RWL;*.IIQ;*.SRW",
     kOne, nullptr, RawCodec, kNoSettings, kRedecoded, kNoDialog},
    // Fax data without a TIFF header, under the names of the TIFF list that its
    // coder lists; no name or signature of its own selects it.
    {ioRawFax, "raw fax", "", kOne, nullptr, Always<RawFaxCodec>, {"*.FAX;*.G3F;*.G3N", "raw fax"}, kRedecoded,
     kNoDialog},
};

// A deque: rows added later never move the earlier ones.
std::deque<PictureFormat>& Rows() {
  static std::deque<PictureFormat> rows(std::begin(kFormats), std::end(kFormats));
  return rows;
}

}  // namespace

const std::deque<PictureFormat>& PictureFormats() { return Rows(); }

void AddPictureFormat(const PictureFormat& format) { Rows().push_back(format); }

const PictureFormat* FormatOfType(int fileType) {
  for (const PictureFormat& format : Rows())
    if (format.FileType == fileType) return &format;
  return nullptr;
}

const PictureFormat* FormatOfName(const std::string& fileName) {
  for (const PictureFormat& format : Rows())
    if (*format.Extensions != '\0' && ExtensionInList(fileName, format.Extensions)) return &format;
  return nullptr;
}

const PictureFormat* FormatOfContent(const FileBytes& file) {
  for (const PictureFormat& format : Rows())
    if (format.Signature && format.Signature(file) && format.Codec()) return &format;
  return nullptr;
}

const CodecSettings& SettingsOf(int fileType) {
  const PictureFormat* format = FormatOfType(fileType);
  return format ? format->Settings : kNoSettings;
}
