#pragma once
// What the window tests share: the real main window (offscreen) with its
// dialogs answered by a script, pictures made on disk by the tests, and a
// look inside the JPEG files the commands write.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "JpegTables.h"
#include "PictureDialogs.h"
#include "TColor.h"
#include "TIEBitmap.h"
#include "TestApplication.h"
#include "Unit1.h"

// Answers the window's dialogs from a queue and keeps what each dialog was
// given when it opened. A dialog with no answer queued is a test failure.
class ScriptedDialogs : public TPictureDialogRunner {
 public:
  using Answer = std::function<bool(TPictureDialog&)>;
  void Choose(const QStringList& files);
  void Cancel();
  bool Execute(TPictureDialog& dialog, QWidget* parent) override;

  std::vector<TPictureDialog> shown;  // the dialogs' settings as they opened
  std::deque<Answer> answers;
};

// Points the platform's desktop folder (through HOME and XDG_CONFIG_HOME)
// into a folder of the test's own for the life of the object.
class DesktopScope {
 public:
  // withDesktop: whether HOME/Desktop exists.
  explicit DesktopScope(bool withDesktop = true);
  ~DesktopScope();
  QString Folder() const;  // HOME/Desktop, without a final "/"
  QString File(const QString& name) const { return Folder() + "/" + name; }
  QStringList Files() const;  // names in the desktop folder, sorted

 private:
  QTemporaryDir home_;
  QByteArray oldHome_, oldConfig_;
  bool hadConfig_;
};

// A fixed thousand separator for the life of the object.
class ThousandSeparatorScope {
 public:
  explicit ThousandSeparatorScope(QChar separator);
  ~ThousandSeparatorScope();
};

// A picture with a pattern that shows whether it was moved or scaled, and a
// chosen bottom-left pixel.
TIEBitmap PatternBitmap(int width, int height, TRGB bottomLeft = TRGB{10, 200, 30});

// A fresh window with its dialogs scripted and a folder for the test's files.
class WindowTest : public ::testing::Test {
 protected:
  WindowTest();
  ~WindowTest() override;

  // A picture file written by Qt's own writer (PNG, BMP: by the extension).
  QString MakePicture(const QString& name, int width, int height, TRGB bottomLeft = TRGB{10, 200, 30});
  // A multi-page TIFF, one page per size.
  QString MakeTiffPages(const QString& name, const std::vector<QSize>& sizes);
  QString Path(const QString& name) const { return dir_.filePath(name); }

  // The user's actions.
  void OpenFiles(const QStringList& paths);
  void ClickEntry(int idx);
  void PressKeyInStrip(int key);
  void Click(QWidget* button);

  QString Panel(int index) const;
  // The strip's stored picture of an entry.
  TIEBitmap EntryPicture(int idx) const;

  ErrorBoxRecorder boxes_;
  std::shared_ptr<ScriptedDialogs> dialogs_ = std::make_shared<ScriptedDialogs>();
  std::unique_ptr<TForm1> form_;
  QTemporaryDir dir_;
  int selections_ = 0;  // selection events the strip raised
};

// Pixel-exact equality of two pictures (size and every colour).
::testing::AssertionResult SamePicture(const TIEBitmap& expected, const TIEBitmap& actual);

// The frame size and the quantisation tables of a JPEG file, read from its
// markers.
inline JpegFacts ReadJpegFacts(const QString& path) { return ReadJpegFacts(path.toStdString()); }
