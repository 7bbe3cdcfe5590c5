// The keyboard shortcuts of the tool panel, and the folders the picture
// dialogs start in, through the real window.
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QTest>

#include "TImageMView.h"
#include "WindowTestSupport.h"

namespace {

std::string S(const QString& s) { return s.toStdString(); }

class ShortcutsTest : public WindowTest {
 protected:
  // Keys go to the widget with the focus, as a user's do. The window is made
  // active first: a progress dialog of the command before may have taken that.
  void Press(QWidget* focus, QKeySequence keys) {
    QApplication::setActiveWindow(form_.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(form_.get()));
    focus->setFocus();
    const QKeyCombination key = keys[0];
    QTest::keyClick(focus, key.key(), key.keyboardModifiers());
  }
};

}  // namespace

TEST_F(ShortcutsTest, EachShortcutRunsItsCommand) {
  DesktopScope desktop;
  QWidget* strip = form_->ImageMView1;

  dialogs_->Choose({MakePicture("a.png", 400, 300)});
  Press(strip, QKeySequence("Ctrl+O"));
  ASSERT_EQ(form_->ImageMView1->ImageCount(), 1) << "Ctrl+O opens";
  ClickEntry(0);

  Press(strip, QKeySequence("Ctrl+T"));
  EXPECT_LE(EntryPicture(0).Width(), 150) << "Ctrl+T makes the thumbnail";

  dialogs_->Cancel();
  Press(strip, QKeySequence("Ctrl+S"));
  ASSERT_EQ(dialogs_->shown.size(), 2u);
  EXPECT_EQ(S(dialogs_->shown[1].Title), "SaveAs...") << "Ctrl+S saves as";

  Press(strip, QKeySequence("Ctrl+Shift+S"));
  EXPECT_EQ(desktop.Files(), QStringList({"a.tif", "a_thumbnail.jpg"})) << "Ctrl+Shift+S creates and saves";

  ASSERT_TRUE(form_->Fit1->isChecked());
  Press(strip, QKeySequence("F"));
  EXPECT_FALSE(form_->Fit1->isChecked()) << "F switches Fit";
  // While the offset is being typed, F is a letter of it.
  form_->ShadowOffset1->setText("1");
  Press(form_->ShadowOffset1, QKeySequence("F"));
  EXPECT_FALSE(form_->Fit1->isChecked());
  EXPECT_EQ(S(form_->ShadowOffset1->text()), "1f");

  Press(strip, QKeySequence("Ctrl+Q"));
  EXPECT_FALSE(form_->isVisible()) << "Ctrl+Q exits";
  EXPECT_TRUE(boxes_.Messages().isEmpty()) << S(boxes_.Messages().join("\n"));
}

TEST_F(ShortcutsTest, DialogsStartInTheFolderLastChosenAlsoInTheNextRun) {
  ASSERT_TRUE(QDir().mkpath(Path("in")) && QDir().mkpath(Path("out")));
  const QString in = QDir::toNativeSeparators(Path("in")), out = QDir::toNativeSeparators(Path("out"));
  const QString picture = MakePicture("in/a.png", 40, 30);

  OpenFiles({picture});
  ClickEntry(0);
  dialogs_->Choose({Path("out/mine.png")});
  Click(form_->SaveAs1);
  dialogs_->Cancel();  // a cancelled dialog keeps nothing
  Click(form_->Open1);
  ASSERT_EQ(dialogs_->shown.size(), 3u);
  EXPECT_EQ(S(dialogs_->shown[0].InitialDir), "") << "nothing kept yet";
  EXPECT_EQ(S(dialogs_->shown[1].InitialDir), S(in)) << "saving starts where the pictures came from";
  EXPECT_EQ(S(dialogs_->shown[2].InitialDir), S(in));

  // The next run of the program.
  form_.reset();
  form_ = std::make_unique<TForm1>();
  form_->SetDialogRunner(dialogs_);
  dialogs_->shown.clear();
  dialogs_->Choose({picture});
  Click(form_->Open1);
  ClickEntry(0);
  dialogs_->Cancel();
  Click(form_->SaveAs1);
  ASSERT_EQ(dialogs_->shown.size(), 2u);
  EXPECT_EQ(S(dialogs_->shown[0].InitialDir), S(in));
  EXPECT_EQ(S(dialogs_->shown[1].InitialDir), S(out));
}
