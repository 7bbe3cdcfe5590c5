#pragma once
// Resolves the system colours (clBtnFace, clWindow, ...) from the running
// desktop's palette. The program calls this once at start-up, after the
// application object exists and before any window is made.
#include <QColor>
#include <QPalette>

#include "TColor.h"

void ApplySystemColorsFromPalette(const QPalette& palette);
void ApplySystemColorsFromPalette();  // the application palette
// The colour a TColor is drawn with, as Qt's colour.
QColor ToQColor(TColor color);
