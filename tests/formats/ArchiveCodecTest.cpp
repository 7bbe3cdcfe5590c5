// Archives made by zip, 7z, bsdtar and gzip: every picture file inside is
// read as a file of its own, in archive order, and what cannot be read is
// named member by member.
#if CT_WITH_ARCHIVE
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "AllocationGate.h"
#include "ArchiveMembers.h"
#include "FileFormats.h"
#include "FormatsTestSupport.h"
#include "PictureFiles.h"
#include "codecs/Codecs.h"

namespace {

const std::string kFolder = std::string(CT_TEST_DATA_DIR) + "/archive/";

// What a read of an archive gave: its pages, and the error it ended with.
struct ArchiveRead {
  std::vector<TPicturePage> pages;
  std::string error;
};

ArchiveRead Collect(const std::function<void(const PageSink&)>& read) {
  ArchiveRead result;
  try {
    read([&](TPicturePage&& page) { result.pages.push_back(std::move(page)); });
  } catch (const PictureReadError& e) {
    result.error = e.what();
  }
  return result;
}

// The archive streamed from its file, as Open and the batch mode read it.
ArchiveRead FromFile(const std::string& path) {
  return Collect([&](const PageSink& sink) { ReadPictureFile(path, sink); });
}

// The same archive's bytes in memory, through the codec dispatch.
ArchiveRead FromBytes(const std::string& path) {
  const auto data = ReadFileData(path);
  return Collect([&](const PageSink& sink) { ReadPictureData(data->Bytes(), sink); });
}

void Shell(const std::string& command) { ASSERT_EQ(std::system(command.c_str()), 0) << command; }

struct MemberPage {
  const char* member;
  int imageIndex, imageCount;
};

struct MixedArchive {
  const char* name;
  std::vector<MemberPage> pages;  // in the order the archiver stored the members
  // bsdtar's format for an archive made when the test runs (too large to keep), or nullptr.
  const char* bsdtarFormat = nullptr;
};

// The archive's path: kept, or made by bsdtar of the members in the kept archives' order.
std::string ArchivePath(const MixedArchive& archive, const TempFolder& folder) {
  if (!archive.bsdtarFormat) return kFolder + archive.name;
  const std::string path = folder.Path(archive.name);
  const std::string command = "cd '" + kFolder + "members' && bsdtar --format " + archive.bsdtarFormat + " -cf '" +
                              path + "' 1-first.png notes.txt sub/2-second.jpg 3-lies.jpg inner.zip 4-pages.tif 5-broken.png";
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
  return path;
}

class MixedArchives : public ::testing::TestWithParam<MixedArchive> {};

// Each archive holds, among others, a text file (skipped), a PNG named .jpg
// (read by its content), a cut-off PNG and a zip (both named as not read).
TEST_P(MixedArchives, GiveEveryPictureFileInArchiveOrderUnderItsOwnName) {
  const MixedArchive& archive = GetParam();
  const TempFolder folder;
  const std::string path = ArchivePath(archive, folder);
  for (const ArchiveRead& read : {FromFile(path), FromBytes(path)}) {
    ASSERT_EQ(read.pages.size(), archive.pages.size());
    for (std::size_t i = 0; i < read.pages.size(); ++i) {
      const MemberPage& expected = archive.pages[i];
      const TIOParams& params = read.pages[i].Params;
      EXPECT_EQ(params.FileName, path + "/" + expected.member);
      EXPECT_EQ(params.ImageIndex, expected.imageIndex);
      EXPECT_EQ(params.ImageCount, expected.imageCount);
      // The member decodes exactly as the file it was packed from.
      const std::vector<TPicturePage> original = ReadPictureFile(kFolder + "members/" + expected.member);
      EXPECT_EQ(params.FileType, original.at(std::size_t(expected.imageIndex)).Params.FileType);
      EXPECT_TRUE(SamePixels(read.pages[i].Bitmap, original.at(std::size_t(expected.imageIndex)).Bitmap))
          << expected.member;
    }
    EXPECT_NE(read.error.find("Cannot read \"" + path + "/5-broken.png\""), std::string::npos) << read.error;
    EXPECT_NE(read.error.find("Cannot read \"" + path + "/inner.zip\": archives inside an archive are not read"),
              std::string::npos)
        << read.error;
    EXPECT_EQ(read.error.find("notes.txt"), std::string::npos) << read.error;
  }
  for (const TPicturePage& page : FromFile(path).pages)
    if (page.Params.FileName == path + "/3-lies.jpg") {
      EXPECT_EQ(page.Params.FileType, ioPNG);
    }
}

const std::vector<MemberPage> kStoredOrder{{"1-first.png", 0, 1},
                                           {"sub/2-second.jpg", 0, 1},
                                           {"3-lies.jpg", 0, 1},
                                           {"4-pages.tif", 0, 2},
                                           {"4-pages.tif", 1, 2}};
// 7z stores the members sorted by name.
const std::vector<MemberPage> kSortedOrder{
    {"1-first.png", 0, 1}, {"3-lies.jpg", 0, 1}, {"4-pages.tif", 0, 2}, {"4-pages.tif", 1, 2}, {"sub/2-second.jpg", 0, 1}};

INSTANTIATE_TEST_SUITE_P(Archivers, MixedArchives,
                         ::testing::Values(MixedArchive{"mixed.zip", kStoredOrder}, MixedArchive{"mixed.tgz", kStoredOrder},
                                           MixedArchive{"mixed.7z", kSortedOrder},
                                           MixedArchive{"bsdtar.iso", kStoredOrder, "iso9660"},
                                           MixedArchive{"bsdtar.7z", kStoredOrder, "7zip"}),
                         [](const auto& info) {
                           std::string name = info.param.name;
                           for (char& c : name)
                             if (c == '.') c = '_';
                           return name;
                         });

// The Open dialog's last piece and dropped folders take archives in.
TEST(Archive, TheOpenDialogAndDroppedFoldersOfferArchives) {
  const std::string piece = OtherPicturesFilterPiece();
  for (const char* extension : {"*.zip;", "*.7z;", "*.tgz;", "*.gz;", "*.iso;"})
    EXPECT_NE(piece.find(extension), std::string::npos) << extension << " in " << piece;
  EXPECT_TRUE(IsReadableFileName("photos.zip"));
  EXPECT_TRUE(IsReadableFileName("scan.tif.gz"));
}

TEST(Archive, ASingleCompressedFileIsReadUnderItsOwnName) {
  const std::string path = kFolder + "pages.tif.gz";
  const ArchiveRead read = FromFile(path);
  EXPECT_EQ(read.error, "");
  ASSERT_EQ(read.pages.size(), 2u);
  EXPECT_EQ(read.pages[1].Params.FileName, path + "/pages.tif");
  EXPECT_TRUE(SamePixels(read.pages[1].Bitmap, ReadPictureFile(kFolder + "members/4-pages.tif").at(1).Bitmap));
}

// Member names are bytes, as file names are: a Unicode name of 7z or zip in
// UTF-8 also in the C locale the tests run in, a tar's name of any bytes as stored.
TEST(Archive, MemberNamesAreTheirBytes) {
  TempFolder folder;
  const std::string unicode = "\xC3\x9C" "ber stra\xC3\x9F" "e.png", bytes = "bad\xFF.png";
  const std::string members = folder.Path("m");
  Shell("mkdir '" + members + "' && cp '" + kFolder + "members/1-first.png' '" + members + "/" + unicode + "' && cp '" +
        kFolder + "members/1-first.png' '" + members + "/" + bytes + "' && cd '" + members +
        "' && LC_ALL=C.UTF-8 7z a -bso0 -bsp0 ../u.7z '" + unicode + "' && LC_ALL=C.UTF-8 zip -q ../u.zip '" + unicode +
        "' && bsdtar -cf ../b.tar '" + bytes + "'");
  for (const auto& [archive, member] : {std::pair{"u.7z", unicode}, {"u.zip", unicode}, {"b.tar", bytes}}) {
    const std::string path = folder.Path(archive);
    const ArchiveRead read = FromFile(path);
    EXPECT_EQ(read.error, "") << archive;
    ASSERT_EQ(read.pages.size(), 1u) << archive;
    EXPECT_EQ(read.pages[0].Params.FileName, path + "/" + member);
  }
}

TEST(Archive, EncryptedMembersAreNamedAndNotRead) {
  const std::string zip = kFolder + "secret.zip";  // zip -P
  const ArchiveRead read = FromFile(zip);
  EXPECT_TRUE(read.pages.empty());
  for (const char* member : {"1-first.png", "sub/2-second.jpg"})
    EXPECT_NE(read.error.find("Cannot read \"" + zip + "/" + member + "\": it is encrypted"), std::string::npos)
        << read.error;
  // 7z encrypts the data, or the names too.
  TempFolder folder;
  Shell("cd '" + kFolder + "members' && 7z a -bso0 -bsp0 -psecret '" + folder.Path("data.7z") +
        "' 1-first.png && 7z a -bso0 -bsp0 -psecret -mhe=on '" + folder.Path("names.7z") + "' 1-first.png");
  EXPECT_NE(FromFile(folder.Path("data.7z")).error.find("/data.7z/1-first.png\": it is encrypted"), std::string::npos)
      << FromFile(folder.Path("data.7z")).error;
  EXPECT_NE(FromFile(folder.Path("names.7z")).error.find("/names.7z\": it is encrypted"), std::string::npos)
      << FromFile(folder.Path("names.7z")).error;
}

TEST(Archive, RefusesWhatCannotBeUnpacked) {
  TempFolder folder;
  // A compiled help file begins with "ITSF"; libarchive reads no such file.
  WriteBytes(folder.Path("help.chm"), {'I', 'T', 'S', 'F', 3, 0, 0, 0, 0x60, 0, 0, 0, 1, 0, 0, 0});
  Shell("cd '" + folder.Folder() + "' && echo text > notes.txt && zip -q text.zip notes.txt");
  const std::vector<std::uint8_t> zip = ReadBytes(kFolder + "mixed.zip");
  WriteBytes(folder.Path("cut.zip"), std::vector<std::uint8_t>(zip.begin(), zip.begin() + 900));
  struct Case {
    const char* name;
    const char* reason;
    std::size_t pages;
  };
  for (const Case& c : {Case{"help.chm", "it is a compiled help file (CHM)", 0},
                        Case{"text.zip", "it holds no picture file", 0},
                        Case{"cut.zip", "it is damaged or cut short", 2}}) {
    const std::string path = folder.Path(c.name);
    const ArchiveRead read = FromFile(path);
    EXPECT_EQ(read.pages.size(), c.pages) << c.name;
    EXPECT_NE(read.error.find("Cannot read \"" + path + "\": " + c.reason), std::string::npos) << read.error;
  }
}

TEST(Archive, APictureUnderAnArchiveNameIsReadByItsContent) {
  TempFolder folder;
  const std::string path = folder.Path("photo.zip");
  WriteBytes(path, ReadBytes(kFolder + "members/1-first.png"));
  const ArchiveRead read = FromFile(path);
  EXPECT_EQ(read.error, "");
  ASSERT_EQ(read.pages.size(), 1u);
  EXPECT_EQ(read.pages[0].Params.FileType, ioPNG);
  EXPECT_EQ(read.pages[0].Params.FileName, path);
}

// The fuzz harness's inputs, read as the harness reads them: each gives
// pages or a read error, never anything worse.
TEST(Archive, ReadsTheKeptFuzzInputsCleanly) {
  const std::string folder = std::string(CT_TEST_DATA_DIR) + "/fuzz/archive/";
  int pages = 0;
  for (const std::string& name : FilesIn(folder)) {
    const std::vector<std::uint8_t> bytes = ReadBytes(folder + name);
    const FileBytes file{bytes.data(), bytes.size(), "fuzz.tif.gz"};
    pages += int(Collect([&](const PageSink& sink) { ArchiveCodec()->Read(file, ioArchive, sink); }).pages.size());
  }
  EXPECT_GE(pages, 10);
}

// Lowered bounds, so that a bomb of 72 MiB of zeros shows them quickly.
class ArchiveBounds : public ::testing::Test {
 protected:
  void SetUp() override {
    Shell("cd '" + folder_.Folder() +
          "' && head -c 72M /dev/zero > zeros.tif && cp zeros.tif zeros.bin && zip -q bomb.zip zeros.tif"
          " && bsdtar -czf bomb.tgz zeros.bin && rm zeros.tif zeros.bin");
  }
  void TearDown() override { SetArchiveUnpackLimits(0, 0); }
  TempFolder folder_;
};

TEST_F(ArchiveBounds, ABombStopsAtTheArchiveBound) {
  SetArchiveUnpackLimits(16 << 20, 1 << 30);
  // Skipped members count too where skipping unpacks them (a compressed tar).
  for (const char* name : {"bomb.zip", "bomb.tgz"}) {
    const std::string path = folder_.Path(name);
    const ArchiveRead read = FromFile(path);
    EXPECT_TRUE(read.pages.empty());
    EXPECT_EQ(read.error, "Cannot read \"" + path +
                              "\": only the first 0 picture files were read: it unpacks to more than 16 MiB, the most "
                              "one archive may bring");
  }
}

// A cancelled command stops a long unpacking at the thread's gate, as it
// stops a decode before an allocation, even where nothing is allocated.
TEST_F(ArchiveBounds, TheThreadsGateMayStopALongUnpacking) {
  int asked = 0;
  TAllocationGateFunction gate([&](std::size_t) {
    ++asked;
    return false;
  });
  const TAllocationGateScope scope(&gate);
  const std::string path = folder_.Path("bomb.tgz");
  // Its one member is skipped, never allocated: the gate stops the skipping at its first look.
  EXPECT_EQ(FromFile(path).error, "Cannot read \"" + path + "\": its unpacking was given up");
  EXPECT_EQ(asked, 1);
}

TEST_F(ArchiveBounds, AMemberLargerThanTheMemberBoundIsNamed) {
  SetArchiveUnpackLimits(1 << 30, 8 << 20);
  const std::string path = folder_.Path("bomb.zip");
  EXPECT_EQ(FromFile(path).error, "Cannot read \"" + path +
                                      "/zeros.tif\": it unpacks to more than 8 MiB, the most one file in an archive "
                                      "may hold");
}

}  // namespace

#endif  // CT_WITH_ARCHIVE
