// The readers that hand a picture to one library, against that library's own
// decode of the same bytes, side by side in one run: SVG (QSvgRenderer drawing
// into a QImage), WBMP (QImageReader), DDS (libsquish, block by block on one
// thread and its OpenMP DecompressImage), AVI (libavformat and libavcodec
// decoding every frame and libswscale turning it into RGB), a zip of JPEG
// photos (libarchive unpacking every member into memory, each then read as
// the file it is). Ours is the whole read of the program (ReadPictureData:
// the name rule, the codec, the pixel budget, metadata).
//
//   bench_library_decode [ROUNDS [svg|wbmp|dds|avi|zip...]]   default 15 rounds, every format;
//                                                             prints the median of each and our ratio
//
// The inputs are made here (the DDS with libsquish's encoder), the video with
// ffmpeg (a test package) in a temporary folder.
#include <QByteArray>
#include <QBuffer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QProcess>
#include <QSvgRenderer>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "FormatTable.h"
#include "ParallelFor.h"
#include "PictureFiles.h"

#if CT_WITH_DDS
#include <squish.h>
#endif
#if CT_WITH_ARCHIVE
#include <archive.h>
#include <archive_entry.h>
#endif
#if CT_WITH_AVI
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}
#endif

namespace {

using Clock = std::chrono::steady_clock;

double Milliseconds(const std::function<void()>& work) {
  const auto start = Clock::now();
  work();
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// Runs both in turns, ROUNDS times, and prints the medians and the ratio.
void Compare(const char* name, int rounds, const std::function<void()>& ours, const std::function<void()>& library) {
  ours();
  library();  // warm both
  std::vector<double> a, b;
  for (int i = 0; i < rounds; ++i) {
    a.push_back(Milliseconds(ours));
    b.push_back(Milliseconds(library));
  }
  std::printf("%-46s ours %9.2f ms   library %9.2f ms   ratio %.3f\n", name, Median(a), Median(b),
              Median(a) / Median(b));
  std::fflush(stdout);
}

// Keeps the compiler from dropping a picture that nothing reads.
void Keep(const void* pixels) { asm volatile("" : : "r"(pixels) : "memory"); }

QByteArray ReadAll(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void ReadOurs(const QByteArray& bytes, const std::string& name) {
  FileBytes file{reinterpret_cast<const std::uint8_t*>(bytes.constData()), std::size_t(bytes.size()), name};
  int pages = 0;
  ReadPictureData(file, [&](TPicturePage&&) { ++pages; });
  if (pages == 0) std::abort();
}

// The codec of the file type alone, without the rest of the read (the name
// rule, the pixel budget and the metadata probe).
void ReadCodecAlone(const QByteArray& bytes, int fileType) {
  FileBytes file{reinterpret_cast<const std::uint8_t*>(bytes.constData()), std::size_t(bytes.size()), "alone"};
  int pages = 0;
  FormatOfType(fileType)->Codec()->Read(file, fileType, [&](TPicturePage&&) { ++pages; });
  if (pages == 0) std::abort();
}

// A drawing of many shapes, gradients and some text, 1600 x 1200.
QByteArray BusyDrawing() {
  QByteArray svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"1600\" height=\"1200\">"
                   "<defs><linearGradient id=\"g\"><stop offset=\"0\" stop-color=\"#c03\"/>"
                   "<stop offset=\"1\" stop-color=\"#03c\"/></linearGradient></defs>"
                   "<rect width=\"1600\" height=\"1200\" fill=\"url(#g)\"/>";
  for (int i = 0; i < 400; ++i)
    svg += QString("<circle cx=\"%1\" cy=\"%2\" r=\"%3\" fill=\"#%4\" fill-opacity=\"0.6\" stroke=\"black\"/>")
               .arg((i * 97) % 1600)
               .arg((i * 61) % 1200)
               .arg(10 + i % 50)
               .arg((i * 2654435761u) & 0xFFFFFF, 6, 16, QChar('0'))
               .toUtf8();
  svg += "<text x=\"40\" y=\"100\" font-size=\"64\">Side by side</text></svg>";
  return svg;
}

void CompareSvg(int rounds) {
  const QByteArray svg = BusyDrawing();
  const auto library = [&] {
    QSvgRenderer renderer(svg);
    QImage image(renderer.defaultSize(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    renderer.render(&painter);
  };
  Compare("SVG 1600 x 1200, 400 shapes", rounds, [&] { ReadOurs(svg, "drawing.svg"); }, library);
  Compare("SVG, the codec alone", rounds, [&] { ReadCodecAlone(svg, ioSVG); }, library);
}

// A 4000 x 3000 wireless bitmap of a dithered pattern, written here (the format is a short header and rows of bits).
QByteArray BigWbmp() {
  constexpr int kWidth = 4000, kHeight = 3000;
  QByteArray file("\0\0", 2);
  for (int side : {kWidth, kHeight}) {  // multi-byte integers, 7 bits a byte
    file.append(char(0x80 | (side >> 14)));
    file.append(char(0x80 | ((side >> 7) & 0x7F)));
    file.append(char(side & 0x7F));
  }
  std::uint32_t noise = 7;
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; x += 8) {
      noise = noise * 1664525u + 1013904223u;
      file.append(char(((x + y) / 64 % 2 ? 0xF0 : 0x0F) ^ (noise >> 29)));
    }
  return file;
}

void CompareWbmp(int rounds) {
  const QByteArray bytes = BigWbmp();
  const auto library = [&] {
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "wbmp");
    if (reader.read().isNull()) std::abort();
  };
  Compare("WBMP 4000 x 3000", rounds, [&] { ReadOurs(bytes, "big.wbmp"); }, library);
  Compare("WBMP, the codec alone", rounds, [&] { ReadCodecAlone(bytes, ioWBMP); }, library);
}

#if CT_WITH_DDS
// A 2048 x 2048 texture of gradients and noise, compressed by libsquish.
QByteArray Texture(int squishFlags, const char* fourCC, int* blocksOffset) {
  constexpr int kSide = 2048;
  std::vector<std::uint8_t> rgba(std::size_t(kSide) * kSide * 4);
  std::uint32_t noise = 1;
  for (std::size_t i = 0; i < rgba.size(); i += 4) {
    noise = noise * 1664525u + 1013904223u;
    const int x = int((i / 4) % kSide), y = int((i / 4) / kSide);
    rgba[i] = std::uint8_t(x / 8), rgba[i + 1] = std::uint8_t(y / 8), rgba[i + 2] = std::uint8_t(noise >> 24);
    rgba[i + 3] = std::uint8_t((x + y) / 16);
  }
  const int size = squish::GetStorageRequirements(kSide, kSide, squishFlags);
  QByteArray file(128 + size, '\0');
  auto put = [&](int at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) file[at + i] = char((v >> (8 * i)) & 0xFF);
  };
  file.replace(0, 4, "DDS ");
  put(4, 124), put(8, 0x81007), put(12, kSide), put(16, kSide), put(20, std::uint32_t(size));
  put(76, 32), put(80, 4);
  file.replace(84, 4, fourCC);
  put(108, 0x1000);
  squish::CompressImage(rgba.data(), kSide, kSide, file.data() + 128, squishFlags | squish::kColourRangeFit);
  *blocksOffset = 128;
  return file;
}

// libsquish's decode of the texture block by block on the calling thread,
// each block's rows into a picture of its own (the library's decode where
// OpenMP threads do not pay: on a shared machine, and wherever files are
// decoded side by side).
void SquishBlocks(const QByteArray& file, int offset, int flags) {
  std::vector<std::uint8_t> rgba(std::size_t(2048) * 2048 * 4);
  const int blockBytes = flags == squish::kDxt1 ? 8 : 16;
  std::uint8_t block[64];
  const auto* blocks = reinterpret_cast<const std::uint8_t*>(file.constData() + offset);
  for (int by = 0; by < 512; ++by)
    for (int bx = 0; bx < 512; ++bx) {
      squish::Decompress(block, blocks + (by * 512 + bx) * blockBytes, flags);
      for (int row = 0; row < 4; ++row)
        std::memcpy(&rgba[(std::size_t(by * 4 + row) * 2048 + std::size_t(bx) * 4) * 4], block + row * 16, 16);
    }
  Keep(rgba.data());
}

void CompareDds(int rounds) {
  for (const auto& [flags, fourCC, name] : {std::tuple{squish::kDxt1, "DXT1", "DDS BC1 2048 x 2048"},
                                            std::tuple{squish::kDxt5, "DXT5", "DDS BC3 2048 x 2048"}}) {
    int offset = 0;
    const QByteArray file = Texture(flags, fourCC, &offset);
    const std::string label(name);
    // On one thread each: ours against libsquish's blocks. These go first, before any
    // OpenMP thread of libsquish's whole-picture decode exists to spin beside them.
    SetImagingThreadCount(1);
    const auto blocks = [&, flags = flags] { SquishBlocks(file, offset, flags); };
    Compare((label + ", 1 thread: blocks").c_str(), rounds, [&] { ReadOurs(file, "texture.dds"); }, blocks);
    Compare((label + ", 1 thread: the codec alone").c_str(), rounds, [&] { ReadCodecAlone(file, ioDDS); }, blocks);
    // On every processor: ours on the imaging threads against libsquish's
    // whole-picture decode (OpenMP).
    SetImagingThreadCount(0);
    Compare((label + ", all threads: DecompressImage").c_str(), rounds, [&] { ReadOurs(file, "texture.dds"); },
            [&, flags = flags] {
              std::vector<std::uint8_t> rgba(std::size_t(2048) * 2048 * 4);
              squish::DecompressImage(rgba.data(), 2048, 2048, file.constData() + offset, flags);
              Keep(rgba.data());
            });
  }
}
#endif

#if CT_WITH_AVI
// libavformat and libavcodec on the file, every frame converted to RGB by libswscale.
void DecodeWithFfmpeg(const QString& path) {
  AVFormatContext* format = nullptr;
  if (avformat_open_input(&format, path.toLocal8Bit().constData(), nullptr, nullptr) < 0) std::abort();
  const AVCodec* decoder = nullptr;
  const int stream = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
  AVCodecContext* codec = avcodec_alloc_context3(decoder);
  avcodec_parameters_to_context(codec, format->streams[stream]->codecpar);
  codec->thread_count = 1;
  avcodec_open2(codec, decoder, nullptr);
  AVPacket* packet = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  SwsContext* scale = nullptr;
  std::size_t pixels = 0;
  const auto drain = [&] {
    while (avcodec_receive_frame(codec, frame) == 0) {
      scale = sws_getCachedContext(scale, frame->width, frame->height, AVPixelFormat(frame->format), frame->width,
                                   frame->height, AV_PIX_FMT_RGB24, SWS_BICUBIC, nullptr, nullptr, nullptr);
      std::vector<std::uint8_t> rgb(std::size_t(frame->width) * std::size_t(frame->height) * 3);  // a picture of its own, as ours gives
      std::uint8_t* planes[4] = {rgb.data()};
      const int strides[4] = {frame->width * 3};
      sws_scale(scale, frame->data, frame->linesize, 0, frame->height, planes, strides);
      pixels += rgb.size() / 3;
    }
  };
  while (av_read_frame(format, packet) >= 0) {
    if (packet->stream_index == stream) avcodec_send_packet(codec, packet);
    av_packet_unref(packet);
    drain();
  }
  avcodec_send_packet(codec, nullptr);
  drain();
  if (pixels == 0) std::abort();
  sws_freeContext(scale);
  av_frame_free(&frame);
  av_packet_free(&packet);
  avcodec_free_context(&codec);
  avformat_close_input(&format);
}

void CompareAvi(int rounds, const QTemporaryDir& dir) {
  const QString path = dir.filePath("clip.avi");
  if (QProcess::execute("ffmpeg", {"-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                                   "testsrc2=size=640x480:rate=25", "-frames:v", "100", "-c:v", "mjpeg", "-q:v", "3",
                                   path}) != 0)
    return (void)std::printf("AVI: ffmpeg is missing\n");
  const QByteArray bytes = ReadAll(path);
  Compare("AVI 100 frames 640 x 480 MJPEG", rounds, [&] { ReadOurs(bytes, "clip.avi"); },
          [&] { DecodeWithFfmpeg(path); });
  Compare("AVI, the codec alone", rounds, [&] { ReadCodecAlone(bytes, ioAVI); }, [&] { DecodeWithFfmpeg(path); });
}
#endif

#if CT_WITH_ARCHIVE
// libarchive's read of every member into memory, each member then read by
// the program as the file it names (what the archive reader adds is its
// walk of the archive, the per-member names and bounds).
void UnpackAndReadMembers(const QByteArray& zip) {
  archive* reader = archive_read_new();
  archive_read_support_format_all(reader);
  archive_read_support_filter_all(reader);
  if (archive_read_open_memory(reader, zip.constData(), std::size_t(zip.size())) != ARCHIVE_OK) std::abort();
  archive_entry* entry = nullptr;
  int pages = 0;
  while (archive_read_next_header(reader, &entry) == ARCHIVE_OK) {
    std::vector<std::uint8_t> bytes(std::size_t(archive_entry_size(entry)));
    if (archive_read_data(reader, bytes.data(), bytes.size()) != la_ssize_t(bytes.size())) std::abort();
    FileBytes member{bytes.data(), bytes.size(), archive_entry_pathname(entry)};
    ReadPictureData(member, [&](TPicturePage&&) { ++pages; });
  }
  archive_read_free(reader);
  if (pages == 0) std::abort();
}

// Twelve photo-like JPEGs of 1600 x 1200 in a zip, stored and deflated.
void CompareZip(int rounds, const QTemporaryDir& dir) {
  QStringList photos;
  for (int i = 0; i < 12; ++i) {
    TIEBitmap picture(1600, 1200, ie24RGB);
    std::uint32_t noise = std::uint32_t(i + 1);
    for (int y = 0; y < picture.Height(); ++y) {
      std::uint8_t* row = picture.Scanline(y);
      for (int x = 0; x < picture.Width() * 3; ++x) {
        noise = noise * 1664525u + 1013904223u;
        row[x] = std::uint8_t((x / 3 + y + i * 40) / 12 + (noise >> 28));
      }
    }
    photos << dir.filePath(QString("photo%1.jpg").arg(i));
    TIOParams params;
    WritePictureFile(photos.back().toStdString(), picture, params);
  }
  for (const char* level : {"-0", "-6"}) {
    const QString zip = dir.filePath(QString("photos%1.zip").arg(level));
    if (QProcess::execute("zip", QStringList{"-q", "-j", level, zip} + photos) != 0)
      return (void)std::printf("zip: the zip program is missing\n");
    const QByteArray bytes = ReadAll(zip);
    Compare(std::string("zip of 12 JPEGs 1600 x 1200, zip ").append(level).c_str(), rounds,
            [&] { ReadOurs(bytes, "photos.zip"); }, [&] { UnpackAndReadMembers(bytes); });
  }
}
#endif

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
  QGuiApplication app(argc, argv);  // fonts for the drawing
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
  // The formats named after the rounds, else all.
  const auto wanted = [&](const char* name) {
    if (argc <= 2) return true;
    for (int i = 2; i < argc; ++i)
      if (QString(argv[i]).compare(name, Qt::CaseInsensitive) == 0) return true;
    return false;
  };
  QTemporaryDir dir;
  if (wanted("svg")) CompareSvg(rounds);
  if (wanted("wbmp")) CompareWbmp(rounds);
#if CT_WITH_DDS
  if (wanted("dds")) CompareDds(rounds);
#endif
#if CT_WITH_AVI
  if (wanted("avi")) CompareAvi(rounds, dir);
#endif
#if CT_WITH_ARCHIVE
  if (wanted("zip")) CompareZip(rounds, dir);
#endif
  return 0;
}
