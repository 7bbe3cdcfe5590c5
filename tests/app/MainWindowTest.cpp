// The main window as it starts: its controls, their places, texts, hints,
// tab order and values, the layout after a resize, creation and destruction.
#include <QCheckBox>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTest>
#include <QTimer>

#include "FileFormats.h"
#include "IECursor.h"
#include "TColorBox.h"
#include "TImageMView.h"
#include "TImageView.h"
#include "TPanel.h"
#include "TStatusBar.h"
#include "TUpDown.h"
#include "WindowTestSupport.h"

namespace {

// Failure messages print a std::string as readable text, so texts are compared in this form.
std::string S(const QString& s) { return s.toStdString(); }

using MainWindowTest = WindowTest;

}  // namespace

// Walks one table of controls and compares each with its row, so a control that is moved, renamed
// or given another hint fails under its own name. Places are relative to Panel1, which the parent
// check confirms first.
TEST_F(MainWindowTest, ToolPanelControlsSitWhereTheFormPutsThem) {
  struct Control {
    QWidget* widget;
    QRect place;
    // Compared only for buttons and line edits. For the colour boxes and the arrows the empty
    // string is just a filler.
    QString caption;
    QString hint;
  };
  TForm1& f = *form_;
  const Control controls[] = {
      // The keyboard shortcut of a button is its hint, or follows it.
      {f.Open1, {10, 3, 75, 25}, "Open...", "Ctrl+O"},
      {f.Thumbnail1, {91, 3, 75, 25}, "Thumbnail", "Ctrl+T"},
      {f.Clear1, {172, 3, 75, 25}, "Clear", ""},
      {f.SaveAs1, {253, 3, 75, 25}, "SaveAs...", "Save the thumbnail to a file (Ctrl+S)"},
      {f.CreateAndSaveAll1, {334, 3, 95, 25}, "Create && Save",
       "Create thumbnail for all images and save all full size images as tif and thumbnails as jpg (Ctrl+Shift+S)"},
      {f.Stretch1, {435, 8, 53, 17}, "Stretch", "Stretch the thumbnail"},
      {f.AddBorder1, {494, 8, 78, 17}, "Add Border", "Add a border to the thumbnail"},
      {f.BorderColor1, {571, 5, 145, 22}, "", "Border color"},
      {f.AddShadow1, {722, 8, 84, 17}, "Add Shadow", "Add a shadow"},
      {f.ShadowOffset1, {812, 5, 51, 21}, "4", "Shadow offset"},
      {f.UpDown1, {863, 5, 17, 21}, "", ""},
      {f.ShadowColor1, {886, 5, 145, 22}, "", "Shadow color"},
      {f.BackgroundColor1, {1037, 4, 145, 22}, "", "Background color"},
      {f.Fit1, {1194, 8, 50, 17}, "Fit", "F"},
      {f.Exit1, {1250, 3, 75, 25}, "Exit", "Exit to windows (Ctrl+Q)"},
  };
  for (const Control& c : controls) {
    SCOPED_TRACE(S(c.widget->objectName()));
    EXPECT_EQ(c.widget->parentWidget(), f.Panel1);
    EXPECT_EQ(c.widget->geometry(), c.place);
    EXPECT_EQ(S(c.widget->toolTip()), S(c.hint));
    if (auto* button = qobject_cast<QAbstractButton*>(c.widget)) {
      EXPECT_EQ(S(button->text()), S(c.caption));
    }
    if (auto* edit = qobject_cast<QLineEdit*>(c.widget)) {
      EXPECT_EQ(S(edit->text()), S(c.caption));
    }
  }
  // "&&" draws one ampersand and makes no keyboard mnemonic.
  EXPECT_TRUE(QKeySequence::mnemonic(f.CreateAndSaveAll1->text()).isEmpty());
  EXPECT_EQ(S(f.windowTitle()), "Create Thumbnail With IEConvertToThumbnail");
  EXPECT_EQ(S(f.font().family()), "Tahoma");  // the font asked for; the system may substitute
  EXPECT_EQ(f.font().pixelSize(), 11);
}

