// The picture store behind the strip model: pictures leave memory past the
// budget and come back exactly as they were read, written back or lent.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <atomic>
#include <thread>

#include "PictureErrors.h"
#include "PictureFiles.h"
#include "PictureTestSupport.h"
#include "TImageMIO.h"
#include "TImageMViewModel.h"
#include "TSourceFile.h"
#include "TSpool.h"

namespace {

// A picture whose every pixel depends on its position and the seed.
TIEBitmap Pattern(int width, int height, int seed, bool alpha = false) {
  TIEBitmap picture(width, height, ie24RGB);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      picture.SetPixel(x, y, TRGB{std::uint8_t(x * 7 + seed), std::uint8_t(y * 5 + seed * 3), std::uint8_t(x ^ y)});
  if (alpha) {
    picture.AddAlphaChannel();
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) picture.AlphaScanline(y)[x] = std::uint8_t(x + y + seed);
  }
  return picture;
}

// A palette picture with an alpha channel: all the parts a spilled picture keeps.
TIEBitmap PalettePattern(int width, int height) {
  TIEBitmap picture(width, height, ie8p);
  picture.Palette() = {TRGB{1, 2, 3}, TRGB{200, 100, 50}, TRGB{9, 8, 7}};
  picture.AddAlphaChannel();
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      picture.Scanline(y)[x] = std::uint8_t((x + y) % 3);
      picture.AlphaScanline(y)[x] = std::uint8_t(x * 10 + y);
    }
  return picture;
}

::testing::AssertionResult SamePicture(const TIEBitmap& a, const TIEBitmap& b) {
  if (a.Width() != b.Width() || a.Height() != b.Height() || a.PixelFormat() != b.PixelFormat())
    return ::testing::AssertionFailure() << a.Width() << "x" << a.Height() << " format " << a.PixelFormat()
                                         << " against " << b.Width() << "x" << b.Height() << " format "
                                         << b.PixelFormat();
  if (a.HasAlphaChannel() != b.HasAlphaChannel() || a.Palette() != b.Palette())
    return ::testing::AssertionFailure() << "alpha channel or palette differ";
  for (int y = 0; y < a.Height(); ++y) {
    if (std::memcmp(a.Scanline(y), b.Scanline(y), TIEBitmap::RowBytes(a.Width(), a.PixelFormat())) != 0)
      return ::testing::AssertionFailure() << "row " << y << " differs";
    if (a.HasAlphaChannel() && std::memcmp(a.AlphaScanline(y), b.AlphaScanline(y), std::size_t(a.Width())) != 0)
      return ::testing::AssertionFailure() << "alpha row " << y << " differs";
  }
  return ::testing::AssertionSuccess();
}

class StoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    spool = TSpool::Create(dir.filePath("cache"));
    model.SetSpool(spool);
  }
  std::string path(const char* name) const { return dir.filePath(name).toStdString(); }
  std::string writePng(const char* name, const TIEBitmap& picture) {
    TIOParams params;
    WritePictureFile(path(name), picture, params);
    return path(name);
  }
  std::string writeTiff(const char* name, const std::vector<TIEBitmap>& pages) {
    std::vector<TIOParams> params(pages.size());
    std::vector<TPageRef> refs;
    for (std::size_t i = 0; i < pages.size(); ++i) refs.push_back(TPageRef{&pages[i], &params[i]});
    EXPECT_TRUE(WriteMultiPictureFile(path(name), refs, ioTIFF));
    return path(name);
  }
  // Every picture of the strip, in order, so that each read pushes older ones out.
  void expectPictures(const std::vector<TIEBitmap>& expected) {
    ASSERT_EQ(model.ImageCount(), int(expected.size()));
    for (int i = 0; i < model.ImageCount(); ++i) EXPECT_TRUE(SamePicture(*model.Picture(i), expected[std::size_t(i)])) << "entry " << i;
  }

  QTemporaryDir dir;
  std::shared_ptr<TSpool> spool;
  TImageMViewModel model;
  TImageMIO mio{model};
};

