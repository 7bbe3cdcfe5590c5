// Open and Create & Save through the commands, without a window: the parallel
// path against the one-thread path, order, write-back, cancel and flush.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <thread>

#include <exiv2/exiv2.hpp>

#include "ColourReference.h"
#include "DiskFlush.h"
#include "CommandsTestSupport.h"
#include "PictureFiles.h"
#include "PictureTestSupport.h"
#include "StripCommands.h"
#include "TIEBitmap.h"
#include "TImageMIO.h"
#include "TImageMViewModel.h"
#include "TSpool.h"

namespace {

bool SamePixels(const TIEBitmap& a, const TIEBitmap& b) {
  if (a.Width() != b.Width() || a.Height() != b.Height() || a.PixelFormat() != b.PixelFormat()) return false;
  for (int y = 0; y < a.Height(); ++y)
    if (std::memcmp(a.Scanline(y), b.Scanline(y), a.RowStride()) != 0) return false;
  return true;
}

// A strip model with its commands, and a folder of input files.
class Strip {
 public:
  Strip() : mio(model), commands(model, mio) {}
  std::vector<std::string> Entries() {
    std::vector<std::string> names;
    for (int i = 0; i < model.ImageCount(); ++i)
      names.push_back(QFileInfo(QString::fromStdString(model.Params(i).FileName)).fileName().toStdString() + "#" +
                      std::to_string(model.Params(i).ImageIndex));
    return names;
  }
  TImageMViewModel model;
  TImageMIO mio;
  StripCommands commands;
};

class StripCommandsTest : public CommandsFolderTest {};

}  // namespace

// --- the parallel path writes what one thread writes -----------------------------

TEST_F(StripCommandsTest, ParallelCreateAndSaveWritesTheFilesOfTheOneThreadOrder) {
  const QStringList files = {
      Write("photo.jpg", Pattern(300, 200)),
      WritePages("pages.tif", {QSize(120, 90), QSize(64, 48), QSize(200, 100)}),
      Write("alpha.png", Pattern(90, 60, true)),
      Write("photo.png", Pattern(160, 120)),  // shares its base with photo.jpg
      Write("blocked.bmp", Pattern(40, 30)),  // a folder stands at its TIFF's name
      Path("missing.jpg"),
  };
  TThumbnailOptions options;
  options.AddBorder = true;
  options.AddShadow = true;

  struct Run {
    std::vector<std::string> entries;
    QStringList written, failures, names;
    std::map<QString, QByteArray> bytes;
    std::vector<TIEBitmap> pictures;
  };
  auto run = [&](int workers, const QString& folderName) {
    SetCommandWorkerCount(workers);
    const QString folder = Folder(folderName);
    QDir(folder).mkpath("blocked.tif");
    Strip strip;
    const OpenResult opened = strip.commands.Open(files);
    Run r;
    for (const CommandFailure& f : opened.Failures) r.failures << f.Message;
    const CreateAndSaveResult saved = strip.commands.CreateAndSave(folder, options);
    r.entries = strip.Entries();
    for (const QString& w : saved.Written) r.written << QFileInfo(w).fileName();
    for (const CommandFailure& f : saved.Failures) r.failures << QString(f.Message).replace(folder, "OUT/");
    r.names = Names(folder);
    for (const QString& name : r.names) r.bytes[name] = Bytes(folder + name);
    for (int i = 0; i < strip.model.ImageCount(); ++i) r.pictures.push_back(*strip.model.Picture(i));
    return r;
  };
  const Run one = run(1, "one");
  const Run many = run(6, "many");

  EXPECT_EQ(one.entries, (std::vector<std::string>{"photo.jpg#0", "pages.tif#0", "pages.tif#1", "pages.tif#2",
                                                   "alpha.png#0", "photo.png#0", "blocked.bmp#0"}));
  EXPECT_EQ(many.entries, one.entries);
  EXPECT_EQ(many.written, one.written);
  EXPECT_EQ(many.failures, one.failures);
  ASSERT_EQ(one.failures.size(), 2) << S(one.failures.join('\n'));
  EXPECT_TRUE(one.failures[0].contains("missing.jpg"));
  EXPECT_TRUE(one.failures[1].contains("OUT/blocked.tif"));
  EXPECT_EQ(one.names,
            QStringList({"alpha.tif", "alpha_thumbnail.jpg", "blocked.tif", "blocked_thumbnail.jpg", "pages-2.tif",
                         "pages-2_thumbnail.jpg", "pages-3.tif", "pages-3_thumbnail.jpg", "pages.tif",
                         "pages_thumbnail.jpg", "photo-2.tif", "photo-2_thumbnail.jpg", "photo.tif",
                         "photo_thumbnail.jpg"}));
  EXPECT_EQ(many.names, one.names);
  for (const QString& name : one.names) EXPECT_TRUE(many.bytes.at(name) == one.bytes.at(name)) << S(name);
  // Entries sharing a base each write their own files, the first one under the plain name.
  EXPECT_EQ(ReadPictureFile(S(Path("many/photo.tif"))).front().Bitmap.Width(), 300);  // the JPEG
  EXPECT_TRUE(SamePixels(ReadPictureFile(S(Path("many/photo-2.tif"))).front().Bitmap, Pattern(160, 120)));
  EXPECT_EQ(ReadPictureFile(S(Path("many/pages.tif"))).front().Bitmap.Width(), 120);
  EXPECT_EQ(ReadPictureFile(S(Path("many/pages-3.tif"))).front().Bitmap.Width(), 200);
  ASSERT_EQ(many.pictures.size(), one.pictures.size());
  for (std::size_t i = 0; i < one.pictures.size(); ++i) EXPECT_TRUE(SamePixels(many.pictures[i], one.pictures[i])) << i;
  // The blocked entry keeps its full picture; the others hold their thumbnails.
  EXPECT_EQ(many.pictures.back().Width(), 40);
  EXPECT_LE(many.pictures.front().Width(), 150);
}

