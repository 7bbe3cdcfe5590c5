// DICOM through DCMTK: samples written and compressed by DCMTK's own tools
// and by GDCM and OpenJPH for JPEG 2000 (tests/data/dicom), each compared
// with dcmj2pnm's decode of it or of GDCM's decompression of it; the
// file's window shown by the screen's conversion, frames as pages within
// the file's bound, and hostile files refused.
#include <gtest/gtest.h>

#if CT_WITH_DICOM

#include <QFile>

#include <algorithm>
#include <cstdlib>
#include <sstream>

#include "ColorProfiles.h"
#include "FormatsTestSupport.h"
#include "codecs/PageSupport.h"
#include "PictureFiles.h"
#include "QtCodecTesting.h"

namespace {

std::string Sample(const std::string& name) { return std::string(CT_TEST_DATA_DIR) + "/dicom/" + name; }

// dcmj2pnm's output: P2 (16-bit text), P5 or P6, into samples of 8 or 16 bits.
struct Pnm {
  int width = 0, height = 0, channels = 0, maxValue = 0;
  std::vector<int> samples;
};

Pnm ReadPnm(const std::string& path) {
  QFile file(QString::fromStdString(path));
  EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path;
  const QByteArray bytes = file.readAll();
  std::istringstream in(bytes.toStdString());
  std::string magic;
  Pnm pnm;
  in >> magic >> pnm.width >> pnm.height >> pnm.maxValue;
  pnm.channels = magic == "P6" ? 3 : 1;
  const std::size_t count = std::size_t(pnm.width) * std::size_t(pnm.height) * std::size_t(pnm.channels);
  if (magic == "P2") {
    for (std::size_t i = 0; i < count; ++i) {
      int v = 0;
      in >> v;
      pnm.samples.push_back(v);
    }
  } else {
    in.get();  // the one white-space character after the header
    for (std::size_t i = 0; i < count; ++i) pnm.samples.push_back(std::uint8_t(in.get()));
  }
  EXPECT_TRUE(in.good()) << path;
  return pnm;
}

// The bitmap's samples in the PNM's order (16-bit grey, 8-bit grey or RGB).
std::vector<int> SamplesOf(const TIEBitmap& bitmap) {
  std::vector<int> samples;
  for (int y = 0; y < bitmap.Height(); ++y) {
    const std::uint8_t* row = bitmap.Scanline(y);
    for (int x = 0; x < bitmap.Width(); ++x) {
      switch (bitmap.PixelFormat()) {
        case ie16g: samples.push_back(reinterpret_cast<const std::uint16_t*>(row)[x]); break;
        case ie8g: samples.push_back(row[x]); break;
        default:
          for (int c = 0; c < 3; ++c) samples.push_back(row[x * 3 + c]);
      }
    }
  }
  return samples;
}

int MaxDifference(const std::vector<int>& a, const std::vector<int>& b) {
  if (a.size() != b.size()) return 1 << 20;
  int worst = 0;
  for (std::size_t i = 0; i < a.size(); ++i) worst = std::max(worst, std::abs(a[i] - b[i]));
  return worst;
}

TEST(DicomCodec, ReadsEveryTransferSyntaxAsDcmj2pnmDecodesIt) {
  struct Case {
    const char* sample;
    const char* reference;
    TIEPixelFormat format;
    int tolerance;
  };
  for (const Case& c : {Case{"grey16-window.dcm", "grey16-window.pgm", ie16g, 0},
                        Case{"grey16-window-jpegls.dcm", "grey16-window.pgm", ie16g, 0},
                        Case{"grey12-jpegls-near.dcm", "grey12-jpegls-near.pgm", ie16g, 0},
                        Case{"grey16-window-jpeg-lossless.dcm", "grey16-window.pgm", ie16g, 0},
                        Case{"grey16-window-jpeg-lossless-sv6.dcm", "grey16-window.pgm", ie16g, 0},
                        Case{"grey12-jpeg-extended.dcm", "grey12-jpeg-extended.pgm", ie16g, 0},
                        Case{"grey12-jpeg-bands.dcm", "grey12-jpeg-bands.pgm", ie16g, 0},
                        Case{"grey12-jpeg-progressive.dcm", "grey12-jpeg-progressive.pgm", ie16g, 0},
                        Case{"grey16-window-rle.dcm", "grey16-window.pgm", ie16g, 0},
                        Case{"grey16-mono1.dcm", "grey16-mono1.pgm", ie16g, 0},
                        Case{"rgb-jpeg.dcm", "rgb-jpeg.ppm", ie24RGB, 0},
                        Case{"rgb-jpeg-baseline.dcm", "rgb-jpeg-baseline.ppm", ie24RGB, 0},
                        // JPEG 2000, lossless: the levels of the uncompressed files.
                        Case{"grey16-window-j2k.dcm", "grey16-window.pgm", ie16g, 0},
                        Case{"grey16-window-htj2k.dcm", "grey16-window.pgm", ie16g, 0},
                        Case{"ct-signed-j2k.dcm", "ct-signed.pgm", ie16g, 0},
                        Case{"ybr-j2k.dcm", "ybr-j2k.ppm", ie24RGB, 0},
                        // Lossy through the irreversible colour transform (RGB, not YBR_ICT, as GDCM writes it).
                        Case{"rgb-j2k-lossy.dcm", "rgb-j2k-lossy.ppm", ie24RGB, 0}}) {
    SCOPED_TRACE(c.sample);
    const auto pages = ReadPictureFile(Sample(c.sample));
    ASSERT_EQ(pages.size(), 1u);
    const TPicturePage& page = pages[0];
    EXPECT_EQ(page.Params.FileType, ioDICOM);
    EXPECT_EQ(page.Bitmap.PixelFormat(), c.format);
    EXPECT_EQ(page.Params.BitsPerSample, c.format == ie16g ? 16 : 8);
    const Pnm reference = ReadPnm(Sample(c.reference));
    ASSERT_EQ(page.Bitmap.Width(), reference.width);
    ASSERT_EQ(page.Bitmap.Height(), reference.height);
    EXPECT_LE(MaxDifference(SamplesOf(page.Bitmap), reference.samples), c.tolerance);
  }
}

TEST(DicomCodec, TheScreensConversionShowsTheFilesWindowWhileThePixelsKeepEveryLevel) {
  for (const auto& [sample, shownAs] : {std::pair{"grey16-window.dcm", "grey16-window.voi.pgm"},
                                         std::pair{"grey16-mono1.dcm", "grey16-mono1.voi.pgm"},
                                         std::pair{"ct-signed-j2k.dcm", "ct-signed.voi.pgm"}}) {
    SCOPED_TRACE(sample);
    const auto pages = ReadPictureFile(Sample(sample));
    ASSERT_EQ(pages.size(), 1u);
    TIEBitmap shown = pages[0].Bitmap;
    ASSERT_TRUE(NeedsSrgbConversion(shown));
    ConvertToSrgb(shown);
    shown.SetPixelFormat(ie8g);
    EXPECT_LE(MaxDifference(SamplesOf(shown), ReadPnm(Sample(shownAs)).samples), 2);
  }
}

TEST(DicomCodec, FramesArePagesInFileOrderWithinTheFilesBound) {
  // The same five frames run-length coded, as JPEG 2000 code streams in a
  // fragment each, and in two fragments each without an offset table.
  for (const char* sample : {"frames8-rle.dcm", "frames8-j2k.dcm", "frames8-j2k-fragments.dcm"}) {
    SCOPED_TRACE(sample);
    const auto pages = ReadPictureFile(Sample(sample));
    ASSERT_EQ(pages.size(), 5u);
    for (int i = 0; i < 5; ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(pages[std::size_t(i)].Params.ImageIndex, i);
      EXPECT_EQ(pages[std::size_t(i)].Params.ImageCount, 5);
      EXPECT_EQ(pages[std::size_t(i)].Bitmap.PixelFormat(), ie8g);
      const Pnm reference = ReadPnm(Sample("frames8-rle." + std::to_string(i + 1) + ".pgm"));
      EXPECT_EQ(MaxDifference(SamplesOf(pages[std::size_t(i)].Bitmap), reference.samples), 0);
    }
    // One frame alone, found without decoding those before it.
    const auto data = ReadFileData(Sample(sample));
    EXPECT_EQ(SamplesOf(ReadPicturePage(data->Bytes(), 3).Bitmap), SamplesOf(pages[3].Bitmap));
    EXPECT_THROW(ReadPicturePage(data->Bytes(), 5), PictureReadError);
  }
  const auto data = ReadFileData(Sample("frames8-rle.dcm"));

  // A bound of four frames' pixels: the fifth is not decoded, the four before stay.
  SetReadPixelLimit(32 * 24);
  std::vector<TPicturePage> read;
  try {
    ReadPictureData(data->Bytes(), [&](TPicturePage&& page) { read.push_back(std::move(page)); });
    ADD_FAILURE() << "all five frames were read";
  } catch (const PictureReadError& e) {
    EXPECT_NE(std::string(e.what()).find("only the first 4 pages were read"), std::string::npos) << e.what();
  }
  SetReadPixelLimit(0);
  EXPECT_EQ(read.size(), 4u);
}

TEST(DicomCodec, RefusesHostileFilesCleanly) {
  TempFolder folder;
  const std::vector<std::uint8_t> whole = ReadBytes(Sample("grey16-window.dcm"));
  // The rows and columns of the sample, 48 and 64, as 65535 each.
  std::vector<std::uint8_t> huge = whole;
  const std::uint8_t rows[] = {0x28, 0x00, 0x10, 0x00, 'U', 'S', 0x02, 0x00};
  const std::uint8_t columns[] = {0x28, 0x00, 0x11, 0x00, 'U', 'S', 0x02, 0x00};
  for (const auto* tag : {rows, columns}) {
    auto at = std::search(huge.begin(), huge.end(), tag, tag + 8);
    ASSERT_NE(at, huge.end());
    at[8] = at[9] = 0xFF;
  }
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    const char* reason;
  };
  // A JPEG 2000 code stream whose header is not the file's: wider than the
  // file's columns, and without its start marker.
  const std::vector<std::uint8_t> j2k = ReadBytes(Sample("grey16-window-j2k.dcm"));
  const std::uint8_t start[] = {0xFF, 0x4F, 0xFF, 0x51};
  const auto codeStream = std::search(j2k.begin(), j2k.end(), start, start + 4) - j2k.begin();
  ASSERT_LT(std::size_t(codeStream), j2k.size());
  std::vector<std::uint8_t> wider = j2k, unmarked = j2k;
  wider[std::size_t(codeStream) + 9] = 0x01;  // Xsiz (big-endian) 64 becomes 65600
  unmarked[std::size_t(codeStream)] = unmarked[std::size_t(codeStream) + 1] = 0;
  for (const Case& c : {Case{"huge.dcm", huge, "65535 x 65535"},
                        Case{"wider-j2k.dcm", wider, "code stream's size is not the file's 64 x 48"},
                        Case{"unmarked-j2k.dcm", unmarked, "JPEG 2000"},
                        Case{"truncated.dcm", std::vector<std::uint8_t>(whole.begin(), whole.end() - 2000), "DICOM"},
                        Case{"text.dcm", std::vector<std::uint8_t>(200, 'x'), "DICOM"}}) {
    SCOPED_TRACE(c.name);
    WriteBytes(folder.Path(c.name), c.bytes);
    try {
      ReadPictureFile(folder.Path(c.name));
      ADD_FAILURE() << "read";
    } catch (const PictureReadError& e) {
      EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find(c.name), std::string::npos) << e.what();
    }
  }
}

TEST(DicomCodec, ReadsTheKeptFuzzInputsCleanly) { EXPECT_GT(ReadEveryFuzzInput("dicom", *DicomCodec(), ioDICOM), 0); }

}  // namespace

#endif  // CT_WITH_DICOM
