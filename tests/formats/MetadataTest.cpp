// Photo metadata: EXIF, XMP and IPTC of the source go into the full-size TIFF
// (upright, with its own size), never into a JPEG; read back with exiv2.
#include <gtest/gtest.h>

#include <exiv2/exiv2.hpp>

#include <QBuffer>
#include <thread>

#include "FormatsTestSupport.h"
#include "PictureFiles.h"
#include "codecs/TiffWriter.h"

namespace {

// A camera-like JPEG of 32 x 16 stored pixels, taken on its side (orientation 6).
void WritePhotoWithMetadata(const std::string& path) {
  TIOParams params;
  params.JPEG_Quality = 95;
  WritePictureFile(path, PatternBitmap(32, 16), params);
  Exiv2::Image::AutoPtr image = Exiv2::ImageFactory::open(path);
  image->readMetadata();
  Exiv2::ExifData& exif = image->exifData();
  exif["Exif.Image.Make"] = "Camera maker";
  exif["Exif.Image.Model"] = "Model 7";
  exif["Exif.Image.Software"] = "Firmware 1.0";
  exif["Exif.Image.Orientation"] = std::uint16_t(6);
  exif["Exif.Photo.DateTimeOriginal"] = "2024:05:17 10:11:12";
  exif["Exif.Photo.PixelXDimension"] = std::uint32_t(32);
  exif["Exif.Photo.PixelYDimension"] = std::uint32_t(16);
  image->xmpData()["Xmp.dc.title"] = "lang=\"x-default\" Harbour at dawn";
  image->xmpData()["Xmp.tiff.Orientation"] = "6";
  image->iptcData()["Iptc.Application2.Caption"] = "Boats";
  image->writeMetadata();
}

std::string Value(const Exiv2::ExifData& exif, const char* key) {
  const auto found = exif.findKey(Exiv2::ExifKey(key));
  return found == exif.end() ? "" : found->toString();
}

TEST(Metadata, ThePhotosExifXmpAndIptcGoIntoTheFullSizeTiffUpright) {
  TempFolder folder;
  WritePhotoWithMetadata(folder.Path("photo.jpg"));
  auto pages = ReadPictureFile(folder.Path("photo.jpg"));
  ASSERT_EQ(pages.size(), 1u);
  TPicturePage& page = pages[0];
  ASSERT_EQ(page.Bitmap.Width(), 16);  // read upright
  WritePictureFile(folder.Path("full.tif"), page.Bitmap, page.Params);

  Exiv2::Image::AutoPtr tiff = Exiv2::ImageFactory::open(folder.Path("full.tif"));
  tiff->readMetadata();
  const Exiv2::ExifData& exif = tiff->exifData();
  EXPECT_EQ(Value(exif, "Exif.Image.Model"), "Model 7");
  EXPECT_EQ(Value(exif, "Exif.Photo.DateTimeOriginal"), "2024:05:17 10:11:12");
  EXPECT_EQ(Value(exif, "Exif.Image.Orientation"), "1");
  EXPECT_EQ(Value(exif, "Exif.Photo.PixelXDimension"), "16");
  EXPECT_EQ(Value(exif, "Exif.Photo.PixelYDimension"), "32");
  EXPECT_EQ(Value(exif, "Exif.Image.ImageWidth"), "16");
  // The software tag stays the writer's own.
  EXPECT_NE(Value(exif, "Exif.Image.Software"), "Firmware 1.0");
  EXPECT_EQ(tiff->xmpData()["Xmp.dc.title"].toString(), "lang=\"x-default\" Harbour at dawn");
  EXPECT_EQ(tiff->xmpData()["Xmp.tiff.Orientation"].toString(), "1");
  EXPECT_EQ(tiff->iptcData()["Iptc.Application2.Caption"].toString(), "Boats");

  // The pixels are untouched by the metadata, and the TIFF reads as ours.
  const auto back = ReadPictureFile(folder.Path("full.tif"));
  ASSERT_EQ(back.size(), 1u);
  EXPECT_TRUE(SamePixels(back[0].Bitmap, page.Bitmap));
  EXPECT_EQ(back[0].Params.Orientation, 1);
}

TEST(Metadata, AJpegIsWrittenWithoutMetadata) {
  TempFolder folder;
  WritePhotoWithMetadata(folder.Path("photo.jpg"));
  auto pages = ReadPictureFile(folder.Path("photo.jpg"));
  ASSERT_EQ(pages.size(), 1u);
  ASSERT_TRUE(pages[0].Params.Metadata);
  WritePictureFile(folder.Path("thumb.jpg"), pages[0].Bitmap, pages[0].Params);
  Exiv2::Image::AutoPtr jpeg = Exiv2::ImageFactory::open(folder.Path("thumb.jpg"));
  jpeg->readMetadata();
  EXPECT_TRUE(jpeg->exifData().empty());
  EXPECT_TRUE(jpeg->xmpData().empty());
  EXPECT_TRUE(jpeg->iptcData().empty());
  EXPECT_FALSE(jpeg->iccProfileDefined());
}

// The full-size TIFF of a file's first picture, with the metadata read from it.
std::string TiffOfFirstPage(const std::string& path) {
  auto pages = ReadPictureFile(path);
  if (pages.empty()) return {};
  QBuffer out;
  out.open(QIODevice::WriteOnly);
  WriteTiffPages(out, {TPageRef{&pages[0].Bitmap, &pages[0].Params}});
  return out.data().toStdString();
}

// Threads reading and writing metadata at once (the batch mode's workers)
// write the same bytes as one thread does. The GIMP files carry XMP of a
// namespace exiv2 learns from the first file it parses; the threads start
// before any XMP has been parsed in the process.
TEST(Metadata, ThreadsWriteTheSameBytesAsOneThread) {
  TempFolder folder;
  WritePhotoWithMetadata(folder.Path("photo.jpg"));
  const std::vector<std::string> files = {std::string(CT_TEST_DATA_DIR) + "/psd/gimp-indexed.psd",
                                          std::string(CT_TEST_DATA_DIR) + "/psd/gimp-rgb.psd",
                                          folder.Path("photo.jpg")};
  constexpr int kThreads = 12, kRounds = 6;
  std::vector<std::vector<std::string>> written(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < kRounds * int(files.size()); ++i)
        written[std::size_t(t)].push_back(TiffOfFirstPage(files[std::size_t(i + t) % files.size()]));
    });
  for (std::thread& thread : threads) thread.join();

  for (std::size_t f = 0; f < files.size(); ++f) {
    const std::string alone = TiffOfFirstPage(files[f]);
    ASSERT_NE(alone.find("xmpmeta"), std::string::npos) << files[f];
    int differing = 0;
    for (int t = 0; t < kThreads; ++t)
      for (std::size_t i = 0; i < written[std::size_t(t)].size(); ++i)
        if ((i + std::size_t(t)) % files.size() == f && written[std::size_t(t)][i] != alone) ++differing;
    EXPECT_EQ(differing, 0) << files[f];
  }
}

}  // namespace
