/*
 * Pins down what a bitmap keeps and what it drops when it is resized, reallocated, copied,
 * converted or freed. The tests build small pictures, write to them through SetPixel, the raw rows
 * or the palette, and read back through Pixels, which gives RGB whatever the storage format. Alpha
 * is held apart from the colour rows, so it is checked on its own.
 */
#include <gtest/gtest.h>

#include "ImagingError.h"
#include "SizeGuard.h"
#include "TIEBitmap.h"

namespace {

// Stores the column in red and the row in green, so a pixel that lands in the wrong place shows.
// The casts wrap at 256, so positions are unique only up to that size.
TIEBitmap MakeNumbered(int w, int h) {
  TIEBitmap b(w, h, ie24RGB);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) b.SetPixel(x, y, TRGB{std::uint8_t(x), std::uint8_t(y), 7});
  return b;
}

}  // namespace

TEST(TIEBitmap, RefusesSizesPastTheGuardAndKeepsItsPicture) {
  TIEBitmap b = MakeNumbered(4, 3);
  // A refused call must throw before it touches the old pixels or sizes: the 4 x 3 picture is read
  // again below.
  EXPECT_THROW(b.Allocate(100000, 100000, ie24RGB), PictureTooLargeError);
  EXPECT_THROW(b.Allocate(-1, 5, ie24RGB), ImagingError);
  EXPECT_THROW(b.SetWidth(int(kMaxPictureSide) + 1), PictureTooLargeError);
  EXPECT_EQ(b.Width(), 4);
  EXPECT_EQ(b.Height(), 3);
  EXPECT_EQ(b.Pixels(3, 2), (TRGB{3, 2, 7}));
}

TEST(TIEBitmap, GrowingAndShrinkingKeepsPixelsInPlace) {
  // White and black are used because even the one-bit format gives both back exactly.
  for (TIEPixelFormat format : {ie1g, ie8g, ie16g, ie24RGB, ie48RGB}) {
    SCOPED_TRACE(format);
    TIEBitmap b(5, 4, format);
    b.SetPixel(4, 3, TRGB{255, 255, 255});
    b.SetPixel(0, 0, TRGB{255, 255, 255});
    b.AddAlphaChannel(100);
    // A one-bit row of 5 pixels fits in one byte, and one of 13 needs two.
    b.SetWidth(13);
    b.SetHeight(9);
    ASSERT_EQ(b.Width(), 13);
    ASSERT_EQ(b.Height(), 9);
    EXPECT_EQ(b.PixelFormat(), format);
    EXPECT_EQ(b.Pixels(4, 3), (TRGB{255, 255, 255}));
    EXPECT_EQ(b.Pixels(0, 0), (TRGB{255, 255, 255}));
    EXPECT_EQ(b.Pixels(5, 3), TRGB{});  // new pixels are black
    EXPECT_EQ(b.Pixels(12, 8), TRGB{});
    EXPECT_EQ(b.AlphaScanline(3)[4], 100);
    EXPECT_EQ(b.AlphaScanline(8)[12], 255);  // new area opaque
    b.SetSize(5, 4);
    EXPECT_EQ(b.Pixels(4, 3), (TRGB{255, 255, 255}));
    // Shrinking a one-bit row must not leave stray bits past the new edge.
    b.SetSize(3, 4);
    // In a one-bit row pixel 4 shares its byte with the kept pixels 0 to 2, so its old white would
    // reappear here if shrinking had not cleared it.
    b.SetSize(5, 4);
    EXPECT_EQ(b.Pixels(4, 3), TRGB{});
  }
}

