// The strip's entries and the rules of lending their pictures.
#include <gtest/gtest.h>

#include <QSignalSpy>

#include "TImageMViewModel.h"
#include "PictureTestSupport.h"

namespace {

// The stored pictures are red and the tests paint in blue, so a single pixel tells whether a
// bitmap is the stored picture or a changed working copy.
constexpr TRGB kRed{255, 0, 0};
constexpr TRGB kBlue{0, 0, 255};

// Each test starts with three red entries of 30 x 20, 31 x 20 and 32 x 20, at indexes 0 to 2. A
// width read back therefore tells which entry it came from.
class ModelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (int i = 0; i < 3; ++i) model.AppendImage(SolidBitmap(30 + i, 20, kRed), PageParams("f.tif", 30 + i, 20));
  }
  TImageMViewModel model;
};

TEST_F(ModelTest, FirstLendingIsAnIndependentCopyOfTheStoredPicture) {
  TIEBitmap* copy = model.GetTIEBitmap(1);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->Width(), 31);
  EXPECT_EQ(copy->Pixels(0, 0), kRed);
  copy->SetPixel(0, 0, kBlue);
  EXPECT_EQ(model.Picture(1)->Pixels(0, 0), kRed) << "the store must not change while lent";
  EXPECT_EQ(model.LendingCount(1), 1);
  model.ReleaseBitmap(1, false);
}

TEST_F(ModelTest, CopyKeepsFormatPaletteAndAlpha) {
  TIEBitmap palette(4, 3, ie8p);
  palette.Palette() = {TRGB{1, 2, 3}, TRGB{9, 8, 7}};
  // The last pixel of the 4 x 3 picture gets index 1. Reading it back as {9, 8, 7} proves that
  // both the index and the palette came over.
  palette.Scanline(2)[3] = 1;
  palette.AddAlphaChannel(128);
  const int idx = model.AppendImage(palette, PageParams("p.gif", 4, 3));
  TIEBitmap* copy = model.GetTIEBitmap(idx);
  EXPECT_EQ(copy->PixelFormat(), ie8p);
  EXPECT_EQ(copy->Pixels(3, 2), (TRGB{9, 8, 7}));
  ASSERT_TRUE(copy->HasAlphaChannel());
  EXPECT_EQ(copy->AlphaScanline(0)[0], 128);
  model.ReleaseBitmap(idx, false);
}

TEST_F(ModelTest, SecondLendingGivesTheSameCopyAsTheFirstBorrowerLeftIt) {
  TIEBitmap* first = model.GetTIEBitmap(0);
  first->SetPixel(0, 0, kBlue);
  TIEBitmap* second = model.GetTIEBitmap(0);
  EXPECT_EQ(second, first);
  EXPECT_EQ(second->Pixels(0, 0), kBlue);
  EXPECT_EQ(model.LendingCount(0), 2);
  model.ReleaseBitmap(0, false);
  EXPECT_EQ(model.LendingCount(0), 1) << "one hand-back counts one lending off";
  // This call is a lending too, so the count is at 2 again and two hand-backs must follow before
  // it reaches 0.
  EXPECT_EQ(model.GetTIEBitmap(0), first) << "the copy lives while a lending is out";
  model.ReleaseBitmap(0, false);
  model.ReleaseBitmap(0, false);
  EXPECT_EQ(model.LendingCount(0), 0);
  // After the last hand-back a new lending is a fresh copy of the store.
  TIEBitmap* fresh = model.GetTIEBitmap(0);
  // The first borrower's blue is gone because all hand-backs passed false.
  EXPECT_EQ(fresh->Pixels(0, 0), kRed);
  model.ReleaseBitmap(0, false);
}

TEST_F(ModelTest, WriteBackReplacesPictureSizeAndFormatAndDropsThumbnail) {
  // Fills the cache first; otherwise the check after the hand-back could not show that the
  // thumbnail was dropped.
  model.Thumbnail(2, 150, 125);
  ASSERT_TRUE(model.HasCachedThumbnail(2));
  QSignalSpy changed(&model, &TImageMViewModel::entryChanged);
  TIEBitmap* copy = model.GetTIEBitmap(2);
  // Size and format both change, from 32 x 20 in 24 bits to 7 x 5 in grey, so the write-back has
  // to carry more than pixels.
  copy->Allocate(7, 5, ie8g);
  model.ReleaseBitmap(2, true);
  const auto stored = model.Picture(2);
  EXPECT_EQ(stored->Width(), 7);
  EXPECT_EQ(stored->Height(), 5);
  EXPECT_EQ(stored->PixelFormat(), ie8g);
  EXPECT_TRUE(model.Modified());
  EXPECT_FALSE(model.HasCachedThumbnail(2));
  // Exactly one signal, with the index as its first argument. The assertion stops the test here if
  // there is none, since at(0) would then be out of range.
  ASSERT_EQ(changed.count(), 1);
  EXPECT_EQ(changed.at(0).at(0).toInt(), 2);
  EXPECT_EQ(model.LendingCount(2), 0);
  // The parameters read from the file stay as they were.
  EXPECT_EQ(model.Params(2).Width, 32);
}

