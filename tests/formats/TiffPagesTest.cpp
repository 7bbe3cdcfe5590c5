// The pages of one TIFF file: a chain of any length reads, a broken chain
// keeps the pages before the break and says what is wrong, and the pixels of
// one file's pages are bounded together.
#include <gtest/gtest.h>

#include <tiffio.h>

#include "FormatsTestSupport.h"
#include "PictureFiles.h"
#include "codecs/PageSupport.h"

namespace {

// Grey pages of width x height each, classic or BigTIFF, written by libtiff.
void WriteGreyPages(const std::string& path, int pages, int width, int height, bool bigTiff = false) {
  TIFF* tif = TIFFOpen(path.c_str(), bigTiff ? "w8" : "w");
  ASSERT_NE(tif, nullptr);
  std::vector<std::uint8_t> row(std::size_t(width), 128);
  for (int page = 0; page < pages; ++page) {
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, std::uint32_t(width));
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, std::uint32_t(height));
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, std::uint32_t(height));
    for (int y = 0; y < height; ++y) {
      row[0] = std::uint8_t(page);  // tells the pages apart
      TIFFWriteScanline(tif, row.data(), std::uint32_t(y), 0);
    }
    TIFFWriteDirectory(tif);
  }
  TIFFClose(tif);
}

// Where each page's directory lies, as libtiff sees it.
std::vector<std::uint64_t> DirectoryOffsets(const std::string& path) {
  std::vector<std::uint64_t> offsets;
  TIFF* tif = TIFFOpen(path.c_str(), "r");
  if (!tif) return offsets;
  do offsets.push_back(TIFFCurrentDirOffset(tif));
  while (TIFFReadDirectory(tif));
  TIFFClose(tif);
  return offsets;
}

// Points the next-page link of page `from` (0 first) at `target`, in a
// little-endian file as libtiff writes it on this machine.
void Relink(std::vector<std::uint8_t>& bytes, std::uint64_t directory, std::uint64_t target, bool bigTiff) {
  const int countBytes = bigTiff ? 8 : 2, entryBytes = bigTiff ? 20 : 12, linkBytes = bigTiff ? 8 : 4;
  std::uint64_t entries = 0;
  for (int i = countBytes - 1; i >= 0; --i) entries = (entries << 8) | bytes.at(directory + std::uint64_t(i));
  const std::uint64_t link = directory + std::uint64_t(countBytes) + entries * std::uint64_t(entryBytes);
  for (int i = 0; i < linkBytes; ++i) bytes.at(link + std::uint64_t(i)) = std::uint8_t(target >> (8 * i));
}

struct ReadResult {
  std::vector<int> pages;  // the first pixel of each page read: its page number
  std::string error;
};

ReadResult ReadAll(const std::string& path) {
  ReadResult result;
  try {
    ReadPictureFile(path, [&](TPicturePage&& page) { result.pages.push_back(page.Bitmap.Pixels(0, 0).r); });
  } catch (const PictureReadError& e) {
    result.error = e.what();
  }
  return result;
}

enum class Damage { LinkBack, LinkOutside, CutShort };

struct ChainCase {
  const char* name;
  bool bigTiff;
  Damage damage;
  int from, to;  // LinkBack: page `from` links to page `to`; LinkOutside: page `from` links past the end
  int pagesKept;
  const char* reason;
};

class BrokenChain : public ::testing::TestWithParam<ChainCase> {};

TEST_P(BrokenChain, KeepsThePagesBeforeTheBreakAndSaysWhatIsWrong) {
  const ChainCase& c = GetParam();
  TempFolder folder;
  const std::string path = folder.Path(std::string(c.name) + ".tif");
  WriteGreyPages(path, 4, 6, 5, c.bigTiff);
  const std::vector<std::uint64_t> directories = DirectoryOffsets(path);
  ASSERT_EQ(directories.size(), 4u);
  std::vector<std::uint8_t> bytes = ReadBytes(path);
  switch (c.damage) {
    case Damage::LinkBack: Relink(bytes, directories[c.from], directories[c.to], c.bigTiff); break;
    case Damage::LinkOutside: Relink(bytes, directories[c.from], bytes.size() + 1000, c.bigTiff); break;
    case Damage::CutShort: bytes.resize(directories[3] + 10); break;  // into the last page's directory
  }
  WriteBytes(path, bytes);
  const ReadResult result = ReadAll(path);
  std::vector<int> expected;
  for (int i = 0; i < c.pagesKept; ++i) expected.push_back(i);
  EXPECT_EQ(result.pages, expected);
  EXPECT_EQ(result.error, "Cannot read \"" + path + "\": " + c.reason);
  // One good page alone still reads.
  EXPECT_EQ(ReadPicturePage(ReadFileData(path)->Bytes(), c.pagesKept - 1).Bitmap.Pixels(0, 0).r, c.pagesKept - 1);
}

