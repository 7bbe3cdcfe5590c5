// Opening pictures into the strip, the user's selections with their preview
// and status bar, Fit and Clear, through the real window.
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "TColorBox.h"
#include "TImageMView.h"
#include "TImageView.h"
#include "TStatusBar.h"
#include "Unit1Helpers.h"
#include "WindowTestSupport.h"
#include "iexHelperFunctions.h"

namespace {

std::string S(const QString& s) { return s.toStdString(); }

using StripSelectionTest = WindowTest;

}  // namespace

TEST_F(StripSelectionTest, OpenFillsTheStripInDialogOrderAndShowsNothingYet) {
  const QStringList files = {MakePicture("c.png", 40, 30), MakePicture("a.png", 50, 30), MakePicture("b.bmp", 60, 30)};
  OpenFiles(files);
  ASSERT_EQ(dialogs_->shown.size(), 1u);
  EXPECT_EQ(S(dialogs_->shown[0].DefaultExt), "jpg");
  ASSERT_EQ(form_->ImageMView1->ImageCount(), 3);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(form_->ImageMView1->MIO().Params(i).FileName, S(files[i]));
  EXPECT_EQ(form_->ImageMView1->SelectedImage(), 0);
  // Highlighted only: no selection event, nothing shown.
  EXPECT_EQ(selections_, 0);
  EXPECT_TRUE(form_->ImageView1->IsEmpty());
  EXPECT_EQ(form_->ImageView2->IEBitmap()->Width(), 1);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(S(Panel(i)), "");
  EXPECT_EQ(S(form_->LastShownFileName()), "");
  EXPECT_TRUE(boxes_.Messages().isEmpty());
}

TEST_F(StripSelectionTest, OpenInsertsAfterTheSelectedEntry) {
  QStringList first;
  for (int i = 0; i < 5; ++i) first << MakePicture(QString("old%1.png").arg(i), 20 + i, 20);
  OpenFiles(first);
  ClickEntry(2);
  ASSERT_EQ(form_->ImageMView1->SelectedImage(), 2);
  const QStringList added = {MakePicture("new0.png", 30, 20), MakePicture("new1.png", 31, 20)};
  OpenFiles(added);
  const QStringList expected = {first[0], first[1], first[2], added[0], added[1], first[3], first[4]};
  ASSERT_EQ(form_->ImageMView1->ImageCount(), 7);
  for (int i = 0; i < 7; ++i) EXPECT_EQ(form_->ImageMView1->MIO().Params(i).FileName, S(expected[i])) << i;
  EXPECT_EQ(form_->ImageMView1->SelectedImage(), 0);
}

TEST_F(StripSelectionTest, EachPageOfAMultiPageFileShowsItsOwnSize) {
  const QString tiff = MakeTiffPages("pages.tif", {QSize(30, 20), QSize(40, 25), QSize(50, 35)});
  OpenFiles({tiff});
  ASSERT_EQ(form_->ImageMView1->ImageCount(), 3);
  const char* widths[] = {"Width: 30", "Width: 40", "Width: 50"};
  const char* heights[] = {"Height: 20", "Height: 25", "Height: 35"};
  for (int i : {1, 2, 0}) {
    ClickEntry(i);
    EXPECT_EQ(form_->ImageMView1->MIO().Params(i).FileName, S(tiff));
    EXPECT_EQ(S(Panel(2)), widths[i]);
    EXPECT_EQ(S(Panel(3)), heights[i]);
  }
}

TEST_F(StripSelectionTest, UnreadableFilesAreNamedTogetherAndTheOthersStay) {
  const QString good1 = MakePicture("good1.png", 20, 10);
  const QString missing = Path("missing.png");
  const QString corrupt = Path("corrupt.png");
  {
    QFile f(corrupt);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("\x89PNG\r\n\x1a\nthis is no picture");
  }
  const QString unknown = Path("notes.xyz");
  {
    QFile f(unknown);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("plain text");
  }
  const QString good2 = MakePicture("good2.bmp", 30, 10);
  OpenFiles({good1, missing, corrupt, good2, unknown});

  ASSERT_EQ(form_->ImageMView1->ImageCount(), 2);
  EXPECT_EQ(form_->ImageMView1->MIO().Params(0).FileName, S(good1));
  EXPECT_EQ(form_->ImageMView1->MIO().Params(1).FileName, S(good2));
  EXPECT_EQ(form_->ImageMView1->SelectedImage(), 0);
  ASSERT_EQ(boxes_.Messages().size(), 1);
  const QString message = boxes_.Messages().front();
  EXPECT_TRUE(message.contains("Cannot open file \"" + missing + "\"")) << S(message);
  EXPECT_TRUE(message.contains(corrupt)) << S(message);
  EXPECT_TRUE(message.contains(unknown)) << S(message);
  EXPECT_FALSE(message.contains(good1)) << S(message);
  EXPECT_FALSE(message.contains(good2)) << S(message);
}

