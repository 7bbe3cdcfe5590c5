/*
 * Translates a Qt palette into the table of system colours that the TColor functions work with,
 * and turns a TColor back into a Qt colour for painting. The table is built in full as a local
 * copy and handed over in one call. It is a snapshot: a later palette change shows in it after
 * another call.
 */
#include "SystemColors.h"

#include <QGuiApplication>

namespace {

// TRGB has no alpha, so a translucent palette colour loses its transparency here.
TRGB toRGB(const QColor& c) { return TRGB{std::uint8_t(c.red()), std::uint8_t(c.green()), std::uint8_t(c.blue())}; }

}  // namespace

void ApplySystemColorsFromPalette(const QPalette& p) {
  // Colours the palette has no role for keep the classic defaults.
  SystemColorTable table = DefaultSystemColorTable();
  // Overwrites one entry of the local table; an index not named below keeps the value it started
  // with.
  auto set = [&](TSystemColorIndex index, QPalette::ColorGroup group, QPalette::ColorRole role) {
    table[index] = toRGB(p.color(group, role));
  };
  // The colour group matters: grey text is the Text role of the disabled group, while window text
  // is the same role of the active one.
  const auto active = QPalette::Active, inactive = QPalette::Inactive, disabled = QPalette::Disabled;
  set(COLOR_WINDOW, active, QPalette::Base);
  set(COLOR_WINDOWTEXT, active, QPalette::Text);
  set(COLOR_BTNFACE, active, QPalette::Button);
  set(COLOR_BTNTEXT, active, QPalette::ButtonText);
  set(COLOR_BTNSHADOW, active, QPalette::Dark);
  set(COLOR_BTNHIGHLIGHT, active, QPalette::Light);
  set(COLOR_3DDKSHADOW, active, QPalette::Shadow);
  set(COLOR_3DLIGHT, active, QPalette::Midlight);
  set(COLOR_HIGHLIGHT, active, QPalette::Highlight);
  set(COLOR_HIGHLIGHTTEXT, active, QPalette::HighlightedText);
  set(COLOR_GRAYTEXT, disabled, QPalette::Text);
  set(COLOR_INFOBK, active, QPalette::ToolTipBase);
  set(COLOR_INFOTEXT, active, QPalette::ToolTipText);
  set(COLOR_MENU, active, QPalette::Window);
  set(COLOR_MENUBAR, active, QPalette::Window);
  set(COLOR_MENUTEXT, active, QPalette::WindowText);
  set(COLOR_MENUHILIGHT, active, QPalette::Highlight);
  set(COLOR_HOTLIGHT, active, QPalette::Link);
  set(COLOR_APPWORKSPACE, active, QPalette::Mid);
  set(COLOR_SCROLLBAR, active, QPalette::Mid);
  set(COLOR_ACTIVECAPTION, active, QPalette::Highlight);
  set(COLOR_CAPTIONTEXT, active, QPalette::HighlightedText);
  set(COLOR_INACTIVECAPTION, inactive, QPalette::Button);
  set(COLOR_INACTIVECAPTIONTEXT, inactive, QPalette::ButtonText);
  SetSystemColorTable(table);
}

void ApplySystemColorsFromPalette() { ApplySystemColorsFromPalette(QGuiApplication::palette()); }

QColor ToQColor(TColor color) {
  const TRGB rgb = ColorToRGB(color);
  // The three-argument constructor makes the colour fully opaque.
  return QColor(rgb.r, rgb.g, rgb.b);
}
