// Files and folders dropped on the strip or the main view, as a file manager
// drops them: the drag is accepted only for local files, and a drop reads
// them as an Open does.
#include <QCoreApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QMimeData>
#include <QUrl>

#include "TImageMView.h"
#include "TImageView.h"
#include "WindowTestSupport.h"

namespace {

std::string S(const QString& s) { return s.toStdString(); }

QMimeData* UrlData(const QList<QUrl>& urls) {
  auto* data = new QMimeData;
  data->setUrls(urls);
  return data;
}

QList<QUrl> LocalUrls(const QStringList& paths) {
  QList<QUrl> urls;
  for (const QString& p : paths) urls << QUrl::fromLocalFile(p);
  return urls;
}

class FileDropTest : public WindowTest {
 protected:
  // The drag's answer: whether the target takes it (the cursor shows it), and how.
  bool Enter(QWidget* target, const QMimeData& data, Qt::DropActions offered = Qt::CopyAction | Qt::MoveAction,
             Qt::DropAction taken = Qt::CopyAction) {
    QDragEnterEvent enter(QPoint(20, 20), offered, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &enter);
    if (enter.isAccepted()) {
      EXPECT_EQ(enter.dropAction(), taken);
    }
    return enter.isAccepted();
  }
  void Drop(QWidget* target, const QStringList& paths) {
    std::unique_ptr<QMimeData> data(UrlData(LocalUrls(paths)));
    ASSERT_TRUE(Enter(target, *data));
    QDropEvent drop(QPointF(20, 20), Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &drop);
    EXPECT_TRUE(drop.isAccepted());
    QCoreApplication::processEvents();  // the reading starts after the drop
  }
  std::vector<std::string> EntryFiles() const {
    std::vector<std::string> names;
    for (int i = 0; i < form_->ImageMView1->ImageCount(); ++i)
      names.push_back(S(QFileInfo(QString::fromStdString(form_->ImageMView1->MIO().Params(i).FileName)).fileName()));
    return names;
  }
  void WriteText(const QString& path) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("plain text");
  }
};

}  // namespace

TEST_F(FileDropTest, OnlyDragsOfLocalFilesAreAccepted) {
  const QString file = MakePicture("a.png", 20, 10);
  struct Case {
    const char* what;
    QList<QUrl> urls;
    bool accepted;
  };
  const Case cases[] = {
      {"a local file and a folder", LocalUrls({file, dir_.path()}), true},
      {"a web address", {QUrl("https://example.org/a.png")}, false},
      {"a local file with a web address", {QUrl::fromLocalFile(file), QUrl("https://example.org/a.png")}, false},
      {"no address at all", {}, false},
  };
  for (QWidget* target : {static_cast<QWidget*>(form_->ImageMView1), static_cast<QWidget*>(form_->ImageView1)})
    for (const Case& c : cases) {
      SCOPED_TRACE(S(target->objectName()) + ": " + c.what);
      std::unique_ptr<QMimeData> data(UrlData(c.urls));
      if (c.urls.isEmpty()) data->setText("a.png");
      EXPECT_EQ(Enter(target, *data), c.accepted);
    }
  // The files are only read: never taken as a move, which would delete them.
  std::unique_ptr<QMimeData> data(UrlData(LocalUrls({file})));
  EXPECT_FALSE(Enter(form_->ImageMView1, *data, Qt::MoveAction));
  EXPECT_TRUE(Enter(form_->ImageMView1, *data, Qt::MoveAction | Qt::LinkAction, Qt::LinkAction));
}

TEST_F(FileDropTest, DroppedFilesAndFoldersOpenInDropOrderWithFoldersInNameOrder) {
  const QString folder = Path("photos");
  ASSERT_TRUE(QDir().mkpath(folder + "/inner"));
  for (const char* name : {"img10.png", "IMG9.bmp", "img1.png"}) MakePicture(QString("photos/") + name, 20, 10);
  MakePicture("photos/inner/deeper.png", 20, 10);  // subfolders are not looked into
  WriteText(folder + "/notes.txt");                // nor are files the open dialog does not list
  const QString first = MakePicture("first.png", 30, 10), last = MakePicture("last.bmp", 30, 10);

  Drop(form_->ImageMView1, {first, folder, last});
  EXPECT_EQ(EntryFiles(), (std::vector<std::string>{"first.png", "img1.png", "IMG9.bmp", "img10.png", "last.bmp"}));
  EXPECT_EQ(form_->ImageMView1->SelectedImage(), 0);
  EXPECT_EQ(selections_, 0) << "as after an Open, entry 0 is highlighted only";
  EXPECT_TRUE(boxes_.Messages().isEmpty());

  // The main view takes drops too; they go after the selected entry, as an Open's.
  Drop(form_->ImageView1, {last});
  EXPECT_EQ(EntryFiles(),
            (std::vector<std::string>{"first.png", "last.bmp", "img1.png", "IMG9.bmp", "img10.png", "last.bmp"}));
}

TEST_F(FileDropTest, WhatCannotBeReadIsNamedInOneMessage) {
  const QString good = MakePicture("good.png", 20, 10);
  const QString unknown = Path("notes.xyz");
  WriteText(unknown);
  const QString missing = Path("gone.png");
  const QString empty = Path("empty");
  ASSERT_TRUE(QDir().mkpath(empty));
  WriteText(empty + "/readme.txt");

  Drop(form_->ImageMView1, {unknown, good, empty, missing});
  EXPECT_EQ(EntryFiles(), std::vector<std::string>{"good.png"});
  ASSERT_EQ(boxes_.Messages().size(), 1);
  const QString message = boxes_.Messages().front();
  EXPECT_TRUE(message.startsWith("3 files could not be read:")) << S(message);
  EXPECT_TRUE(message.contains("Folder \"" + QDir::toNativeSeparators(empty) + "\" holds no picture files")) << S(message);
  EXPECT_TRUE(message.contains(unknown)) << S(message);
  EXPECT_TRUE(message.contains("Cannot open file \"" + missing + "\"")) << S(message);
  EXPECT_FALSE(message.contains(good)) << S(message);
}
