// The format table: its extension lists do not overlap, and each format's
// signature claims files of that format, written by other programs, and no
// other format's files.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "FormatTable.h"
#include "FormatsTestSupport.h"
#include "PictureFiles.h"

namespace {

TEST(FormatTable, EveryExtensionBelongsToOneFormat) {
  std::map<std::string, int> owner;
  for (const PictureFormat& format : PictureFormats()) {
    std::string list = format.Extensions;
    for (std::size_t start = 0; start < list.size();) {
      const std::size_t end = std::min(list.find(';', start), list.size());
      const std::string item = list.substr(start, end - start);
      EXPECT_EQ(item.rfind("*.", 0), 0u) << item;
      const auto [it, added] = owner.emplace(item, format.FileType);
      EXPECT_TRUE(added) << item << " is in the lists of " << it->second << " and " << format.FileType;
      start = end + 1;
    }
  }
}

// The formats whose signature the file's first bytes carry.
std::set<int> ClaimedBy(const std::vector<std::uint8_t>& bytes) {
  FileBytes file;
  file.data = bytes.data();
  file.size = bytes.size();
  std::set<int> types;
  for (const PictureFormat& format : PictureFormats())
    if (format.Signature && format.Signature(file)) types.insert(format.FileType);
  return types;
}

TEST(FormatTable, EachSignatureClaimsItsOwnFormatsFilesOnly) {
  // Small files made by ImageMagick or by hand (tests/data/README.md); the
  // first byte of the qtimage, jpeg2000 and magick inputs is their harness's.
  const struct {
    const char* file;
    bool harnessByte;
    int fileType;  // ioUnknown: no signature claims it
  } cases[] = {
      {"qtimage/seed-png", true, ioPNG},      {"qtimage/seed-bmp", true, ioBMP},
      {"qtimage/seed-rle", true, ioBMP},      {"qtimage/seed-gif", true, ioGIF},
      {"qtimage/seed-ico", true, ioICO},      {"qtimage/seed-cur", true, ioCUR},
      {"qtimage/seed-pbm", true, ioPXM},      {"qtimage/seed-pgm", true, ioPXM},
      {"qtimage/seed-ppm", true, ioPXM},      {"jpeg2000/seed-jp2", true, ioJP2},
      {"jpeg2000/seed-j2k", true, ioJ2K},     {"magick/seed-pcx", true, ioPCX},
      {"magick/seed-dcx", true, ioDCX},       {"magick/seed-psd", true, ioPSD},
      {"magick/seed-tga", true, ioUnknown},   {"magick/seed-tga2", true, ioUnknown},
      {"wmf/seed-t.wmf", false, ioWMF},       {"emf/seed-t.emf", false, ioEMF},
      {"pdf/seed-two-squares.pdf", false, ioPDF},
  };
  for (const auto& c : cases) {
    std::vector<std::uint8_t> bytes = ReadBytes(std::string(CT_TEST_DATA_DIR) + "/fuzz/" + c.file);
    ASSERT_FALSE(bytes.empty()) << c.file;
    if (c.harnessByte) bytes.erase(bytes.begin());
    const std::set<int> expected = c.fileType == ioUnknown ? std::set<int>{} : std::set<int>{c.fileType};
    EXPECT_EQ(ClaimedBy(bytes), expected) << c.file;
  }
  // JPEG and TIFF, from the program's own writers; a few bytes of nothing.
  TempFolder folder;
  for (const auto& [name, fileType] : {std::pair{"a.jpg", ioJPEG}, std::pair{"a.tif", ioTIFF}}) {
    TIOParams params;
    WritePictureFile(folder.Path(name), PatternBitmap(4, 4), params);
    EXPECT_EQ(ClaimedBy(ReadBytes(folder.Path(name))), std::set<int>{fileType}) << name;
  }
  EXPECT_EQ(ClaimedBy({'B'}), std::set<int>{});
  EXPECT_EQ(ClaimedBy({}), std::set<int>{});
}

}  // namespace