TEST(TIEBitmap, PixelsGivesTheColourInEveryFormat) {
  TIEBitmap mono(9, 1, ie1g);
  // The leftmost pixel is the high bit, so pixel 8 is the top bit of the second byte.
  mono.Scanline(0)[1] = 0x80;  // pixel 8
  EXPECT_EQ(mono.Pixels(8, 0), (TRGB{255, 255, 255}));
  EXPECT_EQ(mono.Pixels(7, 0), TRGB{});

  TIEBitmap palette(2, 1, ie8p);
  palette.Palette()[3] = TRGB{10, 20, 30};
  palette.Scanline(0)[0] = 3;
  EXPECT_EQ(palette.Pixels(0, 0), (TRGB{10, 20, 30}));
  palette.Palette().resize(2);
  EXPECT_EQ(palette.Pixels(0, 0), TRGB{});  // index past the palette: black

  TIEBitmap grey(1, 1, ie8g);
  grey.Scanline(0)[0] = 77;
  EXPECT_EQ(grey.Pixels(0, 0), (TRGB{77, 77, 77}));

  TIEBitmap deep(1, 1, ie48RGB);
  deep.SetPixel(0, 0, TRGB{1, 128, 255});
  EXPECT_EQ(deep.Pixels(0, 0), (TRGB{1, 128, 255}));

  // A position outside the picture reads as black instead of failing.
  EXPECT_EQ(deep.Pixels(-1, 0), TRGB{});
  EXPECT_EQ(deep.Pixels(0, 1), TRGB{});
}

TEST(TIEBitmap, AssignMakesAnIndependentCopyOfPictureAndAlpha) {
  TIEBitmap source = MakeNumbered(3, 2);
  source.AddAlphaChannel(9);
  TIEBitmap target(1, 1, ie8g);
  target.Assign(source);
  // Changing the source after the copy would show in the target if the two shared rows.
  source.SetPixel(0, 0, TRGB{200, 200, 200});
  source.AlphaScanline(0)[0] = 1;
  EXPECT_EQ(target.Width(), 3);
  EXPECT_EQ(target.PixelFormat(), ie24RGB);
  EXPECT_EQ(target.Pixels(0, 0), (TRGB{0, 0, 7}));
  ASSERT_TRUE(target.HasAlphaChannel());
  EXPECT_EQ(target.AlphaScanline(0)[0], 9);

  TIEBitmap noAlpha = MakeNumbered(2, 2);
  target.AssignEx(noAlpha, false);
  EXPECT_FALSE(target.HasAlphaChannel());  // a source without alpha leaves none
}

TEST(TIEBitmap, UpdateOwnerSwallowsTheOwnersErrors) {
  struct Throwing : IEBitmapOwner {
    int calls = 0;
    void BitmapUpdated(TIEUpdateReason) override {
      // Counted before the throw, so the test can tell a swallowed error from a call that was
      // never made.
      ++calls;
      throw std::runtime_error("view gone");
    }
  } owner;
  TIEBitmap b(1, 1);
  b.UpdateOwner(ieurImageEdited);  // no owner: nothing happens
  b.SetOwner(&owner);
  EXPECT_NO_THROW(b.UpdateOwner(ieurImageEdited));
  EXPECT_EQ(owner.calls, 1);
  TIEBitmap copy(b);
  EXPECT_EQ(copy.Owner(), nullptr);  // copies never take the owner
}

// What the colours mean goes wherever the pixels go, and a new picture has no profile.
TEST(TIEBitmap, TheColourProfileGoesWithThePixelsAndANewPictureHasNone) {
  const std::uint8_t bytes[] = {1, 2, 3};
  // Three bytes are too short for an ICC header, so the profile has to be carried along unread.
  const TICCProfile profile = MakeICCProfile(bytes, sizeof bytes);
  TIEBitmap b = MakeNumbered(8, 6);
  b.SetColorProfile(profile);
  TIEBitmap assigned;
  assigned.Assign(b);
  TIEBitmap moved{TIEBitmap(b)};
  TIEBitmap resampled(b);
  resampled.Resample(4, 3, rfLanczos3);
  TIEBitmap deeper(b);
  deeper.SetPixelFormat(ie48RGB);
  for (const TIEBitmap* kept : {&assigned, &moved, &resampled, &deeper}) EXPECT_EQ(kept->ColorProfile(), profile);

  TIEBitmap reallocated(b), freed(b);
  reallocated.Allocate(2, 2, ie24RGB);
  freed.FreeImage();
  EXPECT_EQ(reallocated.ColorProfile(), nullptr);
  EXPECT_EQ(freed.ColorProfile(), nullptr);
}