// Checks the layout at two sizes by arithmetic on the client area: a 32-pixel panel on top, a
// 202-pixel strip on the right and the main view in what is left. At 1700 wide the view is 1498
// wide, the strip starts at x 1498 and Exit at 1700 - 4 - 75 = 1621. At 1329 Exit comes to 1250,
// its place in the table of the test above.
TEST_F(MainWindowTest, AreasOfTheWindowFollowTheirAlignment) {
  TForm1& f = *form_;
  for (QSize size : {QSize(1329, 576), QSize(1700, 900)}) {
    SCOPED_TRACE(size.width());
    f.resize(size);
    // Delivers the events that are still queued, so that the layout is up to date before any
    // geometry is read.
    QCoreApplication::processEvents();
    const QRect client = f.centralWidget()->geometry();
    EXPECT_EQ(client.width(), size.width());
    EXPECT_EQ(f.Panel1->geometry(), QRect(0, 0, client.width(), 32));
    EXPECT_EQ(f.StatusBar1->height(), 19);
    // QRect's bottom() is the last row inside the rectangle, hence the height less one.
    EXPECT_EQ(f.StatusBar1->geometry().bottom(), size.height() - 1);
    EXPECT_EQ(f.ImageMView1->geometry(), QRect(client.width() - 202, 32, 202, client.height() - 32));
    EXPECT_EQ(f.ImageView1->geometry(), QRect(0, 32, client.width() - 202, client.height() - 32));
    EXPECT_EQ(f.ImageView2->parentWidget(), f.ImageView1);
    EXPECT_EQ(f.ImageView2->geometry(), QRect(3, 4, 156, 101));
    EXPECT_EQ(f.Exit1->geometry(), QRect(client.width() - 4 - 75, 3, 75, 25));
    EXPECT_EQ(f.Open1->geometry(), QRect(10, 3, 75, 25));  // the others stay put
  }
}

// Asks for widths below 1329 and expects the content to stay at 1329, whatever was asked. Exit
// then ends at 1250 + 75 = 1325, which leaves the same 4-pixel margin as in a wider window.
TEST_F(MainWindowTest, TheWindowIsNeverNarrowerThanItsToolPanel) {
  TForm1& f = *form_;
  for (int width : {1024, 900, 400}) {
    SCOPED_TRACE(width);
    f.resize(width, 600);
    QCoreApplication::processEvents();
    EXPECT_EQ(f.centralWidget()->width(), 1329);
    // Exit keeps its place at the right end and covers no other control.
    EXPECT_EQ(f.Exit1->geometry(), QRect(1250, 3, 75, 25));
    // Direct children only: the geometry of a deeper widget is relative to another parent and
    // could not be compared with Exit's.
    for (QWidget* control : f.Panel1->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
      if (control != f.Exit1) {
        EXPECT_FALSE(control->geometry().intersects(f.Exit1->geometry())) << S(control->objectName());
      }
    }
  }
}

// Fit is a lasting state: a resize computes the zoom again until SetZoom replaces it with a fixed
// value. The test enlarges the window while fitted, then shrinks it after a zoom by hand.
TEST_F(MainWindowTest, AFittedPictureIsFittedAgainWhenTheWindowIsResized) {
  TForm1& f = *form_;
  f.resize(1329, 576);
  QCoreApplication::processEvents();
  f.ImageView1->IEBitmap()->Allocate(2000, 1000, ie24RGB);
  f.ImageView1->Update();
  f.ImageView1->Fit(true, 0.0);
  const double before = f.ImageView1->Zoom();
  f.resize(1700, 900);
  QCoreApplication::processEvents();
  // The room is measured as if no scroll bars were shown, so their coming and going does not
  // change the expected zoom.
  const QSize room = f.ImageView1->maximumViewportSize();
  EXPECT_GT(f.ImageView1->Zoom(), before);
  // Zoom is a percentage, and the tighter direction decides. In a room of 1400 by 800 the 2000 by
  // 1000 picture would give min(0.7, 0.8), a zoom of 70.
  EXPECT_DOUBLE_EQ(f.ImageView1->Zoom(), 100.0 * std::min(room.width() / 2000.0, room.height() / 1000.0));
  // A zoom set by hand stays as it is.
  f.ImageView1->SetZoom(100.0);
  f.resize(1400, 700);
  QCoreApplication::processEvents();
  EXPECT_DOUBLE_EQ(f.ImageView1->Zoom(), 100.0);
}

