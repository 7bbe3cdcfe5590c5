// DDS textures built byte by byte: the pages of cube maps, arrays and
// volumes, and the refusals of damaged, cut or unsupported files (the files
// of other writers are in SampleFilesTest).
#if CT_WITH_DDS
#include <gtest/gtest.h>

#include "PictureFiles.h"
#include "QtCodecTesting.h"
#include "FormatsTestSupport.h"
#include "codecs/PageSupport.h"

namespace {

void Put32(QByteArray& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.append(char((v >> (8 * i)) & 0xFF));
}

struct DdsHeader {
  std::uint32_t width = 4, height = 4, depth = 0, mipmaps = 0;
  std::uint32_t pixelFlags = 0x41;  // RGB with alpha
  const char* fourCC = "\0\0\0\0";
  std::uint32_t bits = 32, masks[4] = {0xFF0000, 0xFF00, 0xFF, 0xFF000000};
  std::uint32_t caps2 = 0;
  bool dx10 = false;
  std::uint32_t dxgi = 0, dx10Misc = 0, arraySize = 1, dimension = 3;
};

QByteArray Header(const DdsHeader& h) {
  QByteArray out("DDS ");
  Put32(out, 124);
  Put32(out, 0x1007 | (h.mipmaps ? 0x20000 : 0) | (h.depth ? 0x800000 : 0));
  Put32(out, h.height);
  Put32(out, h.width);
  Put32(out, 0);
  Put32(out, h.depth);
  Put32(out, h.mipmaps);
  for (int i = 0; i < 11; ++i) Put32(out, 0);
  Put32(out, 32);
  Put32(out, h.dx10 ? 0x4 : h.pixelFlags);
  out.append(h.dx10 ? "DX10" : h.fourCC, 4);
  Put32(out, h.bits);
  for (std::uint32_t m : h.masks) Put32(out, m);
  Put32(out, 0x1000);
  Put32(out, h.caps2);
  for (int i = 0; i < 3; ++i) Put32(out, 0);
  if (h.dx10) {
    Put32(out, h.dxgi);
    Put32(out, h.dimension);
    Put32(out, h.dx10Misc);
    Put32(out, h.arraySize);
    Put32(out, 0);
  }
  return out;
}

// Uncompressed 32-bit pixels (B, G, R, A in memory), page p filled with the colour (p * 40, 100, 200 - p).
QByteArray Pages(int pages, int width, int height, std::uint8_t alpha = 255) {
  QByteArray out;
  for (int p = 0; p < pages; ++p)
    for (int i = 0; i < width * height; ++i) {
      const char pixel[4] = {char(200 - p), char(100), char(p * 40), char(alpha)};
      out.append(pixel, 4);
    }
  return out;
}

std::string ReadError(const QByteArray& bytes) {
  try {
    ReadWith(*DdsCodec(), bytes, ioDDS, "t.dds");
  } catch (const PictureReadError& e) {
    return e.what();
  }
  return "read";
}

}  // namespace

// A cube map gives the faces it holds in order, a texture array its
// elements and a volume its slices; the mipmaps after each are skipped.
TEST(DdsCodec, GivesEverySurfaceAsAPage) {
  DdsHeader cube;
  cube.caps2 = 0x200 | 0x400 | 0x1000 | 0x8000;  // +X, +Y and -Z only
  cube.mipmaps = 3;  // 4 x 4, 2 x 2, 1 x 1
  QByteArray cubeBytes = Header(cube);
  for (int face = 0; face < 3; ++face)  // each face's first blue byte is its number
    cubeBytes += Pages(1, 4, 4).replace(0, 1, QByteArray(1, char(face))) + Pages(1, 2, 2) + Pages(1, 1, 1);
  DdsHeader array;
  array.dx10 = true;
  array.dxgi = 87;  // B8G8R8A8
  array.arraySize = 4;
  DdsHeader volume = DdsHeader();
  volume.caps2 = 0x200000;
  volume.depth = 5;
  const struct {
    const char* name;
    QByteArray bytes;
    int pages;
  } cases[] = {{"cube", cubeBytes, 3}, {"array", Header(array) + Pages(4, 4, 4), 4},
               {"volume", Header(volume) + Pages(5, 4, 4), 5}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto pages = ReadWith(*DdsCodec(), c.bytes, ioDDS);
    ASSERT_EQ(int(pages.size()), c.pages);
    for (int p = 0; p < c.pages; ++p) {
      EXPECT_EQ(pages[std::size_t(p)].Params.ImageIndex, p);
      EXPECT_EQ(pages[std::size_t(p)].Params.ImageCount, c.pages);
      EXPECT_EQ(pages[std::size_t(p)].Bitmap.Width(), 4);
      EXPECT_FALSE(pages[std::size_t(p)].Bitmap.HasAlphaChannel());  // every pixel opaque
    }
    if (c.pages > 2 && std::string(c.name) != "cube") {
      EXPECT_TRUE(SameColour(pages[2].Bitmap.Pixels(3, 3), TRGB{80, 100, 198}));
      FileBytes file{reinterpret_cast<const std::uint8_t*>(c.bytes.constData()), std::size_t(c.bytes.size()), "t.dds"};
      const TPicturePage third = DdsCodec()->ReadPage(file, ioDDS, 2);
      EXPECT_TRUE(SamePixels(third.Bitmap, pages[2].Bitmap));
      EXPECT_THROW(DdsCodec()->ReadPage(file, ioDDS, c.pages), PictureReadError);
    }
  }
  // The cube's faces start where the mipmaps of the one before end.
  const auto faces = ReadWith(*DdsCodec(), cubeBytes, ioDDS);
  for (int face = 0; face < 3; ++face) EXPECT_EQ(faces[std::size_t(face)].Bitmap.Pixels(0, 0).b, face);
}

