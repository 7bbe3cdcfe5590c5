/*
 * Drives the real main window with simulated clicks and keys, and feeds it pictures made on the
 * spot. WindowTest builds the window and hands it the ScriptedDialogs object it shares with the
 * test. A test therefore queues an answer first and then clicks the button that opens the dialog,
 * as OpenFiles does. Leftover answers fail the test at the end, just as a dialog without an answer
 * does. The scope classes change settings of the whole process and reset them in their
 * destructors.
 */
#include "WindowTestSupport.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QPushButton>
#include <QSettings>
#include <QTest>

#include <utility>

#include "PictureFiles.h"
#include "TImageMView.h"
#include "TStatusBar.h"
#include "Unit1Helpers.h"

// --- dialogs ---------------------------------------------------------------------

void ScriptedDialogs::Choose(const QStringList& files) {
  // The list is captured by value, as the answer runs later, when the dialog opens. FileName gets
  // the first file, or an empty string for an empty list.
  answers.push_back([files](TPictureDialog& dialog) {
    dialog.Files = files;
    dialog.FileName = files.value(0);
    return true;
  });
}

void ScriptedDialogs::Cancel() {
  answers.push_back([](TPictureDialog&) { return false; });
}

bool ScriptedDialogs::Execute(TPictureDialog& dialog, QWidget*) {
  // Recorded before the answer runs, so the copy shows what the window had set and not what the
  // script chose.
  shown.push_back(dialog);
  shown.back().SetRunner(nullptr);  // the record must not own this runner: a cycle would never be freed
  if (answers.empty()) {
    ADD_FAILURE() << "a dialog opened with no answer ready";
    // After the recorded failure the dialog counts as cancelled, so the test can run on.
    return false;
  }
  // Taken off the queue before it is called, so an answer that opens another dialog gets the next
  // entry and not itself again.
  Answer answer = std::move(answers.front());
  answers.pop_front();
  return answer(dialog);
}

// --- environment -------------------------------------------------------------------

DesktopScope::DesktopScope(bool withDesktop)
    : oldHome_(qgetenv("HOME")), oldConfig_(qgetenv("XDG_CONFIG_HOME")), hadConfig_(qEnvironmentVariableIsSet("XDG_CONFIG_HOME")) {
  // The initialisers above have already saved the old values, which would be lost after this line.
  qputenv("HOME", home_.path().toUtf8());
  // No user-dirs file there: the desktop is HOME/Desktop.
  qputenv("XDG_CONFIG_HOME", home_.filePath(".config").toUtf8());
  if (withDesktop) QDir(home_.path()).mkpath("Desktop");
}

DesktopScope::~DesktopScope() {
  qputenv("HOME", oldHome_);
  if (hadConfig_)
    qputenv("XDG_CONFIG_HOME", oldConfig_);
  else
    qunsetenv("XDG_CONFIG_HOME");
}

QString DesktopScope::Folder() const { return home_.filePath("Desktop"); }

QStringList DesktopScope::Files() const {
  // Folders and hidden files are listed too, so a test also notices entries it did not expect.
  return QDir(Folder()).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
}

ThousandSeparatorScope::ThousandSeparatorScope(QChar separator) {
  SetThousandSeparatorSource([separator] { return separator; });
}
ThousandSeparatorScope::~ThousandSeparatorScope() { SetThousandSeparatorSource(nullptr); }

// --- pictures --------------------------------------------------------------------

TIEBitmap PatternBitmap(int width, int height, TRGB bottomLeft) {
  TIEBitmap bitmap(width, height, ie24RGB);
  // Red grows from left to right and green from top to bottom, while blue switches between 60 and
  // 200 in squares of 8 pixels. With a width of 5, x = 2 gives red 2 * 255 / 4 = 127. The max
  // keeps a side of one pixel from dividing by zero.
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      bitmap.SetPixel(x, y, TRGB{std::uint8_t(x * 255 / std::max(1, width - 1)),
                                 std::uint8_t(y * 255 / std::max(1, height - 1)), std::uint8_t((x / 8 + y / 8) % 2 ? 200 : 60)});
  // Rows count from the top, so the bottom one is height - 1. Set last, or the pattern would
  // overwrite it.
  bitmap.SetPixel(0, height - 1, bottomLeft);
  return bitmap;
}

namespace {
// Copies through the pixel accessors of both classes, so their memory layouts need not agree.
QImage ToQImage(const TIEBitmap& bitmap) {
  QImage image(bitmap.Width(), bitmap.Height(), QImage::Format_RGB888);
  for (int y = 0; y < bitmap.Height(); ++y)
    for (int x = 0; x < bitmap.Width(); ++x) {
      const TRGB p = bitmap.Pixels(x, y);
      image.setPixelColor(x, y, QColor(p.r, p.g, p.b));
    }
  return image;
}
}  // namespace