// Follows Qt's focus chain once round from Open1 and keeps the listed names in the order met. The
// chain also holds widgets that are not in the list, such as containers, and these are passed
// over.
TEST_F(MainWindowTest, TabOrderRunsThroughTheOptionsBeforeTheWritingCommands) {
  const QStringList expected = {"Open1",        "Thumbnail1",       "Clear1",     "Stretch1",          "AddBorder1",
                                "BorderColor1", "AddShadow1",       "ShadowOffset1", "ShadowColor1",  "BackgroundColor1",
                                "Fit1",         "SaveAs1",          "CreateAndSaveAll1", "Exit1",       "ImageMView1",
                                "ImageView1",   "ImageView2"};
  QStringList order;
  QWidget* w = form_->Open1;
  // The chain is a ring, so the walk ends on coming back to Open1. The test stands at the bottom
  // because the walk also begins there.
  do {
    if (expected.contains(w->objectName()) && !order.contains(w->objectName())) order << w->objectName();
    w = w->nextInFocusChain();
  } while (w != form_->Open1);
  EXPECT_EQ(S(order.join(' ')), S(expected.join(' ')));
}

TEST_F(MainWindowTest, StartsWithTheStoredValuesAndAnEmptyStrip) {
  TForm1& f = *form_;
  EXPECT_TRUE(f.Fit1->isChecked());
  EXPECT_FALSE(f.Stretch1->isChecked());
  EXPECT_FALSE(f.AddBorder1->isChecked());
  EXPECT_FALSE(f.AddShadow1->isChecked());
  EXPECT_EQ(f.BorderColor1->Selected(), clWhite);
  EXPECT_EQ(f.ShadowColor1->Selected(), clBlack);
  EXPECT_EQ(f.BackgroundColor1->Selected(), clWhite);
  EXPECT_EQ(S(f.ShadowOffset1->text()), "4");
  EXPECT_EQ(f.UpDown1->Associate(), f.ShadowOffset1);
  // The arrows' position and the edit's text must agree from the start, both at 4.
  EXPECT_EQ(f.UpDown1->Position(), 4);
  EXPECT_EQ(f.UpDown1->Min(), 0);
  EXPECT_EQ(f.UpDown1->Max(), 100);
  EXPECT_EQ(f.UpDown1->Increment(), 1);
  EXPECT_FALSE(f.UpDown1->Thousands());
  EXPECT_FALSE(f.UpDown1->Wrap());
  EXPECT_TRUE(f.UpDown1->ArrowKeys());

  EXPECT_EQ(f.ImageMView1->ImageCount(), 0);
  // An empty strip has no selection, which is reported as -1.
  EXPECT_EQ(f.ImageMView1->SelectedImage(), -1);
  EXPECT_TRUE(f.ImageView1->IsEmpty());
  EXPECT_EQ(f.ImageView1->Background(), clBtnFace);
  EXPECT_EQ(f.ImageView2->Background(), clWindow);
  // The preview starts as a single pixel in the window colour. The size checks are ASSERTs, so the
  // pixel is not read from a bitmap of another size.
  ASSERT_EQ(f.ImageView2->IEBitmap()->Width(), 1);
  ASSERT_EQ(f.ImageView2->IEBitmap()->Height(), 1);
  EXPECT_EQ(f.ImageView2->IEBitmap()->Pixels(0, 0), ColorToRGB(clWindow));
  // Stops the test here if the count differs, before the loop below asks for panels 0 to 4.
  ASSERT_EQ(f.StatusBar1->PanelCount(), 5);
  const int widths[] = {250, 200, 150, 150, 50};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(S(Panel(i)), "");
    EXPECT_EQ(f.StatusBar1->Panel(i)->width(), widths[i]);
  }
  EXPECT_EQ(S(f.LastShownFileName()), "");

  // The strip's styling and the touch gestures of the creation steps.
  const TImageMViewStyle& style = f.ImageMView1->Style();
  EXPECT_EQ(style.ThumbWidth, 150);
  EXPECT_EQ(style.ThumbHeight, 125);
  EXPECT_EQ(style.GridWidth, 1);
  EXPECT_TRUE(style.SoftShadow);
  EXPECT_TRUE(style.Flat);
  EXPECT_EQ(style.Background, clWindow);
  EXPECT_TRUE(f.ImageMView1->Gestures().Pan.Enabled);
  EXPECT_TRUE(f.ImageView1->Gestures().Pan.Enabled);
  EXPECT_TRUE(f.ImageView1->Gestures().Zoom.Enabled);
  EXPECT_FALSE(f.ImageView2->Gestures().Pan.Enabled);

  // The crosshair over the main view, the arrow over the preview.
  EXPECT_EQ(f.ImageView1->viewport()->cursor().shape(), Qt::BitmapCursor);
  EXPECT_EQ(f.ImageView1->viewport()->cursor().hotSpot(), QPoint(16, 15));
  EXPECT_EQ(f.ImageView2->viewport()->cursor().shape(), Qt::ArrowCursor);
}

