// Enhanced metafiles: a small metafile built record by record is drawn at
// the size its header's frame gives; damaged files are refused.
#include <gtest/gtest.h>

#include "PictureFiles.h"
#include "QtCodecTesting.h"
#include "codecs/MetafileSupport.h"

namespace {

void Record(QByteArray& out, std::uint32_t type, std::initializer_list<std::uint32_t> params) {
  PutDWord(out, type);
  PutDWord(out, std::uint32_t(8 + 4 * params.size()));
  for (std::uint32_t p : params) PutDWord(out, p);
}

// width x height pixels (frame in hundredths of a millimetre at 96 dpi): the
// left half red, the right half blue.
QByteArray TwoRectangles(std::int32_t width = 100, std::int32_t height = 50) {
  QByteArray records;
  Record(records, 39, {1, 0, 0x000000FF, 0});  // CREATEBRUSHINDIRECT 1: solid red (0x00BBGGRR)
  Record(records, 37, {1});                    // SELECTOBJECT
  Record(records, 37, {0x80000008});           // the stock null pen
  Record(records, 43, {0, 0, std::uint32_t(width / 2), std::uint32_t(height)});  // RECTANGLE l, t, r, b
  Record(records, 39, {2, 0, 0x00FF0000, 0});                                   // blue
  Record(records, 37, {2});
  Record(records, 43, {std::uint32_t(width / 2), 0, std::uint32_t(width), std::uint32_t(height)});
  Record(records, 14, {0, 16, 20});  // end of file

  QByteArray header;
  const auto frameW = std::uint32_t(std::int64_t(width) * 2540 / 96), frameH = std::uint32_t(std::int64_t(height) * 2540 / 96);
  const std::uint32_t fields[] = {1, 88, 0, 0, std::uint32_t(width - 1), std::uint32_t(height - 1), 0, 0, frameW,
                                  frameH, 0x464D4520, 0x10000, std::uint32_t(88 + records.size()), 9};
  for (std::uint32_t f : fields) PutDWord(header, f);
  PutWord(header, 3);  // handles
  PutWord(header, 0);
  for (std::uint32_t f : {0u, 0u, 0u, 1024u, 768u, 270u, 203u}) PutDWord(header, f);
  return header + records;
}

TEST(EmfCodec, DrawsAMetafileAtItsFramesSize) {
  ASSERT_TRUE(EnsureGuiApplication());
  const std::vector<TPicturePage> pages = ReadWith(EmfCodec(), TwoRectangles(), ioEMF);
  ASSERT_EQ(pages.size(), 1u);
  const TIEBitmap& b = pages[0].Bitmap;
  EXPECT_EQ(b.Width(), 100);
  EXPECT_EQ(b.Height(), 50);
  EXPECT_TRUE(SameColour(b.Pixels(20, 25), TRGB{255, 0, 0}, 8));
  EXPECT_TRUE(SameColour(b.Pixels(80, 25), TRGB{0, 0, 255}, 8));
  EXPECT_EQ(pages[0].Params.FileType, ioEMF);
  EXPECT_EQ(pages[0].Params.Width, 100);
  EXPECT_EQ(pages[0].Params.Height, 50);
}

TEST(EmfCodec, DrawsAHugeMetafileWithinTheSizeCap) {
  ASSERT_TRUE(EnsureGuiApplication());
  const std::vector<TPicturePage> pages = ReadWith(EmfCodec(), TwoRectangles(2'000'000, 1'000'000), ioEMF);
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_EQ(pages[0].Bitmap.Width(), 4096);
  EXPECT_EQ(pages[0].Bitmap.Height(), 2048);
}

// From the file name to the page, as the strip reads a chosen file.
TEST(EmfCodec, ReadsAEmfFileByItsName) {
  ASSERT_TRUE(EnsureGuiApplication());
  QTemporaryDir dir;
  const QString path = dir.filePath("drawing.EMF");
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(TwoRectangles());
  file.close();
  const std::vector<TPicturePage> pages = ReadPictureFile(path.toStdString());
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_EQ(pages[0].Params.FileType, ioEMF);
  EXPECT_EQ(pages[0].Params.FileName, path.toStdString());
  EXPECT_EQ(pages[0].Bitmap.Width(), 100);
}

TEST(EmfCodec, RefusesDamagedFilesWithTheFileName) {
  ASSERT_TRUE(EnsureGuiApplication());
  const QByteArray good = TwoRectangles();
  QByteArray longRecord = good;
  longRecord[88 + 6] = char(0x7F);  // the first record after the header claims 8 MB
  QByteArray oddRecord = good;
  oddRecord[88 + 4] = char(26);  // a record size that is not a whole number of words
  QByteArray description = good;  // found by fuzzing: the converter read the description wherever it pointed
  description[64] = 0;
  description[65] = 1;  // offDescription 256, past the 88-byte header
  QByteArray badRecord = good;
  badRecord[88 + 24 + 24 + 24 + 0] = 47;  // the second rectangle's record becomes a polygon of garbage counts
  QByteArray garbage = good.left(88);
  for (int i = 0; i < 300; ++i) garbage.append(char(i * 29 + 5));
  const struct {
    const char* what;
    QByteArray bytes;
  } cases[] = {
      {"empty", QByteArray()},
      {"truncated", good.left(good.size() - 12)},
      {"header only", good.left(88)},
      {"record longer than the file", longRecord},
      {"record of an odd size", oddRecord},
      {"garbage after the header", garbage},
      {"description outside the header", description},
      {"record inconsistent inside", badRecord},
      {"a windows metafile's bytes", QByteArray::fromHex("d7cdc69a0000000000006400320060000000")},
  };
  for (const auto& c : cases) {
    try {
      const auto pages = ReadWith(EmfCodec(), c.bytes, ioEMF, "bad.emf");
      ADD_FAILURE() << c.what << " was read as " << pages.size() << " pages";
    } catch (const PictureReadError& e) {
      EXPECT_NE(std::string(e.what()).find("\"bad.emf\""), std::string::npos) << c.what << ": " << e.what();
    }
  }
}

// In this process, as the fuzzer ran them: a fault of the converter that
// came back would take the test down instead of hiding in a child process.
TEST(EmfCodec, ReadsTheKeptFuzzInputsCleanly) {
  ASSERT_TRUE(EnsureGuiApplication());
  SetMetafileConversionIsolated(false);
  const int read = ReadEveryFuzzInput("emf", EmfCodec(), ioEMF);
  SetMetafileConversionIsolated(true);
  EXPECT_GT(read, 0);
}

}  // namespace
