// The full decode of one picture by each of the HEIF, WebP and JPEG XL
// readers, side by side with the same decode done by its library alone (the
// same output: interleaved 8-bit RGB, or 16-bit where the file has more than
// 8 bits; libjxl on the same number of threads), run after run alternately so
// that a drift of the machine's speed touches both alike.
//
//   bench_heif_webp_jxl [--runs N] FILE...   (files ending in .heic/.avif, .webp, .jxl)
//
// Prints each side's median and fastest time and the ratios of ours to the library's.
#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "ParallelFor.h"
#include "PictureFiles.h"

#if CT_WITH_HEIF
#include <libheif/heif.h>
#endif
#if CT_WITH_WEBP
#include <webp/decode.h>
#endif
#if CT_WITH_JXL
#include <jxl/decode_cxx.h>
#include <jxl/thread_parallel_runner_cxx.h>
#endif

namespace {

using Bytes = std::vector<std::uint8_t>;

#if CT_WITH_HEIF
bool LibheifDecode(const Bytes& bytes) {
  heif_context* context = heif_context_alloc();
  heif_image_handle* handle = nullptr;
  heif_image* image = nullptr;
  bool ok = heif_context_read_from_memory_without_copy(context, bytes.data(), bytes.size(), nullptr).code == 0 &&
            heif_context_get_primary_image_handle(context, &handle).code == 0;
  if (ok) {
    const bool wide = heif_image_handle_get_luma_bits_per_pixel(handle) > 8;
    const bool alpha = heif_image_handle_has_alpha_channel(handle);
    const heif_chroma chroma = wide ? (alpha ? heif_chroma_interleaved_RRGGBBAA_LE : heif_chroma_interleaved_RRGGBB_LE)
                                    : (alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB);
    ok = heif_decode_image(handle, &image, heif_colorspace_RGB, chroma, nullptr).code == 0;
  }
  if (image) heif_image_release(image);
  if (handle) heif_image_handle_release(handle);
  heif_context_free(context);
  return ok;
}
#endif

#if CT_WITH_WEBP
bool LibwebpDecode(const Bytes& bytes) {
  WebPBitstreamFeatures features;
  if (WebPGetFeatures(bytes.data(), bytes.size(), &features) != VP8_STATUS_OK) return false;
  int width = 0, height = 0;
  std::uint8_t* pixels = features.has_alpha ? WebPDecodeRGBA(bytes.data(), bytes.size(), &width, &height)
                                            : WebPDecodeRGB(bytes.data(), bytes.size(), &width, &height);
  WebPFree(pixels);
  return pixels != nullptr;
}
#endif

#if CT_WITH_JXL
bool LibjxlDecode(const Bytes& bytes) {
  const JxlDecoderPtr decoder = JxlDecoderMake(nullptr);
  const JxlThreadParallelRunnerPtr runner = JxlThreadParallelRunnerMake(nullptr, std::size_t(ImagingThreadCount()));
  JxlDecoderSetParallelRunner(decoder.get(), JxlThreadParallelRunner, runner.get());
  JxlDecoderSubscribeEvents(decoder.get(), JXL_DEC_BASIC_INFO | JXL_DEC_FULL_IMAGE);
  JxlDecoderSetInput(decoder.get(), bytes.data(), bytes.size());
  JxlDecoderCloseInput(decoder.get());
  JxlBasicInfo info{};
  JxlPixelFormat format{3, JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
  std::vector<std::uint8_t> pixels;
  for (;;) {
    switch (JxlDecoderProcessInput(decoder.get())) {
      case JXL_DEC_BASIC_INFO:
        JxlDecoderGetBasicInfo(decoder.get(), &info);
        format.num_channels = info.num_color_channels + (info.alpha_bits ? 1 : 0);
        format.data_type = info.bits_per_sample > 8 ? JXL_TYPE_UINT16 : JXL_TYPE_UINT8;
        break;
      case JXL_DEC_NEED_IMAGE_OUT_BUFFER: {
        std::size_t size = 0;
        JxlDecoderImageOutBufferSize(decoder.get(), &format, &size);
        pixels.resize(size);
        JxlDecoderSetImageOutBuffer(decoder.get(), &format, pixels.data(), size);
        break;
      }
      case JXL_DEC_FULL_IMAGE: break;
      case JXL_DEC_SUCCESS: return true;
      default: return false;
    }
  }
}
#endif

bool EndsWith(const std::string& name, const char* suffix) {
  const std::string s(suffix);
  return name.size() >= s.size() && std::equal(s.rbegin(), s.rend(), name.rbegin(), [](char a, char b) {
           return std::tolower(static_cast<unsigned char>(a)) == b;
         });
}

using Decode = bool (*)(const Bytes&);

Decode LibraryDecodeFor(const std::string& name) {
#if CT_WITH_HEIF
  if (EndsWith(name, ".heic") || EndsWith(name, ".avif") || EndsWith(name, ".heif")) return LibheifDecode;
#endif
#if CT_WITH_WEBP
  if (EndsWith(name, ".webp")) return LibwebpDecode;
#endif
#if CT_WITH_JXL
  if (EndsWith(name, ".jxl")) return LibjxlDecode;
#endif
  return nullptr;
}

double Seconds(const QElapsedTimer& clock) { return double(clock.nsecsElapsed()) / 1e9; }

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication application(argc, argv);
  std::vector<std::string> files;
  int runs = 9;
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) == "--runs" && i + 1 < argc)
      runs = std::max(1, std::atoi(argv[++i]));
    else
      files.push_back(argv[i]);
  }
  if (files.empty()) {
    std::fprintf(stderr, "usage: bench_heif_webp_jxl [--runs N] FILE...\n");
    return 2;
  }
  int status = 0;
  for (const std::string& name : files) {
    const Decode library = LibraryDecodeFor(name);
    const std::shared_ptr<const TFileData> data = ReadFileData(name);
    const FileBytes& file = data->Bytes();
    const Bytes bytes(file.data, file.data + file.size);
    if (!library || !library(bytes)) {
      std::fprintf(stderr, "%s: no library decode for it\n", name.c_str());
      status = 1;
      continue;
    }
    std::vector<double> ours, theirs;
    int width = 0, height = 0;
    for (int r = 0; r < runs; ++r) {
      // Each goes first in every other run: the one after pays for pages the other freed.
      QElapsedTimer clock;
      const auto timeOurs = [&] {
        clock.restart();
        ReadPictureData(file, [&](TPicturePage&& page) {
          width = page.Bitmap.Width();
          height = page.Bitmap.Height();
        });
        ours.push_back(Seconds(clock));
      };
      const auto timeLibrary = [&] {
        clock.restart();
        library(bytes);
        theirs.push_back(Seconds(clock));
      };
      if (r % 2 == 0) {
        timeOurs();
        timeLibrary();
      } else {
        timeLibrary();
        timeOurs();
      }
    }
    // The fastest runs show the work itself; the medians what a loaded machine adds to it.
    const double fastestOurs = *std::min_element(ours.begin(), ours.end());
    const double fastestTheirs = *std::min_element(theirs.begin(), theirs.end());
    std::printf("%s (%d x %d): medians of %d: ours %.1f ms, library %.1f ms, ratio %.3f; fastest: ours %.1f ms, "
                "library %.1f ms, ratio %.3f\n",
                name.c_str(), width, height, runs, Median(ours) * 1e3, Median(theirs) * 1e3,
                Median(ours) / Median(theirs), fastestOurs * 1e3, fastestTheirs * 1e3, fastestOurs / fastestTheirs);
  }
  return status;
}
