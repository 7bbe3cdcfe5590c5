// Saving a bitmap with a chosen JPEG quality: which names take the JPEG
// path, which quality is written, which parameters come back, and that
// every failure is a false result with no file.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <string>
#include <vector>

#include "PictureFiles.h"
#include "JpegTables.h"
#include "TImageIO.h"
#include "iexHelperFunctions.h"

namespace {

// The luminance table of a written JPEG, or {} when there is none.
std::vector<int> LuminanceTable(const std::string& path) {
  const JpegFacts facts = ReadJpegFacts(path);
  // at() throws on a missing key, so count() is asked first; the empty result then simply fails
  // the comparison with an expected table.
  return facts.tables.count(0) ? facts.tables.at(0) : std::vector<int>();
}

// The largest values are 23 * 10 = 230 and 15 * 15 = 225, so no channel wraps around in its eight
// bits.
TIEBitmap Picture() {
  TIEBitmap bitmap(24, 16, ie24RGB);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 24; ++x) bitmap.SetPixel(x, y, TRGB{std::uint8_t(x * 10), std::uint8_t(y * 15), 128});
  return bitmap;
}

// GoogleTest builds a new fixture for each test, so each has an empty folder of its own, deleted
// with dir_, and a bitmap no other test has changed.
class BitmapSaving : public ::testing::Test {
 protected:
  std::string Path(const std::string& name) const { return dir_.path().toStdString() + "/" + name; }
  bool Exists(const std::string& name) const { return QFile::exists(QString::fromStdString(Path(name))); }
  // An unreadable file gives an empty array, so two missing files would compare equal; assert that
  // the saves succeeded before comparing.
  QByteArray Bytes(const std::string& name) const {
    QFile file(QString::fromStdString(Path(name)));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  }
  // Hidden files count too, so a leftover whose name starts with a dot is also seen.
  int FileCount() const { return int(QDir(dir_.path()).entryList(QDir::Files | QDir::Hidden).size()); }

  QTemporaryDir dir_;
  TIEBitmap bitmap_ = Picture();
};

TEST_F(BitmapSaving, EveryJpegExtensionTakesTheJpegPathWithTheQuality) {
  // The mixed case shows that the extension is matched without regard to case. Quality 3 is far
  // from the 80 used when none is given, so a dropped argument shows in the table.
  for (const char* name : {"a.JPG", "b.jpeg", "c.jpe", "d.jif", "e.JFIF"}) {
    ASSERT_TRUE(IESaveBitmapToFile(&bitmap_, Path(name), 3, nullptr)) << name;
    EXPECT_EQ(LuminanceTable(Path(name)), IjgTable(false, 3)) << name;
  }
}

TEST_F(BitmapSaving, ATiffNameIgnoresTheQuality) {
  ASSERT_TRUE(IESaveBitmapToFile(&bitmap_, Path("q1.tif"), 1, nullptr));
  ASSERT_TRUE(IESaveBitmapToFile(&bitmap_, Path("q90.tif"), 90, nullptr));
  EXPECT_EQ(Bytes("q1.tif"), Bytes("q90.tif"));
  // The full-size file of Create and Save: uncompressed 24-bit TIFF.
  const auto pages = ReadPictureFile(Path("q1.tif"));
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_EQ(pages[0].Params.TIFF_Compression, ioTIFF_UNCOMPRESSED);
  // Three samples of 8 bits make the 24.
  EXPECT_EQ(pages[0].Params.BitsPerSample * pages[0].Params.SamplesPerPixel, 24);
}

TEST_F(BitmapSaving, QualityZeroOrLessKeepsTheParametersQuality) {
  for (int quality : {0, -5}) {
    // The sign is turned so that the names stay plain: 0 gives "none0.jpg" and -5 gives
    // "none5.jpg".
    const std::string name = "none" + std::to_string(-quality) + ".jpg";
    ASSERT_TRUE(IESaveBitmapToFile(&bitmap_, Path(name), quality, nullptr));
    EXPECT_EQ(LuminanceTable(Path(name)), IjgTable(false, 80)) << quality;

    // 55 differs from the 80 expected without parameters, so the table tells which of the two was
    // used.
    TIOParams params;
    params.JPEG_Quality = 55;
    const std::string named = "kept" + std::to_string(-quality) + ".jpg";
    ASSERT_TRUE(IESaveBitmapToFile(&bitmap_, Path(named), quality, &params));
    EXPECT_EQ(LuminanceTable(Path(named)), IjgTable(false, 55)) << quality;
    EXPECT_EQ(params.JPEG_Quality, 55);
  }
}