TEST_F(ModelTest, HandBackWithoutSavingCopiesNothingAndRedrawsNothing) {
  model.Thumbnail(0, 150, 125);
  QSignalSpy changed(&model, &TImageMViewModel::entryChanged);
  // The copy is really changed, so the stored width of 30 shows that the change was discarded.
  model.GetTIEBitmap(0)->Allocate(2, 2, ie24RGB);
  model.ReleaseBitmap(0, false);
  EXPECT_EQ(model.Picture(0)->Width(), 30);
  EXPECT_FALSE(model.Modified());
  EXPECT_TRUE(model.HasCachedThumbnail(0));
  EXPECT_EQ(changed.count(), 0);
}

TEST_F(ModelTest, HandBackOfAnEntryNotLent) {
  model.Thumbnail(1, 150, 125);
  model.ReleaseBitmap(1, false);
  EXPECT_FALSE(model.Modified());
  EXPECT_TRUE(model.HasCachedThumbnail(1));
  // With saveChanges: nothing copied, but modified and redrawn.
  model.ReleaseBitmap(1, true);
  EXPECT_EQ(model.Picture(1)->Width(), 31);
  EXPECT_TRUE(model.Modified());
  EXPECT_FALSE(model.HasCachedThumbnail(1));
  // The count stays at 0 after two hand-backs without a lending; it does not go below.
  EXPECT_EQ(model.LendingCount(1), 0);
}

TEST_F(ModelTest, IndexOutsideTheList) {
  // Borrowing answers a bad index with nullptr, while ReleaseBitmap, Params and Picture throw
  // EListError.
  EXPECT_EQ(model.GetTIEBitmap(-1), nullptr);
  EXPECT_EQ(model.GetTIEBitmap(3), nullptr);
  // One below the list, one just past its last index 2, and one far outside.
  for (int bad : {-1, 3, 100}) {
    try {
      model.ReleaseBitmap(bad, true);
      ADD_FAILURE() << "no error for " << bad;
    } catch (const EListError& e) {
      EXPECT_EQ(std::string(e.what()), "List index out of bounds (" + std::to_string(bad) + ")");
    }
  }
  EXPECT_FALSE(model.Modified()) << "a refused hand-back changes nothing";
  EXPECT_THROW(model.Params(3), EListError);
  EXPECT_THROW(model.Picture(-1), EListError);
}

TEST_F(ModelTest, WorkingCopyOfARemovedEntryStaysUsable) {
  TIEBitmap* copy = model.GetTIEBitmap(0);
  model.Clear();
  EXPECT_EQ(copy->Width(), 30);  // still a live bitmap (a sanitizer would catch a dangling one)
  EXPECT_EQ(model.ImageCount(), 0);
  // The entry is gone, so index 0 is out of range and the lent copy has nowhere to be written back
  // to.
  EXPECT_THROW(model.ReleaseBitmap(0, true), EListError);
}

TEST_F(ModelTest, SnapshotOutlivesWriteBack) {
  // The result is held across the write-back. It must keep the old 30 pixel width, so a write-back
  // may not alter the stored picture in place.
  const auto before = model.Picture(0);
  model.GetTIEBitmap(0)->Allocate(3, 3, ie24RGB);
  model.ReleaseBitmap(0, true);
  EXPECT_EQ(before->Width(), 30);
  EXPECT_EQ(model.Picture(0)->Width(), 3);
}

TEST_F(ModelTest, SelectionFollowsInsertionsAndRemovals) {
  EXPECT_EQ(model.SelectedImage(), -1);
  model.SetSelectedImage(1);
  model.InsertImage(0, SolidBitmap(1, 1, kRed), PageParams("a", 1, 1));
  EXPECT_EQ(model.SelectedImage(), 2) << "the selection moves with its entry";
  // Index 3 lies behind the selected entry 2, so the selection stays.
  model.InsertImage(3, SolidBitmap(1, 1, kRed), PageParams("b", 1, 1));
  EXPECT_EQ(model.SelectedImage(), 2);
  model.DeleteImage(0);
  EXPECT_EQ(model.SelectedImage(), 1);
  // This removes the selected entry itself, which leaves nothing selected instead of passing the
  // selection to a neighbour.
  model.DeleteImage(1);
  EXPECT_EQ(model.SelectedImage(), -1);
  model.SetSelectedImage(99);
  EXPECT_EQ(model.SelectedImage(), -1) << "an index outside the list selects nothing";
  // Selects an entry again, so that Clear has a selection to reset.
  model.SetSelectedImage(0);
  model.Clear();
  EXPECT_EQ(model.SelectedImage(), -1);
}

TEST_F(ModelTest, ThumbnailFitsTheBoxNeverEnlargedAndIsCached) {
  const int big = model.AppendImage(SolidBitmap(600, 300, kBlue), PageParams("big", 600, 300));
  const QImage thumb = model.Thumbnail(big, 150, 125);
  // The width limits the scale: 150 / 600 is 0.25 and 125 / 300 about 0.42. The smaller factor
  // gives 150 x 75.
  EXPECT_EQ(thumb.size(), QSize(150, 75));
  EXPECT_EQ(QColor(thumb.pixel(75, 37)), QColor(0, 0, 255));
  // Equal cache keys mean the same image data; a thumbnail drawn anew would have a key of its own.
  EXPECT_EQ(model.Thumbnail(big, 150, 125).cacheKey(), thumb.cacheKey()) << "cached";
  EXPECT_EQ(model.Thumbnail(0, 150, 125).size(), QSize(30, 20)) << "small pictures keep their size";
  model.DropAllThumbnails();
  EXPECT_FALSE(model.HasCachedThumbnail(big));
}

}  // namespace
