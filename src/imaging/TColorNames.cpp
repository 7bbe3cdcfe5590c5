/*
 * Turns typed text into a TColor, trying the "#RRGGBB" form first and then a list of names. Both
 * the text and each listed name are folded before they are compared, so case and blanks don't
 * matter. A system colour comes back as its index value, not as RGB, so what it looks like is
 * settled only when ColorToRGB reads the current table.
 */
#include "TColorNames.h"

#include <cctype>

namespace {

// Lower case without blanks, so that names compare as people type them.
std::string Folded(const std::string& text) {
  std::string folded;
  // The unsigned type keeps bytes above 127 from turning negative, which std::isspace and
  // std::tolower don't accept.
  for (unsigned char c : text)
    if (!std::isspace(c)) folded += char(std::tolower(c));
  return folded;
}

std::optional<TColor> ColorFromHex(const std::string& text) {
  constexpr std::size_t kHexLength = 7;  // "#RRGGBB"
  if (text.size() != kHexLength || text[0] != '#') return std::nullopt;
  std::uint32_t rgb = 0;
  for (std::size_t i = 1; i < kHexLength; ++i) {
    const unsigned char c = text[i];
    if (!std::isxdigit(c)) return std::nullopt;
    // Each digit shifts the earlier ones up four bits; "#FF8000" ends as 0xFF8000, which the
    // return below reorders to the TColor 0x000080FF.
    rgb = rgb * 16 + std::uint32_t(std::isdigit(c) ? c - '0' : std::tolower(c) - 'a' + 10);
  }
  return RGBToColor(TRGB{std::uint8_t(rgb >> 16), std::uint8_t(rgb >> 8), std::uint8_t(rgb)});
}

}  // namespace

const std::vector<TNamedColor>& NamedColors() {
  static const std::vector<TNamedColor> colors = {
      // The 16 standard colours.
      {"Black", clBlack}, {"Maroon", clMaroon}, {"Green", clGreen}, {"Olive", clOlive},
      {"Navy", clNavy}, {"Purple", clPurple}, {"Teal", clTeal}, {"Gray", clGray},
      {"Silver", clSilver}, {"Red", clRed}, {"Lime", clLime}, {"Yellow", clYellow},
      {"Blue", clBlue}, {"Fuchsia", clFuchsia}, {"Aqua", clAqua}, {"White", clWhite},
      // The extended colours.
      {"Money Green", clMoneyGreen}, {"Sky Blue", clSkyBlue}, {"Cream", clCream}, {"Medium Gray", clMedGray},
      // The system colours, in the order of their indexes.
      {"Scroll Bar", clScrollBar},
      {"Background", clBackground},
      {"Active Caption", clActiveCaption},
      {"Inactive Caption", clInactiveCaption},
      {"Menu Background", clMenu},
      {"Window Background", clWindow},
      {"Window Frame", clWindowFrame},
      {"Menu Text", clMenuText},
      {"Window Text", clWindowText},
      {"Caption Text", clCaptionText},
      {"Active Border", clActiveBorder},
      {"Inactive Border", clInactiveBorder},
      {"Application Workspace", clAppWorkSpace},
      {"Highlight Background", clHighlight},
      {"Highlight Text", clHighlightText},
      {"Button Face", clBtnFace},
      {"Button Shadow", clBtnShadow},
      {"Gray Text", clGrayText},
      {"Button Text", clBtnText},
      {"Inactive Caption Text", clInactiveCaptionText},
      {"Button Highlight", clBtnHighlight},
      {"3D Dark Shadow", cl3DDkShadow},
      {"3D Light", cl3DLight},
      {"Info Text", clInfoText},
      {"Info Background", clInfoBk},
      {"Hot Light", clHotLight},
      {"Gradient Active Caption", clGradientActiveCaption},
      {"Gradient Inactive Caption", clGradientInactiveCaption},
      {"Menu Highlight", clMenuHighlight},
      {"Menu Bar", clMenuBar},
      // No colour, and the control's own.
      {"None", clNone},
      {"Default", clDefault},
  };
  return colors;
}

std::optional<TColor> ColorFromText(const std::string& text) {
  // Hex is matched on the text as typed, so a blank before the "#" makes it fail here and then
  // match no name either.
  if (auto hex = ColorFromHex(text)) return hex;
  const std::string folded = Folded(text);
  if (folded.empty()) return std::nullopt;
  // The first match wins, so a new name must differ from the others after folding: "Sky Blue" and
  // "skyblue" are the same name here.
  for (const TNamedColor& c : NamedColors())
    if (Folded(c.Name) == folded) return c.Color;
  return std::nullopt;
}
