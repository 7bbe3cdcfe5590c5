// The Targa, PCX/DCX and Photoshop readers against damaged and hostile
// files: every refusal is a PictureReadError naming the file, sizes are
// refused before pixels are allocated, and a DCX stops at the file's pixel
// budget. Their decodes of other programs' files are checked by
// ReferenceDecodesTest.cpp.
#include <QFile>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "PictureFiles.h"
#include "QtCodecTesting.h"
#include "codecs/PageSupport.h"

namespace {

// Feeds the Targa, PCX/DCX and Photoshop codecs with sample files that were altered, cut or built
// byte by byte, and checks the pages or the message that results. Samples are loaded whole,
// patched at fixed header offsets and passed to MessageOf, which turns a read or a refusal into
// one string to search. A sample that cannot be opened comes back empty, so the tests that patch
// or cut samples assert their contents before relying on them. The reading limit is state shared
// with other tests, and the test that lowers it sets it back.
QByteArray DataFile(const std::string& path) {
  QFile in(QString::fromStdString(std::string(CT_TEST_DATA_DIR) + "/" + path));
  return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray();
}

// Overwrites four existing bytes, highest first, as Photoshop files store numbers: 300000 is
// 0x000493E0 and becomes 00 04 93 E0. The array must already reach at + 3.
void PutU32BE(QByteArray& bytes, int at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = char(v >> (24 - 8 * i));
}

struct Case {
  const char* what;
  QByteArray bytes;
  int fileType;
  // An empty reason is found in every string, so such a case checks only the rest of the message.
  const char* reason;  // part of the message
};

// PCX and DCX share one codec, which is told them apart by fileType. A successful read gives a
// text without the "Cannot read" prefix, so a file that should have been refused fails the search
// for it. Exceptions other than PictureReadError pass through and fail the test.
std::string MessageOf(const Case& c) {
  try {
    const std::vector<TPicturePage> pages = ReadWith(c.fileType == ioTGA   ? TgaCodec()
                                                     : c.fileType == ioPSD ? PsdCodec()
                                                                           : PcxCodec(),
                                                     c.bytes, c.fileType, "bad.pic");
    return "read as " + std::to_string(pages.size()) + " pages";
  } catch (const PictureReadError& e) {
    return e.what();
  }
}

}  // namespace