constexpr std::size_t kSmallPicture = 40 * 30 * 3;  // one Pattern(40, 30) in memory

TEST_F(StoreTest, EveryEntryComesBackIdenticalWhateverTheBudget) {
  // Pictures decoded again from the file's bytes, inserted ones, converted and
  // lent ones: none may be lost or changed by leaving memory.
  const std::vector<TIEBitmap> tiffPages{Pattern(40, 30, 1), Pattern(41, 30, 2), Pattern(42, 30, 3)};
  const TIEBitmap png = Pattern(40, 30, 4, /*alpha=*/true);
  const TIEBitmap inserted = Pattern(40, 30, 5);
  const TIEBitmap converted = PalettePattern(20, 10);
  const std::string tiffName = writeTiff("pages.tif", tiffPages);
  const std::string pngName = writePng("alpha.png", png);

  for (const std::size_t budget : {std::size_t(1) << 40, 3 * kSmallPicture, kSmallPicture, std::size_t(1)}) {
    SCOPED_TRACE("budget " + std::to_string(budget));
    model.Clear();
    model.SetBudget(budget);
    ASSERT_TRUE(mio.LoadFromFile(tiffName));
    ASSERT_TRUE(mio.LoadFromFile(pngName));
    model.AppendImage(inserted, PageParams("inserted", 40, 30));
    model.AppendImage(inserted, PageParams("converted", 40, 30));
    TIEBitmap* copy = model.GetTIEBitmap(5);
    *copy = converted;
    model.ReleaseBitmap(5, true);
    TIEBitmap* lent = model.GetTIEBitmap(0);
    lent->SetPixel(0, 0, TRGB{1, 2, 3});

    const std::vector<TIEBitmap> expected{tiffPages[0], tiffPages[1], tiffPages[2], png, inserted, converted};
    for (int round = 0; round < 2; ++round) expectPictures(expected);
    EXPECT_LE(model.MemoryInUse(), std::max(budget, kSmallPicture)) << "only the lent copy may exceed it";
    EXPECT_EQ(lent->Pixels(0, 0), (TRGB{1, 2, 3})) << "a lent copy is never moved";
    EXPECT_EQ(model.GetTIEBitmap(0), lent);
    model.ReleaseBitmap(0, false);
    model.ReleaseBitmap(0, true);
    TIEBitmap changed = tiffPages[0];
    changed.SetPixel(0, 0, TRGB{1, 2, 3});
    expectPictures({changed, tiffPages[1], tiffPages[2], png, inserted, converted});
    model.DropAllThumbnails();
    for (int i = 0; i < model.ImageCount(); ++i)
      EXPECT_EQ(model.Thumbnail(i, 16, 16).size(), TImageMViewModel::MakeThumbnail(*model.Picture(i), 16, 16).size())
          << "the thumbnail of entry " << i;
    if (budget == 1) {
      EXPECT_FALSE(model.PictureInMemory(2)) << "past the budget nothing stays decoded";
    }
  }
}

// The files are referenced, not copied: past the budget their bytes are read
// again from them, never written into the spool.
TEST_F(StoreTest, AFileDeletedRenamedOrReplacedAfterOpenChangesNothing) {
  const TIEBitmap first = Pattern(40, 30, 1), second = Pattern(40, 30, 2), third = Pattern(40, 30, 3);
  const std::string deleted = writePng("deleted.png", first);
  const std::string replaced = writePng("replaced.png", second);
  const std::string renamed = writePng("renamed.png", third);
  model.SetBudget(1);  // every picture is decoded again from what was kept
  for (const std::string& name : {deleted, replaced, renamed}) ASSERT_TRUE(mio.LoadFromFile(name));
  ASSERT_TRUE(QFile::remove(QString::fromStdString(deleted)));
  writePng("replaced.png", Pattern(50, 60, 9));  // a new file under the old name
  ASSERT_TRUE(QFile::rename(QString::fromStdString(renamed), dir.filePath("elsewhere.png")));
  writePng("renamed.png", Pattern(50, 60, 8));
  for (int round = 0; round < 2; ++round) expectPictures({first, second, third});
  EXPECT_EQ(spool->BytesWritten(), 0u) << "the files' bytes are dropped, not copied";
}

