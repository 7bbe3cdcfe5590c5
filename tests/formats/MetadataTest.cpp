// Photo metadata: EXIF, XMP and IPTC of the source go into the full-size TIFF
// (upright, with its own size), never into a JPEG; read back with exiv2.
#include <gtest/gtest.h>

#include <exiv2/exiv2.hpp>

#include "FormatsTestSupport.h"
#include "PictureFiles.h"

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

}  // namespace