INSTANTIATE_TEST_SUITE_P(
    Chains, BrokenChain,
    ::testing::Values(
        ChainCase{"loop", false, Damage::LinkBack, 3, 1, 4, "its list of pages loops back to page 2"},
        ChainCase{"self", false, Damage::LinkBack, 2, 2, 3, "its list of pages loops back to page 3"},
        ChainCase{"bigloop", true, Damage::LinkBack, 3, 0, 4, "its list of pages loops back to page 1"},
        ChainCase{"outside", false, Damage::LinkOutside, 1, 0, 2, "page 3 lies outside the file"},
        ChainCase{"cut", false, Damage::CutShort, 0, 0, 3, "page 4 is cut off (the file may be truncated)"}),
    [](const auto& info) { return std::string(info.param.name); });

// A little-endian TIFF of that many 1 x 1 grey pages sharing one pixel,
// built directly: libtiff takes a second to write so many directories.
std::vector<std::uint8_t> OnePixelPages(int pages) {
  std::vector<std::uint8_t> bytes = {'I', 'I', 42, 0, 10, 0, 0, 0, 200, 0};  // header, the pixel, padding
  const auto put = [&bytes](std::uint32_t value, int length) {
    for (int i = 0; i < length; ++i) bytes.push_back(std::uint8_t(value >> (8 * i)));
  };
  constexpr std::uint16_t kShort = 3, kLong = 4;
  const std::uint16_t tags[][3] = {{256, kShort, 1}, {257, kShort, 1}, {258, kShort, 8}, {259, kShort, 1},
                                   {262, kShort, 1}, {273, kLong, 8},  {278, kShort, 1}, {279, kLong, 1}};
  for (int page = 0; page < pages; ++page) {
    put(8, 2);
    for (const auto& tag : tags) {
      put(tag[0], 2);
      put(tag[1], 2);
      put(1, 4);
      put(tag[2], 4);
    }
    put(page + 1 < pages ? std::uint32_t(bytes.size() + 4) : 0, 4);  // the next directory follows
  }
  return bytes;
}

// There is no limit on the number of pages: only on what they hold.
TEST(TiffPages, AHundredThousandSmallPagesRead) {
  TempFolder folder;
  const std::string path = folder.Path("many.tif");
  constexpr int kPages = 100'000;
  WriteBytes(path, OnePixelPages(kPages));
  int pages = 0, lastCount = 0;
  ReadPictureFile(path, [&](TPicturePage&& page) {
    ++pages;
    lastCount = page.Params.ImageCount;
  });
  EXPECT_EQ(pages, kPages);
  EXPECT_EQ(lastCount, kPages);
}

// The guard lowered to 10 000 pixels a picture, so 40 000 a file.
class SmallGuard : public ::testing::Test {
 protected:
  void SetUp() override { SetReadPixelLimit(100 * 100); }
  void TearDown() override { SetReadPixelLimit(0); }
};

TEST_F(SmallGuard, PagesPastTheFilesPixelsAreNotReadAndTheMessageSaysHowManyWere) {
  TempFolder folder;
  const std::string tiff = folder.Path("scan.tif");
  WriteGreyPages(tiff, 6, 100, 100);  // each page at the guard, 6 x the guard in all
  const std::string gif = folder.Path("frames.gif");
  const TIEBitmap frame = PatternBitmap(100, 100);
  std::vector<TIOParams> params(6);
  std::vector<TPageRef> frames;
  for (TIOParams& p : params) frames.push_back({&frame, &p});
  ASSERT_TRUE(WriteMultiPictureFile(gif, frames, ioUnknown));
  for (const std::string& path : {tiff, gif}) {
    int pages = 0;
    std::string error;
    try {
      ReadPictureFile(path, [&](TPicturePage&&) { ++pages; });
    } catch (const PictureReadError& e) {
      error = e.what();
    }
    EXPECT_EQ(pages, 4) << path;
    EXPECT_EQ(error, "Cannot read \"" + path +
                         "\": only the first 4 pages were read: its pages hold more than 40000 pixels together, "
                         "the most one file may bring");
  }
}

}  // namespace
