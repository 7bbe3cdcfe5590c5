// JPEG reading and writing: colours, quality tables, colour spaces, orientation.
#include <gtest/gtest.h>

#include <cstdio>
#include <jpeglib.h>

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <vector>

#include "FormatsTestSupport.h"
#include "JpegTables.h"
#include "PictureFiles.h"

namespace {

// The largest channel difference away from the blocks' edges, where
// chroma subsampling blurs every JPEG.
int MaxDifference(const TIEBitmap& a, const TIEBitmap& b) {
  int worst = 0;
  for (int y = 0; y < a.Height(); ++y)
    for (int x = 0; x < a.Width(); ++x) {
      if (x % 32 < 4 || x % 32 >= 28 || y % 16 < 4 || y % 16 >= 12) continue;
      const TRGB p = a.Pixels(x, y), q = b.Pixels(x, y);
      worst = std::max({worst, std::abs(p.r - q.r), std::abs(p.g - q.g), std::abs(p.b - q.b)});
    }
  return worst;
}

// A picture of flat blocks, which JPEG keeps nearly exactly.
TIEBitmap Blocks(int width, int height) {
  TIEBitmap bitmap(width, height, ie24RGB);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      bitmap.SetPixel(x, y, TRGB{std::uint8_t(x < width / 2 ? 230 : 20), std::uint8_t(y < height / 2 ? 220 : 30), 90});
  return bitmap;
}

TEST(JpegCodec, WritesTheIjgScaledAnnexKTablesAndReadsTheQualityBack) {
  TempFolder folder;
  for (int quality : {3, 80, 100}) {
    const std::string path = folder.Path("q" + std::to_string(quality) + ".jpg");
    TIOParams params;
    params.JPEG_Quality = quality;
    WritePictureFile(path, PatternBitmap(40, 24), params);
    const auto tables = ReadJpegFacts(path).tables;
    EXPECT_EQ(tables.at(0), IjgTable(false, quality)) << quality;
    EXPECT_EQ(tables.at(1), IjgTable(true, quality)) << quality;
    const auto pages = ReadPictureFile(path);
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(pages[0].Params.FormatOptions.at(kEstimatedJpegQualityOption), std::to_string(quality));
    // What is written next is the default quality, not the file's.
    EXPECT_EQ(pages[0].Params.JPEG_Quality, kDefaultJPEGQuality);
  }
}

TEST(JpegCodec, QualityOutsideTheScaleIsLimitedTo1And100) {
  TempFolder folder;
  TIOParams params;
  params.JPEG_Quality = 250;
  WritePictureFile(folder.Path("high.jpg"), PatternBitmap(16, 16), params);
  EXPECT_EQ(ReadJpegFacts(folder.Path("high.jpg")).tables.at(0), IjgTable(false, 100));
  params.JPEG_Quality = -4;
  WritePictureFile(folder.Path("low.jpg"), PatternBitmap(16, 16), params);
  EXPECT_EQ(ReadJpegFacts(folder.Path("low.jpg")).tables.at(0), IjgTable(false, 1));
}

TEST(JpegCodec, RoundTripKeepsSizeColoursAndParameters) {
  TempFolder folder;
  const TIEBitmap picture = Blocks(64, 32);
  TIOParams params;
  params.JPEG_Quality = 95;
  params.DpiX = params.DpiY = 300;
  WritePictureFile(folder.Path("p.jpeg"), picture, params);
  EXPECT_EQ(params.FileType, ioJPEG);
  EXPECT_EQ(params.FileName, folder.Path("p.jpeg"));
  const auto pages = ReadPictureFile(folder.Path("p.jpeg"));
  ASSERT_EQ(pages.size(), 1u);
  const TIEBitmap& read = pages[0].Bitmap;
  EXPECT_EQ(read.PixelFormat(), ie24RGB);
  EXPECT_LE(MaxDifference(read, picture), 12);
  const TIOParams& p = pages[0].Params;
  EXPECT_EQ(p.FileType, ioJPEG);
  EXPECT_EQ(p.FileName, folder.Path("p.jpeg"));
  EXPECT_EQ(p.Width, 64);
  EXPECT_EQ(p.Height, 32);
  EXPECT_EQ(p.DpiX, 300);
  EXPECT_EQ(p.ImageCount, 1);
  EXPECT_EQ(p.JPEG_ColorSpace, ioJPEG_YCbCr);
}

// The number of components in the file's frame header.
int FrameComponents(const std::vector<std::uint8_t>& jpeg) {
  for (std::size_t i = 2; i + 9 < jpeg.size();) {
    if (jpeg[i + 1] == 0xC0 || jpeg[i + 1] == 0xC2) return jpeg[i + 9];
    i += 2 + std::size_t(jpeg[i + 2] << 8 | jpeg[i + 3]);
  }
  return 0;
}

TEST(JpegCodec, GreyPicturesAndTheGreyColourSpaceWriteOneComponent) {
  TempFolder folder;
  TIOParams params;
  WritePictureFile(folder.Path("grey.jpg"), PatternBitmap(24, 16, ie8g), params);
  EXPECT_EQ(FrameComponents(ReadBytes(folder.Path("grey.jpg"))), 1);
  const auto grey = ReadPictureFile(folder.Path("grey.jpg"));
  EXPECT_EQ(grey[0].Bitmap.PixelFormat(), ie8g);
  EXPECT_EQ(grey[0].Params.JPEG_ColorSpace, ioJPEG_GRAYLEV);

  TIOParams greyParams;
  greyParams.JPEG_ColorSpace = ioJPEG_GRAYLEV;
  WritePictureFile(folder.Path("colour-as-grey.jpg"), PatternBitmap(24, 16), greyParams);
  EXPECT_EQ(FrameComponents(ReadBytes(folder.Path("colour-as-grey.jpg"))), 1);
  WritePictureFile(folder.Path("colour.jpg"), PatternBitmap(24, 16), params);
  EXPECT_EQ(FrameComponents(ReadBytes(folder.Path("colour.jpg"))), 3);
}

TEST(JpegCodec, ProgressiveWhenTheParametersAskForIt) {
  TempFolder folder;
  TIOParams params;
  params.JPEG_Progressive = true;
  WritePictureFile(folder.Path("p.jpg"), Blocks(64, 32), params);
  const auto bytes = ReadBytes(folder.Path("p.jpg"));
  bool progressiveFrame = false;
  for (std::size_t i = 2; i + 4 < bytes.size() && bytes[i] == 0xFF && bytes[i + 1] != 0xDA;
       i += 2 + std::size_t(bytes[i + 2] << 8 | bytes[i + 3]))
    progressiveFrame = progressiveFrame || bytes[i + 1] == 0xC2;
  EXPECT_TRUE(progressiveFrame);
  const auto pages = ReadPictureFile(folder.Path("p.jpg"));
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_TRUE(pages[0].Params.JPEG_Progressive);
  EXPECT_LE(MaxDifference(pages[0].Bitmap, Blocks(64, 32)), 12);
}

// Writes a four-channel JPEG with libjpeg itself: flat pure red, with the
// inks given as stored (Adobe writers store them inverted).
void WriteCmykJpeg(const std::string& path, J_COLOR_SPACE stored, bool adobeMarker, const std::uint8_t ink[4]) {
  jpeg_compress_struct cinfo;
  jpeg_error_mgr errors;
  cinfo.err = jpeg_std_error(&errors);
  jpeg_create_compress(&cinfo);
  FILE* file = std::fopen(path.c_str(), "wb");
  jpeg_stdio_dest(&cinfo, file);
  cinfo.image_width = 16;
  cinfo.image_height = 16;
  cinfo.input_components = 4;
  cinfo.in_color_space = JCS_CMYK;
  jpeg_set_defaults(&cinfo);
  jpeg_set_colorspace(&cinfo, stored);
  cinfo.write_Adobe_marker = adobeMarker ? TRUE : FALSE;
  jpeg_set_quality(&cinfo, 100, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  std::vector<JSAMPLE> row(16 * 4);
  for (int x = 0; x < 16; ++x) std::copy(ink, ink + 4, row.begin() + x * 4);
  JSAMPROW rows[1] = {row.data()};
  while (cinfo.next_scanline < cinfo.image_height) jpeg_write_scanlines(&cinfo, rows, 1);
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  std::fclose(file);
}

TEST(JpegCodec, FourChannelJpegsComeInWithTheirTrueColours) {
  TempFolder folder;
  const std::uint8_t plainRed[4] = {0, 255, 255, 0};         // no cyan, full magenta and yellow, no black
  const std::uint8_t invertedRed[4] = {255, 0, 0, 255};      // the same inks as Adobe stores them
  struct Case {
    const char* name;
    J_COLOR_SPACE stored;
    bool adobe;
    const std::uint8_t* ink;
  } cases[] = {{"adobe-cmyk.jpg", JCS_CMYK, true, invertedRed},
               {"adobe-ycck.jpg", JCS_YCCK, true, invertedRed},
               {"plain-cmyk.jpg", JCS_CMYK, false, plainRed}};
  // Without a profile of their own the inks go through the standard printing
  // profile: full magenta and yellow is a printed red, the same for every
  // way of storing it.
  std::vector<TRGB> colours;
  for (const Case& c : cases) {
    WriteCmykJpeg(folder.Path(c.name), c.stored, c.adobe, c.ink);
    const auto pages = ReadPictureFile(folder.Path(c.name));
    ASSERT_EQ(pages.size(), 1u) << c.name;
    const TRGB colour = pages[0].Bitmap.Pixels(8, 8);
    colours.push_back(colour);
    EXPECT_GE(colour.r, 200) << c.name;
    EXPECT_LE(colour.g, 60) << c.name;
    EXPECT_LE(colour.b, 70) << c.name;
    EXPECT_NEAR(colour.r, colours[0].r, 2) << c.name;
    EXPECT_NEAR(colour.g, colours[0].g, 2) << c.name;
    EXPECT_NEAR(colour.b, colours[0].b, 2) << c.name;
    EXPECT_EQ(pages[0].Params.JPEG_ColorSpace, c.stored == JCS_YCCK ? ioJPEG_YCbCrK : ioJPEG_CMYK) << c.name;
  }
}

// A JPEG of Blocks(32, 16) with an EXIF orientation tag, in the byte order given.
void WriteJpegWithOrientation(const std::string& path, int orientation, bool bigEndian) {
  TIOParams params;
  params.JPEG_Quality = 100;
  WritePictureFile(path, Blocks(32, 16), params);
  WriteBytes(path, WithExifOrientation(ReadBytes(path), orientation, bigEndian));
}

TEST(JpegCodec, ExifOrientationIsAppliedAndTheParametersDescribeTheUprightPicture) {
  TempFolder folder;
  // Stored: light red on the left half, light green on the top half. The
  // colour that each upright corner shows, top-left then top-right:
  const TIEBitmap stored = Blocks(32, 16);
  for (int orientation = 1; orientation <= 8; ++orientation) {
    const std::string path = folder.Path("o" + std::to_string(orientation) + ".jpg");
    WriteJpegWithOrientation(path, orientation, orientation % 2 == 0);
    const auto pages = ReadPictureFile(path);
    ASSERT_EQ(pages.size(), 1u);
    const TIEBitmap& upright = pages[0].Bitmap;
    const bool swapped = orientation >= 5;
    ASSERT_EQ(upright.Width(), swapped ? 16 : 32) << orientation;
    EXPECT_EQ(pages[0].Params.Width, upright.Width());
    EXPECT_EQ(pages[0].Params.Height, upright.Height());
    EXPECT_EQ(pages[0].Params.Orientation, 1);
    // Where the stored top-left and top-right corners must land (1 = right or bottom).
    const int w = upright.Width() - 1, h = upright.Height() - 1;
    const int leftX[9] = {0, 0, 1, 1, 0, 0, 1, 1, 0}, leftY[9] = {0, 0, 0, 1, 1, 0, 0, 1, 1};
    const int rightX[9] = {0, 1, 0, 0, 1, 0, 1, 1, 0}, rightY[9] = {0, 0, 0, 1, 1, 1, 1, 0, 0};
    const auto near = [&](TRGB expected, int cx, int cy) {
      const TRGB actual = upright.Pixels(cx ? w - 1 : 1, cy ? h - 1 : 1);
      return std::abs(expected.r - actual.r) + std::abs(expected.g - actual.g) <= 16;
    };
    EXPECT_TRUE(near(stored.Pixels(1, 1), leftX[orientation], leftY[orientation])) << orientation;
    EXPECT_TRUE(near(stored.Pixels(30, 1), rightX[orientation], rightY[orientation])) << orientation;
  }
}

}  // namespace

// JPEG has no transparency: a transparent region must come out as white
// paper, not as the (usually black) colour hidden under it.
TEST(JpegCodec, TransparentPixelsAreWrittenOntoWhite) {
  TempFolder folder;
  for (TIEPixelFormat format : {ie24RGB, ie8g}) {
    TIEBitmap picture(32, 16, format);  // black
    picture.AddAlphaChannel(255);
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 16; ++x) picture.AlphaScanline(y)[x] = 0;  // left half clear
    TIOParams params;
    params.JPEG_Quality = 100;
    WritePictureFile(folder.Path("a.jpg"), picture, params);
    const TIEBitmap read = ReadPictureFile(folder.Path("a.jpg"))[0].Bitmap;
    EXPECT_GE(read.Pixels(4, 8).r, 250) << "format " << format;
    EXPECT_LE(read.Pixels(28, 8).r, 5) << "format " << format;
  }
}

