// The Thumbnail, Create & Save and Save As commands through the real window.
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#ifndef _WIN32
#include <unistd.h>
#endif

#include "PictureFiles.h"
#include "TColorBox.h"
#include "TImageIO.h"
#include "TImageMView.h"
#include "TImageView.h"
#include "TStatusBar.h"
#include "Unit1Helpers.h"
#include "WindowTestSupport.h"
#include "iexHelperFunctions.h"

namespace {

std::string S(const QString& s) { return s.toStdString(); }

// Gives a default-constructed bitmap for a file that yields no pages and leaves params untouched,
// so callers see a failed comparison instead of an access to a missing front page.
TIEBitmap ReadFirstPage(const QString& path, TIOParams* params = nullptr) {
  std::vector<TPicturePage> pages = ReadPictureFile(path.toStdString());
  if (pages.empty()) return TIEBitmap();
  // Params are copied out before the bitmap is moved, while the page is still whole.
  if (params) *params = pages.front().Params;
  // The bitmap is a member of a vector element, not a local of its own, so without the move this
  // return would copy it.
  return std::move(pages.front().Bitmap);
}

// What the Thumbnail command should make of a picture with these options.
TIEBitmap Converted(TIEBitmap bitmap, const TThumbnailOptions& o) {
  // The picture is fitted into a box of 150 by 116. An 800 by 600 picture is limited by its width:
  // 600 * 150 / 800 = 112.5, which the tests expect as 113, and 300 by 200 becomes 150 by 100. The
  // bitmap came in by value, so the caller's original stays as it was.
  IEConvertToThumbnail(bitmap, 150, 116, o.Stretch, rfLanczos3, o.AddBorder, o.BorderColor, o.AddShadow, 0,
                       o.ShadowOffset, o.ShadowColor, o.BackgroundColor);
  return bitmap;
}

// A JPEG file does not store its quality as a number, so the quality is judged by the quantization
// tables: they must equal the tables IjgTable gives for that quality.
void ExpectJpegQuality(const QString& path, int quality, QSize size) {
  const JpegFacts facts = ReadJpegFacts(path);
  EXPECT_TRUE(facts.baseline) << S(path);
  EXPECT_EQ(QSize(facts.width, facts.height), size) << S(path);
  // Stops here when table 0 is absent, since at(0) below would throw. The ASSERT leaves this
  // helper but not the calling test.
  ASSERT_TRUE(facts.tables.count(0)) << S(path);
  EXPECT_EQ(facts.tables.at(0), IjgTable(false, quality)) << S(path);
  // The second table is optional in a JPEG file, so it is compared when present.
  if (facts.tables.count(1)) {
    EXPECT_EQ(facts.tables.at(1), IjgTable(true, quality)) << S(path);
  }
}

// Opening pictures highlights entry 0 without showing it in the main view. Commands that read the
// view therefore need OpenAndShow, while tests about the entries alone can call OpenFiles.
class CommandsTest : public WindowTest {
 protected:
  // Opens the pictures and shows the first one.
  void OpenAndShow(const QStringList& paths, int shown = 0) {
    OpenFiles(paths);
    if (shown != 0) {
      ClickEntry(shown);
    } else if (paths.size() > 1) {
      // Entry 0 is already selected after opening, so the selection has to move away and come back
      // before it counts as a change and shows the picture.
      ClickEntry(1);
      ClickEntry(0);
    } else {
      // A single entry is selected already; the keys select it anew.
      form_->ImageMView1->SetSelectedImage(-1);
      PressKeyInStrip(Qt::Key_Home);
    }
  }
  void SaveAsAnswer(const QString& chosen) {
    // The answer must be waiting before the click, because the dialog is asked for while the
    // command runs.
    dialogs_->Choose({chosen});
    Click(form_->SaveAs1);
  }
};

}  // namespace

// --- Thumbnail ----------------------------------------------------------------------

