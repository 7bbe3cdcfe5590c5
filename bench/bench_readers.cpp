// The full decode of one picture by our camera raw, HD Photo and DICOM
// readers, side by side with the same decode through each library's own
// API alone (no page, no checks), taking turns so that the machine's drift
// hits both alike.
//
//   bench_readers [ROUNDS] [--ballast MB] [raw|jxr|dicom...]   the readers named, else all
//
// --ballast holds MB of touched memory through the timings, as the program
// holds the pictures of its strip (what forking a process of that size costs).
//
// Makes its pictures in a temporary folder: a 4000 x 3000 Bayer DNG
// (libtiff), a 4000 x 3000 lossy HD Photo (JxrEncApp of a PPM) and a
// 2048 x 2048 16-bit grey DICOM compressed with JPEG-LS (DCMTK). Prints the
// median and the fastest of each and the ratios ours / library's.
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcuid.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcistrmb.h>
#include <dcmtk/dcmimgle/dcmimage.h>
#include <dcmtk/dcmjpls/djdecode.h>
#include <dcmtk/dcmjpls/djencode.h>
#include <dcmtk/dcmjpls/djrparam.h>
#include <dcmtk/oflog/oflog.h>
#include <libraw/libraw.h>

#include "DngWriter.h"
#include "PictureFiles.h"