// Rewritten in place (the same file, other bytes), a file whose bytes left
// memory is named, never read as the wrong picture; the others are unharmed,
// also when their descriptors were closed for want of descriptors and had to
// be opened again by name.
TEST_F(StoreTest, AFileRewrittenInPlaceAfterItsBytesLeftMemoryIsNamed) {
  const TIEBitmap kept = Pattern(40, 30, 1), original = Pattern(40, 30, 2);
  const std::string keptName = writePng("kept.png", kept);
  const std::string rewritten = writePng("rewritten.png", original);
  const std::string other = writePng("other.png", Pattern(40, 30, 3));
  for (const std::size_t cap : {std::size_t(0), std::size_t(1)}) {
    SCOPED_TRACE("descriptor cap " + std::to_string(cap));
    writePng("rewritten.png", original);
    model.Clear();
    model.SetBudget(1);
    TSourceFile::SetDescriptorCap(cap);
    ASSERT_TRUE(mio.LoadFromFile(keptName));
    ASSERT_TRUE(mio.LoadFromFile(rewritten));
    {
      QFile source(QString::fromStdString(other)), target(QString::fromStdString(rewritten));
      ASSERT_TRUE(source.open(QIODevice::ReadOnly) && target.open(QIODevice::ReadWrite));
      ASSERT_TRUE(target.write(source.readAll()) > 0);  // same size: only its bytes and times change
    }
    EXPECT_TRUE(SamePicture(*model.Picture(0), kept));
    try {
      model.Picture(1);
      ADD_FAILURE() << "the rewritten file was read";
    } catch (const SourceChangedError& e) {
      EXPECT_EQ(std::string(e.what()), "\"" + rewritten + "\" changed after it was opened; open it again");
    }
    EXPECT_TRUE(SamePicture(*model.Picture(0), kept));
  }
  TSourceFile::SetDescriptorCap(0);
  model.Clear();
}

// The strip's thumbnails are counted too, and are the last to leave memory:
// what can be read again goes first; dropped, they are made again.
TEST_F(StoreTest, StripThumbnailsCountAgainstTheBudgetAndGoLast) {
  const std::vector<TIEBitmap> pictures{Pattern(40, 30, 1), Pattern(40, 30, 2), Pattern(40, 30, 3)};
  for (int i = 0; i < 3; ++i)
    ASSERT_TRUE(mio.LoadFromFile(writePng(("t" + std::to_string(i) + ".png").c_str(), pictures[std::size_t(i)])));
  model.SetBudget(1);
  std::size_t thumbnails = 0;
  for (int i = 0; i < 3; ++i) thumbnails += std::size_t(model.Thumbnail(i, 16, 16).sizeInBytes());
  EXPECT_EQ(model.MemoryInUse(), 0u) << "past the budget even the thumbnails go";
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(model.HasCachedThumbnail(i));

  model.SetBudget(thumbnails);
  for (int i = 0; i < 3; ++i) model.Thumbnail(i, 16, 16);
  EXPECT_EQ(model.MemoryInUse(), thumbnails);
  expectPictures(pictures);  // each decode pushes the others' pictures and bytes out, never a thumbnail
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(model.HasCachedThumbnail(i)) << "entry " << i;
  EXPECT_EQ(model.MemoryInUse(), thumbnails);
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(model.Thumbnail(i, 16, 16).size(), TImageMViewModel::MakeThumbnail(pictures[std::size_t(i)], 16, 16).size());
}

