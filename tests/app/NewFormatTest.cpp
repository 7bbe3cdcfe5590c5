// A format that is only its row and its codec (both made here) is reached by
// every caller: an Open by its name or, under another format's name, by its
// content; a dropped folder; the Open dialog's last piece.
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstring>
#include <mutex>

#include "DroppedFiles.h"
#include "FileFormats.h"
#include "FormatTable.h"
#include "PictureFiles.h"
#include "TImageMView.h"
#include "WindowTestSupport.h"

namespace {

std::string S(const QString& s) { return s.toStdString(); }

constexpr int kFakeType = 900;

// "FAKE", then the width and the height in one byte each.
bool IsFakeSignature(const FileBytes& file) { return file.size >= 6 && std::memcmp(file.data, "FAKE", 4) == 0; }

class FakeCodec final : public PictureCodec {
 public:
  const char* Name() const override { return "FakeCodec"; }
  void Read(const FileBytes& file, int fileType, const PageSink& onPage) const override {
    if (!IsFakeSignature(file)) throw PictureReadError("Cannot read \"" + file.fileName + "\": not a fake picture");
    TPicturePage page;
    page.Bitmap = TIEBitmap(file.data[4], file.data[5], ie24RGB);
    page.Params.FileType = fileType;
    page.Params.Width = page.Bitmap.Width();
    page.Params.Height = page.Bitmap.Height();
    onPage(std::move(page));
  }
};

const PictureCodec* GetFakeCodec() {
  static const FakeCodec codec;
  return &codec;
}

class NewFormatTest : public WindowTest {
 protected:
  // Before the window builds its dialogs' filters.
  static void SetUpTestSuite() {
    static std::once_flag added;
    std::call_once(added, [] {
      AddPictureFormat({kFakeType, "fake", "*.FAKE;*.FK", false, IsFakeSignature, GetFakeCodec, {}, false, {}});
    });
  }

  QString WriteFake(const QString& name, int width, int height) {
    QFile file(Path(name));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    const char bytes[] = {'F', 'A', 'K', 'E', char(width), char(height)};
    file.write(bytes, sizeof bytes);
    return file.fileName();
  }
};

TEST_F(NewFormatTest, ItsRowAndCodecAloneReachEveryCaller) {
  // An Open reads it by its name, in any letter case, and by its content under a PNG name.
  OpenFiles({WriteFake("a.fk", 7, 5), WriteFake("b.png", 3, 2)});
  ASSERT_EQ(form_->ImageMView1->ImageCount(), 2);
  for (int i = 0; i < 2; ++i) EXPECT_EQ(form_->ImageMView1->MIO().Params(i).FileType, kFakeType);
  EXPECT_EQ(EntryPicture(0).Width(), 7);
  EXPECT_EQ(EntryPicture(1).Height(), 2);
  EXPECT_TRUE(boxes_.Messages().isEmpty()) << S(boxes_.Messages().join("\n"));

  // A dropped folder brings it, and nothing that no reader reads.
  ASSERT_TRUE(QDir().mkpath(Path("drop")));
  const QString fake = WriteFake("drop/c.FAKE", 2, 2);
  WriteFake("drop/notes.txt", 2, 2);
  EXPECT_EQ(FilesOfDrop({Path("drop")}).Files, QStringList{QDir::toNativeSeparators(fake)});

  // The Open dialog offers it last, after every fixed entry; the Save dialog does not.
  const QString fixed = QString::fromStdString(PictureFilterText(TGraphic));
  const QString open = form_->OpenPictureDialog1.Filter;
  EXPECT_TRUE(open.startsWith(fixed + "|Other Pictures (")) << S(open);
  EXPECT_TRUE(open.endsWith(";*.fake;*.fk")) << S(open);
  EXPECT_EQ(S(form_->SavePictureDialog1.Filter), S(fixed));
}

// The last piece of the Open dialog: every extension that a reader reads and
// no fixed entry lists, and nothing else.
TEST_F(NewFormatTest, TheOpenDialogsLastPieceListsWhatOnlyItOffers) {
  const QString fixed = QString::fromStdString(PictureFilterText(TGraphic));
  const QString last = form_->OpenPictureDialog1.Filter.mid(fixed.size() + 1);
  ASSERT_EQ(last.count('|'), 1) << S(last);
  const QStringList patterns = last.section('|', 1).split(';');
  EXPECT_EQ(last.section('|', 0, 0), "Other Pictures (" + patterns.join(';') + ")");
  QStringList offered = fixed.split('|');
  for (const PictureFormat& format : PictureFormats()) {
    for (const QString& item : QString(format.Extensions).split(';', Qt::SkipEmptyParts)) {
      const QString pattern = item.toLower();
      const bool readable = IsReadableFileName(pattern.toStdString());
      const bool inFixed = offered.contains(pattern);
      EXPECT_EQ(patterns.contains(pattern), readable && !inFixed) << S(pattern);
    }
  }
  for (const char* pattern : {"*.jfif", "*.jif", "*.psb", "*.dcx", "*.cur"}) EXPECT_TRUE(patterns.contains(pattern));
  EXPECT_FALSE(patterns.contains("*.ien"));  // no reader
  EXPECT_FALSE(patterns.contains("*.jpg"));  // a fixed entry
}

}  // namespace
