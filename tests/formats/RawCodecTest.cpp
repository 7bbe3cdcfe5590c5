// Camera raw through LibRaw: Bayer DNGs written by libtiff, processed as
// LibRaw's own dcraw_emu processes them, turned upright, previews from the
// embedded JPEG or a half-size decode, and hostile files refused.
#include <gtest/gtest.h>

#if CT_WITH_RAW

#include <QProcess>

#include <algorithm>
#include <cstdlib>

#include "DngWriter.h"
#include "FormatsTestSupport.h"
#include "PictureFiles.h"
#include "QtCodecTesting.h"

namespace {

// The holder ReadFileData returns is a temporary that lives until the whole call statement ends,
// so its bytes stay valid while the callback moves each page into the vector.
std::vector<TPicturePage> Previews(const std::string& path, int boxWidth, int boxHeight) {
  std::vector<TPicturePage> pages;
  ReadPicturePreviews(ReadFileData(path)->Bytes(), boxWidth, boxHeight,
                      [&](TPicturePage&& page) { pages.push_back(std::move(page)); });
  return pages;
}

// dcraw_emu's 16-bit TIFF with the camera's white balance, in sRGB.
TIEBitmap DcrawEmu(const std::string& dng) {
  // execute waits for the tool to finish and returns a negative value when it cannot be started or
  // crashes, so a machine without dcraw_emu fails here and not later in the pixel comparison.
  EXPECT_EQ(QProcess::execute("dcraw_emu", {"-6", "-w", "-o", "1", "-T", QString::fromStdString(dng)}), 0);
  // The tool appends .tiff to the full input name, so o6.dng gives o6.dng.tiff in the same
  // temporary folder.
  const auto pages = ReadPictureFile(dng + ".tiff");
  EXPECT_EQ(pages.size(), 1u);
  return pages.empty() ? TIEBitmap() : pages[0].Bitmap;
}

// Gives the largest difference of a single colour sample, not an average, so one wrong pixel is
// enough to show. The loops run over the size of a and read three 16-bit samples per pixel, so b
// must be at least as large and both must be 48-bit; the caller asserts the reference's size
// first.
int MaxDifference16(const TIEBitmap& a, const TIEBitmap& b) {
  int worst = 0;
  for (int y = 0; y < a.Height(); ++y) {
    const auto* p = reinterpret_cast<const std::uint16_t*>(a.Scanline(y));
    const auto* q = reinterpret_cast<const std::uint16_t*>(b.Scanline(y));
    // The pointers step by samples, not bytes: a row of 64 pixels is 192 steps.
    for (int i = 0; i < a.Width() * 3; ++i) worst = std::max(worst, std::abs(int(p[i]) - int(q[i])));
  }
  return worst;
}

// Encodes by way of a file in a folder of its own; the bytes are read back into the result before
// the folder object is destroyed.
std::vector<std::uint8_t> Jpeg(const TIEBitmap& picture) {
  TempFolder folder;
  TIOParams params;
  params.JPEG_Quality = 95;
  WritePictureFile(folder.Path("preview.jpg"), picture, params);
  return ReadBytes(folder.Path("preview.jpg"));
}

// A DNG of 64 x 48 sites with a 16 x 12 preview of flat green, which no raw decode gives.
DngLayout WithGreenPreview(int orientation) {
  DngLayout layout;
  layout.orientation = orientation;
  TIEBitmap green(16, 12, ie24RGB);
  for (int y = 0; y < 12; ++y)
    for (int x = 0; x < 16; ++x) green.SetPixel(x, y, TRGB{0, 200, 0});
  layout.previewJpeg = Jpeg(green);
  // The preview's size is given as stored, before any turning, so it stays 16 x 12 for orientation
  // 6 too.
  layout.previewWidth = 16;
  layout.previewHeight = 12;
  return layout;
}

TEST(RawCodec, ReadsDngsUprightAsDcrawEmuProcessesThem) {
  TempFolder folder;
  struct Case {
    int orientation;
    int width, height;            // upright
    double brightX, brightY;      // where the scene's bright upper-left patch lands, as a fraction
  };
  // Orientation 3 is a half turn, 6 a quarter turn clockwise and 8 one anticlockwise. With 6 the
  // sides swap to 48 x 64 and the patch at (0.1, 0.1) moves to (0.9, 0.1), which is pixel (43, 6).
  for (const Case c : {Case{1, 64, 48, 0.1, 0.1}, Case{3, 64, 48, 0.9, 0.9}, Case{6, 48, 64, 0.9, 0.1},
                       Case{8, 48, 64, 0.1, 0.9}}) {
    SCOPED_TRACE(c.orientation);
    DngLayout layout;
    layout.orientation = c.orientation;
    const std::string path = folder.Path("o" + std::to_string(c.orientation) + ".dng");
    WriteBytes(path, MakeDng(layout));
    const auto pages = ReadPictureFile(path);
    ASSERT_EQ(pages.size(), 1u);
    const TPicturePage& page = pages[0];
    EXPECT_EQ(page.Params.FileType, ioRAW);
    EXPECT_EQ(page.Bitmap.PixelFormat(), ie48RGB);
    EXPECT_EQ(page.Bitmap.Width(), c.width);
    EXPECT_EQ(page.Bitmap.Height(), c.height);
    EXPECT_EQ(page.Params.Width, c.width);
    EXPECT_EQ(page.Params.Height, c.height);
    EXPECT_EQ(page.Params.BitsPerSample, 16);
    // The pixels are already upright, so the orientation reported must be 1; passing on the file's
    // value would make a viewer turn the picture twice.
    EXPECT_EQ(page.Params.Orientation, 1);
    const TIEBitmap reference = DcrawEmu(path);
    // These stop the test on a mismatch, because MaxDifference16 would otherwise read past the
    // smaller bitmap.
    ASSERT_EQ(reference.Width(), c.width);
    ASSERT_EQ(reference.Height(), c.height);
    EXPECT_LE(MaxDifference16(page.Bitmap, reference), 1);
    // The camera's white balance makes the bright patch neutral, wherever it turned to.
    const TRGB patch = page.Bitmap.Pixels(int(c.brightX * c.width), int(c.brightY * c.height));
    EXPECT_GT(patch.g, 200);
    EXPECT_LE(std::abs(patch.r - patch.g), 12);
    EXPECT_LE(std::abs(patch.b - patch.g), 12);
  }
}

TEST(RawCodec, PreviewsTakeTheEmbeddedJpegElseAHalfSizeDecodeWithTheFullPicturesParameters) {
  TempFolder folder;
  struct Case {
    int orientation;
    int box;
    bool fromJpeg;
    int width, height;  // of the decoded preview
  };
  // The thumbnail of 64 x 48 in a box of 10 needs 10 x 7.5, rounded up to 10 x 8, which the 16 x
  // 12 JPEG can supply. A box of 20 needs 20 x 15, more than the JPEG has, so the half-size 32 x
  // 24 is taken. A box of 40 needs 40 x 30, more than half size, which leaves the full decode.
  for (const Case c : {Case{1, 10, true, 10, 8}, Case{6, 10, true, 8, 10}, Case{1, 20, false, 32, 24},
                       Case{1, 40, false, 64, 48}}) {
    SCOPED_TRACE(std::to_string(c.orientation) + " in " + std::to_string(c.box));
    // The cases with orientation 1 share one file name; each writes the file anew before reading
    // it.
    const std::string path = folder.Path("p" + std::to_string(c.orientation) + ".dng");
    WriteBytes(path, MakeDng(WithGreenPreview(c.orientation)));
    const auto full = ReadPictureFile(path);
    const auto previews = Previews(path, c.box, c.box);
    ASSERT_EQ(previews.size(), 1u);
    const TIEBitmap& preview = previews[0].Bitmap;
    EXPECT_EQ(preview.Width(), c.width);
    EXPECT_EQ(preview.Height(), c.height);
    const TRGB middle = preview.Pixels(preview.Width() / 2, preview.Height() / 2);
    // Checks both directions: green must show when the JPEG is expected and must not when the raw
    // data is. The margins around (0, 200, 0) leave room for JPEG loss.
    EXPECT_EQ(middle.r < 40 && middle.b < 40 && middle.g > 160, c.fromJpeg);
    EXPECT_EQ(DescribedParams(previews[0].Params), DescribedParams(full[0].Params));
  }
}

TEST(RawCodec, RefusesHostileFilesCleanly) {
  TempFolder folder;
  DngLayout huge;
  // That is 3.6 billion sites, more than a signed 32-bit integer can count.
  huge.claimedWidth = huge.claimedHeight = 60000;
  // Rows for 64 x 48 sites where the header claims 2000 x 2000.
  DngLayout truncated;
  truncated.claimedWidth = truncated.claimedHeight = 2000;
  const std::vector<std::uint8_t> text = {'n', 'o', 't', ' ', 'r', 'a', 'w', '\n'};
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    const char* reason;
  };
  for (const Case& c : {Case{"huge.dng", MakeDng(huge), "60000 x 60000"},
                        Case{"truncated.nef", MakeDng(truncated), "stops short"},
                        Case{"text.cr2", text, "not a camera raw file"}}) {
    SCOPED_TRACE(c.name);
    const std::string path = folder.Path(c.name);
    WriteBytes(path, c.bytes);
    // The full read and the preview read must both refuse the file, and for the same reason.
    for (bool preview : {false, true}) {
      try {
        if (preview)
          Previews(path, 20, 20);
        else
          ReadPictureFile(path);
        // Reached only if the read returned normally. An exception of another type passes the
        // handler below and fails the test as well.
        ADD_FAILURE() << "read";
      } catch (const PictureReadError& e) {
        EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find(c.name), std::string::npos) << e.what();
      }
    }
  }
}

TEST(RawCodec, KeepsTheCamerasExif) {
  TempFolder folder;
  WriteBytes(folder.Path("exif.dng"), MakeDng(DngLayout()));
  const auto pages = ReadPictureFile(folder.Path("exif.dng"));
  ASSERT_TRUE(pages[0].Params.Metadata);
  const auto& exif = pages[0].Params.Metadata->Exif;
  EXPECT_NE(std::search(exif.begin(), exif.end(), "Testmaker", "Testmaker" + 9), exif.end());
}

TEST(RawCodec, ReadsTheKeptFuzzInputsCleanly) { EXPECT_GT(ReadEveryFuzzInput("raw", *RawCodec(), ioRAW), 0); }

}  // namespace

#endif  // CT_WITH_RAW