// --- Open reads what a single read reads ------------------------------------------------

// A name of no reader is refused before its file is opened, as a single read
// refuses it; a file whose extension lies is read by its content.
TEST_F(StripCommandsTest, OpenRefusesNamesOfNoReaderAndReadsAFileThatLiesByItsContent) {
  ASSERT_TRUE(QFile::rename(Write("picture.png", Pattern(30, 20)), Path("picture.jpg")));
  Strip strip;
  const OpenResult result = strip.commands.Open({Path("missing.lyr"), Path("picture.jpg")});
  ASSERT_EQ(result.Failures.size(), 1u);
  EXPECT_TRUE(result.Failures[0].Message.contains("the layered image format cannot be read"))
      << S(result.Failures[0].Message);
  ASSERT_EQ(strip.model.ImageCount(), 1);
  EXPECT_EQ(strip.model.Params(0).FileType, ioPNG);
  EXPECT_TRUE(SamePixels(*strip.model.Picture(0), Pattern(30, 20)));
}

// --- Open keeps the order of the files, whoever finishes first ------------------------

TEST_F(StripCommandsTest, OpenInsertsTheFilesInTheirOrderWhateverOrderTheyAreReadIn) {
  SetCommandWorkerCount(4);
  FakeFiles fakes;
  for (const char* name : {"a.tif", "b.tif", "c.tif", "d.tif", "e.tif"}) fakes.Add(name, 2);
  fakes.Add("broken.tif", 3, /*failAfter=*/1);
  std::atomic<int> finishedFirst{-1};
  Strip strip;
  // Earlier files take longer: the later ones finish first.
  const QStringList files = {"a.tif", "b.tif", "broken.tif", "c.tif", "d.tif", "e.tif"};
  strip.commands.SetPageReader([&](const QString& name, const PageSink& onPage) {
    const int position = int(files.indexOf(name));
    std::this_thread::sleep_for(std::chrono::milliseconds(20 * (files.size() - position)));
    int none = -1;
    finishedFirst.compare_exchange_strong(none, position);
    fakes.Read(S(name), onPage);
  });
  // Inserted after the selected entry, in order.
  strip.model.AppendImage(SolidBitmap(4, 4, TRGB{}), PageParams("old0.tif", 4, 4));
  strip.model.AppendImage(SolidBitmap(4, 4, TRGB{}), PageParams("old1.tif", 4, 4));
  strip.model.SetSelectedImage(0);
  const OpenResult result = strip.commands.Open(files);

  EXPECT_GT(finishedFirst.load(), 0) << "the test needs a later file to finish first";
  EXPECT_EQ(strip.Entries(),
            (std::vector<std::string>{"old0.tif#0", "a.tif#0", "a.tif#1", "b.tif#0", "b.tif#1", "broken.tif#0",
                                      "c.tif#0", "c.tif#1", "d.tif#0", "d.tif#1", "e.tif#0", "e.tif#1", "old1.tif#0"}));
  EXPECT_EQ(result.FirstEntry, 1);
  EXPECT_EQ(result.EntriesRead, 11);
  EXPECT_EQ(result.FilesDone, 6);
  EXPECT_EQ(strip.model.SelectedImage(), 11);
  ASSERT_EQ(result.Failures.size(), 1u);
  EXPECT_EQ(result.Failures[0].Index, 2);
  EXPECT_TRUE(result.FailureMessage().contains("broken.tif")) << S(result.FailureMessage());
}

