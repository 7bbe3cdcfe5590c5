#pragma once
// What the widget tests share: the application object and small pictures.
#include <QApplication>
#include <string>
#include <vector>

#include "PictureCodec.h"
#include "TIEBitmap.h"
#include "TIOParams.h"

// The process's QApplication (offscreen), made on first use.
QApplication& WidgetApp();
// A fixture base that makes sure the application exists before any member widget.
struct WithApp {
  WithApp() { WidgetApp(); }
};

// A width x height picture of one colour.
TIEBitmap SolidBitmap(int width, int height, TRGB colour, TIEPixelFormat format = ie24RGB);

// Parameters as a reader would set them for a page of fileName.
TIOParams PageParams(const std::string& fileName, int width, int height, int index = 0);

// A page reader standing in for the codecs: each file name maps to its pages;
// a name mapped to failAfter throws after handing over that many pages.
struct FakeFiles {
  struct File {
    std::vector<TPicturePage> pages;
    int failAfter = -1;  // -1: never fails
  };
  std::vector<std::pair<std::string, File>> files;
  void Add(const std::string& name, int pageCount, int failAfter = -1);
  void Read(const std::string& name, const std::function<void(TPicturePage&&)>& onPage) const;
};
