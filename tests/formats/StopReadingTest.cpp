// A sink that answers Stop ends a file of many pages there: the reader
// decodes nothing further (no picture is allocated after the answer), hands
// nothing more over and returns with no error, even where the rest of the
// file is damaged.
#include <gtest/gtest.h>

#include <QFile>
#include <QPainter>
#include <QPdfWriter>

#include <cstdlib>
#include <functional>
#include <string>

#include "AllocationGate.h"
#include "FormatsTestSupport.h"
#include "PictureFiles.h"
#include "QtCodecTesting.h"
#include "codecs/Codecs.h"

namespace {

// How a read went: the pages handed over, the pictures allocated by the
// time of the Stop and in all, and the error it ended with.
struct ReadCount {
  int pages = 0;
  int allocatedAtStop = -1;
  int allocated = 0;
  SinkAnswer answer = SinkAnswer::GoOn;
  std::string error;
};

// Reads through read, stopping after stopAfter pages (0: never).
ReadCount CountedRead(int stopAfter, const std::function<SinkAnswer(const PageSink&)>& read) {
  ReadCount count;
  TAllocationGateFunction gate([&](std::size_t) {
    ++count.allocated;
    return true;
  });
  const TAllocationGateScope gated(&gate);
  try {
    count.answer = read([&](TPicturePage&&) {
      if (++count.pages != stopAfter) return SinkAnswer::GoOn;
      count.allocatedAtStop = count.allocated;
      return SinkAnswer::Stop;
    });
  } catch (const PictureReadError& e) {
    count.error = e.what();
  }
  return count;
}

// Three pages drawn by Qt's PDF writer.
std::string ThreePagePdf(const TempFolder& folder) {
  const std::string path = folder.Path("three.pdf");
  QFile file(QString::fromStdString(path));
  EXPECT_TRUE(file.open(QIODevice::WriteOnly));
  QPdfWriter writer(&file);
  writer.setResolution(72);
  writer.setPageSize(QPageSize(QSizeF(2, 1), QPageSize::Inch));
  QPainter painter(&writer);
  for (const Qt::GlobalColor colour : {Qt::red, Qt::green, Qt::blue}) {
    if (colour != Qt::red) writer.newPage();
    painter.fillRect(QRectF(0, 0, 144, 72), colour);
  }
  return path;
}

// Three frames written by ImageMagick.
std::string ThreeFrameGif(const TempFolder& folder) {
  const std::string path = folder.Path("three.gif");
  const std::string command = "convert -size 16x8 xc:red xc:green xc:blue '" + path + "'";
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
  return path;
}

// Three pages put together by libtiff's tiffcp.
std::string ThreePageTiff(const TempFolder& folder) {
  const std::string path = folder.Path("three.tif");
  const std::string in = std::string(CT_TEST_DATA_DIR) + "/other-writers/";
  const std::string command = "tiffcp '" + in + "rgb-strips-of-5.tif' '" + in + "palette-im.tif' '" + in +
                              "grey-netpbm.tif' '" + path + "'";
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
  return path;
}

struct MultiPageFile {
  const char* name;
  std::function<std::string(const TempFolder&)> path;
};

std::function<std::string(const TempFolder&)> InData(const std::string& name) {
  return [name](const TempFolder&) { return std::string(CT_TEST_DATA_DIR) + "/" + name; };
}

class StopReading : public ::testing::TestWithParam<MultiPageFile> {};

TEST_P(StopReading, TheReaderStopsAfterThePageThatSaidSo) {
  ASSERT_TRUE(EnsureGuiApplication());
  const TempFolder folder;
  const std::string path = GetParam().path(folder);
  if (!IsReadableFileName(path)) GTEST_SKIP() << "this build does not read " << GetParam().name;
  const auto bytes = ReadFileData(path);
  const auto whole = [&](const PageSink& sink) { return ReadPictureFile(path, sink); };
  const auto previews = [&](const PageSink& sink) { return ReadPicturePreviews(bytes->Bytes(), 150, 116, sink); };
  for (const bool asPreviews : {false, true}) {
    SCOPED_TRACE(asPreviews ? "previews" : "whole pages");
    const ReadCount full = asPreviews ? CountedRead(0, previews) : CountedRead(0, whole);
    const ReadCount stopped = asPreviews ? CountedRead(2, previews) : CountedRead(2, whole);
    ASSERT_GE(full.pages, 3);
    EXPECT_EQ(full.answer, SinkAnswer::GoOn);
    EXPECT_EQ(stopped.error, "");
    EXPECT_EQ(stopped.answer, SinkAnswer::Stop);
    EXPECT_EQ(stopped.pages, 2);
    EXPECT_EQ(stopped.allocated, stopped.allocatedAtStop) << "a picture was decoded after the Stop";
    EXPECT_LT(stopped.allocated, full.allocated);
  }
}

INSTANTIATE_TEST_SUITE_P(
    MultiPageFiles, StopReading,
    ::testing::Values(MultiPageFile{"Tiff", ThreePageTiff},
                      MultiPageFile{"Gif", ThreeFrameGif}, MultiPageFile{"Pdf", ThreePagePdf},
                      MultiPageFile{"WebpAnimation", InData("webp/img2webp.webp")},
                      MultiPageFile{"JxlAnimation", InData("jxl/animated.jxl")},
                      MultiPageFile{"DicomFrames", InData("dicom/frames8-rle.dcm")},
                      MultiPageFile{"Avi", InData("avi/mjpeg.avi")},
                      MultiPageFile{"DdsCubeMap", InData("dds/nvassemble-cube.dds")},
                      // Its last member is damaged: a read to the end fails, one stopped before it does not.
                      MultiPageFile{"Zip", InData("archive/mixed.zip")},
                      MultiPageFile{"SevenZip", InData("archive/mixed.7z")}),
    [](const ::testing::TestParamInfo<MultiPageFile>& info) { return std::string(info.param.name); });

}  // namespace
