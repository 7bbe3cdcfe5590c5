// Bad files and bad targets: each gets a clear error naming the file, and
// nothing is lost: no crash, no partial file, an old file left intact.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include <QFile>

#include <csignal>
#include <cstdio>
#include <functional>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <tiffio.h>
#include <unistd.h>

#include "FormatsTestSupport.h"
#include "PictureFiles.h"

namespace {

// Serves as both the group id and the user id of the child in InChild.
constexpr uid_t kNobody = 65534;

// Runs body in a child process (as the unprivileged user when asked and
// when the tests run as root, so that file permissions apply) and returns
// whether it returned true there. Limits set in the child stay there.
bool InChild(const std::function<bool()>& body, bool unprivileged, rlim_t fileSizeLimit = RLIM_INFINITY) {
  // The child works on a copy of the memory, so body can use what it captured, but its changes
  // there do not reach the parent. Only the exit status comes back.
  const pid_t pid = fork();
  if (pid == 0) {
    // The group is changed first, because a process that has given up root may no longer change
    // it. If either call fails, status 3 makes InChild return false, so the body never runs with
    // root's rights by mistake.
    if (unprivileged && geteuid() == 0 && (setgid(kNobody) != 0 || setuid(kNobody) != 0)) _exit(3);
    // The default action of SIGXFSZ ends the process, so it is ignored before the limit is set.
    // The write then returns an error that the code under test has to report.
    if (fileSizeLimit != RLIM_INFINITY) {
      std::signal(SIGXFSZ, SIG_IGN);  // a write past the limit then fails with EFBIG
      const rlimit limit{fileSizeLimit, fileSizeLimit};
      setrlimit(RLIMIT_FSIZE, &limit);
    }
    // An exception that leaves body counts as false.
    bool ok = false;
    try {
      ok = body();
    } catch (...) {
    }
    // _exit skips destructors and exit handlers, so the child does not delete the parent's
    // temporary folder or flush output buffers copied from the parent.
    _exit(ok ? 0 : 1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  // A child ended by a signal did not exit normally, so a crash counts as false too.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Turns the outcome of action into text that a test can compare. Another standard exception or no
// exception gives a text of its own, so a failed comparison shows what happened instead. Handlers
// are tried in order, so Error is named before the general one.
template <typename Error>
std::string MessageOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const Error& e) {
    return e.what();
  } catch (const std::exception& e) {
    return std::string("wrong error: ") + e.what();
  }
  return "no error";
}

std::string ReadMessage(const std::string& path) {
  return MessageOf<PictureReadError>([&] { ReadPictureFile(path); });
}

// --- files that cannot be opened -----------------------------------------------------

TEST(BadInput, FilesThatCannotBeOpenedGiveTheFileOpenMessage) {
  TempFolder folder;
  const std::string missing = folder.Path("missing.jpg");
  EXPECT_EQ(MessageOf<FileOpenError>([&] { ReadPictureFile(missing); }),
            "Cannot open file \"" + missing + "\". No such file or directory");
  const std::string dir = folder.Path("folder.tif");
  // The folder has a picture's name, so its extension does not get it refused before the opening.
  ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
  EXPECT_EQ(MessageOf<FileOpenError>([&] { ReadPictureFile(dir); }),
            "Cannot open file \"" + dir + "\". Is a directory");
  const std::string empty = folder.Path("empty.png");
  WriteBytes(empty, {});
  EXPECT_EQ(MessageOf<FileOpenError>([&] { ReadPictureFile(empty); }),
            "Cannot open file \"" + empty + "\". The file is empty");
}

// A valid picture is written first, so its mode is the only cause for refusal. Root could read it
// in spite of mode 0, which is why the reading is done in an unprivileged child.
TEST(BadInput, AFileWithoutReadPermissionGivesTheFileOpenMessage) {
  TempFolder folder;
  // The other user must be able to pass through the folder, or the denial would come from the
  // folder and not from the file.
  ASSERT_EQ(chmod(folder.Folder().c_str(), 0755), 0);
  const std::string path = folder.Path("secret.jpg");
  TIOParams params;
  WritePictureFile(path, PatternBitmap(8, 8), params);
  ASSERT_EQ(chmod(path.c_str(), 0), 0);
  EXPECT_TRUE(InChild(
      [&] {
        return MessageOf<FileOpenError>([&] { ReadPictureFile(path); }) ==
               "Cannot open file \"" + path + "\". Permission denied";
      },
      true));
}

TEST(BadInput, NamesWithoutAReadableFormatAreRefusedBeforeOpening) {
  // None of these paths exist, so a message about the name shows that the name was judged before
  // any attempt to open the file.
  EXPECT_NE(ReadMessage("/nonexistent/photo").find("names no picture format"), std::string::npos);
  EXPECT_NE(ReadMessage("/nonexistent/photo.pix").find("names no picture format"), std::string::npos);
  EXPECT_NE(ReadMessage("/nonexistent/photo.lyr").find("cannot be read"), std::string::npos);
}

// --- files that cannot be decoded --------------------------------------------------------

std::vector<std::uint8_t> JpegBytes(const TempFolder& folder) {
  // The good picture stays in the folder as good.jpg, so a test that uses this must give its
  // damaged file another name.
  TIOParams params;
  WritePictureFile(folder.Path("good.jpg"), PatternBitmap(64, 64), params);
  return ReadBytes(folder.Path("good.jpg"));
}

std::vector<std::uint8_t> TiffBytes(const TempFolder& folder, int compression = ioTIFF_LZW) {
  TIOParams params;
  params.TIFF_Compression = compression;
  WritePictureFile(folder.Path("good.tif"), PatternBitmap(64, 64), params);
  return ReadBytes(folder.Path("good.tif"));
}

// The bytes are taken by value, so the caller's copy stays whole. Callers pass a size below the
// current one; a larger size would append zeros.
std::vector<std::uint8_t> Cut(std::vector<std::uint8_t> bytes, std::size_t size) {
  bytes.resize(size);
  return bytes;
}

// The garbage depends only on the position, so each run tests the same bytes. Byte 8, for example,
// becomes 222: 8 * 2654435761 shifted right by 13 is 2592222, and its low byte is 222.
std::vector<std::uint8_t> WithGarbageAfter(std::vector<std::uint8_t> bytes, std::size_t headerSize) {
  for (std::size_t i = headerSize; i < bytes.size(); ++i) bytes[i] = std::uint8_t((i * 2654435761u) >> 13);
  return bytes;
}

// The offset where the JPEG's entropy-coded data begins (after the SOS header).
std::size_t JpegScanStart(const std::vector<std::uint8_t>& jpeg) {
  // The walk starts after the two-byte start marker. A segment's length is big-endian and counts
  // its own two bytes but not the two of the marker, hence the step of 2 + length: a segment at 2
  // with length 16 is followed by one at 20.
  std::size_t i = 2;
  while (i + 4 < jpeg.size()) {
    const std::size_t length = std::size_t(jpeg[i + 2] << 8 | jpeg[i + 3]);
    if (jpeg[i + 1] == 0xDA) return i + 2 + length;
    i += 2 + length;
  }
  // Without a scan header the result is the size, and WithGarbageAfter then changes nothing.
  return jpeg.size();
}

// Sets the size in the JPEG's frame header.
std::vector<std::uint8_t> JpegClaiming(std::vector<std::uint8_t> jpeg, int width, int height) {
  // The bound keeps all bytes up to i + 8 inside the data. Without a baseline frame header (0xC0)
  // the bytes come back unchanged.
  for (std::size_t i = 2; i + 9 < jpeg.size();) {
    if (jpeg[i + 1] == 0xC0) {
      // The height comes before the width in the frame header, each with its high byte first:
      // 20000 is stored as 0x4E, 0x20.
      jpeg[i + 5] = std::uint8_t(height >> 8), jpeg[i + 6] = std::uint8_t(height);
      jpeg[i + 7] = std::uint8_t(width >> 8), jpeg[i + 8] = std::uint8_t(width);
      break;
    }
    i += 2 + std::size_t(jpeg[i + 2] << 8 | jpeg[i + 3]);
  }
  return jpeg;
}

// Replaces the value of a LONG or SHORT entry of a little-endian TIFF's first directory.
std::vector<std::uint8_t> TiffPatched(std::vector<std::uint8_t> tiff, std::uint16_t tag, std::uint32_t value) {
  const auto u16 = [&](std::size_t at) { return std::uint32_t(tiff[at] | tiff[at + 1] << 8); };
  // Bytes 4 to 7 of the header hold the offset of the first directory. The directory is a two-byte
  // entry count followed by entries of 12 bytes: tag at 0, type at 2, count at 4 and value at 8.
  const std::size_t directory = u16(4) | u16(6) << 16;
  const std::uint32_t entries = u16(directory);
  for (std::uint32_t e = 0; e < entries; ++e) {
    const std::size_t entry = directory + 2 + e * 12;
    if (u16(entry) != tag) continue;
    // 100000 does not fit in 16 bits, so a SHORT entry becomes a LONG. 20000 fits, and the entry
    // keeps its type.
    if (u16(entry + 2) == TIFF_SHORT && value > 0xFFFF) {
      tiff[entry + 2] = TIFF_LONG;  // room for a larger value
    }
    // All four bytes are set even for a SHORT. Its value lies in the first two and the others
    // become zero. In an entry whose values need more than four bytes, this field is the offset of
    // the values, so the patch moves the whole list.
    for (int b = 0; b < 4; ++b) tiff[entry + 8 + std::size_t(b)] = std::uint8_t(value >> (8 * b));
  }
  return tiff;
}

// The offset of the next-directory pointer after the first directory.
std::vector<std::uint8_t> TiffWithNextPageAt(std::vector<std::uint8_t> tiff, std::uint32_t offset) {
  const std::size_t directory = std::size_t(tiff[4] | tiff[5] << 8 | tiff[6] << 16 | tiff[7] << 24);
  // The pointer follows the last entry: with 10 entries it lies 2 + 120 = 122 bytes after the
  // start of the directory.
  const std::size_t next = directory + 2 + std::size_t(tiff[directory] | tiff[directory + 1] << 8) * 12;
  for (int b = 0; b < 4; ++b) tiff[next + std::size_t(b)] = std::uint8_t(offset >> (8 * b));
  return tiff;
}

// One row of the table. The name chooses the format by its extension and also names the test. The
// bytes come from a function because making them needs the temporary folder, which exists only
// while the test runs.
struct BadFile {
  const char* description;
  const char* name;
  std::function<std::vector<std::uint8_t>(const TempFolder&)> bytes;
};

class BadFiles : public ::testing::TestWithParam<BadFile> {};

TEST_P(BadFiles, AreRefusedWithAReadErrorNamingTheFile) {
  TempFolder folder;
  const std::string path = folder.Path(GetParam().name);
  WriteBytes(path, GetParam().bytes(folder));
  const std::string message = ReadMessage(path);
  // rfind from position 0 that returns 0 means that the message starts with this text. The reason
  // after it is left open, as it differs from case to case.
  EXPECT_EQ(message.rfind("Cannot read \"" + path + "\": ", 0), 0u) << GetParam().description << ": " << message;
}

// The signature and the start of the first chunk, without the chunk's data. It serves as wrong
// content under the names .jpg and .fax.
const std::vector<std::uint8_t> kPngSignature = {0x89, 'P', 'N', 'G', 13, 10, 26, 10, 0, 0, 0, 13, 'I', 'H', 'D', 'R'};

INSTANTIATE_TEST_SUITE_P(
    Table, BadFiles,
    ::testing::Values(
        BadFile{"truncated JPEG", "cut.jpg", [](const TempFolder& f) { auto b = JpegBytes(f); return Cut(b, b.size() / 2); }},
        BadFile{"JPEG cut in its header", "head.jpg", [](const TempFolder& f) { return Cut(JpegBytes(f), 40); }},
        BadFile{"JPEG with garbage after its header", "garbage.jpg",
                [](const TempFolder& f) { auto b = JpegBytes(f); return WithGarbageAfter(b, JpegScanStart(b)); }},
        BadFile{"JPEG claiming 65535 x 65535 pixels", "huge.jpg",
                [](const TempFolder& f) { return JpegClaiming(JpegBytes(f), 65535, 65535); }},
        BadFile{"JPEG claiming 20000 x 20000 pixels in a few bytes", "lying.jpg",
                [](const TempFolder& f) { return JpegClaiming(JpegBytes(f), 20000, 20000); }},
        BadFile{"PNG named .jpg", "png.jpg", [](const TempFolder&) { return kPngSignature; }},
        BadFile{"truncated TIFF", "cut.tif", [](const TempFolder& f) { auto b = TiffBytes(f); return Cut(b, b.size() / 2); }},
        BadFile{"TIFF header only", "header.tif", [](const TempFolder& f) { return Cut(TiffBytes(f), 8); }},
        BadFile{"TIFF with garbage after its header", "garbage.tif",
                [](const TempFolder& f) { return WithGarbageAfter(TiffBytes(f), 8); }},
        BadFile{"TIFF with garbage picture data", "data.tif",
                [](const TempFolder& f) { return WithGarbageAfter(TiffBytes(f, ioTIFF_LZW), 8 + 64); }},
        BadFile{"TIFF claiming 100000 x 100000 pixels", "huge.tif",
                [](const TempFolder& f) {
                  // Both patches change entries in place, so the directory keeps its size and the
                  // second patch finds its tag where it was.
                  return TiffPatched(TiffPatched(TiffBytes(f), TIFFTAG_IMAGEWIDTH, 100000), TIFFTAG_IMAGELENGTH, 100000);
                }},
        BadFile{"TIFF claiming 20000 x 20000 pixels in a few bytes", "lying.tif",
                [](const TempFolder& f) {
                  return TiffPatched(TiffPatched(TiffBytes(f), TIFFTAG_IMAGEWIDTH, 20000), TIFFTAG_IMAGELENGTH, 20000);
                }},
        BadFile{"TIFF whose picture data lies outside the file", "offset.tif",
                [](const TempFolder& f) { return TiffPatched(TiffBytes(f, ioTIFF_UNCOMPRESSED), TIFFTAG_STRIPOFFSETS, 0x7FFFFF00); }},
        BadFile{"TIFF whose next page lies outside the file", "page.tif",
                [](const TempFolder& f) { return TiffWithNextPageAt(TiffBytes(f), 0x7FFFFF00); }},
        BadFile{"TIFF whose directory claims more entries than the file holds", "entries.tif",
                [](const TempFolder& f) {
                  auto b = TiffBytes(f);
                  const std::size_t directory = std::size_t(b[4] | b[5] << 8 | b[6] << 16 | b[7] << 24);
                  // The count becomes 65535, and that many entries would need 786420 bytes, far
                  // more than this small picture's file has.
                  b[directory] = b[directory + 1] = 0xFF;
                  return b;
                }},
        BadFile{"PNG named .fax", "png.fax", [](const TempFolder&) { return kPngSignature; }}),
    [](const auto& info) {
      // Test names may hold only letters, digits and underscores, so cut.jpg becomes cut_jpg. They
      // must also be unique, so no two rows may share a file name.
      std::string name = info.param.name;
      for (char& c : name)
        if (c == '.') c = '_';
      return name;
    });

// A TIFF whose FillOrder tag holds a bad value (libtiff complains, then reads
// on) and whose one strip lies past the end of the file.
std::vector<std::uint8_t> TiffWithBadFillOrderAndDataOutside(const std::string& path) {
  TIFF* tif = TIFFOpen(path.c_str(), "w");
  // ASSERT_TRUE cannot be used here, because it needs a function that returns nothing.
  EXPECT_TRUE(tif);
  std::vector<std::uint8_t> row(16 * 3, 128);
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, 16);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, 8);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  // As many rows as the picture has make a single strip, so its offset is stored in the directory
  // entry itself and can be patched there.
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 8);
  // The tag is set to a valid value only so that the directory has an entry for it to be spoiled
  // below.
  TIFFSetField(tif, TIFFTAG_FILLORDER, FILLORDER_MSB2LSB);
  for (int y = 0; y < 8; ++y) TIFFWriteScanline(tif, row.data(), std::uint32_t(y), 0);
  // Closing writes the directory and completes the file, so it must come before the bytes are read
  // back.
  TIFFClose(tif);
  std::vector<std::uint8_t> bytes = ReadBytes(path);
  const auto u16 = [&](std::size_t at) { return std::uint32_t(bytes[at] | bytes[at + 1] << 8); };
  const std::size_t ifd = u16(4) | u16(6) << 16;  // little-endian, as written here
  for (std::uint32_t entry = 0; entry < u16(ifd); ++entry) {
    const std::size_t at = ifd + 2 + 12 * entry;
    if (u16(at) == TIFFTAG_FILLORDER) bytes[at + 8] = 0x33;            // 0x3333: no fill order
    if (u16(at) == TIFFTAG_FILLORDER) bytes[at + 9] = 0x33;
    // The third byte of a little-endian offset counts in units of 65536. The picture data is only
    // 16 * 8 * 3 = 384 bytes, so the changed offset lies far past the end.
    if (u16(at) == TIFFTAG_STRIPOFFSETS) bytes[at + 10] = 0x01;        // 65536 past the real place
  }
  return bytes;
}