// Work that would not fit even without them (a page larger than the budget
// being decoded) leaves the thumbnails: re-making a huge page's thumbnail is
// a decode of the whole page. Work that fits once they go pushes them out.
TEST_F(StoreTest, ThumbnailsStayWhenDroppingThemCannotMakeTheRoom) {
  const std::vector<TIEBitmap> pictures{Pattern(40, 30, 1), Pattern(40, 30, 2), Pattern(40, 30, 3)};
  for (int i = 0; i < 3; ++i)
    ASSERT_TRUE(mio.LoadFromFile(writePng(("k" + std::to_string(i) + ".png").c_str(), pictures[std::size_t(i)])));
  std::size_t thumbnails = 0;
  for (int i = 0; i < 3; ++i) thumbnails += std::size_t(model.Thumbnail(i, 16, 16).sizeInBytes());
  model.SetBudget(thumbnails);
  for (int i = 0; i < 3; ++i) model.Thumbnail(i, 16, 16);
  ASSERT_EQ(model.MemoryInUse(), thumbnails);

  ASSERT_TRUE(model.Store().TakeWork(thumbnails * 100, /*force=*/true, nullptr));
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(model.HasCachedThumbnail(i)) << "entry " << i;
  model.Store().GiveWork(thumbnails * 100);

  ASSERT_TRUE(model.Store().TakeWork(thumbnails / 2, /*force=*/true, nullptr));
  EXPECT_LE(model.MemoryInUse(), thumbnails);
  EXPECT_FALSE(model.HasCachedThumbnail(0)) << "the least recently used goes first";
  model.Store().GiveWork(thumbnails / 2);
}

TEST_F(StoreTest, StoredPagesGoInTogetherAndAreDecodedOnlyWhenNeeded) {
  for (int i = 0; i < 3; ++i) model.AppendImage(Pattern(4, 4, i), PageParams("old", 4, 4));
  model.SetSelectedImage(2);
  QSignalSpy inserted(&model, &TImageMViewModel::entriesInserted);
  model.SetThumbnailBox(8, 8);

  // The bytes are no picture: only a decode would notice.
  auto bytes = std::make_unique<std::uint8_t[]>(4);
  std::memcpy(bytes.get(), "junk", 4);
  auto source = std::make_shared<TPictureSource>(std::make_shared<const TFileData>("lazy.png", std::move(bytes), 4));
  std::vector<TStoredPage> pages(2);
  for (int i = 0; i < 2; ++i) {
    pages[i].Source = source;
    pages[i].PageIndex = i;
    pages[i].Params = PageParams("lazy.png", 8, 8, i);
    pages[i].Thumbnail = QImage(8, 8, QImage::Format_RGB32);
    pages[i].Thumbnail.fill(Qt::red);
  }
  EXPECT_EQ(model.InsertStoredPages(1, std::move(pages)), 1);
  ASSERT_EQ(inserted.count(), 1);
  EXPECT_EQ(inserted[0], (QList<QVariant>{1, 2}));
  EXPECT_EQ(model.SelectedImage(), 4) << "the selection moves with its entry";
  EXPECT_EQ(model.Params(2).ImageIndex, 1);
  EXPECT_EQ(model.Thumbnail(2, 8, 8).pixelColor(0, 0), QColor(Qt::red)) << "the thumbnail handed in is used";
  EXPECT_THROW(model.Picture(2), PictureReadError);

  EXPECT_THROW(model.InsertStoredPages(0, std::vector<TStoredPage>(1)), std::invalid_argument);
  EXPECT_EQ(model.ImageCount(), 5);
}

TEST_F(StoreTest, MetafilesAndPdfPagesKeepTheirDecodedPictureInsteadOfDecodingAgain) {
  model.SetBudget(1);
  const TIEBitmap drawn = Pattern(40, 30, 7);
  for (const int fileType : {int(ioWMF), int(ioEMF), int(ioPDF)}) {
    // Bytes that no reader would take: the picture can only come from the spool.
    auto bytes = std::make_unique<std::uint8_t[]>(4);
    std::memcpy(bytes.get(), "junk", 4);
    std::vector<TStoredPage> pages(1);
    pages[0].Source = std::make_shared<TPictureSource>(std::make_shared<const TFileData>("page", std::move(bytes), 4));
    pages[0].Params = PageParams("page", 40, 30);
    pages[0].Params.FileType = fileType;
    pages[0].Picture = std::make_shared<const TIEBitmap>(drawn);
    const int idx = model.InsertStoredPages(model.ImageCount(), std::move(pages));
    EXPECT_FALSE(model.PictureInMemory(idx));
    EXPECT_TRUE(SamePicture(*model.Picture(idx), drawn)) << "file type " << fileType;
  }
}

