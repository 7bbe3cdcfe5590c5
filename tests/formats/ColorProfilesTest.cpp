// Colour profiles: read from the files that carry one, kept with the pixels
// in a TIFF, converted to sRGB where pictures are written as JPEG, and CMYK
// through its profile; compared with Pillow's ImageCms on the same files.
#include <gtest/gtest.h>

#include <QColorSpace>
#include <QCryptographicHash>
#include <QProcess>

#include <chrono>
#include <ctime>
#include <thread>

#include <tiffio.h>

#include "ColorProfiles.h"
#include "ColourReference.h"
#include "FormatsTestSupport.h"
#include "PictureFiles.h"
#include "PictureTestSupport.h"

namespace {

// The bytes live in a local QByteArray, so the cast pointer holds only during the call. Going
// through CheckedICCProfile puts Qt's profiles under the same check that the junk bytes below must
// fail.
TICCProfile QtProfile(QColorSpace::NamedColorSpace name) {
  const QByteArray bytes = QColorSpace(name).iccProfile();
  return CheckedICCProfile(reinterpret_cast<const std::uint8_t*>(bytes.constData()), std::size_t(bytes.size()));
}

// Throws when the file gives no page or several, so front() is never taken from an empty list;
// GoogleTest turns the exception into a failure of the calling test.
TPicturePage ReadOnePage(const std::string& path) {
  auto pages = ReadPictureFile(path);
  if (pages.size() != 1) throw std::runtime_error("expected one page in " + path);
  return std::move(pages.front());
}

// A profile counts only if its colour space fits the layout, so the RGB profile on one-channel
// grey asks for nothing, and sRGB's own would change nothing. The 200 junk bytes are longer than
// the 128-byte ICC header but lack its acsp signature, so they must give a null profile.
TEST(ColorProfiles, OnlyProfilesThatFitThePixelsAndAreNotSrgbNeedAConversion) {
  const TICCProfile adobe = QtProfile(QColorSpace::AdobeRgb);
  const TICCProfile srgb = QtProfile(QColorSpace::SRgb);
  const std::vector<std::uint8_t> junk(200, 7);
  struct Case {
    const char* name;
    TICCProfile profile;
    TPixelLayout layout;
    bool needed;
  } cases[] = {
      {"Adobe RGB on RGB", adobe, TPixelLayout::Rgb8, true},
      {"Adobe RGB on 16-bit RGB", adobe, TPixelLayout::Rgb16, true},
      {"Adobe RGB on grey", adobe, TPixelLayout::Grey8, false},
      {"sRGB's own profile", srgb, TPixelLayout::Rgb8, false},
      {"no profile", nullptr, TPixelLayout::Rgb8, false},
  };
  for (const Case& c : cases) EXPECT_EQ(NeedsSrgbConversion(c.profile, c.layout), c.needed) << c.name;
  EXPECT_EQ(CheckedICCProfile(junk.data(), junk.size()), nullptr);
}

// The profile ID of an ICC header: the MD5 of the profile with its flags,
// rendering intent and ID set to zero.
QByteArray ProfileIdOf(std::vector<std::uint8_t> profile) {
  // Offsets into the ICC header, as position and length. The last field ends at byte 100, so a
  // shorter profile must not get here; the vector is a copy, so the caller's bytes keep their ID.
  for (auto [at, size] : {std::pair{44, 4}, std::pair{64, 4}, std::pair{84, 16}})
    std::fill_n(profile.begin() + at, size, 0);
  return QCryptographicHash::hash(QByteArray(reinterpret_cast<const char*>(profile.data()), int(profile.size())),
                                  QCryptographicHash::Md5);
}

// Profiles built for files that describe their colours without one (an AVIF's
// colour box, a DICOM file's window) are the same bytes on every run, so that
// the TIFFs embedding them are too: lcms2 would stamp the time into them.
TEST(ColorProfiles, ProfilesBuiltForAFileAreTheSameEveryRun) {
  const std::string data = CT_TEST_DATA_DIR;
  const std::vector<std::string> files = {data + "/heif/display-p3.avif", data + "/dicom/grey16-window.dcm"};
  const auto built = [&] {
    std::vector<std::vector<std::uint8_t>> profiles;
    for (const std::string& file : files) {
      const TICCProfile profile = ReadOnePage(file).Bitmap.ColorProfile();
      // A missing profile becomes an empty vector, which then fails the size check below instead
      // of being dereferenced as null.
      profiles.push_back(profile ? *profile : std::vector<std::uint8_t>{});
    }
    return profiles;
  };
  const auto first = built();
  // The creation time in an ICC header counts whole seconds, so two builds within one second could
  // agree even with the time stamped in. Waiting for the clock to reach the next second rules that
  // out.
  const std::time_t start = std::time(nullptr);
  while (std::time(nullptr) == start) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  const auto second = built();
  for (std::size_t i = 0; i < files.size(); ++i) {
    // Must come before the reads below: the ID is taken from bytes 84 to 99, and two empty results
    // would compare as equal.
    ASSERT_GT(first[i].size(), 128u) << files[i];
    EXPECT_EQ(first[i], second[i]) << files[i];
    const QByteArray id(reinterpret_cast<const char*>(first[i].data()) + 84, 16);
    EXPECT_EQ(id.toHex(), ProfileIdOf(first[i]).toHex()) << files[i];
  }
}

TEST(ColorProfiles, AreReadFromEveryFormatThatCarriesOne) {
  TempFolder folder;
  const std::string profilePath = WriteTestProfile(folder.Folder(), TestProfile::AdobeRgb);
  const std::vector<std::uint8_t> profile = ReadBytes(profilePath);
  // Made ahead of the loop because ImageMagick needs it as the source of the PSD.
  MakeColourPicture(folder.Path("photo.png"), profilePath, "RGB");
  ASSERT_EQ(QProcess::execute("convert", {QString::fromStdString(folder.Path("photo.png")),
                                          QString::fromStdString(folder.Path("photo.psd"))}),
            0);
  for (const char* name : {"photo.jpg", "photo.png", "photo.tif", "photo.psd"}) {
    if (std::string(name) != "photo.psd") MakeColourPicture(folder.Path(name), profilePath, "RGB");
    const TPicturePage page = ReadOnePage(folder.Path(name));
    ASSERT_TRUE(page.Params.ICC_Profile) << name;
    EXPECT_EQ(*page.Params.ICC_Profile, profile) << name;
    EXPECT_EQ(page.Bitmap.ColorProfile(), page.Params.ICC_Profile) << name;
  }
}

TEST(ColorProfiles, APngsSrgbAndGammaChunksSayWhatItsColoursMean) {
  TempFolder folder;
  struct Case {
    const char* name;
    const char* chunk;
    // The chunk's data in hex. gAMA holds the gamma times 100000 as a big-endian number: 000186a0
    // is 100000, and 0000b18f is 45455, or 1 / 2.2.
    const char* data;
    bool profile;
    // For linear light, 128 / 255 is 0.502, which the sRGB curve turns into about 0.737, or 188 of
    // 255. With gamma 2.2 the light is 0.502 to the power 2.2, or 0.22, which comes back as 129.
    int shownGrey;  // grey 128 in sRGB
  } cases[] = {
      {"srgb.png", "sRGB", "00", false, 128},         // the sRGB chunk: sRGB, unchanged
      {"linear.png", "gAMA", "000186a0", true, 188},  // gamma 1.0: linear light
      {"gamma22.png", "gAMA", "0000b18f", true, 129}, // gamma 1 / 2.2: nearly sRGB
  };
  for (const Case& c : cases) {
    MakePngWithChunk(folder.Path(c.name), c.chunk, c.data);
    TPicturePage page = ReadOnePage(folder.Path(c.name));
    EXPECT_EQ(page.Params.ICC_Profile != nullptr, c.profile) << c.name;
    ConvertToSrgb(page.Bitmap);
    EXPECT_NEAR(page.Bitmap.Pixels(4, 4).g, c.shownGrey, 1) << c.name;
  }
}

TEST(ColorProfiles, ADamagedProfileCountsAsNoneAndLeavesThePixelsAlone) {
  TempFolder folder;
  WriteBytes(folder.Path("junk.icc"), std::vector<std::uint8_t>(300, 0x5A));
  MakeColourPicture(folder.Path("junk.jpg"), folder.Path("junk.icc"), "RGB");
  // The same picture without a profile: equal pixels show that the junk had no influence on the
  // decoding.
  MakeColourPicture(folder.Path("plain.jpg"), "", "RGB");
  const TPicturePage junk = ReadOnePage(folder.Path("junk.jpg"));
  EXPECT_EQ(junk.Params.ICC_Profile, nullptr);
  EXPECT_EQ(junk.Bitmap.ColorProfile(), nullptr);
  EXPECT_TRUE(SamePixels(junk.Bitmap, ReadOnePage(folder.Path("plain.jpg")).Bitmap));
}

TEST(ColorProfiles, TheTiffKeepsThePicturesOwnPixelsAndItsProfile) {
  TempFolder folder;
  const std::string profilePath = WriteTestProfile(folder.Folder(), TestProfile::DisplayP3);
  MakeColourPicture(folder.Path("photo.png"), profilePath, "RGB");
  TPicturePage page = ReadOnePage(folder.Path("photo.png"));
  WritePictureFile(folder.Path("full.tif"), page.Bitmap, page.Params);

  // Opened with libtiff itself, so the embedded profile is checked without this program's own
  // reader.
  TIFF* tif = TIFFOpen(folder.Path("full.tif").c_str(), "r");
  ASSERT_NE(tif, nullptr);
  std::uint32_t size = 0;
  void* data = nullptr;
  ASSERT_TRUE(TIFFGetField(tif, TIFFTAG_ICCPROFILE, &size, &data));
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  // libtiff owns the memory behind data, so the bytes are copied and compared before TIFFClose
  // frees it.
  EXPECT_EQ(std::vector<std::uint8_t>(bytes, bytes + size), ReadBytes(profilePath));
  TIFFClose(tif);
  EXPECT_TRUE(SamePixels(ReadOnePage(folder.Path("full.tif")).Bitmap, page.Bitmap));
}

TEST(ColorProfiles, AJpegIsWrittenInSrgbWithoutAProfile) {
  TempFolder folder;
  const std::string profilePath = WriteTestProfile(folder.Folder(), TestProfile::AdobeRgb);
  MakeColourPicture(folder.Path("photo.png"), profilePath, "RGB");
  TPicturePage page = ReadOnePage(folder.Path("photo.png"));
  // Fresh parameters, not the page's own, so the conversion has to go by the profile that the
  // bitmap carries. Quality 100 keeps JPEG's losses low.
  TIOParams params;
  params.JPEG_Quality = 100;
  WritePictureFile(folder.Path("thumb.jpg"), page.Bitmap, params);
  const TPicturePage written = ReadOnePage(folder.Path("thumb.jpg"));
  EXPECT_EQ(written.Params.ICC_Profile, nullptr);
  // The same as the reference's sRGB pixels written as they are (JPEG's own
  // losses are the same for both).
  const std::vector<std::uint8_t> reference = SrgbReference(folder.Path("photo.png"));
  TIEBitmap srgb(kColourPictureWidth, kColourPictureHeight, ie24RGB);
  // Each row is taken at y times the bitmap's stride, so the reference must hold its rows end to
  // end with that same stride.
  for (int y = 0; y < srgb.Height(); ++y)
    std::copy_n(reference.data() + std::size_t(y) * srgb.RowStride(), srgb.RowStride(), srgb.Scanline(y));
  WritePictureFile(folder.Path("reference.jpg"), srgb, params);
  EXPECT_LE(MaxChannelDifference(RgbBytes(written.Bitmap), RgbBytes(ReadOnePage(folder.Path("reference.jpg")).Bitmap)), 2);
}

TEST(ColorProfiles, CmykGoesThroughItsOwnProfileOrTheStandardOne) {
  TempFolder folder;
  struct Case {
    const char* name;
    std::string embedded;
    // The profile handed to SrgbReference; empty where the file embeds its own.
    std::string reference;
  } cases[] = {{"own.jpg", OtherCmykProfilePath(), ""},
               {"none.jpg", "", StandardCmykProfilePath()},
               {"own.tif", OtherCmykProfilePath(), ""},
               {"none.tif", "", StandardCmykProfilePath()}};
  for (const Case& c : cases) {
    // Pillow stores CMYK JPEGs as Adobe does, every ink inverted; TIFFs plain.
    MakeColourPicture(folder.Path(c.name), c.embedded, "CMYK");
    if (std::string(c.name) == "own.tif") {
      // The same inks and profile in a print PSD, made by ImageMagick.
      ASSERT_EQ(QProcess::execute("convert", {QString::fromStdString(folder.Path(c.name)),
                                              QString::fromStdString(folder.Path("own.psd"))}),
                0);
      const TPicturePage psd = ReadOnePage(folder.Path("own.psd"));
      // The PSD is measured against the reference of the TIFF it was made from, so both must show
      // the same colours within 2 levels.
      EXPECT_LE(MaxChannelDifference(RgbBytes(psd.Bitmap), SrgbReference(folder.Path(c.name))), 2) << "own.psd";
    }
    const TPicturePage page = ReadOnePage(folder.Path(c.name));
    EXPECT_EQ(page.Bitmap.PixelFormat(), ie24RGB) << c.name;
    // The pixels are already RGB after reading, so a CMYK profile left on the bitmap would no
    // longer fit them.
    EXPECT_EQ(page.Bitmap.ColorProfile(), nullptr) << c.name;
    EXPECT_LE(MaxChannelDifference(RgbBytes(page.Bitmap), SrgbReference(folder.Path(c.name), c.reference)), 2)
        << c.name;
  }
}

}  // namespace