TEST_F(CommandsTest, ThumbnailConvertsTheSelectedEntryAndShowsItAtFullSize) {
  const QString path = MakePicture("photo.png", 800, 600);
  OpenAndShow({path});
  ASSERT_GT(form_->ImageView1->Zoom(), 0.0);
  form_->AddShadow1->setChecked(true);
  // A marker text in a panel the command must leave alone; it is looked for again after the click.
  form_->StatusBar1->SetPanelText(4, "spare");
  // Taken before the click, because the command replaces the entry's picture with the thumbnail.
  const TIEBitmap original = EntryPicture(0);
  Click(form_->Thumbnail1);

  EXPECT_TRUE(boxes_.Messages().isEmpty()) << S(boxes_.Messages().join('\n'));
  EXPECT_EQ(S(Panel(2)), "Width: 150");
  // 800 by 600 in the 150 by 116 box gives 112.5, rounded to 113. The shadow is switched on, yet
  // the size stays the same: it takes its room from inside the thumbnail.
  EXPECT_EQ(S(Panel(3)), "Height: 113");
  EXPECT_EQ(S(Panel(0)), S(QDir::toNativeSeparators(dir_.path())));
  EXPECT_EQ(S(Panel(1)), "photo.png");
  EXPECT_EQ(S(Panel(4)), "spare");
  // The options are read from the form itself, so the expected picture includes the shadow ticked
  // above.
  const TIEBitmap expected = Converted(original, form_->ReadThumbnailOptions());
  EXPECT_TRUE(SamePicture(expected, EntryPicture(0)));
  EXPECT_TRUE(SamePicture(expected, *form_->ImageView1->IEBitmap()));
  EXPECT_TRUE(form_->Fit1->isChecked());
  // Fit is ticked, yet the small picture is shown at its own size and not blown up to fill the
  // view.
  EXPECT_DOUBLE_EQ(form_->ImageView1->Zoom(), 100.0);
  const TIOParams& viewParams = form_->ImageView1->IO().Params();
  EXPECT_EQ(viewParams.Width, 150);
  EXPECT_EQ(viewParams.Height, 113);
  // The view's parameters now describe a JPEG, although the file name beside them still ends in
  // .png.
  EXPECT_EQ(viewParams.FileType, ioJPEG);
  EXPECT_EQ(viewParams.FileName, S(path));
  // The entry's own parameters keep the picture as loaded.
  EXPECT_EQ(form_->ImageMView1->MIO().Params(0).Width, 800);
  // The command borrows the entry's picture while it works; a count of zero shows that the loan
  // was given back.
  EXPECT_EQ(form_->ImageMView1->Model().LendingCount(0), 0);

  // A second click converts the thumbnail again.
  Click(form_->Thumbnail1);
  // The input of the second run is the first thumbnail, not the file, so the shadow is applied on
  // top of the earlier one.
  EXPECT_TRUE(SamePicture(Converted(expected, form_->ReadThumbnailOptions()), EntryPicture(0)));
}

TEST_F(CommandsTest, ThumbnailReadsAnOffsetThatIsNoIntegerAsFour) {
  const QString path = MakePicture("photo.png", 400, 300);
  // ShadowOffset keeps its default here, and that is the value an unreadable text must fall back
  // to.
  TThumbnailOptions o;
  o.AddShadow = true;
  OpenFiles({path});
  const TIEBitmap original = EntryPicture(0);
  form_->AddShadow1->setChecked(true);
  for (const char* text : {"", "abc"}) {
    // Clearing and reopening starts each round from the full picture; otherwise the second text
    // would be applied to the thumbnail left by the first.
    Click(form_->Clear1);
    OpenFiles({path});
    form_->ShadowOffset1->setText(text);
    Click(form_->Thumbnail1);
    EXPECT_TRUE(SamePicture(Converted(original, o), EntryPicture(0))) << text;
  }
  // The counter-check: another offset gives another picture, so the matches above do depend on the
  // offset used.
  o.ShadowOffset = 20;
  EXPECT_FALSE(SamePicture(Converted(original, o), EntryPicture(0)));
}

TEST_F(CommandsTest, ThumbnailWithoutASelectedEntryDoesNothing) {
  // A zoom that the command would change if it ran; finding 50 afterwards shows that the view was
  // not touched.
  form_->ImageView1->SetZoom(50.0);
  Click(form_->Thumbnail1);
  EXPECT_DOUBLE_EQ(form_->ImageView1->Zoom(), 50.0);
  EXPECT_EQ(S(Panel(2)), "");
  EXPECT_TRUE(boxes_.Messages().isEmpty());
}

