#pragma once
// Helpers of the codec tests: reading bytes through one codec into pages,
// writing pages into bytes, and making small pictures with known pixels.
#include <QBuffer>
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

#include <cstdlib>
#include <cstring>

#include <functional>
#include <string>
#include <vector>

#include "PictureErrors.h"
#include "codecs/Codecs.h"

inline std::vector<TPicturePage> ReadWith(const PictureCodec& codec, const QByteArray& bytes, int fileType,
                                          const std::string& name = "test") {
  FileBytes file;
  file.data = reinterpret_cast<const std::uint8_t*>(bytes.constData());
  file.size = std::size_t(bytes.size());
  file.fileName = name;
  std::vector<TPicturePage> pages;
  codec.Read(file, fileType, [&pages](TPicturePage&& page) { pages.push_back(std::move(page)); });
  return pages;
}

inline QByteArray WriteWith(const PictureCodec& codec, int fileType, const std::vector<const TIEBitmap*>& bitmaps) {
  std::vector<TIOParams> params(bitmaps.size());
  std::vector<TPageRef> pages;
  for (std::size_t i = 0; i < bitmaps.size(); ++i) pages.push_back({bitmaps[i], &params[i]});
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  codec.Write(buffer, fileType, pages);
  return bytes;
}

inline QByteArray WriteWith(const PictureCodec& codec, int fileType, const TIEBitmap& bitmap) {
  return WriteWith(codec, fileType, std::vector<const TIEBitmap*>{&bitmap});
}

// A colour picture whose pixel (x, y) is (x * 16, y * 16, 200) + seed.
inline TIEBitmap Gradient(int width, int height, int seed = 0) {
  TIEBitmap bitmap(width, height, ie24RGB);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      bitmap.SetPixel(x, y, TRGB{std::uint8_t(x * 16 + seed), std::uint8_t(y * 16 + seed), std::uint8_t(200 + seed)});
  return bitmap;
}

// A 4 x 4 palette picture of four colours, index (x + y) % 4.
inline TIEBitmap PalettePicture() {
  TIEBitmap bitmap(4, 4, ie8p);
  bitmap.Palette() = {TRGB{255, 0, 0}, TRGB{0, 255, 0}, TRGB{0, 0, 255}, TRGB{250, 250, 10}};
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) bitmap.Scanline(y)[x] = std::uint8_t((x + y) % 4);
  return bitmap;
}

inline bool SameColour(TRGB a, TRGB b, int tolerance = 0) {
  return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
}

// A file made by ImageMagick's command-line tool from the given picture:
// convert IN.png OPTIONS FORMAT:OUT (e.g. "BMP3", {"-compress", "RLE"}).
// Empty when the tool is missing or fails.
inline QByteArray MadeByConvert(const QByteArray& png, const QString& outputFormat, const QStringList& options = {},
                                const QList<QByteArray>& morePictures = {}) {
  QTemporaryDir dir;
  QStringList args;
  const QList<QByteArray> pictures = QList<QByteArray>{png} + morePictures;
  for (int i = 0; i < pictures.size(); ++i) {
    const QString name = dir.filePath(QString("in%1.png").arg(i));
    QFile in(name);
    if (!in.open(QIODevice::WriteOnly) || in.write(pictures[i]) != pictures[i].size()) return {};
    args << name;
  }
  const QString out = dir.filePath("out");
  args << options << outputFormat + ":" + out;
  if (QProcess::execute("convert", args) != 0) return {};
  QFile result(out);
  return result.open(QIODevice::ReadOnly) ? result.readAll() : QByteArray();
}

// Metafiles and PDF pages are drawn with the application's fonts: the test
// process gets one offscreen GUI application for its whole life.
inline bool EnsureGuiApplication() {
  if (QCoreApplication::instance() == nullptr) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "test_formats";
    static char* argv[] = {name, nullptr};
    new QGuiApplication(argc, argv);  // lives until the process ends
  }
  return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr;
}

// Little-endian words for building metafiles record by record.
inline void PutWord(QByteArray& out, std::uint16_t v) {
  out.append(char(v & 0xFF));
  out.append(char(v >> 8));
}
inline void PutDWord(QByteArray& out, std::uint32_t v) {
  PutWord(out, std::uint16_t(v & 0xFFFF));
  PutWord(out, std::uint16_t(v >> 16));
}

// Reads every input kept for a fuzz harness (tests/data/fuzz/NAME: seeds and
// the inputs that once found faults) the way the harness does; each must
// give pages or a PictureReadError, nothing else. fileTypeOf maps the
// input's first byte to a file type, or is empty when the whole input is the
// file. Returns the number of inputs read.
inline int ReadEveryFuzzInput(const char* name, const PictureCodec& codec, int fileType,
                              const std::function<int(std::uint8_t)>& fileTypeOf = {}) {
  const QDir dir(QString(CT_TEST_DATA_DIR) + "/fuzz/" + name);
  int count = 0;
  for (const QString& entry : dir.entryList(QDir::Files)) {
    QFile in(dir.filePath(entry));
    if (!in.open(QIODevice::ReadOnly)) continue;
    QByteArray bytes = in.readAll();
    int type = fileType;
    if (fileTypeOf) {
      if (bytes.isEmpty()) continue;
      type = fileTypeOf(std::uint8_t(bytes[0]));
      bytes.remove(0, 1);
    }
    try {
      ReadWith(codec, bytes, type, entry.toStdString());
    } catch (const PictureReadError&) {
      // refused cleanly
    }
    ++count;
  }
  return count;
}