TEST(TgaPcxPsdReaders, RefuseBrokenAndHostileFilesNamingThemAndWhy) {
  const QByteArray tga = DataFile("tga/gimp-rgba-rle.tga");
  const QByteArray pcx = DataFile("pcx/gimp-8bit.pcx");
  const QByteArray dcx = DataFile("pcx/im-two-pages.dcx");
  const QByteArray psd = DataFile("psd/im-rgba.psd");
  const QByteArray psb = DataFile("psd/rgba-over-white.psb");
  ASSERT_FALSE(tga.isEmpty() || pcx.isEmpty() || dcx.isEmpty() || psd.isEmpty() || psb.isEmpty());

  QByteArray hugeTga = tga;
  hugeTga[12] = hugeTga[13] = hugeTga[14] = hugeTga[15] = char(0xFF);  // 65535 x 65535
  QByteArray hugePcx = pcx;
  // These bytes are the last column and row, counted from 0. With the first ones at 0 the size is
  // 65535 + 1, hence 65536 in the expected message, against 65535 for Targa, which stores the size
  // itself.
  hugePcx[8] = hugePcx[9] = hugePcx[10] = hugePcx[11] = char(0xFF);
  QByteArray hugePsb = psb;
  // In the Photoshop header the height is at byte 14 and the width at 18.
  PutU32BE(hugePsb, 14, 300000);
  PutU32BE(hugePsb, 18, 300000);
  QByteArray wrongPsdSizes = psd;  // layer section longer than the file
  // The sum walks the sections: 26 bytes of header, a 4-byte length with 0 bytes of colour data, a
  // 4-byte length with 28 bytes of resources. Byte 62 is thus the layer section's length; another
  // sample with other resources would need another offset.
  PutU32BE(wrongPsdSizes, 26 + 4 + 0 + 4 + 28, 0x7FFFFFF0);
  QByteArray tooManyChannels = psd;
  // The low byte of the channel count, one above the 56 the format allows.
  tooManyChannels[13] = char(57);
  QByteArray dcxOutside = dcx;
  // The first page's offset follows the 4-byte signature, low byte first. Three bytes of FF make
  // it at least 16777215, far past the end of the sample.
  dcxOutside[4] = dcxOutside[5] = dcxOutside[6] = char(0xFF);
  QByteArray pcxWrongPlanes = pcx;
  pcxWrongPlanes[65] = 2;  // two planes of 8 bits

  const Case cases[] = {
      {"empty targa", QByteArray(), ioTGA, "empty"},
      {"targa cut in its pixels", tga.left(tga.size() / 2), ioTGA, "cut short"},
      {"targa claiming 65535 x 65535", hugeTga, ioTGA, "65535 x 65535"},
      {"text as targa", QByteArray("this is not a targa picture at all, not in the least"), ioTGA, "not a Targa"},
      {"pcx cut in its pixels", pcx.left(200), ioPCX, "cut short"},
      {"pcx claiming 65536 x 65536", hugePcx, ioPCX, "65536 x 65536"},
      {"text as pcx", QByteArray(200, 'x'), ioPCX, "not a PCX"},
      {"pcx of two 8-bit planes", pcxWrongPlanes, ioPCX, "2 planes of 8 bits"},
      {"text as dcx", QByteArray("this is not a multi-page paintbrush picture"), ioDCX, "not a DCX"},
      {"dcx page outside the file", dcxOutside, ioDCX, "outside the file"},
      {"dcx cut in its second page", dcx.left(dcx.size() - 900), ioDCX, "cut short"},
      {"psd header only", psd.left(26), ioPSD, "cut short"},
      {"psd cut in its pixels", psd.left(psd.size() - 100), ioPSD, ""},
      {"psd with 57 channels", tooManyChannels, ioPSD, "57 channels"},
      {"psd whose layer section passes the end", wrongPsdSizes, ioPSD, "cut short"},
      {"psb claiming 300000 x 300000", hugePsb, ioPSD, "300000 x 300000"},
  };
  for (const Case& c : cases) {
    const std::string message = MessageOf(c);
    EXPECT_NE(message.find("Cannot read \"bad.pic\": "), std::string::npos) << c.what << ": " << message;
    EXPECT_NE(message.find(c.reason), std::string::npos) << c.what << ": " << message;
    EXPECT_EQ(message.find("`'"), std::string::npos) << c.what << ": " << message;
  }
}

// Every cut of every reference file reads or is refused with a message.
TEST(TgaPcxPsdReaders, EveryCutOfTheReferenceFilesReadsOrIsRefused) {
  const struct {
    const char* folder;
    std::vector<const char*> files;
    int fileType;
  } sets[] = {
      {"tga", {"gimp-grey-alpha-rle-top.tga", "pillow-palette-rle.tga", "alpha-attributes-premultiplied.tga"}, ioTGA},
      {"pcx", {"gimp-4bit.pcx", "1bit-three-planes.pcx", "pillow-palette.pcx"}, ioPCX},
      {"pcx", {"im-two-pages.dcx"}, ioDCX},
      {"psd", {"gimp-grey-alpha.psd", "im-rgba16.psd", "rgba-over-white.psb", "rgb32.psd", "lab.psd"}, ioPSD},
  };
  for (const auto& set : sets) {
    for (const char* name : set.files) {
      const QByteArray whole = DataFile(std::string(set.folder) + "/" + name);
      ASSERT_FALSE(whole.isEmpty()) << name;
      // Steps through the file in about 97 cuts, starting with an empty one and never reaching the
      // whole file. A sample of 9700 bytes is cut every 100; the minimum of 1 keeps the loop
      // moving for files shorter than 97 bytes.
      for (int cut = 0; cut < whole.size(); cut += std::max(1, int(whole.size()) / 97)) {
        const std::string message = MessageOf({name, whole.left(cut), set.fileType, ""});
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test. A cut that still reads is accepted.
        if (message.rfind("read as", 0) == 0) continue;
        EXPECT_NE(message.find("\"bad.pic\""), std::string::npos) << name << " cut at " << cut << ": " << message;
      }
    }
  }
}