TEST(BadInput, ATiffRefusalNamesItsOwnCauseNotAComplaintLibtiffReadPast) {
  TempFolder folder;
  const std::string path = folder.Path("fill.tif");
  WriteBytes(path, TiffWithBadFillOrderAndDataOutside(path));
  const std::string message = MessageOf<PictureReadError>([&] { ReadPictureFile(path); });
  // The whole message is compared, so a text about the fill order, which libtiff meets first,
  // would fail the test.
  EXPECT_EQ(message, "Cannot read \"" + path + "\": the picture data of a page lies outside the file");
}

TEST(BadInput, ASizePastTheGuardSaysSo) {
  TempFolder folder;
  const std::string path = folder.Path("huge.tif");
  WriteBytes(path, TiffPatched(TiffPatched(TiffBytes(folder), TIFFTAG_IMAGEWIDTH, 100000), TIFFTAG_IMAGELENGTH, 100000));
  // The message must hold both numbers, so the user can see which size was refused.
  EXPECT_NE(ReadMessage(path).find("100000 x 100000"), std::string::npos) << ReadMessage(path);
}

// --- targets that cannot be written ---------------------------------------------------------

TEST(BadTarget, AMissingFolderGivesTheFileCreateMessageAndNoFile) {
  TempFolder folder;
  const std::string path = folder.Path("missing/photo.jpg");
  TIOParams params;
  EXPECT_EQ(MessageOf<FileCreateError>([&] { WritePictureFile(path, PatternBitmap(4, 4), params); }),
            "Cannot create file \"" + path + "\". No such file or directory");
  // The missing folder must not have been created either, nor a temporary file left in the one
  // above it.
  EXPECT_TRUE(FilesIn(folder.Folder()).empty());
  // A failed write must not record the name in the caller's parameters.
  EXPECT_EQ(params.FileName, "");
}

