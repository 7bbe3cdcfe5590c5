// Reading a picture band by band and writing its TIFF as the bands arrive:
// the same pixels as the whole read, the same bytes as the whole write, and
// nothing left behind when either fails.
#include <gtest/gtest.h>

#include <QColorSpace>
#include <QImage>
#include <QProcess>

#include <cstring>
#include <string>
#include <vector>

#include "FormatsTestSupport.h"
#include "PictureErrors.h"
#include "PictureFiles.h"
#include "Shrink.h"

namespace {

// Every sample differs from its neighbours, alpha included.
QImage NoiseImage(int w, int h, QImage::Format format) {
  // The noise is made with 16 bits a channel, so the 16-bit formats get low bytes that matter; the
  // other direct layouts are reduced from it at the end. The fixed seed gives the same picture on
  // every run.
  QImage image(w, h, QImage::Format_RGBA64);
  std::uint32_t state = 12345;
  for (int y = 0; y < h; ++y) {
    auto* row = reinterpret_cast<quint16*>(image.scanLine(y));
    for (int i = 0; i < 4 * w; ++i) {
      state = state * 1664525u + 1013904223u;
      // The high half of the state is taken because the low bits of such a generator repeat after
      // short periods.
      row[i] = quint16(state >> 16);
    }
    for (int x = 0; x < w; x += 5) row[4 * x + 3] = x % 10 ? 0 : 65535;  // wholly clear and opaque pixels
  }
  // The palette picture is built by hand, so that all 256 colours and their alphas are known and
  // no conversion picks a palette of its own.
  if (format == QImage::Format_Indexed8) {
    QImage indexed(w, h, QImage::Format_Indexed8);
    QVector<QRgb> colours;
    for (int i = 0; i < 256; ++i) colours << qRgba(i, 255 - i, (i * 7) & 255, (i * 13) & 255);
    indexed.setColorTable(colours);
    // The index mixes both coordinates and wraps at 256: at (10, 10) it is 310 + 170 + 2 = 482,
    // and 482 & 255 = 226.
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) indexed.scanLine(y)[x] = uchar((x * 31 + y * 17 + (x * y) % 7) & 255);
    return indexed;
  }
  return image.convertToFormat(format);
}

TPicturePage WholePage(const std::string& path) {
  std::vector<TPicturePage> pages = ReadPictureFile(path);
  EXPECT_EQ(pages.size(), 1u) << path;
  return std::move(pages.front());
}

// Two null profiles, or one shared object, are equal by the first test. Otherwise both must exist
// and their contents are compared, so a profile on one side only is a difference.
bool SameProfile(const TICCProfile& a, const TICCProfile& b) { return a == b || (a && b && *a == *b); }

// The file's bands gathered into one picture, checking each band's shape on the way.
TIEBitmap GatheredRows(const FileBytes& file, const TPageRowsHeader& header) {
  // The target takes its size, format, alpha, palette and profile from the header alone, so
  // comparing it with the whole read tests the header as well as the bands.
  TIEBitmap whole(header.Width, header.Height, header.Format);
  if (header.Alpha) whole.AddAlphaChannel();
  whole.Palette() = header.Palette;
  whole.SetColorProfile(header.Profile);
  // The row the next band must start at. Bands have to come from the top down with no gap or
  // overlap; a band of 64 rows at row 0 must be followed by one at row 64.
  int next = 0;
  ReadPictureRows(file, [&](const TIEBitmap& band, int first) {
    EXPECT_EQ(first, next);
    EXPECT_EQ(band.Width(), header.Width);
    EXPECT_EQ(band.PixelFormat(), header.Format);
    EXPECT_EQ(band.HasAlphaChannel(), header.Alpha);
    EXPECT_EQ(band.Palette(), header.Palette);
    EXPECT_TRUE(SameProfile(band.ColorProfile(), header.Profile)) << "the band carries the picture's profile";
    for (int r = 0; r < band.Height(); ++r) {
      // The copy takes the band's full stride, which fits the target's row only because width and
      // format agree, as the expectations above check.
      std::memcpy(whole.Scanline(first + r), band.Scanline(r), band.RowStride());
      if (header.Alpha) std::memcpy(whole.AlphaScanline(first + r), band.AlphaScanline(r), std::size_t(band.Width()));
    }
    next = first + band.Height();
  });
  // Catches a read that ends early without throwing, which would leave the bottom rows unfilled.
  EXPECT_EQ(next, header.Height);
  return whole;
}

