// The colour box, the offset arrows, the crosshair cursor and system colours.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QTest>
#include <QToolButton>

#include "IECursor.h"
#include "SystemColors.h"
#include "TColorBox.h"
#include "TUpDown.h"
#include "WidgetTestSupport.h"

namespace {

// Gives each test a fresh box, so a colour chosen in one test is not seen in the next.
class ColorBoxTest : public ::testing::Test, public WithApp {
 protected:
  TColorBox box;
};

TEST_F(ColorBoxTest, ListsCustomStandardExtendedSystemNoneDefault) {
  // An assertion, so that a list that is too short ends the test before items are read by index.
  ASSERT_GE(box.count(), 1 + 16 + 4 + 2);
  EXPECT_EQ(box.itemText(0), "Custom...");
  const QStringList standard = {"Black", "Maroon", "Green", "Olive",  "Navy", "Purple",  "Teal", "Gray",
                                "Silver", "Red",   "Lime",  "Yellow", "Blue", "Fuchsia", "Aqua", "White"};
  for (int i = 0; i < standard.size(); ++i) EXPECT_EQ(box.itemText(1 + i), standard[i]);
  // Item 0 is the custom one and 1 to 16 are the standard colours, so the extended ones take 17 to
  // 20 and the system colours start at 21.
  EXPECT_EQ(box.itemText(17), "Money Green");
  EXPECT_EQ(box.itemText(21), "Scroll Bar") << "system colours after the 4 extended ones";
  EXPECT_EQ(box.count(), 1 + 16 + 4 + 30 + 2);
  EXPECT_EQ(box.itemText(box.count() - 2), "None");
  EXPECT_EQ(box.itemText(box.count() - 1), "Default");
  for (int i = 0; i < box.count(); ++i) EXPECT_FALSE(box.itemIcon(i).isNull()) << "swatch of item " << i;
}

TEST_F(ColorBoxTest, SelectedGivesTheItemsColour) {
  EXPECT_EQ(box.Selected(), clBlack) << "the box's default";
  const std::pair<TColor, const char*> cases[] = {
      {clWhite, "White"}, {clRed, "Red"}, {clMoneyGreen, "Money Green"},
      {clBtnFace, "Button Face"}, {clNone, "None"}, {clDefault, "Default"}};
  for (const auto& [colour, name] : cases) {
    box.SetSelected(colour);
    EXPECT_EQ(box.Selected(), colour) << name;
    EXPECT_EQ(box.currentText(), name);
  }
  // The value is not a listed colour, yet Selected must return it unchanged, so the custom item
  // has to store it.
  box.SetSelected(0x123456);  // not in the list: the custom item takes it
  EXPECT_EQ(box.currentIndex(), TColorBox::kCustomIndex);
  EXPECT_EQ(box.Selected(), 0x123456u);
}

TEST_F(ColorBoxTest, CustomAsksForAColourAndCancelKeepsThePreviousOne) {
  TColor offered = 0;
  bool accept = true;
  // The picker notes the colour it was offered and overwrites it even when it answers false. A
  // cancel must therefore ignore the changed value.
  box.SetColorPicker([&](TColor& colour) {
    offered = colour;
    colour = 0x00AABB;
    return accept;
  });
  box.SetSelected(clMaroon);  // index 2
  box.setFocus();
  QTest::keyClick(&box, Qt::Key_Up);  // Black
  QTest::keyClick(&box, Qt::Key_Up);  // Custom...
  EXPECT_EQ(box.Selected(), 0x00AABBu);
  EXPECT_EQ(box.currentIndex(), TColorBox::kCustomIndex);
  // Gives the cancel a colour to return to that differs from the custom one.
  box.SetSelected(clYellow);
  accept = false;
  box.setCurrentIndex(TColorBox::kCustomIndex);
  // Qt emits activated only for a user's choice, not for setCurrentIndex, so the test sends it by
  // hand.
  emit box.activated(TColorBox::kCustomIndex);
  EXPECT_EQ(box.Selected(), clYellow) << "cancel restores the colour selected before";
  EXPECT_EQ(offered, 0x00AABBu) << "the dialog starts from the custom colour";
}

class UpDownTest : public ::testing::Test, public WithApp {
 protected:
  // The edit is attached before the position is set, so the tests start with "4" in it.
  void SetUp() override {
    arrows.SetAssociate(&edit);
    arrows.SetPosition(4);
  }
  // Declared before the arrows and so destroyed after them; the arrows never outlive the edit they
  // are attached to.
  QLineEdit edit;
  TUpDown arrows;
};

TEST_F(UpDownTest, ArrowsStepWithinTheRange) {
  EXPECT_EQ(edit.text(), "4");
  QTest::mouseClick(arrows.UpButton(), Qt::LeftButton);
  EXPECT_EQ(edit.text(), "5");
  QTest::mouseClick(arrows.DownButton(), Qt::LeftButton);
  QTest::mouseClick(arrows.DownButton(), Qt::LeftButton);
  EXPECT_EQ(edit.text(), "3");
  // 100 and 0 are the ends of the range here; a step beyond either leaves the text as it is.
  arrows.SetPosition(100);
  arrows.StepUp();
  EXPECT_EQ(edit.text(), "100") << "no wrap-around";
  arrows.SetPosition(0);
  arrows.StepDown();
  EXPECT_EQ(edit.text(), "0");
}

TEST_F(UpDownTest, ArrowKeysInTheEditStep) {
  QTest::keyClick(&edit, Qt::Key_Up);
  QTest::keyClick(&edit, Qt::Key_Up);
  EXPECT_EQ(edit.text(), "6");
  QTest::keyClick(&edit, Qt::Key_Down);
  // From 4, two steps up and one down give 5, and the position agrees with the edit.
  EXPECT_EQ(arrows.Position(), 5);
}

TEST_F(UpDownTest, TypingIsNotLimitedAndSteppingStartsFromTheText) {
  edit.setText("");
  QTest::keyClicks(&edit, "5000");
  EXPECT_EQ(edit.text(), "5000");
  // The typed 5000 is outside the range, so a step down ends at the maximum of 100, not at 4999.
  arrows.StepDown();
  EXPECT_EQ(edit.text(), "100") << "the step comes back into the range";
  arrows.SetPosition(7);
  edit.setText("abc");
  // "abc" is no number, so the step counts from position 7.
  arrows.StepUp();
  EXPECT_EQ(edit.text(), "8") << "letters step from the last position";
  // The maximum is raised first, since 1233 would be out of range with the old one of 100.
  arrows.SetMax(5000);
  arrows.SetPosition(1233);
  arrows.StepUp();
  EXPECT_EQ(edit.text(), "1234") << "plain digits, no separator";
}

TEST(Crosshair, LinesCrossTheWholeCursorWithTheCrossingClear) {
  // This test has no fixture with WithApp, so it calls WidgetApp itself before the first pixmap;
  // Qt needs an application object for pixmaps.
  WidgetApp();
  for (bool invert : {true, false}) {
    const TCursorShape shape = IECrosshairShape(invert);
    const QImage bitmap = shape.Bitmap.toImage(), mask = shape.Mask.toImage();
    ASSERT_EQ(bitmap.size(), QSize(32, 32));
    // A set bit of a Qt bitmap is drawn black, so black stands for 1.
    auto set = [](const QImage& image, int x, int y) { return QColor(image.pixel(x, y)) == QColor(Qt::black); };
    for (int y = 0; y < 32; ++y) {
      for (int x = 0; x < 32; ++x) {
        // Column 16 and row 15 without their common pixel, which makes 31 + 31 = 62 pixels.
        const bool line = (x == 16 || y == 15) && !(x == 16 && y == 15);
        if (invert) {
          // Bitmap 1 with mask 0 inverts the screen; 0/0 is transparent.
          EXPECT_EQ(set(bitmap, x, y), line) << x << "," << y;
          EXPECT_FALSE(set(mask, x, y)) << x << "," << y;
        } else {
          EXPECT_EQ(set(mask, x, y), line) << x << "," << y;
        }
      }
    }
  }
  const QCursor cursor = IECrosshairCursor();
  // The hot spot is the clear pixel at the crossing, so the lines do not cover the point being
  // aimed at.
  EXPECT_EQ(cursor.hotSpot(), QPoint(16, 15));
}

TEST(SystemColours, ComeFromThePalette) {
  WidgetApp();
  // The table is shared by the whole program, so it is kept here and put back at the end for the
  // tests that run later.
  const SystemColorTable saved = CurrentSystemColorTable();
  QPalette palette;
  palette.setColor(QPalette::Base, QColor(1, 2, 3));
  palette.setColor(QPalette::Button, QColor(4, 5, 6));
  palette.setColor(QPalette::Text, QColor(7, 8, 9));
  ApplySystemColorsFromPalette(palette);
  EXPECT_EQ(ToQColor(clWindow), QColor(1, 2, 3));
  EXPECT_EQ(ToQColor(clBtnFace), QColor(4, 5, 6));
  EXPECT_EQ(ToQColor(clWindowText), QColor(7, 8, 9));
  // Blue sits in the highest of the three bytes, so 0xFF0000 is blue and not red as in HTML
  // notation.
  EXPECT_EQ(ToQColor(0xFF0000), QColor(0, 0, 255)) << "plain colours are 0x00BBGGRR";
  // The EXPECT checks above do not leave the test when they fail, so this line still runs.
  SetSystemColorTable(saved);
}

}  // namespace