// --- the memory budget ------------------------------------------------------------------

TEST_F(StripCommandsTest, OpenDecodesSideBySideOnlyWhatFitsTheBudget) {
  SetCommandWorkerCount(4);
  // Decodes at once: at their most, and how many pictures were decoded.
  auto maxDecodingAtOnce = [](std::size_t budget, int width) {
    Strip strip;
    strip.model.SetBudget(budget);
    std::atomic<int> decoding{0}, most{0};
    strip.commands.SetPageReader([&](const QString& name, const PageSink& onPage) {
      TPicturePage page;
      page.Params = PageParams(S(name), width, 400);
      page.Bitmap = TIEBitmap(width, 400);  // waits here while it would not fit
      const int now = ++decoding;
      most = std::max(most.load(), now);
      std::this_thread::sleep_for(std::chrono::milliseconds(15));
      --decoding;
      onPage(std::move(page));
    });
    QStringList files;
    for (int i = 0; i < 8; ++i) files << QString("f%1.tif").arg(i);
    const OpenResult result = strip.commands.Open(files);
    EXPECT_EQ(result.EntriesRead, 8);
    return most.load();
  };
  // 600 KB pictures: side by side in 100 MB, one besides the next in order in 1 MB.
  EXPECT_GE(maxDecodingAtOnce(100 << 20, 500), 3);
  EXPECT_LE(maxDecodingAtOnce(1 << 20, 500), 2);
  // A picture larger than the whole budget still reads, alone or as the next in order.
  EXPECT_LE(maxDecodingAtOnce(1 << 20, 2000), 2);
}