// The parameters are both input and output on the JPEG path: the quality argument replaces the one
// they held, and the save fills in the file's name and type.
TEST_F(BitmapSaving, TheParametersComeBackWithTheQualityAndWhatTheSaveRecorded) {
  TIOParams params;
  ASSERT_TRUE(IESaveBitmapToFile(&bitmap_, Path("thumb.jpg"), 3, &params));
  EXPECT_EQ(params.JPEG_Quality, 3);
  EXPECT_EQ(params.FileName, Path("thumb.jpg"));
  EXPECT_EQ(params.FileType, ioJPEG);
}

TEST_F(BitmapSaving, OtherNamesLeaveTheCallersParametersAlone) {
  TIOParams params;
  params.JPEG_Quality = 55;
  ASSERT_TRUE(IESaveBitmapToFile(&bitmap_, Path("picture.png"), 3, &params));
  // A PNG file starts with one non-text byte followed by the letters "PNG", hence the offset of 1.
  EXPECT_EQ(Bytes("picture.png").mid(1, 3), QByteArray("PNG"));
  EXPECT_EQ(params.JPEG_Quality, 55);
  // The name is still empty although the save succeeded, so what it recorded did not reach the
  // caller's object, unlike on the JPEG path.
  EXPECT_EQ(params.FileName, "");
}

TEST_F(BitmapSaving, NamesWithoutAJpegExtensionAreWrittenAsJpegContentAtQuality80) {
  // Only the part after the last dot counts: "photo.jpg.bak" is no JPEG name despite its ".jpg",
  // and "photo." has nothing after its dot.
  for (const char* name : {"photo.jpg.bak", "photo", "photo."}) {
    EXPECT_FALSE(IEIsJpegFileName(name));
    ASSERT_TRUE(IESaveBitmapToFile(&bitmap_, Path(name), 3, nullptr)) << name;
    EXPECT_EQ(LuminanceTable(Path(name)), IjgTable(false, 80)) << name;  // the quality argument played no part
  }
}

TEST_F(BitmapSaving, FailuresGiveFalseAndNoFile) {
  TIEBitmap empty;
  EXPECT_FALSE(IESaveBitmapToFile(&empty, Path("empty.jpg"), 3, nullptr));
  EXPECT_FALSE(IESaveBitmapToFile(&empty, Path("empty.tif"), 1, nullptr));
  EXPECT_FALSE(IESaveBitmapToFile(nullptr, Path("none.jpg"), 3, nullptr));
  TIOParams params;
  EXPECT_FALSE(IESaveBitmapToFile(&bitmap_, Path("missing/thumb.jpg"), 3, &params));
  EXPECT_FALSE(IESaveBitmapToFile(&bitmap_, Path("missing/full.tif"), 1, nullptr));
  // Checked once after all five failures, so a file left by any of them, under whatever name,
  // fails the test.
  EXPECT_EQ(FileCount(), 0);
}

TEST_F(BitmapSaving, TheIoObjectKeepsTheQualityItWasGiven) {
  TImageIO io(&bitmap_);
  ASSERT_TRUE(IESaveIOToFile(io, Path("io.jpg"), 42));
  EXPECT_EQ(io.Params().JPEG_Quality, 42);
  EXPECT_FALSE(io.Aborting());
  EXPECT_EQ(LuminanceTable(Path("io.jpg")), IjgTable(false, 42));
  // The same object is saved twice: the 7 replaces the 42 and stays in its parameters, though a
  // PNG has no use for it.
  ASSERT_TRUE(IESaveIOToFile(io, Path("io.png"), 7));  // applied whatever the extension
  EXPECT_EQ(io.Params().JPEG_Quality, 7);

  TImageIO nothing(nullptr);
  EXPECT_FALSE(IESaveIOToFile(nothing, Path("nothing.jpg"), 80));
  EXPECT_FALSE(QFile::exists(QString::fromStdString(Path("nothing.jpg"))));
}

TEST_F(BitmapSaving, AGreyBitmapWithoutParametersIsWrittenInTheGreyColourSpace) {
  TIEBitmap grey(bitmap_);
  grey.SetPixelFormat(ie8g);
  // The name has no extension, so this takes the path that writes JPEG content without the quality
  // argument; the file gets its ".jpg" only afterwards, for reading back.
  ASSERT_TRUE(IESaveBitmapToFile(&grey, Path("grey"), 0, nullptr));
  ASSERT_TRUE(QFile::rename(QString::fromStdString(Path("grey")), QString::fromStdString(Path("grey.jpg"))));
  const auto read = ReadPictureFile(Path("grey.jpg"));
  ASSERT_EQ(read.size(), 1u);
  EXPECT_EQ(read[0].Params.JPEG_ColorSpace, ioJPEG_GRAYLEV);
}

}  // namespace