// The TIFF the file's bands make as they arrive.
void WriteTiffRows(const FileBytes& file, const TPageRowsHeader& header, const std::string& out,
                   const TIOParams& params) {
  // The order is fixed: the header opens the TIFF, the bands are added as they are read, and
  // Commit() comes last. If the read throws, Commit() is skipped and the file never appears under
  // its name.
  TTiffFileRows tiff(out, header, params);
  ReadPictureRows(file, [&](const TIEBitmap& band, int first) { tiff.AddRows(band, first); });
  tiff.Commit();
}

struct Sample {
  std::string name;
  std::string path;
};

// PNG files of the layouts the reader keeps (written by Qt's PNG writer),
// each also as a TIFF of its own in strips and in tiles (tiffcp).
std::vector<Sample> Samples(const TempFolder& folder) {
  // Several widths leave odd row ends: 333 one-bit pixels fill 41 bytes and 5 bits of another. The
  // profile flag picks the pictures that carry a colour profile through every step.
  struct Png {
    const char* name;
    int w, h;
    QImage::Format format;
    bool profile;
  } pngs[] = {{"rgb8", 257, 300, QImage::Format_RGB888, true},
              {"rgba8", 1500, 130, QImage::Format_ARGB32, false},
              {"rgba16", 257, 300, QImage::Format_RGBA64, true},
              {"grey8", 301, 97, QImage::Format_Grayscale8, false},
              {"grey16", 1500, 130, QImage::Format_Grayscale16, false},
              {"palette", 203, 150, QImage::Format_Indexed8, false},
              {"bilevel", 333, 200, QImage::Format_Mono, false}};
  std::vector<Sample> samples;
  for (const Png& p : pngs) {
    QImage image = NoiseImage(p.w, p.h, p.format);
    // This attaches the profile without converting the pixels.
    if (p.profile) image.setColorSpace(QColorSpace(QColorSpace::AdobeRgb));
    const std::string png = folder.Path(std::string(p.name) + ".png");
    EXPECT_TRUE(image.save(QString::fromStdString(png), "PNG")) << p.name;
    samples.push_back({std::string(p.name) + " PNG", png});
    // The same picture as TIFF: strips, then tiles.
    TPicturePage page = WholePage(png);
    // The TIFFs are written from what our reader made of the PNG, not from the QImage, so they
    // hold the layouts the reader keeps.
    TIOParams params;
    params.TIFF_Compression = ioTIFF_LZW;
    const std::string strips = folder.Path(std::string(p.name) + ".tif");
    WritePictureFile(strips, page.Bitmap, params);
    samples.push_back({std::string(p.name) + " TIFF", strips});
    if (p.format == QImage::Format_Mono) continue;  // tiles of one bit are read through libtiff's RGBA reader
    const std::string tiles = folder.Path(std::string(p.name) + "-tiles.tif");
    // The tiles do not divide the pictures evenly, so the edge tiles are partly padding: a width
    // of 257 needs five tiles of 64, the last holding a single column of the picture.
    EXPECT_EQ(QProcess::execute("tiffcp", {"-t", "-w", "64", "-l", "48", QString::fromStdString(strips),
                                           QString::fromStdString(tiles)}),
              0);
    samples.push_back({std::string(p.name) + " tiled TIFF", tiles});
  }
  return samples;
}