// --- Create & Save ----------------------------------------------------------------------

TEST_F(CommandsTest, CreateAndSaveWritesEveryEntryToTheDesktop) {
  DesktopScope desktop;
  // The first name has two dots on purpose: the output base ends at the first one, so
  // "first.one.png" gives "first.tif" and not "first.one.tif".
  const QStringList paths = {MakePicture("first.one.png", 300, 200), MakePicture("second.bmp", 100, 240)};
  OpenAndShow(paths);
  const QString mainPanel = Panel(1);
  // Both pictures are copied before the command, which leaves thumbnails in the entries.
  const TIEBitmap originals[] = {EntryPicture(0), EntryPicture(1)};
  Click(form_->CreateAndSaveAll1);
  EXPECT_TRUE(boxes_.Messages().isEmpty()) << S(boxes_.Messages().join('\n'));

  EXPECT_EQ(desktop.Files(), QStringList({"first.tif", "first_thumbnail.jpg", "second.tif", "second_thumbnail.jpg"}));
  const char* bases[] = {"first", "second"};
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(bases[i]);
    TIOParams tiffParams;
    const TIEBitmap tiff = ReadFirstPage(desktop.File(QString(bases[i]) + ".tif"), &tiffParams);
    EXPECT_TRUE(SamePicture(originals[i], tiff));
    EXPECT_EQ(tiffParams.TIFF_Compression, ioTIFF_UNCOMPRESSED);
    // The product is the number of bits per pixel, for example 8 bits in each of 3 samples.
    EXPECT_EQ(tiffParams.BitsPerSample * tiffParams.SamplesPerPixel, 24);
    const TIEBitmap thumbnail = Converted(originals[i], TThumbnailOptions());
    // Create & Save writes its thumbnails at quality 3, whereas Save As uses 80 in the tests
    // further down.
    ExpectJpegQuality(desktop.File(QString(bases[i]) + "_thumbnail.jpg"), 3,
                      QSize(thumbnail.Width(), thumbnail.Height()));
    // The entry now holds its thumbnail.
    EXPECT_TRUE(SamePicture(thumbnail, EntryPicture(i)));
  }
  // Nothing else changes.
  EXPECT_EQ(Panel(1), mainPanel);
  // The main view is left behind deliberately: it still shows the first picture at 300 wide while
  // the entry itself now holds a thumbnail 150 wide.
  EXPECT_EQ(form_->ImageMView1->SelectedImage(), 0);
  EXPECT_EQ(form_->ImageView1->IEBitmap()->Width(), 300);
}

// Five entries share two base names: the three pages of one TIFF, and two files that differ in
// their extension alone. The first entry of a base takes the plain name and later ones get -2, -3
// and so on in strip order.
TEST_F(CommandsTest, CreateAndSaveGivesEveryEntryFilesOfItsOwn) {
  DesktopScope desktop;
  const QString pages = MakeTiffPages("trip.tif", {QSize(30, 20), QSize(40, 30), QSize(64, 48)});
  const QString a1 = MakePicture("a.png", 200, 100), a2 = MakePicture("a.bmp", 80, 60);
  OpenFiles({pages, a1, a2});
  ASSERT_EQ(form_->ImageMView1->ImageCount(), 5);
  std::vector<TIEBitmap> pictures;
  for (int i = 0; i < 5; ++i) pictures.push_back(EntryPicture(i));
  // Listed in sorted order, where '-' comes before '.' and '.' before '_': "a-2.tif", then
  // "a.tif", then "a_thumbnail.jpg".
  const QStringList expected = {"a-2.tif",    "a-2_thumbnail.jpg",    "a.tif",      "a_thumbnail.jpg",
                                "trip-2.tif", "trip-2_thumbnail.jpg", "trip-3.tif", "trip-3_thumbnail.jpg",
                                "trip.tif",   "trip_thumbnail.jpg"};
  Click(form_->CreateAndSaveAll1);
  EXPECT_TRUE(boxes_.Messages().isEmpty()) << S(boxes_.Messages().join('\n'));
  EXPECT_EQ(desktop.Files(), expected);
  // In strip order, unlike the sorted list above, so that index i names the TIFF of entry i.
  const char* tiffs[] = {"trip.tif", "trip-2.tif", "trip-3.tif", "a.tif", "a-2.tif"};
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(SamePicture(pictures[std::size_t(i)], ReadFirstPage(desktop.File(tiffs[i])))) << tiffs[i];
  // A second run writes the same names again.
  Click(form_->CreateAndSaveAll1);
  // The numbers come from the entries and not from what lies on the disk, so files of the first
  // run do not push the names on to higher numbers.
  EXPECT_EQ(desktop.Files(), expected);
}

