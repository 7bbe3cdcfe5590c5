#pragma once
// What the widget tests share: the application object and small pictures.
#include <QApplication>

#include "PictureTestSupport.h"

// The process's QApplication (offscreen), made on first use.
QApplication& WidgetApp();
// A fixture base that makes sure the application exists before any member widget.
struct WithApp {
  WithApp() { WidgetApp(); }
};
