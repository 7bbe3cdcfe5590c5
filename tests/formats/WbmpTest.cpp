// Wireless bitmaps through Qt's reader: cut or oversized files are refused
// with a reason (the files of other writers are in SampleFilesTest).
#include <gtest/gtest.h>

#include "QtCodecTesting.h"

namespace {

// Type 0, no extension headers, then the width and height as multi-byte integers.
QByteArray WbmpHeader(QByteArray widthAndHeight) { return QByteArray("\0\0", 2) + widthAndHeight; }

}  // namespace

TEST(Wbmp, ReadsTheRowsOfAPicture) {
  // 10 x 2: one row white, one row black but its last pixel (1 is white).
  const QByteArray file = WbmpHeader("\x0A\x02") + QByteArray("\xFF\xC0\x00\x40", 4);
  const auto pages = ReadWith(QtImageCodec(), file, ioWBMP);
  ASSERT_EQ(pages.size(), 1u);
  const TIEBitmap& b = pages[0].Bitmap;
  ASSERT_EQ(b.Width(), 10);
  ASSERT_EQ(b.Height(), 2);
  EXPECT_TRUE(SameColour(b.Pixels(9, 0), TRGB{255, 255, 255}));
  EXPECT_TRUE(SameColour(b.Pixels(0, 1), TRGB{0, 0, 0}));
  EXPECT_TRUE(SameColour(b.Pixels(9, 1), TRGB{255, 255, 255}));
  EXPECT_EQ(pages[0].Params.FileType, ioWBMP);
}

TEST(Wbmp, RefusesCutAndOversizedFiles) {
  const struct {
    QByteArray file;
    const char* reason;
  } cases[] = {
      {WbmpHeader("\x0A\x02") + QByteArray("\xFF", 1), "not a readable WBMP"},                    // rows cut off
      {WbmpHeader("\x86\x8D\x20\x86\x8D\x20"), "100000 x 100000"},                               // the size guard
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reason);
    try {
      ReadWith(QtImageCodec(), c.file, ioWBMP);
      ADD_FAILURE() << "read";
    } catch (const PictureReadError& e) {
      EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << e.what();
    }
  }
}

TEST(Wbmp, ReadsTheKeptFuzzInputsCleanly) { EXPECT_GT(ReadEveryFuzzInput("wbmp", QtImageCodec(), ioWBMP), 0); }