TEST_F(StoreTest, APictureTheSpoolCannotTakeStaysInMemory) {
  ASSERT_TRUE(QDir(spool->Folder()).removeRecursively());  // as a full or vanished disk would refuse it
  model.SetBudget(1);
  const TIEBitmap picture = Pattern(40, 30, 3);
  model.AppendImage(picture, PageParams("p", 40, 30));
  EXPECT_TRUE(model.PictureInMemory(0));
  EXPECT_TRUE(SamePicture(*model.Picture(0), picture));
}

TEST_F(StoreTest, WorkInFlightTakesItsRoomFromTheCache) {
  model.SetBudget(3 * kSmallPicture);
  const std::vector<TIEBitmap> pictures{Pattern(40, 30, 1), Pattern(40, 30, 2)};
  for (const TIEBitmap& picture : pictures) model.AppendImage(picture, PageParams("p", 40, 30));
  model.Store().TakeWork(2 * kSmallPicture, /*force=*/true, nullptr);
  EXPECT_FALSE(model.PictureInMemory(0));
  EXPECT_TRUE(model.PictureInMemory(1)) << "the most recent stays while there is room";
  EXPECT_EQ(model.MemoryInUse(), 3 * kSmallPicture);
  model.Store().GiveWork(2 * kSmallPicture);
  EXPECT_EQ(model.MemoryInUse(), kSmallPicture);
  expectPictures(pictures);
}

// Buffers kept idle for reuse outside the store take their room in the
// budget, counted once with the work that will reuse them: the pictures make
// room for them, then as many of them as the room needs are let go of; ones
// given back meanwhile are not waited for.
TEST_F(StoreTest, IdleBuffersTakeTheirRoomAndGoOnceNothingElseCan) {
  std::atomic<std::size_t> idle{2 * kSmallPicture};
  std::atomic<bool> releaseFrees{true};
  std::atomic<int> released{0};
  model.Store().CountIdleMemory({[&] { return idle.load(); }, [&](std::size_t bytes) {
                                   ++released;
                                   if (releaseFrees) idle -= std::min(bytes, idle.load());
                                 }});
  model.SetBudget(4 * kSmallPicture);
  const std::vector<TIEBitmap> pictures{Pattern(40, 30, 1), Pattern(40, 30, 2)};
  for (const TIEBitmap& picture : pictures) model.AppendImage(picture, PageParams("p", 40, 30));
  TPictureStore& store = model.Store();

  ASSERT_TRUE(store.TakeWork(kSmallPicture, /*force=*/true, nullptr));
  EXPECT_TRUE(model.PictureInMemory(0)) << "work reusing an idle buffer takes no room of its own";
  ASSERT_TRUE(store.TakeWork(kSmallPicture, /*force=*/true, nullptr));
  EXPECT_FALSE(model.PictureInMemory(0)) << "the idle buffers keep their room";
  EXPECT_TRUE(model.PictureInMemory(1));
  ASSERT_TRUE(store.TakeWork(kSmallPicture, /*force=*/true, nullptr));
  EXPECT_FALSE(model.PictureInMemory(1));
  EXPECT_EQ(released, 0) << "the pictures go first";
  ASSERT_TRUE(store.TakeWork(kSmallPicture, /*force=*/true, nullptr));
  EXPECT_EQ(released, 1);
  EXPECT_EQ(idle, kSmallPicture) << "only what the room needs goes";
  EXPECT_EQ(store.MemoryInUse(), 4 * kSmallPicture);

  idle = 2 * kSmallPicture;
  releaseFrees = false;
  EXPECT_TRUE(store.TakeWork(kSmallPicture, /*force=*/true, nullptr)) << "forced work goes over once nothing more can go";
  EXPECT_EQ(released, 2);
  store.GiveWork(5 * kSmallPicture);
  expectPictures(pictures);
}