// What Open's workers hold (pictures being decoded, pages waiting for their
// turn) and what the strip already keeps share the store's one budget: the
// store counts the work, makes room for it, and has it all back once Open
// returns, whether it ran to the end or was cancelled.
TEST_F(StripCommandsTest, OpenHoldsItsWorkAndTheStripWithinTheStoresBudget) {
  SetCommandWorkerCount(4);
  constexpr int kWidth = 500, kHeight = 400;
  const std::size_t picture = TIEBitmap::RowBytes(kWidth, ie24RGB) * kHeight;
  const std::size_t budget = 4 * picture;
  // The file next in order never waits: it may pass the budget by its own page.
  const std::size_t onePage = picture + 100 * 100 * 4;
  for (const bool cancelled : {false, true}) {
    SCOPED_TRACE(cancelled ? "cancelled" : "to the end");
    QTemporaryDir spoolFolder;
    Strip strip;
    strip.model.SetSpool(TSpool::Create(spoolFolder.path()));
    strip.model.SetBudget(budget);
    std::atomic<std::size_t> most{0};
    std::atomic<int> uncounted{0};
    strip.commands.SetPageReader([&](const QString& name, const PageSink& onPage) {
      TPicturePage page;
      page.Params = PageParams(S(name), kWidth, kHeight);
      page.Bitmap = TIEBitmap(kWidth, kHeight);  // reserved in the store before it is allocated
      const std::size_t inUse = strip.model.MemoryInUse();
      if (inUse < picture) ++uncounted;
      std::size_t seen = most.load();
      while (inUse > seen && !most.compare_exchange_weak(seen, inUse)) {
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(3));
      onPage(std::move(page));
    });
    QStringList files;
    for (int i = 0; i < 16; ++i) files << QString("f%1.tif").arg(i);
    std::atomic<bool> cancel{false};
    CommandControl control;
    control.CancelRequested = &cancel;
    control.OnProgress = [&](int done, int) { cancel = cancelled && done == 6; };
    const OpenResult result = strip.commands.Open(files, control);

    EXPECT_EQ(result.EntriesRead, cancelled ? 6 : 16);
    EXPECT_EQ(uncounted.load(), 0) << "a picture in a worker's hands was not in the store's count";
    EXPECT_LE(most.load(), budget + onePage);
    EXPECT_LE(strip.model.MemoryInUse(), budget);
    strip.model.Clear();
    EXPECT_EQ(strip.model.MemoryInUse(), 0u) << "a reservation outlived Open";
  }
}

// --- write-back only after a good write ------------------------------------------------

TEST_F(StripCommandsTest, CreateAndSaveConvertsAnEntryOnlyWhenBothItsFilesWereWritten) {
  struct Case {
    const char* blocked;  // a folder in the way of this output, or nothing
    bool converted;
  };
  const Case cases[] = {{"pic.tif", false}, {"pic_thumbnail.jpg", false}, {nullptr, true}};
  const QString file = Write("pic.png", Pattern(300, 200));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.blocked ? c.blocked : "both written");
    QTemporaryDir out;
    if (c.blocked) QDir(out.path()).mkpath(c.blocked);
    Strip strip;
    strip.commands.Open({file});
    const CreateAndSaveResult result = strip.commands.CreateAndSave(out.path() + "/", TThumbnailOptions());
    EXPECT_EQ(result.Failures.size(), c.blocked ? 1u : 0u);
    EXPECT_EQ(strip.model.Picture(0)->Width(), c.converted ? 150 : 300);
    EXPECT_EQ(strip.model.LendingCount(0), 0);
    if (!c.blocked) continue;
    // Once the folder is fixed, a retry writes the full picture.
    QDir(out.path()).rmdir(c.blocked);
    EXPECT_TRUE(strip.commands.CreateAndSave(out.path() + "/", TThumbnailOptions()).Failures.empty());
    EXPECT_EQ(ReadPictureFile(S(out.filePath("pic.tif"))).front().Bitmap.Width(), 300);
    EXPECT_EQ(strip.model.Picture(0)->Width(), 150);
  }
}

TEST_F(StripCommandsTest, AFailedConversionEndsCreateAndSaveAtItsEntry) {
  SetCommandWorkerCount(4);
  const QStringList files = {Write("a.png", Pattern(30, 20)), Write("b.png", Pattern(30, 20)),
                             Write("c.png", Pattern(30, 20))};
  Strip strip;
  strip.commands.Open(files);
  TThumbnailOptions options;
  options.AddShadow = true;
  options.ShadowOffset = 0x7FFFFFFF;  // a thumbnail past the size guard
  const QString out = Folder("out");
  const CreateAndSaveResult result = strip.commands.CreateAndSave(out, options);
  // As one thread would: the first entry's TIFF, written before its conversion failed, and nothing after.
  EXPECT_EQ(Names(out), QStringList({"a.tif"}));
  EXPECT_FALSE(result.FatalError.isEmpty());
  EXPECT_EQ(result.EntriesNotDone, (std::vector<int>{1, 2}));
  EXPECT_EQ(result.FailureMessage(), result.FatalError);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(strip.model.Picture(i)->Width(), 30);
}

