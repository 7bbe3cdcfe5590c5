// What colour management and metadata cost on the user's path: a 24-megapixel
// camera-like JPEG with an Adobe RGB profile, EXIF and XMP against the same
// pixels without them, for each step that handles the picture (reading it,
// showing it, its strip thumbnail, the thumbnail conversion, the full-size
// TIFF), and the conversion to sRGB alone.
//
//   bench_colour --make FOLDER    write FOLDER/plain.jpg and FOLDER/profiled.jpg
//   bench_colour [benchmark flags]   with CT_BENCH_COLOUR_DIR=FOLDER to use those files
// bench/compare-colour.py runs it beside Pillow's ImageCms on the same files.
#include <benchmark/benchmark.h>

#include <QColorSpace>
#include <QDir>
#include <QTemporaryDir>

#include <exiv2/exiv2.hpp>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "ColorProfiles.h"
#include "IEBitmapToQImage.h"
#include "ParallelFor.h"
#include "PictureFiles.h"
#include "iexHelperFunctions.h"

namespace {

constexpr int kPhotoWidth = 6000, kPhotoHeight = 4000;
constexpr int kPhotoQuality = 90;

// Smooth shading with fine noise, which compresses like a photo.
TIEBitmap PhotoLike() {
  TIEBitmap bitmap(kPhotoWidth, kPhotoHeight, ie24RGB);
  std::uint32_t noise = 12345;
  for (int y = 0; y < kPhotoHeight; ++y) {
    std::uint8_t* row = bitmap.Scanline(y);
    for (int x = 0; x < kPhotoWidth; ++x, row += 3) {
      noise = noise * 1664525u + 1013904223u;
      const int n = int(noise >> 28) - 8;
      row[0] = std::uint8_t(std::clamp(x * 255 / kPhotoWidth + n, 0, 255));
      row[1] = std::uint8_t(std::clamp(y * 255 / kPhotoHeight + n, 0, 255));
      row[2] = std::uint8_t(std::clamp(((x / 37 + y / 23) % 64) * 3 + 40 + n, 0, 255));
    }
  }
  return bitmap;
}

// The same JPEG twice: as written, and with a camera's profile and metadata added.
void MakeFiles(const std::string& folder) {
  TIOParams params;
  params.JPEG_Quality = kPhotoQuality;
  const std::string plain = folder + "/plain.jpg", profiled = folder + "/profiled.jpg";
  WritePictureFile(plain, PhotoLike(), params);
  QFile::remove(QString::fromStdString(profiled));
  QFile::copy(QString::fromStdString(plain), QString::fromStdString(profiled));
  Exiv2::Image::AutoPtr image = Exiv2::ImageFactory::open(profiled);
  image->readMetadata();
  const QByteArray icc = QColorSpace(QColorSpace::AdobeRgb).iccProfile();
  Exiv2::DataBuf profile(reinterpret_cast<const Exiv2::byte*>(icc.constData()), long(icc.size()));
  image->setIccProfile(profile);
  image->exifData()["Exif.Image.Make"] = "Camera maker";
  image->exifData()["Exif.Image.Model"] = "Model 7";
  image->exifData()["Exif.Photo.DateTimeOriginal"] = "2024:05:17 10:11:12";
  image->xmpData()["Xmp.dc.title"] = "lang=\"x-default\" Harbour at dawn";
  image->writeMetadata();
}

struct Files {
  QTemporaryDir dir;
  std::string folder;
  Files() {
    const char* given = std::getenv("CT_BENCH_COLOUR_DIR");
    folder = given && *given ? std::string(given) : dir.path().toStdString();
    if (!QFile::exists(QString::fromStdString(folder + "/profiled.jpg"))) MakeFiles(folder);
  }
  std::string Path(bool profiled) const { return folder + (profiled ? "/profiled.jpg" : "/plain.jpg"); }
};

const Files& TheFiles() {
  static const Files files;
  return files;
}

TPicturePage Page(bool profiled) {
  static TPicturePage pages[2];
  TPicturePage& page = pages[profiled ? 1 : 0];
  if (page.Bitmap.IsEmpty()) page = ReadPictureFile(TheFiles().Path(profiled)).front();
  return page;
}

const char* Label(const benchmark::State& state) { return state.range(0) ? "profile+metadata" : "plain"; }

void BM_Read(benchmark::State& state) {
  const std::string path = TheFiles().Path(state.range(0) != 0);
  for (auto _ : state) benchmark::DoNotOptimize(ReadPictureFile(path));
  state.SetLabel(Label(state));
}

void BM_Show(benchmark::State& state) {
  const TPicturePage page = Page(state.range(0) != 0);
  for (auto _ : state) benchmark::DoNotOptimize(IEBitmapToQImage(page.Bitmap));
  state.SetLabel(Label(state));
}

void BM_StripThumbnail(benchmark::State& state) {
  const TPicturePage page = Page(state.range(0) != 0);
  for (auto _ : state) benchmark::DoNotOptimize(IEBitmapThumbnail(page.Bitmap, 150, 125));
  state.SetLabel(Label(state));
}

void BM_Thumbnail(benchmark::State& state) {
  const TPicturePage page = Page(state.range(0) != 0);
  for (auto _ : state) {
    state.PauseTiming();
    TIEBitmap lent(page.Bitmap);
    state.ResumeTiming();
    IEConvertToThumbnail(lent, 150, 116, false, rfLanczos3, false, 0, false, 0, 0, 0, 0);
  }
  state.SetLabel(Label(state));
}

void BM_WriteFullSizeTiff(benchmark::State& state) {
  TPicturePage page = Page(state.range(0) != 0);
  QTemporaryDir out;
  const std::string path = out.path().toStdString() + "/full.tif";
  TIOParams params;
  params.Metadata = page.Params.Metadata;
  for (auto _ : state) WritePictureFile(path, page.Bitmap, params);
  state.SetLabel(Label(state));
}

// The conversion alone, on one thread (0) or on every thread (1).
void BM_ConvertToSrgb(benchmark::State& state) {
  const TPicturePage page = Page(true);
  SetImagingThreadCount(state.range(0) ? 0 : 1);
  for (auto _ : state) {
    state.PauseTiming();
    TIEBitmap copy(page.Bitmap);
    state.ResumeTiming();
    ConvertToSrgb(copy);
  }
  SetImagingThreadCount(0);
  state.SetLabel(state.range(0) ? "all threads" : "1 thread");
}

BENCHMARK(BM_Read)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Show)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_StripThumbnail)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Thumbnail)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WriteFullSizeTiff)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ConvertToSrgb)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--make") == 0) {
    MakeFiles(argv[2]);
    return 0;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