TEST_F(MainWindowTest, DialogsListEveryRegisteredFormat) {
  const QString filter = QString::fromStdString(PictureFilterText(TGraphic));
  const bool pdf = IsPDFPluginAvailable();  // when the PDF module sits beside the program
  // The exact length catches any change to the text. The PDF entry accounts for 1506 - 1467 = 39
  // characters and for the one extra entry, 37 against 36, counted below.
  EXPECT_EQ(filter.size(), pdf ? 1506 : 1467);
  // The Open dialog's one further piece comes after all of these.
  EXPECT_EQ(S(form_->OpenPictureDialog1.Filter.left(filter.size() + 1)), S(filter + "|"));
  EXPECT_EQ(QtNameFilters(form_->OpenPictureDialog1.Filter).size(), QtNameFilters(filter).size() + 1);
  // Under "All" the dialog lists the pictures of every reader, also those its text does not name.
  const QString others = QString::fromStdString(OtherPicturesFilterPiece());
  // The piece has the form "description|patterns". What follows its first bar is the pattern list,
  // and that is what the dialog matches in addition.
  EXPECT_EQ(S(form_->OpenPictureDialog1.AllAlsoMatches), S(others.mid(others.indexOf('|') + 1)));
  EXPECT_EQ(S(form_->SavePictureDialog1.Filter), S(filter));
  EXPECT_EQ(QtNameFilters(filter).size(), pdf ? 37 : 36);
  EXPECT_EQ(S(form_->OpenPictureDialog1.DefaultExt), "jpg");
  EXPECT_EQ(S(form_->SavePictureDialog1.DefaultExt), "jpg");
  EXPECT_TRUE(form_->OpenPictureDialog1.AllowMultiSelect);
  EXPECT_TRUE(form_->SavePictureDialog1.OverwritePrompt);
}

// Each letter of a pattern becomes a class of its two cases while digits stay as they are, so
// "*.j2k" turns into "*.[jJ]2[kK]". The description is kept in front, and a bar at the end of the
// filter adds no empty entry.
TEST(PictureDialogFilters, KeepTheDescriptionsAndMatchEveryLetterCase) {
  EXPECT_EQ(QtNameFilters("All (*.jpg;*.png)|*.jpg;*.png|JPEG (*.jpg)|*.jpg|"),
            QStringList({"All (*.jpg;*.png) (*.[jJ][pP][gG] *.[pP][nN][gG])", "JPEG (*.jpg) (*.[jJ][pP][gG])"}));
  EXPECT_EQ(QtNameFilters("J2K|*.j2k"), QStringList({"J2K (*.[jJ]2[kK])"}));
  EXPECT_TRUE(QtNameFilters("").isEmpty());
  // The first entry can match more than its text lists, unseen.
  EXPECT_EQ(QtNameFilters("All (*.jpg)|*.jpg|JPEG (*.jpg)|*.jpg", "*.heic"),
            QStringList({"All (*.jpg) (*.[jJ][pP][gG] *.[hH][eE][iI][cC])", "JPEG (*.jpg) (*.[jJ][pP][gG])"}));
}