// An entry whose picture cannot be had again (its bytes damaged, its spool
// file gone) ends the command at that entry with the reason, as its failed
// thumbnail would, and gives back what it reserved of the budget.
TEST_F(StripCommandsTest, AnEntryWhosePictureCannotBeHadEndsCreateAndSaveAtIt) {
  SetCommandWorkerCount(4);
  Strip strip;
  strip.commands.Open({Write("a.png", Pattern(30, 20)), Write("c.png", Pattern(30, 20))});
  auto junk = std::make_unique<std::uint8_t[]>(4);
  std::memcpy(junk.get(), "junk", 4);
  std::vector<TStoredPage> pages(1);
  pages[0].Source = std::make_shared<TPictureSource>(std::make_shared<const TFileData>("b.png", std::move(junk), 4));
  pages[0].Params = PageParams("b.png", 30, 20);
  strip.model.InsertStoredPages(1, std::move(pages));
  const QString out = Folder("out");
  const CreateAndSaveResult result = strip.commands.CreateAndSave(out, TThumbnailOptions());
  EXPECT_EQ(Names(out), QStringList({"a.tif", "a_thumbnail.jpg"}));
  EXPECT_FALSE(result.FatalError.isEmpty());
  EXPECT_EQ(result.EntriesNotDone, (std::vector<int>{2}));
  strip.model.Clear();
  EXPECT_EQ(strip.model.MemoryInUse(), 0u);
}

// The strip references its files: past the budget, a file deleted or renamed
// after Open still gives its picture, and one rewritten in place is named
// and nothing is written for it, never the picture it holds now.
TEST_F(StripCommandsTest, CreateAndSaveAfterTheFilesChangedWritesTheirPicturesOrNamesThem) {
  SetCommandWorkerCount(4);
  QTemporaryDir cache;
  Strip strip;
  auto spool = TSpool::Create(cache.path());
  strip.model.SetSpool(spool);
  strip.model.SetBudget(1);
  const TIEBitmap deleted = Pattern(30, 20), renamed = Pattern(31, 20);
  strip.commands.Open({Write("a.png", deleted), Write("b.png", renamed), Write("c.png", Pattern(32, 20))});
  ASSERT_EQ(strip.model.ImageCount(), 3);
  EXPECT_EQ(spool->BytesWritten(), 0u) << "no file's bytes were copied into the spool";
  ASSERT_TRUE(QFile::remove(Path("a.png")));
  ASSERT_TRUE(QFile::rename(Path("b.png"), Path("b-moved.png")));
  {
    QFile rewritten(Path("c.png"));
    ASSERT_TRUE(rewritten.open(QIODevice::ReadWrite));
    ASSERT_TRUE(rewritten.write(Bytes(Write("d.png", Pattern(33, 20)))) > 0);
  }
  const QString out = Folder("out");
  const CreateAndSaveResult result = strip.commands.CreateAndSave(out, TThumbnailOptions());
  EXPECT_EQ(Names(out), QStringList({"a.tif", "a_thumbnail.jpg", "b.tif", "b_thumbnail.jpg"}));
  EXPECT_EQ(result.FatalError, "\"" + Path("c.png") + "\" changed after it was opened; open it again");
  EXPECT_TRUE(SamePixels(ReadPictureFile(S(out + "a.tif")).front().Bitmap, deleted));
  EXPECT_TRUE(SamePixels(ReadPictureFile(S(out + "b.tif")).front().Bitmap, renamed));
}

