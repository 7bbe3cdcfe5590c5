#pragma once
// The named colours of the colour boxes, in the order the boxes list them
// (standard, extended, system colours, then None and Default), and the
// reading of a colour given as text: one of those names or #RRGGBB.
#include <optional>
#include <string>
#include <vector>

#include "TColor.h"

struct TNamedColor {
  const char* Name;
  TColor Color;
};

const std::vector<TNamedColor>& NamedColors();

// A colour name (letter case and blanks do not matter: "sky blue",
// "SkyBlue") or "#RRGGBB"; nothing for any other text.
std::optional<TColor> ColorFromText(const std::string& text);