TEST_F(StoreTest, AReservationGivenUpSpillsNothingAndTakesNothing) {
  model.SetBudget(3 * kSmallPicture);
  for (int k = 1; k <= 2; ++k) model.AppendImage(Pattern(40, 30, k), PageParams("p", 40, 30));
  const std::atomic<bool> abandoned{true};
  EXPECT_FALSE(model.Store().TakeWork(2 * kSmallPicture, /*force=*/true, &abandoned));
  EXPECT_TRUE(model.PictureInMemory(0));
  EXPECT_EQ(model.MemoryInUse(), 2 * kSmallPicture);
}

TEST_F(StoreTest, WorkersInsertLendAndWriteBackSideBySide) {
  model.SetBudget(4 * kSmallPicture);
  constexpr int kThreads = 6, kEach = 5;
  std::vector<std::thread> workers;
  for (int t = 0; t < kThreads; ++t)
    workers.emplace_back([this, t] {
      for (int i = 0; i < kEach; ++i) {
        const int idx = model.AppendImage(Pattern(40, 30, t * kEach + i), PageParams(std::to_string(t), 40, 30));
        TIEBitmap* copy = model.GetTIEBitmap(idx);
        copy->SetPixel(0, 0, TRGB{std::uint8_t(t), std::uint8_t(i), 7});
        model.ReleaseBitmap(idx, true);
        model.Picture(idx);
      }
    });
  for (auto& worker : workers) worker.join();
  ASSERT_EQ(model.ImageCount(), kThreads * kEach);
  // Then all of them bring the same pictures back from the spool at once.
  std::vector<std::shared_ptr<const TIEBitmap>> seen(std::size_t(kThreads * kEach));
  workers.clear();
  for (int t = 0; t < kThreads; ++t)
    workers.emplace_back([this, t, &seen] {
      for (int idx = 0; idx < kThreads * kEach; ++idx) {
        model.Thumbnail(idx, 8 + t, 8);
        if (idx % kThreads == t) seen[std::size_t(idx)] = model.Picture(idx);
      }
    });
  for (auto& worker : workers) worker.join();
  for (int idx = 0; idx < model.ImageCount(); ++idx) {
    const auto picture = seen[std::size_t(idx)];
    const TRGB mark = picture->Pixels(0, 0);
    TIEBitmap expected = Pattern(40, 30, mark.r * kEach + mark.g);
    expected.SetPixel(0, 0, mark);
    EXPECT_EQ(model.Params(idx).FileName, std::to_string(mark.r));
    EXPECT_TRUE(SamePicture(*picture, expected)) << "entry " << idx;
  }
  EXPECT_LE(model.MemoryInUse(), model.Budget());
}

// --- leases ------------------------------------------------------------------------------

TEST_F(StoreTest, ALeaseHandsBackOnceToTheEntryItBorrowedFromWhereverItMoved) {
  for (int k = 1; k <= 2; ++k) model.AppendImage(Pattern(40, 30, k), PageParams("p", 40, 30));
  QSignalSpy changed(&model, &TImageMViewModel::entryChanged);
  TPictureLease first = model.Lend(0);
  TIEBitmap* shared = model.GetTIEBitmap(0);
  EXPECT_EQ(first.get(), shared) << "a lease and a lending share the one working copy";
  TPictureLease moved = std::move(first);
  EXPECT_FALSE(first);
  EXPECT_EQ(model.LendingCount(0), 2) << "moving a lease lends nothing more";

  model.InsertImage(0, Pattern(40, 30, 9), PageParams("p", 40, 30));  // the lent entry is now at 1
  *moved = PalettePattern(20, 10);
  moved.HandBack(true);
  moved.HandBack(true);  // empty now: nothing more
  first.HandBack(true);
  EXPECT_TRUE(SamePicture(*model.Picture(1), PalettePattern(20, 10)));
  EXPECT_TRUE(SamePicture(*model.Picture(0), Pattern(40, 30, 9)));
  ASSERT_EQ(changed.count(), 1);
  EXPECT_EQ(changed.at(0).at(0).toInt(), 1);
  EXPECT_EQ(model.LendingCount(1), 1) << "only GetTIEBitmap's lending is left";
  EXPECT_EQ(shared->Width(), 20) << "the copy lives while a lending is out";
  model.ReleaseBitmap(1, false);
  EXPECT_EQ(model.LendingCount(1), 0);

  // Assigning over a lease hands back what it held first.
  TPictureLease a = model.Lend(0), b = model.Lend(2);
  a = std::move(b);
  EXPECT_EQ(model.LendingCount(0), 0);
  EXPECT_EQ(model.LendingCount(2), 1);
}