// Within the budget Create & Save decodes the bytes Open holds: it reads no
// file again, so a file rewritten in place since gives the picture that was
// opened (a read would name it as changed).
TEST_F(StripCommandsTest, CreateAndSaveWithinTheBudgetDecodesTheBytesOpenHolds) {
  SetCommandWorkerCount(4);
  Strip strip;
  const QStringList files = {Write("a.jpg", Pattern(300, 200)), Write("b.jpg", Pattern(240, 160))};
  std::vector<TIEBitmap> opened;
  for (const QString& file : files) opened.push_back(std::move(ReadPictureFile(S(file)).front().Bitmap));
  strip.commands.Open(files);
  ASSERT_EQ(strip.model.ImageCount(), 2);
  for (const QString& file : files) {
    QFile rewritten(file);
    ASSERT_TRUE(rewritten.open(QIODevice::ReadWrite));
    ASSERT_TRUE(rewritten.write(Bytes(Write("other.jpg", Pattern(64, 48)))) > 0);
  }
  const QString out = Folder("out");
  const CreateAndSaveResult result = strip.commands.CreateAndSave(out, TThumbnailOptions());
  EXPECT_EQ(result.FailureMessage().toStdString(), "");
  EXPECT_TRUE(SamePixels(ReadPictureFile(S(out + "a.tif")).front().Bitmap, opened[0]));
  EXPECT_TRUE(SamePixels(ReadPictureFile(S(out + "b.tif")).front().Bitmap, opened[1]));
}

// --- cancel -------------------------------------------------------------------------------

TEST_F(StripCommandsTest, CancelledOpenKeepsTheEntriesReadInOrder) {
  SetCommandWorkerCount(3);
  FakeFiles fakes;
  QStringList files;
  for (int i = 0; i < 12; ++i) {
    files << QString("f%1.tif").arg(i);
    fakes.Add(S(files.back()), 1);
  }
  Strip strip;
  strip.commands.SetPageReader([&](const QString& name, const PageSink& onPage) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    fakes.Read(S(name), onPage);
  });
  std::atomic<bool> cancel{false};
  CommandControl control;
  control.CancelRequested = &cancel;
  control.OnProgress = [&](int done, int total) {
    EXPECT_EQ(total, 12);
    if (done == 3) cancel = true;
  };
  const OpenResult result = strip.commands.Open(files, control);
  EXPECT_TRUE(result.Cancelled);
  EXPECT_EQ(result.FilesDone, 3);
  EXPECT_EQ(strip.Entries(), (std::vector<std::string>{"f0.tif#0", "f1.tif#0", "f2.tif#0"}));
}