// The TIFF takes whatever picture the entry holds at that moment. After Thumbnail that is the one
// 150 wide, and the 640 by 480 original is not read again.
TEST_F(CommandsTest, CreateAndSaveWritesAnEntryConvertedBeforeAtItsThumbnailSize) {
  DesktopScope desktop;
  OpenAndShow({MakePicture("big.png", 640, 480)});
  Click(form_->Thumbnail1);
  const TIEBitmap thumbnail = EntryPicture(0);
  ASSERT_EQ(thumbnail.Width(), 150);
  Click(form_->CreateAndSaveAll1);
  EXPECT_TRUE(SamePicture(thumbnail, ReadFirstPage(desktop.File("big.tif"))));
}

TEST_F(CommandsTest, CreateAndSaveNamesTheFilesItCouldNotWriteAndGoesOn) {
  DesktopScope desktop;
  // Folders in the way of one entry's files: those writes fail, even for root.
  ASSERT_TRUE(QDir(desktop.Folder()).mkpath("blocked.tif"));
  ASSERT_TRUE(QDir(desktop.Folder()).mkpath("blocked_thumbnail.jpg"));
  OpenFiles({MakePicture("blocked.png", 300, 200), MakePicture("fine.png", 300, 200)});
  Click(form_->CreateAndSaveAll1);

  // Both failures are gathered into a single box shown at the end, not one box per file.
  ASSERT_EQ(boxes_.Messages().size(), 1);
  const QString message = boxes_.Messages().front();
  EXPECT_TRUE(message.contains(desktop.File("blocked.tif"))) << S(message);
  EXPECT_TRUE(message.contains(desktop.File("blocked_thumbnail.jpg"))) << S(message);
  EXPECT_FALSE(message.contains("fine")) << S(message);
  EXPECT_TRUE(QFileInfo(desktop.File("fine.tif")).isFile());
  EXPECT_TRUE(QFileInfo(desktop.File("fine_thumbnail.jpg")).isFile());
  // Only the entry whose files were written holds its thumbnail; the other
  // keeps its full picture, so that a retry writes it.
  EXPECT_EQ(EntryPicture(0).Width(), 300);
  EXPECT_EQ(EntryPicture(1).Width(), 150);
}

// Eleven entries with two blocked outputs each make 22 failures, enough to show that a long list
// is not cut short.
TEST_F(CommandsTest, CreateAndSaveNamesEveryFileThatWasNotWritten) {
  DesktopScope desktop;
  QStringList paths;
  for (int i = 0; i < 11; ++i) {
    paths << MakePicture(QString("p%1.png").arg(i), 8, 8);
    ASSERT_TRUE(QDir(desktop.Folder()).mkpath(QString("p%1.tif").arg(i)));
    ASSERT_TRUE(QDir(desktop.Folder()).mkpath(QString("p%1_thumbnail.jpg").arg(i)));
  }
  OpenFiles(paths);
  Click(form_->CreateAndSaveAll1);
  ASSERT_EQ(boxes_.Messages().size(), 1);
  const QStringList lines = boxes_.Messages().front().split('\n');
  // One heading, 22 file lines and one closing line, 24 in all.
  ASSERT_EQ(lines.size(), 1 + 22 + 1) << S(boxes_.Messages().front());
  EXPECT_EQ(S(lines.front()), "22 files were not written:");
  // The last line says what was written, and where.
  EXPECT_EQ(S(lines.back()), S("0 files were written to \"" + desktop.Folder() + "/\"."));
  for (int i = 0; i < 11; ++i) {
    // The filter looks for a part of the line, but the extension follows the number directly, so
    // "p1.tif" does not also match "p10.tif".
    EXPECT_TRUE(lines.filter(desktop.File(QString("p%1.tif").arg(i))).size() == 1) << i;
    EXPECT_TRUE(lines.filter(desktop.File(QString("p%1_thumbnail.jpg").arg(i))).size() == 1) << i;
  }
}

