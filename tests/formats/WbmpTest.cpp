// Wireless bitmaps: the rows of a picture, and cut, oversized or foreign
// files refused with a reason (the files of other writers are in SampleFilesTest).
#include <gtest/gtest.h>

#include "QtCodecTesting.h"

namespace {

// Type 0, no extension headers, then the width and height as multi-byte integers.
QByteArray WbmpHeader(QByteArray widthAndHeight) { return QByteArray("\0\0", 2) + widthAndHeight; }

}  // namespace

TEST(Wbmp, ReadsTheRowsOfAPicture) {
  // 10 x 2: one row white, one row black but its last pixel (1 is white).
  const QByteArray rows("\xFF\xC0\x00\x40", 4);
  // The same picture behind a fixed header announcing a multi-byte bit field (skipped).
  const QByteArray extended = QByteArray("\0\x80\x81\x01", 4) + QByteArray("\x0A\x02") + rows;
  for (const QByteArray& file : {WbmpHeader("\x0A\x02") + rows, extended}) {
    const auto pages = ReadWith(WbmpCodec(), file, ioWBMP);
    ASSERT_EQ(pages.size(), 1u);
    const TIEBitmap& b = pages[0].Bitmap;
    ASSERT_EQ(b.Width(), 10);
    ASSERT_EQ(b.Height(), 2);
    EXPECT_TRUE(SameColour(b.Pixels(9, 0), TRGB{255, 255, 255}));
    EXPECT_TRUE(SameColour(b.Pixels(0, 1), TRGB{0, 0, 0}));
    EXPECT_TRUE(SameColour(b.Pixels(8, 1), TRGB{0, 0, 0}));
    EXPECT_TRUE(SameColour(b.Pixels(9, 1), TRGB{255, 255, 255}));
    EXPECT_EQ(pages[0].Params.FileType, ioWBMP);
  }
}

TEST(Wbmp, RefusesCutOversizedAndForeignFiles) {
  const struct {
    QByteArray file;
    const char* reason;
  } cases[] = {
      {WbmpHeader("\x0A\x02") + QByteArray("\xFF", 1), "not a readable WBMP"},  // rows cut off
      {WbmpHeader("\x0A"), "not a readable WBMP"},                              // header cut off
      {WbmpHeader("\x8A"), "not a readable WBMP"},                              // inside a multi-byte integer
      {WbmpHeader("\x86\x8D\x20\x86\x8D\x20"), "100000 x 100000"},              // the size guard
      {WbmpHeader(QByteArray("\x00\x02", 2)), "invalid"},                         // no width
      {QByteArray("\x02\0\x0A\x02\xFF\xC0", 6), "type 2"},                      // not type 0
      {QByteArray("\0\xC0\x0A\x02\xFF\xC0\x00\x40", 8), "extension header"},  // a reserved extension kind
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reason);
    try {
      ReadWith(WbmpCodec(), c.file, ioWBMP);
      ADD_FAILURE() << "read";
    } catch (const PictureReadError& e) {
      EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << e.what();
    }
  }
}

TEST(Wbmp, ReadsTheKeptFuzzInputsCleanly) { EXPECT_GT(ReadEveryFuzzInput("wbmp", WbmpCodec(), ioWBMP), 0); }