TEST_F(StripCommandsTest, CancelledOpenStopsAFileOfManyPagesBetweenTwoPages) {
  Strip strip;
  std::atomic<bool> cancel{false};
  std::atomic<int> pagesMade{0};
  constexpr int kPages = 1000;
  // Each page takes a while; the Cancel comes after the third.
  strip.commands.SetPageReader([&](const QString& name, const PageSink& onPage) {
    for (int k = 0; k < kPages; ++k) {
      TPicturePage page;
      page.Bitmap = TIEBitmap(8, 8);
      page.Params = PageParams(S(name), 8, 8, k);
      ++pagesMade;
      if (onPage(std::move(page)) == SinkAnswer::Stop) return;
      if (k == 2) cancel = true;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  });
  CommandControl control;
  control.CancelRequested = &cancel;
  const OpenResult result = strip.commands.Open({"many.tif"}, control);
  EXPECT_TRUE(result.Cancelled);
  EXPECT_LT(pagesMade.load(), kPages);
  EXPECT_EQ(result.FilesDone, 0);
  EXPECT_LE(result.EntriesRead, pagesMade.load());
  for (int i = 0; i < strip.model.ImageCount(); ++i) EXPECT_EQ(strip.model.Params(i).ImageIndex, i);
}

TEST_F(StripCommandsTest, CancelledCreateAndSaveLeavesNoPartialFileAndNamesTheEntriesLeftOut) {
  SetCommandWorkerCount(2);
  QStringList files;
  for (int i = 0; i < 30; ++i) files << Write(QString("p%1.png").arg(i), Pattern(400, 300));
  Strip strip;
  strip.commands.Open(files);
  std::atomic<bool> cancel{false};
  CommandControl control;
  control.CancelRequested = &cancel;
  control.OnProgress = [&](int done, int) {
    if (done >= 1) cancel = true;
  };
  const QString out = Folder("out");
  const CreateAndSaveResult result = strip.commands.CreateAndSave(out, TThumbnailOptions(), control);
  EXPECT_TRUE(result.Cancelled);
  ASSERT_FALSE(result.EntriesNotDone.empty());
  const QString message = result.FailureMessage();
  EXPECT_TRUE(message.startsWith("Cancelled: ")) << S(message);
  EXPECT_TRUE(message.contains(files[result.EntriesNotDone.front()])) << S(message);
  // Every entry is either done (both files, converted) or untouched (no file, full picture).
  const QStringList names = Names(out);
  for (const QString& name : names) EXPECT_FALSE(name.startsWith('.')) << S(name);
  for (int i = 0; i < 30; ++i) {
    const bool left = std::count(result.EntriesNotDone.begin(), result.EntriesNotDone.end(), i) > 0;
    EXPECT_EQ(names.contains(QString("p%1.tif").arg(i)), !left) << i;
    EXPECT_EQ(names.contains(QString("p%1_thumbnail.jpg").arg(i)), !left) << i;
    EXPECT_EQ(strip.model.Picture(i)->Width(), left ? 400 : 150) << i;
  }
}

// --- flush ----------------------------------------------------------------------------------

TEST_F(StripCommandsTest, CreateAndSaveFlushesItsNewFilesOnceAfterWritingThem) {
  const QStringList files = {Write("a.png", Pattern(30, 20)), Write("b.png", Pattern(30, 20))};
  Strip strip;
  strip.commands.Open(files);
  const QString out = Folder("out");
  std::vector<QStringList> flushed;
  strip.commands.SetFlusher([&](const QString& folder, const QStringList& written) {
    EXPECT_EQ(folder, out);
    for (const QString& f : written) EXPECT_TRUE(QFileInfo(f).isFile()) << S(f);
    flushed.push_back(written);
  });
  const CreateAndSaveResult result = strip.commands.CreateAndSave(out, TThumbnailOptions());
  ASSERT_EQ(flushed.size(), 1u);
  EXPECT_EQ(flushed[0], QStringList({out + "a.tif", out + "a_thumbnail.jpg", out + "b.tif", out + "b_thumbnail.jpg"}));
  EXPECT_EQ(result.Written, flushed[0]);

  // A failing flush is reported.
  strip.commands.SetFlusher([](const QString&, const QStringList&) { throw std::runtime_error("disk gone"); });
  EXPECT_TRUE(strip.commands.CreateAndSave(out, TThumbnailOptions()).FailureMessage().contains("disk gone"));
}

// A spool that takes nothing (a full disk) leaves the pictures in memory and
// says so once, with the count and the system's reason: not a line for each.
TEST_F(StripCommandsTest, OpenSaysOnceThatTheSpoolTookNothing) {
#ifndef CT_WITH_ARCHIVE
  GTEST_SKIP() << "built without archives";
#endif
  std::vector<QString> warnings;
  static std::vector<QString>* seen = nullptr;
  seen = &warnings;
  const QtMessageHandler previous = qInstallMessageHandler(
      [](QtMsgType, const QMessageLogContext&, const QString& text) { seen->push_back(text); });
  // Files of their own are referenced, never spooled: the pictures of an archive are.
  for (int i = 0; i < 6; ++i) Write(QString("p%1.png").arg(i), Pattern(200, 100));
  const std::string tar = "tar -cf '" + S(Path("p.tar")) + "' -C '" + S(Path("")) + "' p0.png p1.png p2.png p3.png p4.png p5.png";
  ASSERT_EQ(std::system(tar.c_str()), 0);
  const QStringList files = {Path("p.tar")};
  QTemporaryDir spoolFolder;
  auto spool = TSpool::Create(spoolFolder.path());
  ASSERT_TRUE(QDir(spool->Folder()).removeRecursively());  // every spool write fails now
  Strip strip;
  strip.model.SetSpool(spool);
  strip.model.SetBudget(1);
  const OpenResult result = strip.commands.Open(files);
  qInstallMessageHandler(previous);
  EXPECT_EQ(strip.model.ImageCount(), 6);
  EXPECT_TRUE(result.Failures.empty());
  const QString message = result.FailureMessage();
  EXPECT_EQ(message.count('\n'), 0) << S(message);
  EXPECT_TRUE(message.startsWith("Pictures beyond the memory budget stay in memory (")) << S(message);
  EXPECT_TRUE(message.contains(QString::fromLocal8Bit(std::strerror(ENOENT)))) << S(message);
  EXPECT_TRUE(warnings.empty()) << S(warnings.front());
}

TEST_F(StripCommandsTest, AFailedFlushNamesEveryFileThatFailed) {
  const QString out = Folder("out");
  const QStringList files = {Write("out/kept.png", Pattern(4, 4)), out + "gone1.tif", out + "gone2.jpg"};
  try {
    FlushFilesToDisk(out, files);
    FAIL() << "a missing file flushed";
  } catch (const std::exception& e) {
    const QString message = QString::fromUtf8(e.what());
    for (const char* name : {"gone1.tif", "gone2.jpg"})
      EXPECT_TRUE(message.contains(QStringLiteral("Cannot flush \"%1\" to disk. %2")
                                       .arg(out + name, QString::fromLocal8Bit(std::strerror(ENOENT)))))
          << S(message);
    EXPECT_FALSE(message.contains("kept")) << S(message);
  }
}

// --- colours and metadata -----------------------------------------------------------

TEST_F(StripCommandsTest, CreateAndSaveKeepsProfileAndMetadataInTheTiffAndWritesAPlainSrgbThumbnail) {
  const std::string profile = WriteTestProfile(S(dir_.path()), TestProfile::AdobeRgb);
  const std::string photo = S(Path("photo.jpg"));
  MakeColourPicture(photo, profile, "RGB");
  {
    Exiv2::Image::AutoPtr image = Exiv2::ImageFactory::open(photo);
    image->readMetadata();
    image->exifData()["Exif.Image.Model"] = "Model 7";
    image->exifData()["Exif.Photo.DateTimeOriginal"] = "2024:05:17 10:11:12";
    image->writeMetadata();
  }
  const TIEBitmap source = ReadPictureFile(photo).front().Bitmap;
  Strip strip;
  strip.commands.Open({QString::fromStdString(photo)});
  QTemporaryDir out;
  ASSERT_TRUE(strip.commands.CreateAndSave(out.path() + "/", TThumbnailOptions()).Failures.empty());

  // The full size: the photo's own pixels, its profile and its metadata.
  const std::string tiffPath = S(out.filePath("photo.tif"));
  EXPECT_TRUE(SamePixels(ReadPictureFile(tiffPath).front().Bitmap, source));
  Exiv2::Image::AutoPtr tiff = Exiv2::ImageFactory::open(tiffPath);
  tiff->readMetadata();
  ASSERT_TRUE(tiff->iccProfileDefined());
  const QByteArray profileBytes = Bytes(QString::fromStdString(profile));
  EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(tiff->iccProfile()->pData_), int(tiff->iccProfile()->size_)),
            profileBytes);
  EXPECT_EQ(tiff->exifData()["Exif.Image.Model"].toString(), "Model 7");
  EXPECT_EQ(tiff->exifData()["Exif.Photo.DateTimeOriginal"].toString(), "2024:05:17 10:11:12");

  // The thumbnail: plain sRGB, nothing else.
  Exiv2::Image::AutoPtr jpeg = Exiv2::ImageFactory::open(S(out.filePath("photo_thumbnail.jpg")));
  jpeg->readMetadata();
  EXPECT_FALSE(jpeg->iccProfileDefined());
  EXPECT_TRUE(jpeg->exifData().empty());
  EXPECT_TRUE(jpeg->xmpData().empty());
  EXPECT_EQ(strip.model.Picture(0)->ColorProfile(), nullptr);  // the entry now holds the sRGB thumbnail
}