TEST_F(CommandsTest, CreateAndSaveIntoAFolderWithoutWriteAccessNamesEveryFile) {
#ifdef _WIN32
  GTEST_SKIP() << "folder permissions are POSIX ones here";
#else
  // The super-user may write into any folder whatever its mode, so the writes would succeed and
  // the test would prove nothing.
  if (geteuid() == 0) GTEST_SKIP() << "folder permissions do not bind the super-user";
#endif
  DesktopScope desktop;
  OpenFiles({MakePicture("one.png", 30, 20), MakePicture("two.png", 30, 20)});
  // Without the write bit, files cannot be created in the folder, though it can still be listed
  // and entered.
  ASSERT_TRUE(QFile::setPermissions(desktop.Folder(), QFileDevice::ReadOwner | QFileDevice::ExeOwner));
  Click(form_->CreateAndSaveAll1);
  // Write access returns before the first ASSERT, which could leave the test early with a folder
  // that cannot be emptied.
  QFile::setPermissions(desktop.Folder(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  ASSERT_EQ(boxes_.Messages().size(), 1);
  for (const char* name : {"one.tif", "one_thumbnail.jpg", "two.tif", "two_thumbnail.jpg"})
    EXPECT_TRUE(boxes_.Messages().front().contains(desktop.File(name))) << name;
  EXPECT_TRUE(desktop.Files().isEmpty());
}

TEST_F(CommandsTest, CreateAndSaveStopsWhenThereIsNoDesktopFolder) {
  DesktopScope desktop(false);
  OpenFiles({MakePicture("one.png", 300, 200), MakePicture("two.png", 300, 200)});
  Click(form_->CreateAndSaveAll1);
  // One message for two entries shows that the command gave up at the first and did not repeat the
  // error for the second.
  EXPECT_EQ(boxes_.Messages(), QStringList({"Could not find Documents folder location."}));
  // The first entry was handed back unconverted; the second was never reached.
  EXPECT_EQ(EntryPicture(0).Width(), 300);
  EXPECT_EQ(EntryPicture(1).Width(), 300);
  EXPECT_EQ(form_->ImageMView1->Model().LendingCount(0), 0);
}

namespace {
// A file that cannot be opened reads as empty, the same as a file of zero length.
QByteArray Bytes(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
}  // namespace

TEST_F(CommandsTest, CreateAndSaveNeverWritesOverAFileThePicturesCameFrom) {
  DesktopScope desktop;
  // A three-page file on the desktop itself: written over, it would keep one page.
  const QString made = MakeTiffPages("scan.tif", {QSize(300, 200), QSize(200, 300), QSize(120, 90)});
  const QString scan = desktop.File("scan.tif");
  // The copy on the desktop becomes the source, so the first page's output name, scan.tif, is the
  // very file being read. Pages two and three get scan-2.tif and scan-3.tif and do not collide.
  ASSERT_TRUE(QFile::copy(made, scan));
  const QByteArray before = Bytes(scan);
  OpenFiles({scan});
  ASSERT_EQ(form_->ImageMView1->ImageCount(), 3);
  Click(form_->CreateAndSaveAll1);
  ASSERT_EQ(boxes_.Messages().size(), 1);
  // The closing quote belongs to the search text, so the match is this exact name and not a longer
  // one.
  EXPECT_TRUE(boxes_.Messages().front().contains("\"" + scan + "\"")) << S(boxes_.Messages().front());
  // Three pages, one file: named once.
  EXPECT_EQ(boxes_.Messages().front().count(scan), 1) << S(boxes_.Messages().front());
  EXPECT_EQ(Bytes(scan), before);
  EXPECT_EQ(ReadPictureFile(scan.toStdString()).size(), 3u);
  // The first page's thumbnail is written, but the entry is not converted,
  // since its TIFF was not; the later pages write files of their own.
  EXPECT_EQ(ReadJpegFacts(desktop.File("scan_thumbnail.jpg")).width, 150);
  EXPECT_EQ(EntryPicture(0).Width(), 300);
  EXPECT_EQ(ReadFirstPage(desktop.File("scan-2.tif")).Width(), 200);
  EXPECT_EQ(ReadFirstPage(desktop.File("scan-3.tif")).Width(), 120);
}

// The chosen name looks harmless, but its extension is dropped: "a.png" leads to "a.tif", which is
// the source of the open entry. The TIFF comes first, so its refusal leaves the thumbnail
// unwritten too.
TEST_F(CommandsTest, SaveAsNeverWritesOverTheFileOfAnEntry) {
  const QString source = MakeTiffPages("a.tif", {QSize(64, 48)});
  const QByteArray before = Bytes(source);
  OpenAndShow({source});
  SaveAsAnswer(Path("a.png"));
  ASSERT_EQ(boxes_.Messages().size(), 1);
  EXPECT_TRUE(boxes_.Messages().front().contains(source)) << S(boxes_.Messages().front());
  EXPECT_EQ(Bytes(source), before);
  EXPECT_FALSE(QFileInfo::exists(Path("a_thumbnail.jpg")));
}

TEST_F(CommandsTest, CreateAndSaveOnAnEmptyStripDoesNothing) {
  DesktopScope desktop;
  Click(form_->CreateAndSaveAll1);
  EXPECT_TRUE(desktop.Files().isEmpty());
  EXPECT_TRUE(boxes_.Messages().isEmpty());
}

// --- Save As ---------------------------------------------------------------------

TEST_F(CommandsTest, SaveAsAfterThumbnailWritesTheThumbnailIntoBothFiles) {
  OpenAndShow({MakePicture("photo.png", 400, 300)});
  form_->AddBorder1->setChecked(true);
  form_->BorderColor1->SetSelected(clRed);
  form_->AddShadow1->setChecked(true);
  form_->ShadowColor1->SetSelected(clBlack);
  form_->BackgroundColor1->SetSelected(clYellow);
  // Computed after the options are set and before the click, while the entry still holds the full
  // picture.
  const TIEBitmap expected = Converted(EntryPicture(0), form_->ReadThumbnailOptions());
  Click(form_->Thumbnail1);
  // A folder of its own keeps the source picture out of the listing, which must show exactly the
  // two outputs.
  QDir out(Path("out"));
  ASSERT_TRUE(out.mkpath("."));
  SaveAsAnswer(out.filePath("result.png"));
  EXPECT_TRUE(boxes_.Messages().isEmpty()) << S(boxes_.Messages().join('\n'));
  EXPECT_EQ(out.entryList(QDir::Files, QDir::Name), QStringList({"result.tif", "result_thumbnail.jpg"}));

  const TIEBitmap tiff = ReadFirstPage(out.filePath("result.tif"));
  // Fatal on a mismatch, because the corner checks below index the picture by its own width and
  // height.
  ASSERT_TRUE(SamePicture(expected, tiff));
  // The frame at the top left, the hard shadow at the bottom right, the
  // background in the corners the shadow leaves free.
  const int w = tiff.Width(), h = tiff.Height();
  EXPECT_EQ(tiff.Pixels(0, 0), (TRGB{255, 0, 0}));
  EXPECT_EQ(tiff.Pixels(w - 1, h - 1), (TRGB{0, 0, 0}));
  EXPECT_EQ(tiff.Pixels(w - 1, 0), (TRGB{255, 255, 0}));
  EXPECT_EQ(tiff.Pixels(0, h - 1), (TRGB{255, 255, 0}));
  ExpectJpegQuality(out.filePath("result_thumbnail.jpg"), 80, QSize(w, h));
}

// Save As does no converting of its own. Without a Thumbnail click, the file named _thumbnail also
// holds the full 320 by 240 picture and differs from the TIFF in format alone.
TEST_F(CommandsTest, SaveAsAfterASelectionWritesTheFullPicture) {
  OpenAndShow({MakePicture("photo.png", 320, 240)});
  SaveAsAnswer(Path("copy.jpg"));
  EXPECT_TRUE(boxes_.Messages().isEmpty()) << S(boxes_.Messages().join('\n'));
  EXPECT_TRUE(SamePicture(EntryPicture(0), ReadFirstPage(Path("copy.tif"))));
  ExpectJpegQuality(Path("copy_thumbnail.jpg"), 80, QSize(320, 240));
}

// A photo saved at another quality still gives a thumbnail at the default
// quality: nothing in the program sets the view's quality.
TEST_F(CommandsTest, SaveAsOfAJpegPhotoWritesTheThumbnailAtTheDefaultQuality) {
  TIOParams made;
  // A quality well away from 80, so that a value carried over from the photo would show in the
  // tables.
  made.JPEG_Quality = 95;
  const std::string photo = S(Path("camera.jpg"));
  WritePictureFile(photo, TIEBitmap(300, 200), made);
  OpenAndShow({Path("camera.jpg")});
  Click(form_->Thumbnail1);
  SaveAsAnswer(Path("out.jpg"));
  EXPECT_TRUE(boxes_.Messages().isEmpty()) << S(boxes_.Messages().join('\n'));
  ExpectJpegQuality(Path("out_thumbnail.jpg"), 80, QSize(150, 100));
}

TEST_F(CommandsTest, SaveAsTakesOnlyTheFolderAndBaseOfTheChosenName) {
  OpenAndShow({MakePicture("photo.png", 64, 48)});
  struct Case {
    QString chosen, base;
  };
  // The base ends at the first dot, so "a.b.c.png" gives "a.tif" and "a_thumbnail.jpg". A name
  // without a dot is used whole.
  const Case cases[] = {{"a.b.c.png", "a"}, {"x", "x"}, {"x.bmp", "x"}, {"x.jpg", "x"}};
  for (const Case& c : cases) {
    // A fresh folder per case, since three of the cases lead to the same output names.
    QTemporaryDir folder;
    SaveAsAnswer(QDir(folder.path()).filePath(c.chosen));
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files, QDir::Name),
              QStringList({c.base + ".tif", c.base + "_thumbnail.jpg"}))
        << S(c.chosen);
  }
  // Existing files of those names are replaced.
  QTemporaryDir folder;
  QFile old(QDir(folder.path()).filePath("x.tif"));
  ASSERT_TRUE(old.open(QIODevice::WriteOnly));
  // These bytes are no TIFF, so reading the right picture back later proves that the file was
  // replaced.
  old.write("old");
  old.close();
  SaveAsAnswer(QDir(folder.path()).filePath("x.png"));
  EXPECT_TRUE(SamePicture(EntryPicture(0), ReadFirstPage(QDir(folder.path()).filePath("x.tif"))));
  EXPECT_TRUE(boxes_.Messages().isEmpty()) << S(boxes_.Messages().join('\n'));
}

TEST_F(CommandsTest, SaveAsDialogProposesTheLastShownFile) {
  const QString dog = MakePicture("dog.PNG", 40, 30);
  OpenFiles({dog, MakePicture("cat.bmp", 40, 30)});
  // Entry 0 is highlighted but was never shown: nothing to propose.
  dialogs_->Cancel();
  Click(form_->SaveAs1);
  // The Open dialog is recorded too: it is number 0, and Save As is number 1.
  ASSERT_EQ(dialogs_->shown.size(), 2u);
  EXPECT_EQ(S(dialogs_->shown[1].FileName), "");
  EXPECT_EQ(S(dialogs_->shown[1].DefaultExt), "");
  EXPECT_EQ(dialogs_->shown[1].FilterIndex, -1);
  EXPECT_EQ(S(dialogs_->shown[1].Title), "SaveAs...");

  ClickEntry(1);
  ClickEntry(0);
  dialogs_->Cancel();
  Click(form_->SaveAs1);
  const TPictureDialog& shown = dialogs_->shown.back();
  EXPECT_EQ(S(shown.FileName), "dog.PNG");
  // The extension keeps the case of the file name, while the filter pattern it is matched with is
  // in lower case.
  EXPECT_EQ(S(shown.DefaultExt), "PNG");
  EXPECT_EQ(S(shown.Title), "SaveAs...");
  // The entry whose pattern is "*.png".
  const QStringList pieces = shown.Filter.split('|');
  // FilterIndex counts from 1, and the filter text alternates description and pattern. Index 1
  // means pieces[1] and index 3 means pieces[5]; an index of 0 would reach before the list.
  ASSERT_GT(shown.FilterIndex, 0);
  EXPECT_EQ(S(pieces[2 * shown.FilterIndex - 1]), "*.png");
  // Both dialogs were cancelled, so the folder holds the source pictures and no output.
  EXPECT_EQ(QDir(dir_.path()).entryList({"*.tif", "*.jpg"}, QDir::Files), QStringList());

  // Clear keeps the name: after the next Open the dialog proposes it still.
  Click(form_->Clear1);
  // The new picture is opened but not shown, so it does not replace the remembered name.
  OpenFiles({MakePicture("new.bmp", 10, 10)});
  dialogs_->Cancel();
  Click(form_->SaveAs1);
  EXPECT_EQ(S(dialogs_->shown.back().FileName), "dog.PNG");
}

TEST_F(CommandsTest, SaveAsWithoutASelectedEntryRefusesAndWritesNothing) {
  Click(form_->SaveAs1);
  ASSERT_EQ(boxes_.Messages().size(), 1);
  EXPECT_TRUE(boxes_.Messages().front().contains("No picture is selected")) << S(boxes_.Messages().front());
  // The selection is checked before the dialog, so the user is not asked for a name that would go
  // unused.
  EXPECT_TRUE(dialogs_->shown.empty());
}

// The two files have different sources: the TIFF comes from the selected entry and the thumbnail
// from the main view. With an empty view the first can be written and the second cannot.
TEST_F(CommandsTest, SaveAsOfAnEntryNeverShownWritesTheTiffAndReportsTheEmptyView) {
  OpenFiles({MakePicture("photo.png", 64, 48)});
  SaveAsAnswer(Path("out.png"));
  EXPECT_TRUE(SamePicture(EntryPicture(0), ReadFirstPage(Path("out.tif"))));
  ASSERT_EQ(boxes_.Messages().size(), 1);
  EXPECT_TRUE(boxes_.Messages().front().contains(Path("out_thumbnail.jpg"))) << S(boxes_.Messages().front());
  EXPECT_FALSE(QFileInfo::exists(Path("out_thumbnail.jpg")));
}

// Unlike Create & Save, which goes on and lists its failures at the end, Save As ends at the first
// one. The thumbnail is not tried once the TIFF has failed.
TEST_F(CommandsTest, SaveAsStopsAtAFailedTiffWrite) {
  OpenAndShow({MakePicture("photo.png", 64, 48)});
  ASSERT_TRUE(QDir(dir_.path()).mkpath("out.tif"));  // a folder in the way
  SaveAsAnswer(Path("out.png"));
  ASSERT_EQ(boxes_.Messages().size(), 1);
  EXPECT_TRUE(boxes_.Messages().front().contains(Path("out.tif"))) << S(boxes_.Messages().front());
  EXPECT_FALSE(QFileInfo::exists(Path("out_thumbnail.jpg")));
}

TEST_F(CommandsTest, AFailedThumbnailStillHandsThePictureBack) {
  OpenAndShow({MakePicture("photo.png", 300, 200)});
  form_->AddShadow1->setChecked(true);
  // The dollar sign marks a hexadecimal number, so this is a valid integer, 2147483647, and does
  // not fall back to the default as "abc" does. A shadow that far away makes the conversion fail.
  form_->ShadowOffset1->setText("$7FFFFFFF");
  Click(form_->Thumbnail1);
  EXPECT_EQ(boxes_.Messages().size(), 1);
  // The loan has to end on the failing path as well as on the normal one.
  EXPECT_EQ(form_->ImageMView1->Model().LendingCount(0), 0);
  EXPECT_EQ(S(Panel(2)), "Width: 300");  // as the selection left it
}