::testing::AssertionResult SamePicture(const TIEBitmap& expected, const TIEBitmap& actual) {
  // Sizes are compared first, because the loop below uses the expected size to read both pictures.
  if (expected.Width() != actual.Width() || expected.Height() != actual.Height())
    return ::testing::AssertionFailure() << "size " << actual.Width() << "x" << actual.Height() << ", expected "
                                         << expected.Width() << "x" << expected.Height();
  for (int y = 0; y < expected.Height(); ++y)
    for (int x = 0; x < expected.Width(); ++x)
      if (expected.Pixels(x, y) != actual.Pixels(x, y)) {
        const TRGB e = expected.Pixels(x, y), a = actual.Pixels(x, y);
        // The colour parts are cast to int, since a stream would print 8-bit values as characters.
        return ::testing::AssertionFailure() << "pixel " << x << "," << y << " is " << int(a.r) << "," << int(a.g)
                                             << "," << int(a.b) << ", expected " << int(e.r) << "," << int(e.g)
                                             << "," << int(e.b);
      }
  return ::testing::AssertionSuccess();
}

// --- the window ------------------------------------------------------------------

WindowTest::WindowTest() {
  TestApplication();
  // The application object has already moved the settings to the tests' folder, so this clears
  // only those. It runs before the window is built, which could otherwise start from old values.
  QSettings().clear();  // no folders kept from another test
  form_ = std::make_unique<TForm1>();
  form_->SetDialogRunner(dialogs_);
  // Count the selection events on their way to the handler.
  auto handler = form_->ImageMView1->OnImageSelect;
  // The wrapper calls the copy of the window's handler taken above; calling the member itself
  // would never end.
  form_->ImageMView1->OnImageSelect = [this, handler](QObject* sender, int idx) {
    ++selections_;
    handler(sender, idx);
  };
  form_->show();
  EXPECT_TRUE(QTest::qWaitForWindowExposed(form_.get()));
}

WindowTest::~WindowTest() {
  // The window goes first, so a dialog opened during its destruction can still take its answer
  // before the queue is checked.
  form_.reset();
  EXPECT_TRUE(dialogs_->answers.empty()) << "answers left for dialogs that never opened";
}

QString WindowTest::MakePicture(const QString& name, int width, int height, TRGB bottomLeft) {
  const QString path = dir_.filePath(name);
  EXPECT_TRUE(ToQImage(PatternBitmap(width, height, bottomLeft)).save(path)) << path.toStdString();
  return path;
}

QString WindowTest::MakeTiffPages(const QString& name, const std::vector<QSize>& sizes) {
  const QString path = dir_.filePath(name);
  std::vector<TIEBitmap> bitmaps;
  std::vector<TIOParams> params(sizes.size());
  for (const QSize& s : sizes) bitmaps.push_back(PatternBitmap(s.width(), s.height()));
  std::vector<TPageRef> pages;
  // The pages point into both vectors. These are complete by now, as a later push_back could move
  // the elements.
  for (std::size_t i = 0; i < sizes.size(); ++i) pages.push_back({&bitmaps[i], &params[i]});
  EXPECT_TRUE(WriteMultiPictureFile(path.toStdString(), pages, ioTIFF));
  return path;
}

void WindowTest::OpenFiles(const QStringList& paths) {
  dialogs_->Choose(paths);
  Click(form_->Open1);
}

void WindowTest::Click(QWidget* button) { QTest::mouseClick(button, Qt::LeftButton); }

void WindowTest::ClickEntry(int idx) {
  TImageMView* strip = form_->ImageMView1;
  // The click needs a point inside the viewport, so the strip scrolls first and the cell's
  // position is asked afterwards.
  strip->EnsureVisible(idx);
  QTest::mouseClick(strip->viewport(), Qt::LeftButton, {}, strip->CellRect(idx).center());
}

void WindowTest::PressKeyInStrip(int key) {
  form_->ImageMView1->setFocus();
  QTest::keyClick(form_->ImageMView1, Qt::Key(key));
}

QString WindowTest::Panel(int index) const { return form_->StatusBar1->PanelText(index); }

// The entry must exist and have a stored picture, as the pointer is dereferenced to return it by
// value.
TIEBitmap WindowTest::EntryPicture(int idx) const { return *form_->ImageMView1->Model().Picture(idx); }