// Steps start from the text in the edit, not from the last position of the arrows: after "5" is
// replaced by "100", a step up stays at the maximum of 100 instead of giving 6.
TEST_F(MainWindowTest, OffsetArrowsStepTheEditWithinTheirRange) {
  form_->UpDown1->StepUp();
  EXPECT_EQ(S(form_->ShadowOffset1->text()), "5");
  form_->ShadowOffset1->setText("100");
  form_->UpDown1->StepUp();
  EXPECT_EQ(S(form_->ShadowOffset1->text()), "100");
  // Typing is not limited by the arrows' range.
  form_->ShadowOffset1->clear();
  // Sends key presses, as a user would, instead of setting the text directly.
  QTest::keyClicks(form_->ShadowOffset1, "1234");
  EXPECT_EQ(S(form_->ShadowOffset1->text()), "1234");
  EXPECT_EQ(form_->ReadThumbnailOptions().ShadowOffset, 1234);
}

TEST(MainWindowLifetime, RegistersTheFormatsWhileItLivesAndExitClosesIt) {
  TestApplication();
  ErrorBoxRecorder boxes;
  // Taken before a window exists. The count is 6 only if every earlier form has been destroyed, as
  // each form adds its formats on creation and removes them at its end.
  const int builtIn = GetFileFormats().Count();
  EXPECT_EQ(builtIn, 6);
  {
    TForm1 form;
    // 35 formats, or 36 with the PDF module.
    EXPECT_EQ(GetFileFormats().Count(), 6 + 29 + (IsPDFPluginAvailable() ? 1 : 0));
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    QTest::mouseClick(form.Exit1, Qt::LeftButton);
    // Exit hides the window, but the form object lives on to the end of this block. Only then are
    // its formats removed, which the count after the block checks.
    EXPECT_FALSE(form.isVisible());
  }
  EXPECT_EQ(GetFileFormats().Count(), 6);
  EXPECT_TRUE(boxes.Messages().isEmpty());
}

TEST(MainWindowLifetime, TheFilterListsThePdfFormatWhenThePlugInIsThere) {
  TestApplication();
  ErrorBoxRecorder boxes;
  for (bool pdf : {false, true}) {
    // Must come before the form is created, because the filters are already built when the
    // constructor returns.
    OverridePDFPluginAvailability(pdf);
    TForm1 form;
    EXPECT_EQ(form.SavePictureDialog1.Filter.size(), pdf ? 1506 : 1467);
    EXPECT_TRUE(form.OpenPictureDialog1.Filter.startsWith(form.SavePictureDialog1.Filter + "|"));
    EXPECT_EQ(QtNameFilters(form.SavePictureDialog1.Filter).size(), pdf ? 37 : 36);
  }
  // Ends the override, which would otherwise outlast this test.
  OverridePDFPluginAvailability(std::nullopt);
  EXPECT_EQ(GetFileFormats().Count(), 6);
}

// Runs the whole life of the program: CreateForm fills Form1, Run shows it and returns after the
// window is closed, and by then both Form1 and MainForm are null again.
TEST(MainWindowLifetime, RunShowsTheMainWindowMaximisedAndDestroysItAtTheEnd) {
  TApplication& application = TestApplication();
  ErrorBoxRecorder boxes;
  ASSERT_EQ(application.MainForm(), nullptr);
  application.CreateForm(Form1);
  ASSERT_NE(Form1, nullptr);
  bool maximised = false;
  // Run does not return while the window is open, so the check and the closing are queued to
  // happen inside its event loop. The state is saved in a local variable because the form no
  // longer exists once Run has returned.
  QTimer::singleShot(0, [&] {
    maximised = Form1->windowState().testFlag(Qt::WindowMaximized) && Form1->isVisible();
    Form1->Exit1Click(Form1->Exit1);
  });
  EXPECT_EQ(application.Run(), 0);
  EXPECT_TRUE(maximised);
  EXPECT_EQ(application.MainForm(), nullptr);
  EXPECT_EQ(Form1, nullptr);
  EXPECT_EQ(GetFileFormats().Count(), 6);  // the destroy handler ran
}

// Closes the window through close() instead of Exit's handler and expects the same end: Run
// returns 0, the form is gone and its formats are removed.
TEST(MainWindowLifetime, TheCloseBoxEndsTheProgramAsExitDoes) {
  TApplication& application = TestApplication();
  ErrorBoxRecorder boxes;
  ASSERT_EQ(application.MainForm(), nullptr);
  application.CreateForm(Form1);
  QTimer::singleShot(0, [] { Form1->close(); });
  EXPECT_EQ(application.Run(), 0);
  EXPECT_EQ(Form1, nullptr);
  EXPECT_EQ(GetFileFormats().Count(), 6);
}
