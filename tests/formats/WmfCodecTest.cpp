// Windows metafiles: a small metafile built record by record is drawn at its
// natural size; damaged files are refused, never followed.
#include <gtest/gtest.h>

#include "PictureFiles.h"
#include "QtCodecTesting.h"
#include "codecs/MetafileSupport.h"

#include <csignal>
#include <cstdlib>
#include <stdexcept>
#include <vector>

#ifndef _WIN32
#include <sys/mman.h>
#endif

namespace {

// One record: its size in 16-bit words, its function, its parameters.
void Record(QByteArray& out, std::uint16_t function, std::initializer_list<std::uint16_t> params) {
  PutDWord(out, std::uint32_t(3 + params.size()));
  PutWord(out, function);
  for (std::uint16_t p : params) PutWord(out, p);
}

void Brush(QByteArray& out, std::uint32_t colorRef) {  // META_CREATEBRUSHINDIRECT, solid
  Record(out, 0x02FC, {0, std::uint16_t(colorRef & 0xFFFF), std::uint16_t(colorRef >> 16), 0});
}

// A placeable metafile of width x height units at 96 units per inch: the
// left half red, the right half blue, no outlines.
QByteArray TwoRectangles(std::int16_t width = 100, std::int16_t height = 50, std::uint16_t unitsPerInch = 96) {
  QByteArray records;
  Record(records, 0x020B, {0, 0});                                        // SETWINDOWORG y, x
  Record(records, 0x020C, {std::uint16_t(height), std::uint16_t(width)});  // SETWINDOWEXT y, x
  Record(records, 0x02FA, {5, 0, 0, 0, 0});                                // CREATEPENINDIRECT, null pen
  Record(records, 0x012D, {0});                                           // SELECTOBJECT 0
  Brush(records, 0x000000FF);                                             // red (0x00BBGGRR)
  Record(records, 0x012D, {1});
  Record(records, 0x041B, {std::uint16_t(height), std::uint16_t(width / 2), 0, 0});  // RECTANGLE b, r, t, l
  Brush(records, 0x00FF0000);                                                       // blue
  Record(records, 0x012D, {2});
  Record(records, 0x041B, {std::uint16_t(height), std::uint16_t(width), 0, std::uint16_t(width / 2)});
  Record(records, 0x0000, {});  // end of file

  QByteArray file;
  const std::uint16_t placeable[10] = {0xCDD7, 0x9AC6, 0, 0, 0, std::uint16_t(width), std::uint16_t(height),
                                       unitsPerInch, 0, 0};
  std::uint16_t checksum = 0;
  for (std::uint16_t w : placeable) {
    PutWord(file, w);
    checksum ^= w;
  }
  PutWord(file, checksum);
  PutWord(file, 1);       // in memory
  PutWord(file, 9);       // header words
  PutWord(file, 0x0300);  // version
  PutDWord(file, std::uint32_t(9 + records.size() / 2));
  PutWord(file, 3);  // objects
  PutDWord(file, 7);  // largest record, in words
  PutWord(file, 0);
  return file + records;
}

TEST(WmfCodec, DrawsAMetafileAtItsNaturalSize) {
  ASSERT_TRUE(EnsureGuiApplication());
  const std::vector<TPicturePage> pages = ReadWith(WmfCodec(), TwoRectangles(), ioWMF);
  ASSERT_EQ(pages.size(), 1u);
  const TIEBitmap& b = pages[0].Bitmap;
  EXPECT_EQ(b.Width(), 100);
  EXPECT_EQ(b.Height(), 50);
  EXPECT_TRUE(SameColour(b.Pixels(25, 25), TRGB{255, 0, 0}, 8)) << int(b.Pixels(25, 25).r) << "," << int(b.Pixels(25, 25).b);
  EXPECT_TRUE(SameColour(b.Pixels(75, 25), TRGB{0, 0, 255}, 8));
  // The drawing fills its frame to the edge pixels (libwmf's own box would leave a pale edge).
  EXPECT_TRUE(SameColour(b.Pixels(0, 0), TRGB{255, 0, 0}, 8));
  EXPECT_TRUE(SameColour(b.Pixels(99, 49), TRGB{0, 0, 255}, 8));
  EXPECT_EQ(pages[0].Params.FileType, ioWMF);
  EXPECT_EQ(pages[0].Params.Width, 100);
  EXPECT_EQ(pages[0].Params.Height, 50);
  EXPECT_EQ(pages[0].Params.ImageCount, 1);
}

// A metafile claiming a page 32000 inches wide is drawn at the size cap, not at gigapixels.
TEST(WmfCodec, DrawsAHugeMetafileWithinTheSizeCap) {
  ASSERT_TRUE(EnsureGuiApplication());
  const std::vector<TPicturePage> pages = ReadWith(WmfCodec(), TwoRectangles(32000, 16000, 1), ioWMF);
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_LE(std::max(pages[0].Bitmap.Width(), pages[0].Bitmap.Height()), 4096);
  EXPECT_GT(pages[0].Bitmap.Width(), pages[0].Bitmap.Height());
}

// Found by fuzzing: libwmf allocates the header's largest-record size up
// front, and damaged files claim gigabytes there. The field is set from the
// records themselves, so the file reads as if it were right.
TEST(WmfCodec, IgnoresAnAbsurdLargestRecordField) {
  ASSERT_TRUE(EnsureGuiApplication());
  QByteArray file = TwoRectangles();
  const QByteArray absurd = QByteArray::fromHex("00737366");  // 0x66737300 words, as the fuzzer found
  file.replace(22 + 12, 4, absurd);
  const std::vector<TPicturePage> pages = ReadWith(WmfCodec(), file, ioWMF);
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_TRUE(SameColour(pages[0].Bitmap.Pixels(75, 25), TRGB{0, 0, 255}, 8));
}

// From the file name to the page, as the strip reads a chosen file.
TEST(WmfCodec, ReadsAWmfFileByItsName) {
  ASSERT_TRUE(EnsureGuiApplication());
  QTemporaryDir dir;
  const QString path = dir.filePath("drawing.WMF");
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(TwoRectangles());
  file.close();
  const std::vector<TPicturePage> pages = ReadPictureFile(path.toStdString());
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_EQ(pages[0].Params.FileType, ioWMF);
  EXPECT_EQ(pages[0].Params.FileName, path.toStdString());
  EXPECT_EQ(pages[0].Bitmap.Width(), 100);
}

TEST(WmfCodec, RefusesDamagedFilesWithTheFileName) {
  ASSERT_TRUE(EnsureGuiApplication());
  const QByteArray good = TwoRectangles();
  QByteArray longRecord = good;
  longRecord[40] = char(0x7F);  // the first record claims to be far longer than the file
  QByteArray garbage = good.left(40);
  for (int i = 0; i < 300; ++i) garbage.append(char(i * 29 + 5));
  const struct {
    const char* what;
    QByteArray bytes;
  } cases[] = {
      {"empty", QByteArray()},
      {"truncated", good.left(good.size() - 10)},
      {"header only", good.left(40)},
      {"record longer than the file", longRecord},
      {"garbage after the header", garbage},
      {"text", QByteArray("this is not a metafile, only some text")},
  };
  for (const auto& c : cases) {
    try {
      const auto pages = ReadWith(WmfCodec(), c.bytes, ioWMF, "bad.wmf");
      ADD_FAILURE() << c.what << " was read as " << pages.size() << " pages";
    } catch (const PictureReadError& e) {
      EXPECT_NE(std::string(e.what()).find("\"bad.wmf\""), std::string::npos) << c.what << ": " << e.what();
    }
  }
}

#ifndef _WIN32
// AddressSanitizer's allocator ends a process whose allocation fails instead
// of throwing, so there the child of a runaway allocation dies.
#if defined(__SANITIZE_ADDRESS__)
#define CT_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)  // clang's spelling
#define CT_ADDRESS_SANITIZER 1
#endif
#endif
#if defined(CT_ADDRESS_SANITIZER)
constexpr const char* kRunawayReason = "converter failed";
#else
constexpr const char* kRunawayReason = "memory";
#endif

// The converters run in a child process: whatever happens to them there, the
// program gets a read error naming the file and goes on.
TEST(MetafileConversion, TurnsAConverterCrashOrFailureIntoAReadError) {
  const FileBytes file{nullptr, 0, "broken.wmf"};
  const struct {
    const char* what;
    std::function<SvgPicture()> convert;
    const char* reason;
  } cases[] = {
      {"crash", []() -> SvgPicture { std::raise(SIGSEGV); return {}; }, "converter failed"},
      {"abort", []() -> SvgPicture { std::abort(); }, "converter failed"},
      {"failure", []() -> SvgPicture { throw std::runtime_error("the records make no sense"); }, "make no sense"},
      {"runaway allocation", []() -> SvgPicture { return {std::string(std::size_t(3) << 30, 'x'), 1, 1}; },
       kRunawayReason},
  };
  for (const auto& c : cases) {
    try {
      ConvertIsolated(file, c.convert);
      ADD_FAILURE() << c.what << " gave a picture";
    } catch (const PictureReadError& e) {
      EXPECT_NE(std::string(e.what()).find("\"broken.wmf\""), std::string::npos) << c.what << ": " << e.what();
      EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << c.what << ": " << e.what();
    }
  }
  const SvgPicture fine = ConvertIsolated(file, [] { return SvgPicture{"<svg/>", 3, 2}; });
  EXPECT_EQ(fine.svg, "<svg/>");
  EXPECT_EQ(fine.width, 3);
  EXPECT_EQ(fine.height, 2);
}
#endif

#ifndef _WIN32
// The child inherits the program's whole address space: a program that already
// holds more than the converter's allowance (many large pictures) still
// converts metafiles that need fresh memory.
TEST(MetafileConversion, ConvertsWhileTheProgramHoldsMuchAddressSpace) {
  const std::size_t held = std::size_t(3) << 30;  // address space only, never touched
  void* block = ::mmap(nullptr, held, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  ASSERT_NE(block, MAP_FAILED);
  const FileBytes file{nullptr, 0, "drawing.wmf"};
  try {
    const SvgPicture picture = ConvertIsolated(file, [] {
      std::vector<char> work(std::size_t(64) << 20, 'x');  // a converter's working memory
      return SvgPicture{"<svg/>", int(work.size() >> 20), int(work[work.size() / 2])};
    });
    EXPECT_EQ(picture.svg, "<svg/>");
    EXPECT_EQ(picture.width, 64);
    EXPECT_EQ(picture.height, int('x'));
  } catch (const PictureReadError& e) {
    ADD_FAILURE() << e.what();
  }
  ::munmap(block, held);
}
#endif

// In this process, as the fuzzer ran them: a fault of the converter that
// came back would take the test down instead of hiding in a child process.
TEST(WmfCodec, ReadsTheKeptFuzzInputsCleanly) {
  ASSERT_TRUE(EnsureGuiApplication());
  SetMetafileConversionIsolated(false);
  const int read = ReadEveryFuzzInput("wmf", WmfCodec(), ioWMF);
  SetMetafileConversionIsolated(true);
  EXPECT_GT(read, 0);
}

}  // namespace
