// AVI videos through FFmpeg: frames as pages, the per-file bound on a long
// video, the size guard, and damaged or frameless files refused with a
// reason (the files of other writers are in SampleFilesTest).
#if CT_WITH_AVI
#include <gtest/gtest.h>

#include "FormatsTestSupport.h"
#include "PictureFiles.h"
#include "QtCodecTesting.h"
#include "codecs/PageSupport.h"

namespace {

QByteArray Sample(const char* name) {
  QFile file(QString(CT_TEST_DATA_DIR) + "/avi/" + name);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A video made by ffmpeg (a test package) from its arguments, written to out.avi.
QByteArray MadeByFfmpeg(const QStringList& arguments) {
  QTemporaryDir dir;
  const QString out = dir.filePath("out.avi");
  if (QProcess::execute("ffmpeg", QStringList{"-hide_banner", "-loglevel", "error", "-y"} + arguments + QStringList{out}) != 0)
    return {};
  QFile file(out);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

struct Outcome {
  int pages = 0;
  std::string error;
};

Outcome Read(const QByteArray& bytes) {
  FileBytes file{reinterpret_cast<const std::uint8_t*>(bytes.constData()), std::size_t(bytes.size()), "clip.avi"};
  Outcome outcome;
  try {
    AviCodec()->Read(file, ioAVI, [&](TPicturePage&&) { ++outcome.pages; });
  } catch (const PictureReadError& e) {
    outcome.error = e.what();
  }
  return outcome;
}

// The sample with the width and height of its video stream's format (strf) set.
QByteArray WithFrameSize(QByteArray avi, std::uint32_t width, std::uint32_t height) {
  const int strf = avi.indexOf("strf");
  for (int i = 0; i < 4; ++i) {
    avi[strf + 12 + i] = char((width >> (8 * i)) & 0xFF);
    avi[strf + 16 + i] = char((height >> (8 * i)) & 0xFF);
  }
  return avi;
}

}  // namespace

// Ten thousand small frames read within the per-file bound; with the bound
// lowered they stop at it, with its message, before the frame past it is converted.
TEST(AviCodec, ReadsALongVideoUpToThePerFileBound) {
  const QByteArray video = MadeByFfmpeg({"-f", "lavfi", "-i", "testsrc=size=16x16:rate=25", "-frames:v", "10000",
                                         "-c:v", "rawvideo", "-pix_fmt", "gray"});
  ASSERT_FALSE(video.isEmpty()) << "ffmpeg could not make the video";
  const Outcome all = Read(video);
  EXPECT_EQ(all.pages, 10000) << all.error;
  EXPECT_EQ(all.error, "");
  SetReadPixelLimit(16 * 16 * 250);  // the bound is then 1000 frames
  const Outcome bounded = Read(video);
  SetReadPixelLimit(0);
  EXPECT_EQ(bounded.pages, 1000);
  EXPECT_NE(bounded.error.find("only the first 1000 pages were read"), std::string::npos) << bounded.error;
}

TEST(AviCodec, RefusesDamagedAndFramelessFiles) {
  const QByteArray mjpeg = Sample("mjpeg.avi");
  ASSERT_FALSE(mjpeg.isEmpty());
  const QByteArray sound = MadeByFfmpeg({"-f", "lavfi", "-i", "sine=sample_rate=8000", "-t", "0.1", "-c:a", "pcm_s16le"});
  ASSERT_FALSE(sound.isEmpty());
  const struct {
    QByteArray bytes;
    const char* reason;
  } cases[] = {
      {QByteArray("RIFF\x10\0\0\0WAVEfmt ", 16) + QByteArray(64, '\0'), "not a readable AVI video"},
      {mjpeg.left(200), "not a readable AVI video"},  // the headers cut off
      {sound, "holds no video"},
      {WithFrameSize(mjpeg, 100000, 100000), "100000 x 100000"},
      {mjpeg.left(mjpeg.size() * 3 / 4), "truncated"},  // the index and the last frames cut off
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reason);
    const Outcome outcome = Read(c.bytes);
    EXPECT_NE(outcome.error.find(c.reason), std::string::npos) << outcome.error;
    EXPECT_NE(outcome.error.find("\"clip.avi\""), std::string::npos) << outcome.error;
  }
  EXPECT_GT(Read(mjpeg.left(mjpeg.size() * 3 / 4)).pages, 0);  // the whole frames before the cut are handed over
}

// One frame read alone is the frame of the whole read (B-frames reordered the same).
TEST(AviCodec, ReadsOneFrameAsTheWholeReadGivesIt) {
  const QByteArray bytes = Sample("mpeg4-bframes.avi");
  ASSERT_FALSE(bytes.isEmpty());
  const std::vector<TPicturePage> pages = ReadWith(*AviCodec(), bytes, ioAVI);
  ASSERT_EQ(pages.size(), 6u);
  FileBytes file{reinterpret_cast<const std::uint8_t*>(bytes.constData()), std::size_t(bytes.size()), "clip.avi"};
  for (int index : {0, 2, 5}) {
    const TPicturePage page = AviCodec()->ReadPage(file, ioAVI, index);
    EXPECT_TRUE(SamePixels(page.Bitmap, pages[std::size_t(index)].Bitmap)) << index;
    EXPECT_EQ(page.Params.ImageIndex, index);
    EXPECT_EQ(page.Params.ImageCount, 6);
  }
  EXPECT_THROW(AviCodec()->ReadPage(file, ioAVI, 6), PictureReadError);
}

// Open reads AVI names (they count for reading), and an AVI under another name by its content.
TEST(AviCodec, ReadsByNameAndByContent) {
  const QByteArray bytes = Sample("mjpeg.avi");
  TempFolder folder;
  for (const char* name : {"clip.AVI", "clip.jpg"}) {
    const std::string path = folder.Path(name);
    WriteBytes(path, std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
    const std::vector<TPicturePage> pages = ReadPictureFile(path);
    ASSERT_EQ(pages.size(), 4u) << name;
    EXPECT_EQ(pages[3].Params.FileType, ioAVI) << name;
    EXPECT_EQ(pages[3].Params.ImageIndex, 3) << name;
  }
  EXPECT_EQ(FileTypeFromName("clip.avi", true), ioAVI);
}

// Through the file's name a cut video also reaches the metadata reader,
// which must not loop on the damaged chunks: the read ends with the cut named.
TEST(AviCodec, ATruncatedFileEndsWithItsReasonWhenReadByName) {
  const QByteArray bytes = Sample("mjpeg.avi");
  TempFolder folder;
  const std::string path = folder.Path("cut.avi");
  for (const int size : {1000, int(bytes.size() / 4), int(bytes.size() * 3 / 4)}) {
    WriteBytes(path, std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + size));
    std::string error;
    try {
      ReadPictureFile(path);
    } catch (const PictureReadError& e) {
      error = e.what();
    }
    EXPECT_NE(error.find("cut.avi"), std::string::npos) << size << ": " << error;
  }
}

TEST(AviCodec, ReadsTheKeptFuzzInputsCleanly) { EXPECT_GT(ReadEveryFuzzInput("avi", *AviCodec(), ioAVI), 0); }

#endif