TEST(TgaPcxPsdReaders, ADcxOfManyPagesStopsAtTheFilesPixelBudget) {
  // 1023 pages, every one the same 100 x 100 grey PCX, read with the
  // reading limit lowered to that size: the budget of four such pictures
  // stops the fifth page before it is decoded.
  QByteArray dcx;
  // The DCX signature, 0x3ADE68B1, stored as B1 68 DE 3A.
  PutDWord(dcx, 987654321);
  // The page data starts after the signature and 1024 table entries, at byte 4100: 1023 offsets
  // and the zero that ends the list. All the offsets point to this one picture, so the file stays
  // tiny while claiming 1023 pages.
  const std::uint32_t page = 4 + 4 * 1024;
  for (int i = 0; i < 1023; ++i) PutDWord(dcx, page);
  PutDWord(dcx, 0);
  QByteArray pcx(128, '\0');
  pcx[0] = 10, pcx[1] = 5, pcx[2] = 1, pcx[3] = 8;
  // Last column and row 99 make 100 x 100; then come one plane and 100 bytes per line.
  pcx[8] = 99, pcx[10] = 99, pcx[65] = 1, pcx[66] = 100;
  // A byte with its top two bits set is a run whose length is in the low six: FF gives 63, E5
  // gives 37, together one line of 100. The length 4 is passed to append explicitly.
  for (int line = 0; line < 100; ++line) pcx.append("\xFF\x40\xE5\x40", 4);  // runs of 63 and 37
  dcx.append(pcx);
  // Each page has 10000 pixels, so four use up the budget of 40000 and the fifth would pass it.
  SetReadPixelLimit(100 * 100);
  const std::string message = MessageOf({"many pages", dcx, ioDCX, ""});
  // Reset before the check. MessageOf catches the expected refusal, so this line is reached when
  // the budget stops the read.
  SetReadPixelLimit(0);
  EXPECT_NE(message.find("Cannot read \"bad.pic\": only the first 4 pages were read"), std::string::npos) << message;
}

TEST(TgaPcxPsdReaders, APsdKeepsItsProfileAndMetadata) {
  // GIMP writes its sRGB profile, EXIF and XMP into the image resources.
  const std::vector<TPicturePage> pages = ReadPictureFile(std::string(CT_TEST_DATA_DIR) + "/psd/gimp-rgba.psd");
  ASSERT_EQ(pages.size(), 1u);
  // Only the presence of the profile and metadata is checked, not their content.
  EXPECT_TRUE(pages[0].Params.ICC_Profile);
  EXPECT_TRUE(pages[0].Params.Metadata);
}

TEST(TgaPcxPsdReaders, ReadTheKeptFuzzInputsCleanly) {
  EXPECT_GT(ReadEveryFuzzInput("tga", TgaCodec(), ioTGA), 0);
  EXPECT_GT(ReadEveryFuzzInput("psd", PsdCodec(), ioPSD), 0);
  // This folder mixes PCX and DCX inputs, while the helper used above takes a single file type, so
  // the loop picks the type for each file from its signature.
  const QDir dir(QString(CT_TEST_DATA_DIR) + "/fuzz/pcx");
  int count = 0;
  for (const QString& entry : dir.entryList(QDir::Files)) {
    QFile in(dir.filePath(entry));
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    const QByteArray bytes = in.readAll();
    const bool dcx = bytes.startsWith("\xB1\x68\xDE\x3A");
    try {
      ReadWith(PcxCodec(), bytes, dcx ? ioDCX : ioPCX, entry.toStdString());
    } catch (const PictureReadError&) {
    }
    ++count;
  }
  EXPECT_GT(count, 0);
}

TEST(TgaPcxPsdReaders, ATargaAlphaThatHidesEveryPixelIsAnUnsetAttributeByte) {
  // Pillow's 32-bit file with every alpha byte cleared, as writers that
  // leave the attribute byte unset store it; its colours stay.
  QByteArray tga = DataFile("tga/pillow-rgba.tga");
  // 18 bytes of header and 24 x 16 pixels of 4 bytes, 1554 in all. The loop below writes into this
  // range, and an unopened sample, being empty, stops here.
  ASSERT_GT(tga.size(), 18 + 24 * 16 * 4);
  // Byte 0 is the length of the ID field between header and pixels. The cast keeps a length above
  // 127 from turning negative where char is signed.
  const int start = 18 + std::uint8_t(tga[0]);
  // A pixel is stored as blue, green, red, alpha, so its fourth byte is cleared.
  for (int i = 0; i < 24 * 16; ++i) tga[start + 4 * i + 3] = 0;
  const std::vector<TPicturePage> pages = ReadWith(TgaCodec(), tga, ioTGA);
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_FALSE(pages[0].Bitmap.HasAlphaChannel());
  // The parentheses around TRGB{0, 0, 255} keep the macro from splitting it at its commas.
  EXPECT_EQ(pages[0].Bitmap.Pixels(0, 0), (TRGB{0, 0, 255}));
}
