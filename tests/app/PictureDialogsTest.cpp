// Qt's file dialog as the window's picture dialogs set it up.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QTest>
#include <QTemporaryDir>
#include <QTimer>

#include <functional>

#include "PictureDialogs.h"
#include "TestApplication.h"

namespace {

// Converted so that a failed comparison prints readable text.
std::string S(const QString& s) { return s.toStdString(); }

// Runs check on the file dialog once it is open, then lets answer close it.
void WhenTheDialogOpens(std::function<void(QFileDialog&)> check) {
  // The timer is queued before Execute() and fires only when an event loop runs, which is the
  // dialog's own modal loop. check is copied into the lambda because this function has returned by
  // then.
  QTimer::singleShot(0, [check] {
    auto* box = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    if (!box) {
      ADD_FAILURE() << "no file dialog open";
      return;
    }
    check(*box);
  });
}

// Texts and patterns alternate between the bars, which makes three entries. FilterIndex counts
// them from 1, so 2 is the PNG entry, while nameFilters() counts from 0.
const QString kFilter = "All (*.png;*.jpg)|*.png;*.jpg|PNG Image (*.png)|*.png|JPEG Image (*.jpg)|*.jpg";

}  // namespace

TEST(QtPictureDialog, OpenTakesSeveralFilesWithTheFilterEntryAsked) {
  TestApplication();
  QTemporaryDir dir;
  const QString file = dir.filePath("a.png");
  // An empty file will do: the dialog hands back names, but in ExistingFiles mode it accepts only
  // files that exist.
  QFile f(file);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.close();

  TPictureDialog dialog(TPictureDialog::Kind::Open);
  dialog.Filter = kFilter;
  dialog.FilterIndex = 2;
  dialog.DefaultExt = "jpg";
  dialog.AllowMultiSelect = true;
  WhenTheDialogOpens([&](QFileDialog& box) {
    EXPECT_EQ(box.acceptMode(), QFileDialog::AcceptOpen);
    EXPECT_EQ(box.fileMode(), QFileDialog::ExistingFiles);
    EXPECT_EQ(box.nameFilters().size(), 3);
    EXPECT_EQ(S(box.selectedNameFilter()), "PNG Image (*.png)");  // the details are hidden
    EXPECT_TRUE(box.testOption(QFileDialog::HideNameFilterDetails));
    EXPECT_EQ(S(box.defaultSuffix()), "jpg");
    // Position 2 counted from 0 is the JPEG entry, which Execute() must write back as FilterIndex
    // 3.
    box.selectNameFilter(box.nameFilters()[2]);  // the user picks another entry
    box.setDirectory(dir.path());
    box.selectFile(file);
    // accept() is protected in QFileDialog but public in QDialog, so the cast reaches the same
    // virtual method.
    static_cast<QDialog&>(box).accept();  // as the Open button does
  });
  ASSERT_TRUE(dialog.Execute());
  EXPECT_EQ(dialog.Files, QStringList({file}));
  EXPECT_EQ(S(dialog.FileName), S(file));
  EXPECT_EQ(dialog.FilterIndex, 3);
}

TEST(QtPictureDialog, SaveProposesTheNameAsksBeforeReplacingAndCancelChangesNothing) {
  TestApplication();
  QTemporaryDir start;
  TPictureDialog dialog(TPictureDialog::Kind::Save);
  dialog.InitialDir = start.path();
  dialog.Filter = kFilter;
  dialog.FilterIndex = -1;  // none: the dialog's own choice
  dialog.FileName = "dog.PNG";
  dialog.DefaultExt = "PNG";
  dialog.Title = "SaveAs...";
  dialog.OverwritePrompt = true;
  WhenTheDialogOpens([&](QFileDialog& box) {
    EXPECT_EQ(box.acceptMode(), QFileDialog::AcceptSave);
    EXPECT_FALSE(box.testOption(QFileDialog::DontConfirmOverwrite));
    EXPECT_EQ(S(box.windowTitle()), "SaveAs...");
    EXPECT_EQ(S(box.defaultSuffix()), "PNG");
    // With no index asked for, the first entry is the one selected.
    EXPECT_EQ(S(box.selectedNameFilter()), "All (*.png;*.jpg)");
    EXPECT_EQ(S(box.directory().absolutePath()), S(QDir(start.path()).absolutePath()));
    box.reject();
  });
  EXPECT_FALSE(dialog.Execute());
  // After a cancel the proposed name is still there and no file list has been filled in.
  EXPECT_EQ(S(dialog.FileName), "dog.PNG");
  EXPECT_TRUE(dialog.Files.isEmpty());
}

TEST(QtPictureDialog, OpenGivesEveryTypedNameAlsoOneTheFilterHides) {
  TestApplication();
  QTemporaryDir dir;
  for (const char* name : {"a.png", "flower.webp"}) {
    QFile f(dir.filePath(name));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  }
  TPictureDialog dialog(TPictureDialog::Kind::Open);
  dialog.Filter = kFilter;
  dialog.FilterIndex = 2;
  dialog.AllowMultiSelect = true;
  WhenTheDialogOpens([&](QFileDialog& box) {
    box.setDirectory(dir.path());
    // This is the name field of Qt's own dialog, found by its object name; a native dialog would
    // have no such child.
    auto* name = box.findChild<QLineEdit*>("fileNameEdit");
    ASSERT_TRUE(name);
    // The filter shows a.png only; both are typed.
    box.selectFile(dir.filePath("a.png"));  // picked in the list first
    // Events run for a while here, so that updates following the selection come before the typing.
    QTest::qWait(200);
    name->clear();
    QTest::keyClicks(name, "flower.webp");
    QTest::qWait(200);
    static_cast<QDialog&>(box).accept();
  });
  ASSERT_TRUE(dialog.Execute());
  // Only the typed name comes back: a.png, selected earlier, was cleared from the field.
  EXPECT_EQ(dialog.Files, QStringList({dir.filePath("flower.webp")}));
}