TEST(DdsCodec, RefusesDamagedCutAndUnsupportedFiles) {
  DdsHeader plain;
  DdsHeader bc7;
  bc7.dx10 = true;
  bc7.dxgi = 98;
  DdsHeader unknown;
  unknown.pixelFlags = 0x4;
  unknown.fourCC = "ABCD";
  DdsHeader huge;
  huge.width = huge.height = 100000;
  DdsHeader mipmaps;
  mipmaps.mipmaps = 9;  // a 4 x 4 texture has 3
  DdsHeader cube;
  cube.caps2 = 0x200 | 0xFC00;
  DdsHeader noFace;
  noFace.caps2 = 0x200;
  const struct {
    QByteArray bytes;
    const char* reason;
  } cases[] = {
      {"DDS ", "header is cut off"},
      {"PNG and not at all a texture, but long enough to hold a header" + QByteArray(100, 'x'), "not a DDS"},
      {Header(bc7) + QByteArray(16, '\0'), "BC7 compression cannot be read"},
      {Header(unknown) + QByteArray(64, '\0'), "compression \"ABCD\" cannot be read"},
      {Header(huge), "100000 x 100000"},
      {Header(mipmaps) + Pages(1, 4, 4), "too many mipmaps"},
      {Header(plain) + Pages(1, 4, 4).left(40), "its picture is cut off"},
      {Header(cube) + Pages(2, 4, 4), "page 3 of 6 is cut off"},
      {Header(noFace), "holds no face"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reason);
    const std::string error = ReadError(c.bytes);
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    EXPECT_NE(error.find("\"t.dds\""), std::string::npos) << error;
  }
}

// A cut cube map hands over the whole faces before it refuses the rest.
TEST(DdsCodec, HandsOverTheWholeFacesOfACutCubeMap) {
  DdsHeader cube;
  cube.caps2 = 0x200 | 0xFC00;
  const QByteArray bytes = Header(cube) + Pages(2, 4, 4) + Pages(1, 4, 4).left(10);
  FileBytes file{reinterpret_cast<const std::uint8_t*>(bytes.constData()), std::size_t(bytes.size()), "t.dds"};
  int pages = 0;
  EXPECT_THROW(DdsCodec()->Read(file, ioDDS, [&](TPicturePage&&) { ++pages; }), PictureReadError);
  EXPECT_EQ(pages, 2);
}

// Slices of a volume count against the per-file bound before they are decoded.
TEST(DdsCodec, StopsAVolumeAtTheFileBound) {
  SetReadPixelLimit(10000);  // the bound is then 40000 pixels: four 100 x 100 slices
  DdsHeader volume;
  volume.width = volume.height = 100;
  volume.caps2 = 0x200000;
  volume.depth = 10;
  const QByteArray bytes = Header(volume) + Pages(10, 100, 100);
  FileBytes file{reinterpret_cast<const std::uint8_t*>(bytes.constData()), std::size_t(bytes.size()), "t.dds"};
  int pages = 0;
  std::string error;
  try {
    DdsCodec()->Read(file, ioDDS, [&](TPicturePage&&) { ++pages; });
  } catch (const PictureReadError& e) {
    error = e.what();
  }
  SetReadPixelLimit(0);
  EXPECT_EQ(pages, 4);
  EXPECT_NE(error.find("only the first 4 pages were read"), std::string::npos) << error;
}

// Alpha is kept where a pixel is not opaque; the content rule knows the format.
TEST(DdsCodec, KeepsAlphaAndIsKnownByItsContent) {
  const QByteArray bytes = Header(DdsHeader()) + Pages(1, 4, 4, 128);
  TempFolder folder;
  const std::string path = folder.Path("texture.png");
  WriteBytes(path, std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
  const auto pages = ReadPictureFile(path);
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_EQ(pages[0].Params.FileType, ioDDS);
  ASSERT_TRUE(pages[0].Bitmap.HasAlphaChannel());
  EXPECT_EQ(pages[0].Bitmap.AlphaScanline(0)[0], 128);
}

TEST(DdsCodec, ReadsTheKeptFuzzInputsCleanly) { EXPECT_GT(ReadEveryFuzzInput("dds", *DdsCodec(), ioDDS), 0); }

#endif
