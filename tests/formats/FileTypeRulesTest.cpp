// The extension rule and the lists that map names to file types.
#include <gtest/gtest.h>

#include "FileFormats.h"
#include "PictureFiles.h"

namespace {

// One row of the table below: a name given to FileTypeFromName and the type it must yield while
// AVI is not allowed and the PDF plug-in counts as absent.
struct NameCase {
  const char* name;
  int fileType;  // without AVI
};

class FileTypeFromNameTest : public ::testing::TestWithParam<NameCase> {};

TEST_P(FileTypeFromNameTest, GivesTheListsType) {
  // A PDF name's type depends on whether the plug-in is there, so the answer is pinned during the
  // call and the a.pdf row gives the same result on every machine. EXPECT_EQ carries on after a
  // mismatch, so the reset below still runs.
  OverridePDFPluginAvailability(false);
  EXPECT_EQ(FileTypeFromName(GetParam().name, false), GetParam().fileType) << GetParam().name;
  OverridePDFPluginAvailability(std::nullopt);
}

// Case is ignored and the last dot decides: photo.jpeg.tif is TIFF, a.jpg.bak is unknown. Dots in
// folder names do not count, whether the separator is a slash or a backslash.
INSTANTIATE_TEST_SUITE_P(
    Names, FileTypeFromNameTest,
    ::testing::Values(NameCase{"PHOTO.JPG", ioJPEG}, NameCase{"a.jpeg", ioJPEG}, NameCase{"a.JPE", ioJPEG},
                      NameCase{"a.jif", ioJPEG}, NameCase{"a.JFIF", ioJPEG}, NameCase{"photo.jpeg.tif", ioTIFF},
                      NameCase{"scan.FAX", ioTIFF}, NameCase{"x.g3f", ioTIFF}, NameCase{"x.G3N", ioTIFF},
                      NameCase{"photo", ioUnknown}, NameCase{"photo.", ioUnknown}, NameCase{"a.jpg.bak", ioUnknown},
                      NameCase{"/home/u/dir.jpg/photo", ioUnknown}, NameCase{"C:\\dir.jpg\\photo", ioUnknown},
                      NameCase{"C:photo", ioUnknown}, NameCase{"pic.pix", ioUnknown}, NameCase{"film.avi", ioUnknown},
                      NameCase{"a.jp2", ioJP2}, NameCase{"a.j2c", ioJ2K}, NameCase{"a.dcx", ioDCX},
                      NameCase{"a.psb", ioPSD}, NameCase{"a.rle", ioBMP}, NameCase{"a.pxm", ioPXM}, NameCase{"a.PNM", ioPXM},
                      NameCase{"a.cur", ioCUR}, NameCase{"a.lyr", ioIEN}, NameCase{"a.vst", ioTGA},
                      NameCase{"a.heic", ioHEIF}, NameCase{"a.CR2", ioRAW}, NameCase{"a.eps", ioPS},
                      NameCase{"a.pdf", ioUnknown}));

TEST(FileTypeFromName, AviOnlyWhenAllowedAndPdfOnlyWithThePlugIn) {
  EXPECT_EQ(FileTypeFromName("film.AVI", true), ioAVI);
  OverridePDFPluginAvailability(true);
  EXPECT_EQ(FileTypeFromName("doc.PDFA", false), ioPDF);
  OverridePDFPluginAvailability(std::nullopt);
}

TEST(ExtensionInList, MatchesWholeExtensionsOnly) {
  EXPECT_TRUE(ExtensionInList("x.TIF", "*.tiff;*.tif"));
  // A near miss at either end must fail: .ti is only the start of .tif, and .iff only the tail of
  // .tiff.
  EXPECT_FALSE(ExtensionInList("x.ti", "*.tiff;*.tif"));
  EXPECT_FALSE(ExtensionInList("x.iff", "*.tiff"));
  // A name ending in a bare dot has no extension to look up, so even the item "*." does not match
  // it, while "*.*" below takes a name with no dot at all.
  EXPECT_FALSE(ExtensionInList("x.", "*.tiff;*."));
  EXPECT_TRUE(ExtensionInList("anything", "*.*"));
  EXPECT_TRUE(ExtensionInList("a.b", "*.*;"));
  // The dot and the original case are kept in the result, so callers that compare it must allow
  // for both.
  EXPECT_EQ(FileExtension("a/b.c.JPG"), ".JPG");
  EXPECT_EQ(FileExtension("a.b/c"), "");
}

TEST(IsMultiPictureFileType, NamesThePagedFormats) {
  for (int type : {int(ioTIFF), int(ioGIF), int(ioICO), int(ioCUR), int(ioDCX), int(ioPDF), int(ioAVI), int(ioPS), int(ioDICOM)})
    EXPECT_TRUE(IsMultiPictureFileType(type)) << type;
  for (int type : {ioJPEG, ioPNG, ioBMP, ioPCX, ioPSD, ioJP2, ioUnknown}) EXPECT_FALSE(IsMultiPictureFileType(type));
}

}  // namespace

#include "FormatsTestSupport.h"

namespace {

// The extension alone picks the reader, whatever the case and however many
// dots the name holds; a name without extension is not read.
TEST(ReadPictureFile, TheExtensionChoosesTheReader) {
  TempFolder folder;
  TIOParams params;
  WritePictureFile(folder.Path("PHOTO.JPG"), PatternBitmap(8, 6), params);
  EXPECT_EQ(ReadPictureFile(folder.Path("PHOTO.JPG")).at(0).Params.FileType, ioJPEG);
  WritePictureFile(folder.Path("photo.jpeg.tif"), PatternBitmap(8, 6), params);
  EXPECT_EQ(ReadPictureFile(folder.Path("photo.jpeg.tif")).at(0).Params.FileType, ioTIFF);
  // The copied bytes are a complete JPEG, so the refusal can come only from the name: the contents
  // are not used to guess a reader.
  WriteBytes(folder.Path("photo"), ReadBytes(folder.Path("PHOTO.JPG")));
  EXPECT_THROW(ReadPictureFile(folder.Path("photo")), PictureReadError);
}

// Writing one picture: the extension's format, else the parameters' file
// type, else JPEG; the name and type written are recorded.
TEST(WritePictureFile, FallsBackToTheParametersTypeThenJpeg) {
  TempFolder folder;
  // No list holds ".unknown", so the type set here decides the format.
  TIOParams tiff;
  tiff.FileType = ioTIFF;
  WritePictureFile(folder.Path("page.unknown"), PatternBitmap(8, 6), tiff);
  // A little-endian TIFF starts with "II" and a JPEG with 0xFF, so the first byte shows which
  // writer really ran, independently of the recorded type.
  EXPECT_EQ(ReadBytes(folder.Path("page.unknown"))[0], 'I');
  EXPECT_EQ(tiff.FileType, ioTIFF);
  TIOParams fresh;
  WritePictureFile(folder.Path("page"), PatternBitmap(8, 6), fresh);
  EXPECT_EQ(ReadBytes(folder.Path("page"))[0], 0xFF);
  EXPECT_EQ(fresh.FileType, ioJPEG);
  EXPECT_EQ(fresh.FileName, folder.Path("page"));
  // An explicit file type wins over the extension.
  TIOParams any;
  WritePictureFile(folder.Path("forced.jpg"), PatternBitmap(8, 6), any, ioTIFF);
  EXPECT_EQ(ReadBytes(folder.Path("forced.jpg"))[0], 'I');
}

}  // namespace