TEST(BadTarget, AnUnwritableFolderGivesTheFileCreateMessageAndKeepsTheOldFile) {
  TempFolder folder;
  const std::string path = folder.Path("old.tif");
  // These three bytes are no picture. They only have to be recognisable afterwards as the
  // untouched old content.
  WriteBytes(path, {'O', 'L', 'D'});
  // Run as root, the child drops to the unprivileged user, who may look in
  // the folder but not write there; otherwise the folder is made read-only.
  ASSERT_EQ(chmod(folder.Folder().c_str(), geteuid() == 0 ? 0755 : 0555), 0);
  EXPECT_TRUE(InChild(
      [&] {
        TIOParams params;
        // Only the start of the message is compared, so the system's reason may vary.
        return MessageOf<FileCreateError>([&] { WritePictureFile(path, PatternBitmap(4, 4), params); })
                   .rfind("Cannot create file \"" + path + "\". ", 0) == 0;
      },
      true));
  // The folder is made writable again so that it can be cleared away when the test ends.
  chmod(folder.Folder().c_str(), 0755);
  EXPECT_EQ(ReadBytes(path), (std::vector<std::uint8_t>{'O', 'L', 'D'}));
  EXPECT_EQ(FilesIn(folder.Folder()).size(), 1u);
}

TEST(BadTarget, AFullDiskFailsTheWriteAndTheOldFileSurvives) {
  TempFolder folder;
  // Writes past the limit fail, as on a full disk: at the start, inside a
  // buffer's worth, at buffer edges and past the header.
  for (const rlim_t limit : {rlim_t(1000), rlim_t(16384), rlim_t(40000), rlim_t(49152), rlim_t(65536)}) {
    // Each limit is tried with both codecs, as each writes its output in its own way.
    for (const char* name : {"old.tif", "old.jpg"}) {
      const std::string path = folder.Path(name);
      WriteBytes(path, {'O', 'L', 'D'});
      EXPECT_TRUE(InChild(
          [&] {
            TIOParams params;
            // The picture and the quality are chosen large, because the file must grow past the
            // highest limit of 65536 bytes. A smaller one would be written in full and no error
            // would come.
            params.JPEG_Quality = 100;
            const std::string message =
                MessageOf<PictureWriteError>([&] { WritePictureFile(path, PatternBitmap(400, 300), params); });
            // The system's reason, not only the codec's.
            return message.rfind("Cannot write file \"" + path + "\". ", 0) == 0 &&
                   message.find(std::strerror(EFBIG)) != std::string::npos;
          },
          false, limit))
          << name << " past " << limit << " bytes";
      EXPECT_EQ(ReadBytes(path), (std::vector<std::uint8_t>{'O', 'L', 'D'})) << name << " past " << limit;
    }
    // Only the two old files may be left. FilesIn lists hidden names as well, so a leftover
    // temporary file would be counted.
    EXPECT_EQ(FilesIn(folder.Folder()).size(), 2u) << "a temporary file left past " << limit;
  }
}