TEST_F(StripSelectionTest, CancelledOpenChangesNothing) {
  dialogs_->Cancel();
  Click(form_->Open1);
  EXPECT_EQ(form_->ImageMView1->ImageCount(), 0);
  EXPECT_TRUE(boxes_.Messages().isEmpty());
}

TEST_F(StripSelectionTest, OnlyTheUsersOwnSelectionsShowAnEntry) {
  const QStringList files = {MakePicture("e0.png", 20, 10), MakePicture("e1.png", 21, 10),
                             MakePicture("e2.png", 22, 10)};
  OpenFiles(files);
  ClickEntry(1);
  EXPECT_EQ(selections_, 1);
  EXPECT_EQ(S(Panel(1)), "e1.png");
  // Clicking the selected entry again fires nothing.
  form_->StatusBar1->SetPanelText(1, "untouched");
  ClickEntry(1);
  EXPECT_EQ(selections_, 1);
  EXPECT_EQ(S(Panel(1)), "untouched");
  // The selection keys show each entry in turn.
  PressKeyInStrip(Qt::Key_Down);
  EXPECT_EQ(selections_, 2);
  EXPECT_EQ(S(Panel(1)), "e2.png");
  PressKeyInStrip(Qt::Key_Home);
  EXPECT_EQ(selections_, 3);
  EXPECT_EQ(S(Panel(1)), "e0.png");
  // The program's selection fires nothing.
  form_->ImageMView1->SetSelectedImage(2);
  EXPECT_EQ(selections_, 3);
  EXPECT_EQ(S(Panel(1)), "e0.png");
}

TEST_F(StripSelectionTest, SelectionShowsThePictureItsPreviewAndItsDetails) {
  ThousandSeparatorScope comma(',');
  const QString path = MakePicture("photo.png", 300, 201, TRGB{0, 0, 255});
  OpenFiles({path, MakePicture("wide.png", 12345, 2)});
  ClickEntry(1);
  ClickEntry(0);

  TImageView& view = *form_->ImageView1;
  EXPECT_TRUE(SamePicture(EntryPicture(0), *view.IEBitmap()));
  EXPECT_EQ(view.Background(), TColor(0xFF0000));  // the pure blue bottom-left pixel
  TIEBitmap& preview = *form_->ImageView2->IEBitmap();
  EXPECT_EQ(preview.Width(), 150);
  EXPECT_EQ(preview.Height(), 100);
  EXPECT_EQ(form_->ImageView2->Background(), RGBToColor(preview.Pixels(0, preview.Height() - 1)));
  EXPECT_EQ(S(Panel(0)), S(QDir::toNativeSeparators(dir_.path())));
  EXPECT_EQ(S(Panel(1)), "photo.png");
  EXPECT_EQ(S(Panel(2)), "Width: 300");
  EXPECT_EQ(S(Panel(3)), "Height: 201");
  EXPECT_EQ(S(form_->LastShownFileName()), S(path));
  // The entry itself is not converted by showing it.
  EXPECT_EQ(EntryPicture(0).Width(), 300);
  EXPECT_EQ(form_->ImageMView1->Model().LendingCount(0), 0);

  ClickEntry(1);
  EXPECT_EQ(S(Panel(2)), "Width: 12,345");
  EXPECT_EQ(S(Panel(3)), "Height: 2");
}

