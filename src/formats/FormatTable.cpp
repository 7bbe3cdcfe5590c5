#include "FormatTable.h"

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

// Every extension occurs in one list only. The formats after AVI are known by
// name only: no codec of this program reads or writes them, but their names
// must not fall back to another format.
const PictureFormat kFormats[] = {
    {ioJPEG, "JPEG", "*.JPEG;*.JPG;*.JPE;*.JIF;*.JFIF", kOne, IsJpegSignature, Always<JpegCodec>, &TIEJpegImage},
    {ioJP2, "JPEG 2000", "*.JP2", kOne, IsJp2Signature, Always<Jpeg2000Codec>, &TIEJP2Image},
    {ioJ2K, "JPEG 2000 code stream", "*.J2K;*.JPC;*.J2C", kOne, IsJ2kSignature, Always<Jpeg2000Codec>, &TIEJ2KImage},
    {ioPCX, "PCX", "*.PCX", kOne, IsPcxSignature, Always<MagickCodec>, &TIEPCXImage},
    {ioDCX, "DCX", "*.DCX", kSeveral, IsDcxSignature, Always<MagickCodec>, nullptr},
    {ioGIF, "GIF", "*.GIF", kSeveral, IsGifSignature, Always<QtImageCodec>, &TIEGIFImage},
    {ioTIFF, "TIFF", "*.TIFF;*.TIF;*.FAX;*.G3F;*.G3N", kSeveral, IsTiffSignature, Always<TiffCodec>, &TIETIFFImage},
    {ioPNG, "PNG", "*.PNG", kOne, IsPngSignature, Always<QtImageCodec>, &TIEPNGImage},
    {ioBMP, "BMP", "*.BMP;*.DIB;*.RLE", kOne, IsBmpSignature, Always<QtImageCodec>, &TIEBMPImage},
    {ioTGA, "Targa", "*.TARGA;*.TGA;*.VDA;*.ICB;*.VST", kOne, nullptr, Always<MagickCodec>, &TIETGAImage},
    {ioPXM, "PNM", "*.PXM;*.PBM;*.PGM;*.PPM", kOne, IsPnmSignature, Always<QtImageCodec>, &TIEPXMImage},
    {ioICO, "ICO", "*.ICO", kSeveral, IsIcoSignature, Always<QtImageCodec>, nullptr},
    {ioCUR, "CUR", "*.CUR", kSeveral, IsCurSignature, Always<QtImageCodec>, nullptr},
    {ioEMF, "EMF", "*.EMF", kOne, IsEmfSignature, Always<EmfCodec>, nullptr},
    {ioWMF, "WMF", "*.WMF", kOne, IsWmfSignature, Always<WmfCodec>, nullptr},
    {ioPSD, "PSD", "*.PSD;*.PSB", kOne, IsPsdSignature, Always<MagickCodec>, &TIEPSDImage},
    {ioPDF, "PDF", "*.PDF;*.PDFA;*.EPDF", kSeveral, IsPdfSignature, PdfWhenAvailable, &TIEPDFImage},
    {ioIEN, "layered image", "*.IEN;*.LYR", kOne, nullptr, nullptr, &TIENativeImage},
    {ioAVI, "AVI", "*.AVI", kSeveral, nullptr, nullptr, nullptr},
    {ioWBMP, "WBMP", "*.WBMP", kOne, nullptr, nullptr, nullptr},
    {ioPS, "PostScript", "*.PS;*.EPS", kSeveral, nullptr, nullptr, nullptr},
    {ioHDP, "HD Photo", "*.HDP;*.WDP;*.JXR", kOne, nullptr, nullptr, nullptr},
    {ioDDS, "DDS", "*.DDS", kOne, nullptr, nullptr, nullptr},
    {ioHEIF, "HEIF", "*.HEIC;*.HEIF;*.HEICS;*.AVCS;*.HEIFS;*.AVIF;*.AVIFS", kOne, nullptr, nullptr, nullptr},
    {ioWEBP, "WebP", "*.WEBP", kOne, nullptr, nullptr, nullptr},
    {ioDICOM, "DICOM", "*.DICOM;*.DCM;*.DIC;*.V2", kSeveral, nullptr, nullptr, nullptr},
    {ioArchive, "archive", "*.7Z;*.TAR;*.ZIP;*.ZIPX;*.BZIP2;*.BZ2;*.GZIP;*.CAB;*.RAR;*.EPUB;*.ISO;*.CHM;*.LZH", kOne,
     nullptr, nullptr, nullptr},
    {ioALL, "vector", "*.ALL", kOne, nullptr, nullptr, nullptr},
    {ioIEV, "vector", "*.IEV", kOne, nullptr, nullptr, nullptr},
    {ioSVG, "SVG", "*.SVG", kOne, nullptr, nullptr, nullptr},
    {ioRAW, "camera raw",
     "*.CRW;*.CR2;*.CR3;*.DNG;*.NEF;*.RAW;*.RAF;*.X3F;*.ORF;*.SRF;*.MRW;*.DCR;*.BAY;*.PEF;*.SR2;*.ARW;*.KDC;*.MEF;"
     "*.3FR;*.K25;*.ERF;*.CAM;*.CS1;*.DC2;*.DCS;*.FFF;*.MDC;*.MOS;*.NRW;*.PTX;*.PXN;*.RDC;*.RW2;*.RWL;*.IIQ;*.SRW",
     kOne, nullptr, nullptr, nullptr},
    // Fax names whose data has no TIFF header; no name or signature selects it.
    {ioRawFax, "raw fax", "", kOne, nullptr, Always<RawFaxCodec>, nullptr},
};

}  // namespace

const std::vector<PictureFormat>& PictureFormats() {
  static const std::vector<PictureFormat> formats(std::begin(kFormats), std::end(kFormats));
  return formats;
}

const PictureFormat* FormatOfType(int fileType) {
  for (const PictureFormat& format : kFormats)
    if (format.FileType == fileType) return &format;
  return nullptr;
}

const PictureFormat* FormatOfName(const std::string& fileName) {
  for (const PictureFormat& format : kFormats)
    if (*format.Extensions != '\0' && ExtensionInList(fileName, format.Extensions)) return &format;
  return nullptr;
}

const PictureFormat* FormatOfContent(const FileBytes& file) {
  for (const PictureFormat& format : kFormats)
    if (format.Signature && format.Signature(file) && format.Codec()) return &format;
  return nullptr;
}