TEST(PictureRows, BandsHoldTheWholeReadsPixelsAndMakeTheWholeWritesBytes) {
  const TempFolder folder;
  for (const Sample& sample : Samples(folder)) {
    // The bytes belong to this object and the reference below points into it, so it must outlive
    // every read of the bands.
    const std::shared_ptr<const TFileData> data = ReadFileData(sample.path);
    const FileBytes& file = data->Bytes();
    TPageRowsHeader header;
    ASSERT_TRUE(PictureRowsHeader(file, header)) << sample.name;
    const TPicturePage whole = WholePage(sample.path);
    EXPECT_TRUE(SamePixels(GatheredRows(file, header), whole.Bitmap)) << sample.name;
    EXPECT_TRUE(SameProfile(header.Profile, whole.Bitmap.ColorProfile())) << sample.name;
    EXPECT_EQ(DescribedParams(header.Params), DescribedParams(whole.Params)) << sample.name;
    for (int compression : {ioTIFF_UNCOMPRESSED, ioTIFF_LZW, ioTIFF_DEFLATE}) {
      TIOParams params;
      params.TIFF_Compression = compression;
      TIOParams wholeParams = params;
      // Both names are used again for every sample and compression, so from the second round on
      // each write also has to replace a finished file.
      const std::string expected = folder.Path("whole.tif"), streamed = folder.Path("rows.tif");
      WritePictureFile(expected, whole.Bitmap, wholeParams);
      WriteTiffRows(file, header, streamed, params);
      // Comparing the bytes and not just the pixels also holds the tags, the division into strips
      // and the compressed data to those of the whole write.
      EXPECT_EQ(ReadBytes(streamed), ReadBytes(expected)) << sample.name << ", compression " << compression;
    }
  }
}

TEST(PictureRows, OnlyPagesThatStreamWholeAreOffered) {
  const TempFolder folder;
  QImage image = NoiseImage(64, 64, QImage::Format_RGB888);
  const std::string jpeg = folder.Path("photo.jpg");
  ASSERT_TRUE(image.save(QString::fromStdString(jpeg), "JPEG"));
  // Two pages, and a page turned by its orientation tag, are read whole.
  const std::string one = folder.Path("one.tif"), two = folder.Path("two.tif"), turned = folder.Path("turned.tif");
  TIEBitmap bitmap = WholePage(jpeg).Bitmap;
  TIOParams params;
  WritePictureFile(one, bitmap, params);
  // Naming the same input twice makes tiffcp write two pages into one file.
  ASSERT_EQ(QProcess::execute("tiffcp", {QString::fromStdString(one), QString::fromStdString(one),
                                         QString::fromStdString(two)}),
            0);
  ASSERT_EQ(QProcess::execute("tiffcp", {"-o", "0", QString::fromStdString(one), QString::fromStdString(turned)}), 0);
  // The tag is changed in place, hence the copy: one.tif must stay upright as the case that is
  // offered. Value 6 asks for a quarter turn, so the first row shown needs a pixel from every
  // stored row and cannot be given before the last is read.
  ASSERT_EQ(QProcess::execute("tiffset", {"-s", "274", "6", QString::fromStdString(turned)}), 0);
  const std::string interlaced = folder.Path("interlaced.png");
  // An interlaced PNG stores the picture in passes spread over its whole area, so its rows are not
  // all complete until the last pass.
  ASSERT_EQ(QProcess::execute("convert", {QString::fromStdString(jpeg), "-interlace", "PNG",
                                          QString::fromStdString(interlaced)}),
            0);
  const struct {
    std::string path;
    bool offered;
  } cases[] = {{one, true}, {two, false}, {turned, false}, {interlaced, false}, {jpeg, false}};
  for (const auto& c : cases) {
    TPageRowsHeader header;
    EXPECT_EQ(PictureRowsHeader(ReadFileData(c.path)->Bytes(), header), c.offered) << c.path;
  }
}

