// Reading from bytes held in memory: the same pages as reading the file,
// one page alone as the whole read gives it, and bytes that stay as read
// whatever happens to the file afterwards.
#include <gtest/gtest.h>

#include <QPainter>
#include <QPdfWriter>

#include "FormatsTestSupport.h"
#include "PictureFiles.h"
#include "QtCodecTesting.h"

namespace {

void ExpectSamePage(const TPicturePage& actual, const TPicturePage& expected) {
  EXPECT_EQ(DescribedParams(actual.Params), DescribedParams(expected.Params));
  EXPECT_TRUE(SamePixels(actual.Bitmap, expected.Bitmap)) << DescribedParams(expected.Params);
}

// Three pages of different sizes, so that a page taken for another shows.
std::vector<TIEBitmap> ThreePages() { return {PatternBitmap(20, 10), PatternBitmap(12, 16), PatternBitmap(8, 8)}; }

void WritePages(const std::string& path) {
  std::vector<TIEBitmap> bitmaps = ThreePages();
  std::vector<TIOParams> params(bitmaps.size());
  std::vector<TPageRef> pages;
  for (std::size_t i = 0; i < bitmaps.size(); ++i) pages.push_back({&bitmaps[i], &params[i]});
  ASSERT_TRUE(WriteMultiPictureFile(path, pages, ioUnknown));
}

// Three pages of 1 x 1, 2 x 1 and 1 x 2 inches.
void WritePdf(const std::string& path) {
  QFile file(QString::fromStdString(path));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  QPdfWriter writer(&file);
  writer.setResolution(72);
  writer.setPageMargins(QMarginsF(0, 0, 0, 0));
  QPainter painter;
  const QSizeF sizes[] = {{1, 1}, {2, 1}, {1, 2}};
  for (const QSizeF& inches : sizes) {
    writer.setPageSize(QPageSize(inches, QPageSize::Inch));
    if (!painter.isActive()) painter.begin(&writer);
    else writer.newPage();
    painter.fillRect(QRectF(0, 0, inches.width() * 36, inches.height() * 72), Qt::red);
  }
  painter.end();
}

class SeveralPages : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(EnsureGuiApplication());
    path_ = folder_.Path(GetParam());
    if (QString(GetParam()).endsWith(".pdf")) {
      if (!PdfCodec()) GTEST_SKIP() << "the PDF plug-in is not built";
      WritePdf(path_);
    } else {
      WritePages(path_);
    }
  }

  TempFolder folder_;
  std::string path_;
};

TEST_P(SeveralPages, BytesGiveThePagesTheFileGives) {
  const std::vector<TPicturePage> fromFile = ReadPictureFile(path_);
  ASSERT_EQ(fromFile.size(), 3u);
  std::vector<TPicturePage> fromBytes;
  ReadPictureData(ReadFileData(path_)->Bytes(), [&](TPicturePage&& page) { fromBytes.push_back(std::move(page)); });
  ASSERT_EQ(fromBytes.size(), fromFile.size());
  for (std::size_t i = 0; i < fromFile.size(); ++i) ExpectSamePage(fromBytes[i], fromFile[i]);
  EXPECT_EQ(fromBytes[2].Params.FileName, path_);
}

TEST_P(SeveralPages, OnePageAloneIsThatPageOfTheWholeRead) {
  const std::vector<TPicturePage> whole = ReadPictureFile(path_);
  const auto data = ReadFileData(path_);
  for (int k : {2, 0, 1}) ExpectSamePage(ReadPicturePage(data->Bytes(), k), whole.at(std::size_t(k)));
  for (int missing : {3, -1}) {
    try {
      ReadPicturePage(data->Bytes(), missing);
      ADD_FAILURE() << "page " << missing << " was read";
    } catch (const PictureReadError& e) {
      EXPECT_EQ(std::string(e.what()), "Cannot read \"" + path_ + "\": it has no page " +
                                           std::to_string(missing + 1) + (missing < 0 ? "" : " (it holds 3 pages)"));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Formats, SeveralPages, ::testing::Values("pages.tif", "pages.gif", "pages.ico", "pages.pdf"),
                         [](const auto& info) { return std::string(info.param).substr(6); });

// The bytes are the file as it was when read: a file rewritten, cut short
// or removed afterwards changes nothing.
TEST(ReadFileData, KeepsTheBytesAsRead) {
  TempFolder folder;
  const std::string path = folder.Path("photo.tif");
  WritePages(path);
  const std::vector<TPicturePage> before = ReadPictureFile(path);
  const auto data = ReadFileData(path);
  WriteBytes(path, {'I', 'I', 42, 0});
  std::vector<TPicturePage> after;
  ReadPictureData(data->Bytes(), [&](TPicturePage&& page) { after.push_back(std::move(page)); });
  ASSERT_EQ(after.size(), before.size());
  QFile::remove(QString::fromStdString(path));
  ExpectSamePage(ReadPicturePage(data->Bytes(), 1), before[1]);
}

// A damaged file is refused with the same words, from bytes or from the file,
// and the pages before the damage are handed over either way.
TEST(ReadPictureData, RefusesDamageAsTheFileReadDoes) {
  TempFolder folder;
  const std::string path = folder.Path("cut.gif");
  WritePages(path);
  std::vector<std::uint8_t> bytes = ReadBytes(path);
  bytes.resize(bytes.size() - 20);
  WriteBytes(path, bytes);
  std::string fromFile, fromBytes;
  int pagesFromFile = 0, pagesFromBytes = 0;
  try {
    ReadPictureFile(path, [&](TPicturePage&&) { ++pagesFromFile; });
  } catch (const PictureReadError& e) {
    fromFile = e.what();
  }
  try {
    ReadPictureData(ReadFileData(path)->Bytes(), [&](TPicturePage&&) { ++pagesFromBytes; });
  } catch (const PictureReadError& e) {
    fromBytes = e.what();
  }
  EXPECT_NE(fromFile, "");
  EXPECT_EQ(fromBytes, fromFile);
  EXPECT_EQ(pagesFromBytes, pagesFromFile);
  EXPECT_EQ(pagesFromBytes, 2);
}

}  // namespace