#include <JXRGlue.h>
#undef min
#undef max

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(const std::function<void()>& work) {
  const auto start = Clock::now();
  work();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

std::vector<std::uint8_t> ReadAll(const std::string& path) {
  const auto data = ReadFileData(path);
  return {data->Bytes().data, data->Bytes().data + data->Bytes().size};
}

// Our reader: the bytes as the program reads a file, every page taken.
void Ours(const std::string& name, const std::vector<std::uint8_t>& bytes) {
  FileBytes file{bytes.data(), bytes.size(), name};
  int pages = 0;
  ReadPictureData(file, [&](TPicturePage&&) { ++pages; });
  if (pages == 0) std::abort();
}

void LibRawAlone(const std::vector<std::uint8_t>& bytes) {
  auto raw = std::make_unique<LibRaw>();
  raw->imgdata.params.output_bps = 16;
  raw->imgdata.params.use_camera_wb = 1;
  raw->imgdata.params.output_color = 1;
  if (raw->open_buffer(const_cast<std::uint8_t*>(bytes.data()), bytes.size()) || raw->unpack() ||
      raw->dcraw_process())
    std::abort();
  int error = 0;
  libraw_processed_image_t* image = raw->dcraw_make_mem_image(&error);
  if (!image) std::abort();
  LibRaw::dcraw_clear_mem(image);
}

void JxrlibAlone(const std::vector<std::uint8_t>& bytes) {
  WMPStream* stream = nullptr;
  PKImageDecode* decoder = nullptr;
  if (Failed(CreateWS_Memory(&stream, const_cast<std::uint8_t*>(bytes.data()), bytes.size())) ||
      Failed(PKImageDecode_Create_WMP(&decoder)) || Failed(decoder->Initialize(decoder, stream)))
    std::abort();
  I32 width = 0, height = 0;
  decoder->GetSize(decoder, &width, &height);
  const U32 stride = U32(width) * 3;
  std::vector<std::uint8_t> pixels(std::size_t(stride) * std::size_t(height + 16));
  const PKRect rect = {0, 0, width, height};
  if (Failed(decoder->Copy(decoder, &rect, pixels.data(), stride))) std::abort();
  decoder->Release(&decoder);
  stream->Close(&stream);
}

void DcmtkAlone(const std::vector<std::uint8_t>& bytes) {
  DcmInputBufferStream stream;
  stream.setBuffer(bytes.data(), offile_off_t(bytes.size()));
  stream.setEos();
  DcmFileFormat dicom;
  dicom.transferInit();
  if (dicom.read(stream).bad()) std::abort();
  dicom.transferEnd();
  DicomImage image(&dicom, dicom.getDataset()->getOriginalXfer(), CIF_UsePartialAccessToPixelData, 0, 1);
  image.setNoVoiTransformation();
  if (image.getStatus() != EIS_Normal || !image.getOutputData(16)) std::abort();
}

std::string WriteDng(const QTemporaryDir& folder) {
  DngLayout layout;
  layout.width = 4000;
  layout.height = 3000;
  const std::string path = folder.filePath("camera.dng").toStdString();
  const std::vector<std::uint8_t> dng = MakeDng(layout);
  FILE* out = std::fopen(path.c_str(), "wb");
  std::fwrite(dng.data(), 1, dng.size(), out);
  std::fclose(out);
  return path;
}

std::string WriteJxr(const QTemporaryDir& folder) {
  const QString ppm = folder.filePath("photo.ppm"), jxr = folder.filePath("photo.jxr");
  TIEBitmap picture(4000, 3000, ie24RGB);
  for (int y = 0; y < picture.Height(); ++y)
    for (int x = 0; x < picture.Width(); ++x)
      picture.SetPixel(x, y, TRGB{std::uint8_t(x * 255 / 4000), std::uint8_t(y * 255 / 3000),
                                  std::uint8_t(128 + 100 * std::sin(x * 0.01) * std::cos(y * 0.013))});
  TIOParams params;
  WritePictureFile(ppm.toStdString(), picture, params);
  if (QProcess::execute("JxrEncApp", {"-i", ppm, "-o", jxr, "-q", "0.9"}) != 0) return {};
  return jxr.toStdString();
}

std::string WriteDicom(const QTemporaryDir& folder) {
  constexpr int kSide = 2048;
  std::vector<Uint16> levels(std::size_t(kSide) * kSide);
  for (int y = 0; y < kSide; ++y)
    for (int x = 0; x < kSide; ++x)
      levels[std::size_t(y) * kSide + std::size_t(x)] =
          Uint16(2048 + 1500 * std::sin(x * 0.02) * std::cos(y * 0.015) + (x + y) % 7);
  DcmFileFormat dicom;
  DcmDataset* data = dicom.getDataset();
  data->putAndInsertString(DCM_SOPClassUID, UID_SecondaryCaptureImageStorage);
  data->putAndInsertString(DCM_SOPInstanceUID, "1.2.826.0.1.3680043.9.7.9");
  data->putAndInsertString(DCM_PhotometricInterpretation, "MONOCHROME2");
  data->putAndInsertUint16(DCM_SamplesPerPixel, 1);
  data->putAndInsertUint16(DCM_Rows, kSide);
  data->putAndInsertUint16(DCM_Columns, kSide);
  data->putAndInsertUint16(DCM_BitsAllocated, 16);
  data->putAndInsertUint16(DCM_BitsStored, 12);
  data->putAndInsertUint16(DCM_HighBit, 11);
  data->putAndInsertUint16(DCM_PixelRepresentation, 0);
  data->putAndInsertString(DCM_WindowCenter, "2048");
  data->putAndInsertString(DCM_WindowWidth, "2000");
  data->putAndInsertUint16Array(DCM_PixelData, levels.data(), unsigned(levels.size()));
  DJLSEncoderRegistration::registerCodecs();
  DJLSRepresentationParameter lossless(2, OFTrue);
  if (data->chooseRepresentation(EXS_JPEGLSLossless, &lossless).bad()) return {};
  const std::string path = folder.filePath("scan.dcm").toStdString();
  if (dicom.saveFile(path.c_str(), EXS_JPEGLSLossless).bad()) return {};
  return path;
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = 5;
  std::size_t ballastMegabytes = 0;
  std::vector<std::string> names;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--ballast" && i + 1 < argc)
      ballastMegabytes = std::size_t(std::max(0, std::atoi(argv[++i])));
    else if (std::isdigit(static_cast<unsigned char>(arg[0])))
      rounds = std::max(1, std::atoi(arg.c_str()));
    else
      names.push_back(arg);
  }
  const std::vector<char> ballast(ballastMegabytes << 20, 1);
  OFLog::configure(OFLogger::OFF_LOG_LEVEL);
  DJLSDecoderRegistration::registerCodecs();
  QTemporaryDir folder;
  const auto wanted = [&](const char* key) {
    return names.empty() || std::find(names.begin(), names.end(), key) != names.end();
  };
  struct Reader {
    const char* name;
    std::string path;
    void (*alone)(const std::vector<std::uint8_t>&);
  };
  std::vector<Reader> readers;
  if (wanted("raw")) readers.push_back({"camera raw (LibRaw), 4000 x 3000 DNG", WriteDng(folder), LibRawAlone});
  if (wanted("jxr")) readers.push_back({"HD Photo (jxrlib), 4000 x 3000", WriteJxr(folder), JxrlibAlone});
  if (wanted("dicom"))
    readers.push_back({"DICOM (DCMTK), 2048 x 2048 16-bit JPEG-LS", WriteDicom(folder), DcmtkAlone});
  int status = 0;
  for (const Reader& reader : readers) {
    if (reader.path.empty()) {
      std::printf("%s: the picture could not be made\n", reader.name);
      status = 1;
      continue;
    }
    const std::vector<std::uint8_t> bytes = ReadAll(reader.path);
    std::vector<double> ours, library;
    // One round of each first, untimed: the first touches of fresh memory cost either side.
    Ours(reader.path, bytes);
    reader.alone(bytes);
    // Each goes first in every other round: the one after pays for the memory the other freed.
    for (int i = 0; i < rounds; ++i) {
      const auto timeOurs = [&] { ours.push_back(Seconds([&] { Ours(reader.path, bytes); })); };
      const auto timeLibrary = [&] { library.push_back(Seconds([&] { reader.alone(bytes); })); };
      if (i % 2 == 0) timeOurs(), timeLibrary();
      else timeLibrary(), timeOurs();
    }
    const double fastestOurs = *std::min_element(ours.begin(), ours.end());
    const double fastestLibrary = *std::min_element(library.begin(), library.end());
    std::printf("%s: medians of %d: ours %.3f s, the library alone %.3f s, ours / library %.2f; fastest: ours %.3f s, "
                "library %.3f s, %.2f\n",
                reader.name, rounds, Median(ours), Median(library), Median(ours) / Median(library), fastestOurs,
                fastestLibrary, fastestOurs / fastestLibrary);
  }
  return status;
}
