/*
 * Checks that a colour value becomes red, green and blue by one of two routes: a lookup in the
 * current, replaceable table for system colours, or its low 24 bits otherwise.
 */
#include "TColor.h"

#include <gtest/gtest.h>

TEST(TColor, PlainColoursAreBGRWithRedInTheLowByte) {
  EXPECT_EQ(ColorToRGB(clRed), (TRGB{255, 0, 0}));
  EXPECT_EQ(ColorToRGB(clBlue), (TRGB{0, 0, 255}));
  EXPECT_EQ(RGBToColor(TRGB{0, 0, 255}), 0xFF0000u);
  // Red 1, green 2 and blue 3 give 0x030201.
  EXPECT_EQ(RGBToColor(TRGB{1, 2, 3}), 1u + 256u * 2u + 65536u * 3u);
}

TEST(TColor, SystemColoursComeFromTheCurrentTable) {
  EXPECT_EQ(clBtnFace, 0xFF00000Fu);
  EXPECT_EQ(clWindow, 0xFF000005u);
  EXPECT_EQ(clWindowText, 0xFF000008u);
  const SystemColorTable saved = CurrentSystemColorTable();
  SystemColorTable table = saved;
  table[COLOR_BTNFACE] = TRGB{10, 20, 30};
  SetSystemColorTable(table);
  EXPECT_EQ(ColorToRGB(clBtnFace), (TRGB{10, 20, 30}));
  // The table outlives this test, so the saved one goes back.
  SetSystemColorTable(saved);
  EXPECT_EQ(ColorToRGB(clSystemColor | 200u), TRGB{});  // unknown index: black
}

TEST(TColor, SpecialValuesAreDrawnFromTheirLow24Bits) {
  EXPECT_EQ(clNone, 0x1FFFFFFFu);
  EXPECT_EQ(clDefault, 0x20000000u);
  EXPECT_EQ(ColorToRGB(clNone), (TRGB{255, 255, 255}));
  EXPECT_EQ(ColorToRGB(clDefault), (TRGB{0, 0, 0}));
}
