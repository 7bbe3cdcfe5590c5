// PDF documents through the PDF plug-in, when it is built: one picture per
// page at 150 dpi (less for posters), broken documents refused.
#include <gtest/gtest.h>

#include <QPainter>
#include <QPdfWriter>

#include "FileFormats.h"
#include "PictureFiles.h"
#include "QtCodecTesting.h"

namespace {

// Pages of the given sizes in inches, each its left half red and right half blue.
QByteArray Document(const std::vector<QSizeF>& inches) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  QPdfWriter writer(&buffer);
  // At 72 dots per inch one painter unit is one point, so sizes in inches times 72 fill the page:
  // a 4 x 2 inch page is painted as 288 x 144 units, red up to x = 144.
  writer.setResolution(72);
  writer.setPageMargins(QMarginsF(0, 0, 0, 0));
  QPainter painter;
  for (std::size_t i = 0; i < inches.size(); ++i) {
    // The size is set before the page begins, by begin() for the first and newPage() for the rest,
    // because a page already begun keeps its size.
    writer.setPageSize(QPageSize(inches[i], QPageSize::Inch));
    if (i == 0) painter.begin(&writer);
    else writer.newPage();
    const double w = inches[i].width() * 72, h = inches[i].height() * 72;
    painter.fillRect(QRectF(0, 0, w / 2, h), Qt::red);
    painter.fillRect(QRectF(w / 2, 0, w / 2, h), Qt::blue);
  }
  // Ending the painter writes the rest of the document into the buffer; without it the bytes
  // returned would be an unfinished PDF.
  painter.end();
  return bytes;
}

class PdfCodecTest : public ::testing::Test {
 protected:
  // A failed assertion or a skip here keeps the test body from running, so the tests dereference
  // PdfCodec() without a null check.
  void SetUp() override {
    ASSERT_TRUE(EnsureGuiApplication());
    if (PdfCodec() == nullptr) GTEST_SKIP() << "the PDF plug-in is not built";
  }
};

TEST_F(PdfCodecTest, ReadsEveryPageAt150Dpi) {
  EXPECT_TRUE(IsPDFPluginAvailable());
  const std::vector<TPicturePage> pages = ReadWith(*PdfCodec(), Document({{4, 2}, {2, 3}}), ioPDF);
  ASSERT_EQ(pages.size(), 2u);
  // Inches times 150: 4 x 2 gives 600 x 300 and 2 x 3 gives 300 x 450. The pages differ in shape,
  // so pages swapped or drawn at one common size would show.
  const int widths[] = {600, 300}, heights[] = {300, 450};
  for (int i = 0; i < 2; ++i) {
    const TIEBitmap& b = pages[i].Bitmap;
    EXPECT_EQ(b.Width(), widths[i]);
    EXPECT_EQ(b.Height(), heights[i]);
    // The samples lie at a quarter and three quarters of the width, far from the seam in the
    // middle where the colours may blend.
    EXPECT_TRUE(SameColour(b.Pixels(b.Width() / 4, b.Height() / 2), TRGB{255, 0, 0}, 8));
    EXPECT_TRUE(SameColour(b.Pixels(b.Width() * 3 / 4, b.Height() / 2), TRGB{0, 0, 255}, 8));
    EXPECT_EQ(pages[i].Params.FileType, ioPDF);
    EXPECT_EQ(pages[i].Params.ImageIndex, i);
    EXPECT_EQ(pages[i].Params.ImageCount, 2);
    EXPECT_EQ(pages[i].Params.DpiX, 150);
  }
}

// From the file name to the pages, as the strip reads a chosen file.
TEST_F(PdfCodecTest, ReadsAPdfFileByItsName) {
  QTemporaryDir dir;
  // The capitals in the extension and the space in the name must not keep the file from being read
  // as a PDF.
  const QString path = dir.filePath("Two Pages.PDF");
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(Document({{1, 1}, {2, 1}}));
  file.close();
  const std::vector<TPicturePage> pages = ReadPictureFile(path.toStdString());
  ASSERT_EQ(pages.size(), 2u);
  EXPECT_EQ(pages[1].Bitmap.Width(), 300);
  EXPECT_EQ(pages[1].Params.FileName, path.toStdString());
  EXPECT_EQ(pages[1].Params.FileType, ioPDF);
}

TEST_F(PdfCodecTest, DrawsAPosterWithinTheSizeCap) {
  const std::vector<TPicturePage> pages = ReadWith(*PdfCodec(), Document({{100, 50}}), ioPDF);
  ASSERT_EQ(pages.size(), 1u);
  // At 150 dpi this page would be 15000 x 7500. The longer side is held to 4096 and the other
  // follows the 2:1 shape, giving 2048.
  EXPECT_EQ(pages[0].Bitmap.Width(), 4096);
  EXPECT_EQ(pages[0].Bitmap.Height(), 2048);
}

TEST_F(PdfCodecTest, RefusesBrokenDocumentsWithTheFileName) {
  // The last two cases below keep this document's true first 15 bytes, so looking at the opening
  // signature is not enough to refuse them.
  const QByteArray good = Document({{2, 2}});
  const struct {
    const char* what;
    QByteArray bytes;
  } cases[] = {
      {"empty", QByteArray()},
      {"text", QByteArray("this is not a PDF document at all")},
      {"header only", good.left(15)},
      {"header and garbage", good.left(15) + QByteArray(500, '\x9c')},
  };
  for (const auto& c : cases) {
    try {
      const auto pages = ReadWith(*PdfCodec(), c.bytes, ioPDF, "bad.pdf");
      ADD_FAILURE() << c.what << " was read as " << pages.size() << " pages";
    } catch (const PictureReadError& e) {
      EXPECT_NE(std::string(e.what()).find("\"bad.pdf\""), std::string::npos) << c.what << ": " << e.what();
    }
  }
}

// A damaged document may be mended by the reader or refused, never more.
TEST_F(PdfCodecTest, ReadsOrRefusesATruncatedDocument) {
  const QByteArray good = Document({{2, 2}, {2, 2}});
  // The first cut loses half the document. The second loses only the last 30 bytes, where a PDF
  // keeps the offset of its cross-reference table and its end marker.
  for (const qsizetype size : {good.size() / 2, good.size() - 30}) {
    try {
      const auto pages = ReadWith(*PdfCodec(), good.left(size), ioPDF, "cut.pdf");
      EXPECT_LE(pages.size(), 2u);
    } catch (const PictureReadError& e) {
      EXPECT_NE(std::string(e.what()).find("\"cut.pdf\""), std::string::npos) << e.what();
    }
  }
}

// Counting the inputs makes an empty or absent folder fail instead of passing with nothing read.
TEST_F(PdfCodecTest, ReadsTheKeptFuzzInputsCleanly) { EXPECT_GT(ReadEveryFuzzInput("pdf", *PdfCodec(), ioPDF), 0); }

}  // namespace