TEST(PictureRows, DamagedPictureOrFailedWriteLeavesNoFile) {
  const TempFolder folder;
  const std::string png = folder.Path("big.png");
  ASSERT_TRUE(NoiseImage(300, 400, QImage::Format_RGB888).save(QString::fromStdString(png), "PNG"));
  std::vector<std::uint8_t> bytes = ReadBytes(png);
  // The cut leaves the PNG's header whole and loses pixel data. The header can therefore still be
  // read below, and the damage shows only once rows are on their way.
  bytes.resize(bytes.size() / 2);
  const std::string cut = folder.Path("cut.png");
  WriteBytes(cut, bytes);
  const std::shared_ptr<const TFileData> data = ReadFileData(cut);
  TPageRowsHeader header;
  ASSERT_TRUE(PictureRowsHeader(data->Bytes(), header));
  // The whole folder listing is compared, so a temporary file left under some other name fails the
  // test just as out.tif would.
  const std::vector<std::string> before = FilesIn(folder.Folder());
  // The rows before the damage go to the TIFF, which never takes its name.
  EXPECT_THROW(WriteTiffRows(data->Bytes(), header, folder.Path("out.tif"), TIOParams()), PictureReadError);
  EXPECT_EQ(FilesIn(folder.Folder()), before);
  // A folder that is not there: refused at once, naming the file.
  try {
    // The constructor itself must throw, before a single row is added. The header read from the
    // cut picture still serves here.
    TTiffFileRows(folder.Path("missing/out.tif"), header, TIOParams());
    ADD_FAILURE() << "a file in a missing folder was created";
  } catch (const FileCreateError& e) {
    EXPECT_NE(std::string(e.what()).find("missing/out.tif"), std::string::npos) << e.what();
  }
  EXPECT_EQ(FilesIn(folder.Folder()), before);
}

}  // namespace

// Past the limit a preview is the picture shrunk from its rows by the factor
// the strip's thumbnail first shrinks it by; below it, the whole picture. A
// TIFF's pages each, when it holds several.
TEST(PictureRows, PreviewBeyondTheLimitIsTheShrunkPicture) {
  const TempFolder folder;
  // Besides the list, this leaves the sample files in the folder, and the names given to tiffcp
  // below rely on it. The joined pages differ in size, depth and layout, strips and tiles both.
  std::vector<Sample> samples = Samples(folder);
  const std::string pages = folder.Path("pages.tif");
  ASSERT_EQ(QProcess::execute("tiffcp", {QString::fromStdString(folder.Path("rgba16.tif")),
                                         QString::fromStdString(folder.Path("grey16-tiles.tif")),
                                         QString::fromStdString(folder.Path("palette.tif")),
                                         QString::fromStdString(pages)}),
            0);
  samples.push_back({"three TIFF pages", pages});
  for (const Sample& sample : samples) {
    const std::shared_ptr<const TFileData> data = ReadFileData(sample.path);
    const std::vector<TPicturePage> wholePages = ReadPictureFile(sample.path);
    // A limit of 1 puts every sample beyond it and INT64_MAX puts none, so each picture is tried
    // both ways.
    for (const std::int64_t limit : {std::int64_t(1), INT64_MAX}) {
      std::vector<TPicturePage> previews;
      ReadPicturePreviews(data->Bytes(), 150, 116, [&](TPicturePage&& page) { previews.push_back(std::move(page)); },
                          limit);
      // The counts must agree before the loop uses one index for both lists.
      ASSERT_EQ(previews.size(), wholePages.size()) << sample.name;
      for (std::size_t i = 0; i < previews.size(); ++i) {
        const TIEBitmap& picture = wholePages[i].Bitmap;
        const TFittedSize fitted = ShrinkInside(picture.Width(), picture.Height(), 150, 116);
        const int factor = ShrinkFactor(picture.Width(), picture.Height(), fitted.Width, fitted.Height);
        // Being past the limit is not enough: with a factor below 2 there is nothing to shrink,
        // and the whole picture is expected. The sizes are divided as integers, so a factor of 4
        // would make 1500 x 130 into 375 x 32.
        const bool shrunk = limit == 1 && factor >= 2;
        const TIEBitmap expected =
            shrunk ? picture.Resampled(picture.Width() / factor, picture.Height() / factor, rfWICFant) : picture;
        EXPECT_TRUE(SamePixels(previews[i].Bitmap, expected)) << sample.name << ", page " << i << ", limit " << limit;
        EXPECT_TRUE(SameProfile(previews[i].Bitmap.ColorProfile(), expected.ColorProfile())) << sample.name;
        // The parameters stay those of the full picture even where the preview's pixels are
        // shrunk.
        EXPECT_EQ(DescribedParams(previews[i].Params), DescribedParams(wholePages[i].Params)) << sample.name;
      }
    }
  }
}
