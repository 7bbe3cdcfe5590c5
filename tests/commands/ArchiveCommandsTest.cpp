// An archive through Open and Create & Save, in the window and in the batch
// mode: each picture file inside is an entry source of its own, decoded again
// from its own bytes once memory is short, and its outputs are named after it.
#if CT_WITH_ARCHIVE
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <cstring>
#include <stdexcept>

#include "CommandsTestSupport.h"
#include "CreateAndSaveFiles.h"
#include "PictureFiles.h"
#include "SourceFiles.h"
#include "StripCommands.h"
#include "TImageMIO.h"
#include "TImageMViewModel.h"
#include "TSpool.h"

namespace {

const QString kArchives = QStringLiteral(CT_TEST_DATA_DIR "/archive/");

bool SamePixels(const TIEBitmap& a, const TIEBitmap& b) {
  if (a.Width() != b.Width() || a.Height() != b.Height() || a.PixelFormat() != b.PixelFormat()) return false;
  for (int y = 0; y < a.Height(); ++y)
    if (std::memcmp(a.Scanline(y), b.Scanline(y), a.RowStride()) != 0) return false;
  return true;
}

class ArchiveCommandsTest : public CommandsFolderTest {};

}  // namespace

TEST_F(ArchiveCommandsTest, CreateAndSaveWritesEachPictureFileOfAnArchiveUnderItsOwnName) {
  const QString archive = kArchives + "mixed.zip";
  // After the archive, a file of the same base name as one inside: its outputs remain.
  const QString later = Write("1-first.bmp", Pattern(30, 20));
  const QStringList files{archive, later};
  SetCommandWorkerCount(4);

  QTemporaryDir spoolFolder;
  TImageMViewModel model;
  model.SetSpool(TSpool::Create(spoolFolder.path()));
  model.SetBudget(4096);  // nothing decoded stays: every picture is decoded again for its outputs
  TImageMIO mio(model);
  StripCommands commands(model, mio);
  const OpenResult opened = commands.Open(files);
  ASSERT_EQ(opened.EntriesRead, 6);
  EXPECT_EQ(model.Params(0).FileName, S(archive) + "/1-first.png");
  EXPECT_EQ(model.Params(1).FileName, S(archive) + "/sub/2-second.jpg");
  EXPECT_EQ(model.Params(4).ImageIndex, 1);
  EXPECT_EQ(model.Params(4).ImageCount, 2);
  EXPECT_FALSE(model.PictureInMemory(3));
  // The archive's members that could not be read are named as files are, one failure each.
  ASSERT_EQ(opened.Failures.size(), 2u);
  EXPECT_TRUE(opened.Failures[0].Message.startsWith("Cannot read \"" + archive + "/inner.zip\"")) << S(opened.Failures[0].Message);
  EXPECT_TRUE(opened.Failures[1].Message.startsWith("Cannot read \"" + archive + "/5-broken.png\"")) << S(opened.Failures[1].Message);
  EXPECT_EQ(S(opened.FailureMessage()).rfind("2 files could not be read:", 0), 0u) << S(opened.FailureMessage());

  const QString windowFolder = Folder("window"), batchFolder = Folder("batch");
  const CreateAndSaveResult saved = commands.CreateAndSave(windowFolder, {});
  EXPECT_TRUE(saved.Failures.empty());
  const CreateAndSaveFilesResult batch = CreateAndSaveFiles(files, batchFolder, {});
  EXPECT_EQ(batch.Opened.EntriesRead, 6);
  EXPECT_EQ(S(batch.Opened.FailureMessage()), S(opened.FailureMessage()));

  // Later entries of a base name take NAME-2, as in the window: the file after
  // the archive, and the second page of the TIFF inside.
  const QStringList expected{"1-first-2.tif", "1-first-2_thumbnail.jpg", "1-first.tif", "1-first_thumbnail.jpg",
                             "2-second.tif",  "2-second_thumbnail.jpg",  "3-lies.tif",  "3-lies_thumbnail.jpg",
                             "4-pages-2.tif", "4-pages-2_thumbnail.jpg", "4-pages.tif", "4-pages_thumbnail.jpg"};
  EXPECT_EQ(S(Names(windowFolder).join(' ')), S(expected.join(' ')));
  EXPECT_EQ(S(Names(batchFolder).join(' ')), S(expected.join(' ')));
  for (const QString& name : expected) EXPECT_TRUE(Bytes(windowFolder + name) == Bytes(batchFolder + name)) << S(name);
  // Each full-size TIFF holds the picture of its own entry.
  struct Source {
    const char* output;
    QString file;
    int page;
  };
  for (const Source& s : {Source{"1-first.tif", kArchives + "members/1-first.png", 0}, Source{"1-first-2.tif", later, 0},
                          Source{"2-second.tif", kArchives + "members/sub/2-second.jpg", 0},
                          Source{"3-lies.tif", kArchives + "members/3-lies.jpg", 0},
                          Source{"4-pages.tif", kArchives + "members/4-pages.tif", 0},
                          Source{"4-pages-2.tif", kArchives + "members/4-pages.tif", 1}}) {
    const TIEBitmap written = ReadPictureFile(S(windowFolder + s.output)).at(0).Bitmap;
    EXPECT_TRUE(SamePixels(written, ReadPictureFile(S(s.file)).at(std::size_t(s.page)).Bitmap)) << s.output;
  }
}

// The archive stands behind the names of the pictures read from it, so that
// no output is ever written over it.
TEST_F(ArchiveCommandsTest, TheArchiveIsASourceFileOfItsMembers) {
  const QString archive = Path("photos.zip");
  ASSERT_TRUE(QFile::copy(kArchives + "mixed.zip", archive));
  const QString other = Write("other.png", Pattern(4, 4));
  const TSourceFiles sources(QStringList{archive + "/sub/2-second.jpg", Path("missing/gone.png")});
  EXPECT_TRUE(sources.Contains(archive));
  EXPECT_THROW(sources.Protect(archive), std::runtime_error);
  EXPECT_FALSE(sources.Contains(other));
  EXPECT_FALSE(sources.Contains(Path("missing")));
  EXPECT_FALSE(sources.Contains(dir_.path()));
}

#endif  // CT_WITH_ARCHIVE