TEST(BadTarget, NothingToWriteCreatesNoFileAndKeepsTheOldOne) {
  TempFolder folder;
  TIOParams params;
  // The first call has no pixels to write, and the second names a format that is refused for
  // writing. Both must fail before anything appears in the folder.
  EXPECT_THROW(WritePictureFile(folder.Path("empty.jpg"), TIEBitmap(), params), PictureWriteError);
  EXPECT_THROW(WritePictureFile(folder.Path("drawing.emf"), PatternBitmap(4, 4), params), PictureWriteError);
  EXPECT_TRUE(FilesIn(folder.Folder()).empty());
  const std::string old = folder.Path("old.tif");
  WriteBytes(old, {'O', 'L', 'D'});
  // The same refusal with a file already in place, which must not be emptied or replaced first.
  EXPECT_THROW(WritePictureFile(old, TIEBitmap(), params), PictureWriteError);
  EXPECT_EQ(ReadBytes(old), (std::vector<std::uint8_t>{'O', 'L', 'D'}));
}

TEST(BadTarget, AFolderInThePlaceOfTheFileGivesTheFileCreateMessage) {
  TempFolder folder;
  const std::string path = folder.Path("taken.jpg");
  // The folder above is writable, so the refusal has to come from the target itself.
  ASSERT_EQ(mkdir(path.c_str(), 0755), 0);
  TIOParams params;
  EXPECT_EQ(MessageOf<FileCreateError>([&] { WritePictureFile(path, PatternBitmap(4, 4), params); }),
            "Cannot create file \"" + path + "\". Is a directory");
}

}  // namespace