TEST_F(StoreTest, ALeaseOutlivingItsDeletedEntryKeepsItsCopyAndTouchesNoOtherEntry) {
  for (int k = 1; k <= 3; ++k) model.AppendImage(Pattern(40, 30, k), PageParams("p", 40, 30));
  const std::size_t held = model.MemoryInUse();
  QSignalSpy changed(&model, &TImageMViewModel::entryChanged);
  {
    TPictureLease lent = model.Lend(1, /*saveOnExit=*/true);
    lent->SetPixel(0, 0, TRGB{1, 2, 3});
    model.GetTIEBitmap(2);  // the entry that moves into index 1
    model.DeleteImage(1);
    EXPECT_EQ(lent->Pixels(0, 0), (TRGB{1, 2, 3})) << "the copy stays usable";
    EXPECT_EQ(model.MemoryInUse(), held / 3 * 2 + kSmallPicture) << "it left the budget with its entry";
  }
  EXPECT_EQ(model.LendingCount(1), 1) << "the lending of the entry now at 1 is not counted off";
  EXPECT_TRUE(SamePicture(*model.Picture(1), Pattern(40, 30, 3)));
  EXPECT_EQ(changed.count(), 0);
  EXPECT_FALSE(model.Modified());
  model.ReleaseBitmap(1, false);
  EXPECT_EQ(model.MemoryInUse(), held / 3 * 2);
}

TEST_F(StoreTest, ALentCopyStaysPutWhileTheStoreSpillsAroundIt) {
  const std::vector<TIEBitmap> pictures{Pattern(40, 30, 1), Pattern(40, 30, 2), Pattern(40, 30, 3)};
  for (const TIEBitmap& picture : pictures) model.AppendImage(picture, PageParams("p", 40, 30));
  TPictureLease lent = model.Lend(0);
  TIEBitmap* copy = lent.get();
  // Spills and lendings of the other entries run beside the borrower's work.
  std::atomic<bool> done{false};
  std::atomic<int> rounds{0};
  std::thread spiller([&] {
    for (int round = 0; !done; round = ++rounds) {
      model.SetBudget(round % 2 ? std::size_t(1) : std::size_t(1) << 30);
      TPictureLease other = model.Lend(1 + round % 2);
      EXPECT_TRUE(SamePicture(*other, pictures[std::size_t(1 + round % 2)]));
    }
  });
  while (rounds < 20)
    for (int y = 0; y < 30; ++y)
      for (int x = 0; x < 40; ++x) lent->SetPixel(x, y, TRGB{std::uint8_t(x), std::uint8_t(y), 7});
  done = true;
  spiller.join();
  EXPECT_EQ(lent.get(), copy) << "a lent copy is never moved";
  EXPECT_TRUE(SamePicture(*model.Picture(0), pictures[0])) << "nor written back unasked";
  TIEBitmap expected(40, 30, ie24RGB);
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 40; ++x) expected.SetPixel(x, y, TRGB{std::uint8_t(x), std::uint8_t(y), 7});
  EXPECT_TRUE(SamePicture(*lent, expected));
  lent.HandBack(true);
  model.SetBudget(1);  // the written-back picture can only come back from the spool
  EXPECT_FALSE(model.PictureInMemory(0));
  EXPECT_TRUE(SamePicture(*model.Picture(0), expected));
  EXPECT_EQ(model.LendingCount(0), 0);
}

}  // namespace
