// Files whose extension lies about their format: the extension's reader goes
// first; only when it refuses a file that carries another readable format's
// signature is the file read by its content.
#include <gtest/gtest.h>

#include <functional>

#include "FormatsTestSupport.h"
#include "PictureFiles.h"
#include "codecs/Codecs.h"

namespace {

// The bytes of a picture written by the program's own writer under `name`.
std::vector<std::uint8_t> Written(const TempFolder& folder, const std::string& name, int pages = 1) {
  std::vector<TIEBitmap> bitmaps;
  for (int i = 0; i < pages; ++i) bitmaps.push_back(PatternBitmap(12 + i, 8));
  std::vector<TPageRef> refs;
  for (const TIEBitmap& bitmap : bitmaps) refs.push_back({&bitmap, nullptr});
  const std::string path = folder.Path("source-" + name);
  if (pages == 1) {
    TIOParams params;
    WritePictureFile(path, bitmaps[0], params);
  } else {
    WriteMultiPictureFile(path, refs, ioUnknown);
  }
  return ReadBytes(path);
}

struct Lie {
  const char* name;    // the name the file is given
  const char* source;  // the name it was written under
  int pages;
  int fileType;        // the format actually read
};

class ReadByContent : public ::testing::TestWithParam<Lie> {};

TEST_P(ReadByContent, GivesEveryPageWithTheFormatActuallyRead) {
  const Lie& lie = GetParam();
  TempFolder folder;
  const std::string path = folder.Path(lie.name);
  WriteBytes(path, Written(folder, lie.source, lie.pages));
  const std::vector<TPicturePage> pages = ReadPictureFile(path);
  ASSERT_EQ(int(pages.size()), lie.pages);
  const auto data = ReadFileData(path);
  for (int i = 0; i < lie.pages; ++i) {
    const TPicturePage& page = pages[std::size_t(i)];
    EXPECT_EQ(page.Params.FileType, lie.fileType);
    EXPECT_EQ(page.Params.FileName, path);
    EXPECT_EQ(page.Bitmap.Width(), 12 + i);
    if (lie.fileType != ioJPEG) {
      EXPECT_TRUE(SamePixels(page.Bitmap, PatternBitmap(12 + i, 8)));
    }
    // A page decoded again on its own comes from the same reader.
    const TPicturePage again = ReadPicturePage(data->Bytes(), i);
    EXPECT_EQ(again.Params.FileType, lie.fileType);
    EXPECT_TRUE(SamePixels(again.Bitmap, page.Bitmap));
  }
  // So do the strip's reduced reads.
  int previews = 0;
  ReadPicturePreviews(data->Bytes(), 4, 4, [&](TPicturePage&& page) {
    EXPECT_EQ(page.Params.FileType, lie.fileType);
    ++previews;
  });
  EXPECT_EQ(previews, lie.pages);
}

INSTANTIATE_TEST_SUITE_P(Table, ReadByContent,
                         ::testing::Values(Lie{"png.jpg", "a.png", 1, ioPNG}, Lie{"jpeg.png", "a.jpg", 1, ioJPEG},
                                           Lie{"tiff.bmp", "a.tif", 2, ioTIFF}, Lie{"jpeg.tif", "a.jpg", 1, ioJPEG}),
                         [](const auto& info) {
                           std::string name = info.param.name;
                           for (char& c : name)
                             if (c == '.') c = '_';
                           return name;
                         });

// What the JPEG reader itself says of these bytes.
std::string JpegReaderReason(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  FileBytes file;
  file.data = bytes.data();
  file.size = bytes.size();
  file.fileName = path;
  try {
    JpegCodec().Read(file, ioJPEG, [](TPicturePage&&) {});
  } catch (const PictureReadError& e) {
    return e.what();
  }
  return "the JPEG reader read it";
}

struct Refused {
  const char* description;
  std::function<std::vector<std::uint8_t>(const TempFolder&)> bytes;
};

class RefusedAsJpeg : public ::testing::TestWithParam<Refused> {};

// Garbage, a damaged JPEG, and a damaged file of another format named .jpg
// keep the JPEG reader's reason: a signature is tried once, never in a loop.
TEST_P(RefusedAsJpeg, WithTheJpegReadersReason) {
  TempFolder folder;
  const std::string path = folder.Path("photo.jpg");
  const std::vector<std::uint8_t> bytes = GetParam().bytes(folder);
  WriteBytes(path, bytes);
  std::string message = "no error";
  try {
    ReadPictureFile(path);
  } catch (const PictureReadError& e) {
    message = e.what();
  }
  EXPECT_EQ(message, JpegReaderReason(path, bytes)) << GetParam().description;
}

INSTANTIATE_TEST_SUITE_P(
    Table, RefusedAsJpeg,
    ::testing::Values(Refused{"garbage",
                              [](const TempFolder&) {
                                std::vector<std::uint8_t> bytes(300);
                                for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = std::uint8_t(i * 37 + 11);
                                return bytes;
                              }},
                      Refused{"truncated JPEG",
                              [](const TempFolder& f) {
                                auto bytes = Written(f, "a.jpg");
                                bytes.resize(bytes.size() / 2);
                                return bytes;
                              }},
                      Refused{"truncated PNG", [](const TempFolder& f) {
                                auto bytes = Written(f, "a.png");
                                bytes.resize(40);
                                return bytes;
                              }}));

}  // namespace