namespace {

// A photo-like picture written by libjpeg's own cjpeg (baseline, progressive
// or arithmetic-coded), and the bytes of its scans' starts.
std::vector<std::uint8_t> CjpegBytes(const TempFolder& folder, const std::string& options) {
  const std::string ppm = folder.Path("in.ppm"), jpg = folder.Path("out.jpg");
  {
    std::FILE* file = std::fopen(ppm.c_str(), "wb");
    std::fprintf(file, "P6\n96 64\n255\n");
    for (int y = 0; y < 64; ++y)
      for (int x = 0; x < 96; ++x) {
        const unsigned char rgb[3] = {std::uint8_t(x * 2 + y), std::uint8_t((x * y) % 251), std::uint8_t(255 - y * 3)};
        std::fwrite(rgb, 1, 3, file);
      }
    std::fclose(file);
  }
  const std::string command = "cjpeg -quality 90 " + options + " -outfile '" + jpg + "' '" + ppm + "'";
  if (std::system(command.c_str()) != 0) return {};
  return ReadBytes(jpg);
}

std::vector<std::size_t> ScanStarts(const std::vector<std::uint8_t>& jpeg) {
  std::vector<std::size_t> starts;
  for (std::size_t i = 2; i + 1 < jpeg.size(); ++i)
    if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xDA) starts.push_back(i);
  return starts;
}