TEST_F(StripSelectionTest, PreviewFollowsTheToolPanelAtEachSelection) {
  OpenFiles({MakePicture("big.png", 300, 201), MakePicture("small.png", 100, 60)});
  auto previewSizeOf = [&](int idx) {
    ClickEntry(1 - idx);  // away first, so that the entry is selected anew
    ClickEntry(idx);
    return QSize(form_->ImageView2->IEBitmap()->Width(), form_->ImageView2->IEBitmap()->Height());
  };
  // Stretch decides whether a small picture grows to the box width.
  EXPECT_EQ(previewSizeOf(1), QSize(100, 60));
  form_->Stretch1->setChecked(true);
  EXPECT_EQ(previewSizeOf(1).width(), 150);
  form_->Stretch1->setChecked(false);

  // An offset that is no integer is 4.
  form_->AddShadow1->setChecked(true);
  form_->ShadowOffset1->setText("4");
  const QSize withFour = previewSizeOf(0);
  form_->ShadowOffset1->setText("20");
  const QSize withTwenty = previewSizeOf(0);
  EXPECT_NE(withFour, withTwenty);
  for (const char* text : {"abc", "", "4x"}) {
    form_->ShadowOffset1->setText(text);
    EXPECT_EQ(previewSizeOf(0), withFour) << text;
  }
  // The preview's margin takes its corner: the background colour under a shadow.
  form_->BackgroundColor1->SetSelected(clYellow);
  previewSizeOf(0);
  EXPECT_EQ(form_->ImageView2->Background(), clYellow);
  // ... and the border colour with a border alone.
  form_->AddShadow1->setChecked(false);
  form_->AddBorder1->setChecked(true);
  form_->BorderColor1->SetSelected(clRed);
  previewSizeOf(0);
  EXPECT_EQ(form_->ImageView2->Background(), clRed);
  // The main view's margin is always the full picture's bottom-left pixel.
  EXPECT_EQ(form_->ImageView1->Background(), RGBToColor(EntryPicture(0).Pixels(0, 200)));
}

TEST_F(StripSelectionTest, FitSwitchesBetweenFittingAndFullSize) {
  OpenFiles({MakePicture("small.png", 60, 40), MakePicture("other.png", 60, 40)});
  ClickEntry(1);
  ASSERT_EQ(selections_, 1);
  // Fit is checked: the small picture is enlarged to the view.
  EXPECT_GT(form_->ImageView1->Zoom(), 100.0);
  Click(form_->Fit1);
  EXPECT_FALSE(form_->Fit1->isChecked());
  EXPECT_DOUBLE_EQ(form_->ImageView1->Zoom(), 100.0);
  // Without Fit a selection keeps the zoom.
  ClickEntry(0);
  EXPECT_DOUBLE_EQ(form_->ImageView1->Zoom(), 100.0);
  Click(form_->Fit1);
  EXPECT_GT(form_->ImageView1->Zoom(), 100.0);
}

TEST_F(StripSelectionTest, ClearEmptiesStripViewsAndPanelsButKeepsTheLastFileName) {
  const QString path = MakePicture("shown.png", 120, 80, TRGB{0, 0, 255});
  OpenFiles({path, MakePicture("other.png", 50, 50)});
  ClickEntry(1);
  ClickEntry(0);
  form_->StatusBar1->SetPanelText(4, "spare");
  const double zoom = form_->ImageView1->Zoom();
  Click(form_->Clear1);

  EXPECT_EQ(form_->ImageMView1->ImageCount(), 0);
  EXPECT_EQ(form_->ImageMView1->SelectedImage(), -1);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(S(Panel(i)), "") << i;
  // Each view keeps its picture's size, filled with its background colour.
  for (TImageView* view : {form_->ImageView1, form_->ImageView2}) {
    const TIEBitmap& b = *view->IEBitmap();
    const QSize expected(120, 80);  // the preview of a small picture keeps its size
    EXPECT_EQ(QSize(b.Width(), b.Height()), expected);
    EXPECT_EQ(b.Pixels(b.Width() / 2, b.Height() / 2), ColorToRGB(view->Background()));
  }
  EXPECT_EQ(form_->ImageView1->Background(), TColor(0xFF0000));
  EXPECT_DOUBLE_EQ(form_->ImageView1->Zoom(), zoom);
  EXPECT_EQ(S(form_->LastShownFileName()), S(path));
}

TEST_F(StripSelectionTest, AFailedPreviewStillHandsThePictureBack) {
  OpenFiles({MakePicture("a.png", 300, 200), MakePicture("b.png", 300, 200)});
  // An offset typed by hand that would grow the preview past every limit.
  form_->AddShadow1->setChecked(true);
  form_->ShadowOffset1->setText("2000000000");
  ClickEntry(1);
  ASSERT_EQ(selections_, 1);
  EXPECT_EQ(boxes_.Messages().size(), 1);
  EXPECT_EQ(form_->ImageMView1->Model().LendingCount(1), 0) << S(boxes_.Messages().join("\n"));
  EXPECT_EQ(EntryPicture(1).Width(), 300);
  // The main view got its picture before the failing step; the panels did not change.
  EXPECT_EQ(form_->ImageView1->IEBitmap()->Width(), 300);
  EXPECT_EQ(S(Panel(1)), "");
}
