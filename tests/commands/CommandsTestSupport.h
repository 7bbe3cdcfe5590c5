#pragma once
// What the commands' tests share: a folder of input files made by the test,
// pictures whose pixels differ everywhere, and a look at what a run left.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "PictureFiles.h"
#include "StripCommands.h"
#include "TIEBitmap.h"

inline std::string S(const QString& s) { return s.toStdString(); }

// A picture whose pixels differ everywhere, so that any change shows.
inline TIEBitmap Pattern(int width, int height, bool alpha = false) {
  TIEBitmap bitmap(width, height, ie24RGB);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      bitmap.SetPixel(x, y, TRGB{std::uint8_t(x * 7 + y), std::uint8_t(y * 5), std::uint8_t((x ^ y) * 3)});
  if (alpha) {
    bitmap.AddAlphaChannel();
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) bitmap.AlphaScanline(y)[x] = std::uint8_t(x * 255 / std::max(1, width - 1));
  }
  return bitmap;
}

// Every name in a folder, hidden ones (temporary files) included.
inline QStringList Names(const QString& folder) {
  return QDir(folder).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
}

inline QByteArray Bytes(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A test with a temporary folder of its own to write input files into; the
// commands' worker count goes back to the machine's afterwards.
class CommandsFolderTest : public ::testing::Test {
 protected:
  ~CommandsFolderTest() override { SetCommandWorkerCount(0); }
  QString Path(const QString& name) const { return dir_.filePath(name); }
  QString Write(const QString& name, const TIEBitmap& bitmap) {
    TIOParams params;
    WritePictureFile(S(Path(name)), bitmap, params);
    return Path(name);
  }
  // A multi-page TIFF of patterns of the given sizes.
  QString WritePages(const QString& name, const std::vector<QSize>& sizes) {
    std::vector<TIEBitmap> bitmaps;
    std::vector<TIOParams> params(sizes.size());
    for (QSize s : sizes) bitmaps.push_back(Pattern(s.width(), s.height()));
    std::vector<TPageRef> pages;
    for (std::size_t i = 0; i < sizes.size(); ++i) pages.push_back(TPageRef{&bitmaps[i], &params[i]});
    WriteMultiPictureFile(S(Path(name)), pages, ioTIFF);
    return Path(name);
  }
  // A subfolder, its name ending in a separator as the desktop folder's does.
  QString Folder(const QString& name) {
    QDir(dir_.path()).mkpath(name);
    return Path(name) + "/";
  }
  QTemporaryDir dir_;
};