TIEBitmap Decoded(const TempFolder& folder, const std::vector<std::uint8_t>& bytes) {
  const std::string path = folder.Path("case.jpg");
  WriteBytes(path, bytes);
  const auto pages = ReadPictureFile(path);
  return pages.empty() ? TIEBitmap() : pages[0].Bitmap;
}

}  // namespace

// Files whose end marker is missing, or whose last segment claims more bytes
// than follow (an EXIF block cut with the file), hold the whole picture: they
// read as the whole file does, as djpeg and Pillow read them. A cut inside
// the picture data, or before a progressive file's last scan, is refused.
TEST(JpegCodec, AnEndMissingAfterThePictureReadsACutInsideItIsRefused) {
  TempFolder folder;
  for (const std::string options : {"", "-progressive", "-arithmetic"}) {
    const std::vector<std::uint8_t> whole = CjpegBytes(folder, options);
    ASSERT_FALSE(whole.empty()) << "cjpeg (libjpeg-turbo-progs) is needed to make the fixtures";
    const TIEBitmap expected = Decoded(folder, whole);
    ASSERT_FALSE(expected.IsEmpty());
    const std::vector<std::uint8_t> withoutEnd(whole.begin(), whole.end() - 2);
    std::vector<std::uint8_t> segmentPastTheEnd = withoutEnd;
    const std::uint8_t exifPastTheEnd[] = {0xFF, 0xE1, 0xFF, 0xFF, 'E', 'x', 'i', 'f', 0, 0, 'M', 'M'};
    segmentPastTheEnd.insert(segmentPastTheEnd.end(), std::begin(exifPastTheEnd), std::end(exifPastTheEnd));
    const bool arithmetic = options == "-arithmetic";
    const std::vector<std::uint8_t>* const damagedFiles[] = {&withoutEnd, &segmentPastTheEnd};
    for (const std::vector<std::uint8_t>* damaged : damagedFiles) {
      if (arithmetic && damaged == &withoutEnd) continue;  // refused: a cut there would go unseen
      EXPECT_TRUE(SamePixels(Decoded(folder, *damaged), expected))
          << options << (damaged == &withoutEnd ? " without its end marker" : " ending in a segment past the end");
    }
    const std::vector<std::size_t> scans = ScanStarts(whole);
    std::vector<std::size_t> cuts{whole.size() / 2, whole.size() - 40, whole.size() - 3};
    if (scans.size() > 1) cuts.push_back(scans.back());  // just before the last scan
    for (const std::size_t cut : cuts) {
      const std::vector<std::uint8_t> bytes(whole.begin(), whole.begin() + std::ptrdiff_t(cut));
      EXPECT_THROW(Decoded(folder, bytes), PictureReadError) << options << " cut at " << cut << " of " << whole.size();
    }
  }
}
