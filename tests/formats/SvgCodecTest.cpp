// SVG drawings: drawn at their natural size, never reading anything outside
// the file, within the size cap; damaged files refused with a reason.
#include <gtest/gtest.h>

#include <QDir>
#include <QImage>

#include <chrono>

#include "PictureFiles.h"
#include "QtCodecTesting.h"

namespace {

// Builds small SVG documents in memory, reads them through the SVG codec and checks the size,
// pixels, parameters or error that comes back. The helper wraps root attributes and a body into
// one document with both namespaces declared, so a test spells out only what it varies. Tests that
// draw first make sure a Qt GUI application exists, then call the codec directly, except the one
// on file names, which goes through ReadPictureFile on real files. Sample pixels are chosen well
// inside a shape, so smoothed edges do not matter.
QByteArray Svg(const QByteArray& rootAttributes, const QByteArray& body) {
  return "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" " + rootAttributes +
         ">" + body + "</svg>";
}

// A bitmap without an alpha channel counts as opaque, so a caller can ask for alpha without
// knowing which kind the reader returned.
std::uint8_t AlphaAt(const TIEBitmap& b, int x, int y) { return b.HasAlphaChannel() ? b.AlphaScanline(y)[x] : 255; }

}  // namespace

TEST(SvgCodec, DrawsAtItsNaturalSize) {
  ASSERT_TRUE(EnsureGuiApplication());
  // width and height are the pixels expected for the root attributes. For the physical units, 1in
  // gives 90 pixels and 9mm gives 9 / 25.4 * 90 = 31.9, rounded to 32.
  struct Case {
    const char* root;
    int width, height;
  } cases[] = {
      {"width=\"40\" height=\"20\"", 40, 20},
      {"width=\"40px\" height=\"20\" viewBox=\"0 0 4 2\"", 40, 20},
      {"viewBox=\"10 10 60 30\"", 60, 30},
      {"width=\"120\" viewBox=\"0 0 60 30\"", 120, 60},       // the other side from the viewBox's proportions
      {"width=\"100%\" height=\"50%\" viewBox=\"0 0 60 30\"", 60, 30},  // percentages give no size
      {"width=\"1in\" height=\"9mm\"", 90, 32},              // at Qt's 90 dots per inch
      {"", 300, 150},                                         // the browsers' default
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.root);
    const auto pages = ReadWith(SvgCodec(), Svg(c.root, "<rect width=\"5\" height=\"5\" fill=\"red\"/>"), ioSVG);
    // An assertion rather than an expectation, since the lines below index the first page.
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(pages[0].Bitmap.Width(), c.width);
    EXPECT_EQ(pages[0].Bitmap.Height(), c.height);
    EXPECT_EQ(pages[0].Params.Width, c.width);
    EXPECT_EQ(pages[0].Params.FileType, ioSVG);
  }
}

// The viewBox maps onto the picture, and what is not drawn stays transparent.
TEST(SvgCodec, MapsTheViewBoxAndKeepsTransparency) {
  ASSERT_TRUE(EnsureGuiApplication());
  // The viewBox is 4 x 2 units on 40 x 20 pixels, so one unit is 10 pixels and its corner 100,100
  // lands on pixel 0,0. The square fills x from 0 to 19; pixel 10,10 is inside it, while 30,10
  // falls at unit 103,101, where nothing is drawn.
  const QByteArray svg = Svg("width=\"40\" height=\"20\" viewBox=\"100 100 4 2\"",
                             "<rect x=\"100\" y=\"100\" width=\"2\" height=\"2\" fill=\"#0000ff\"/>");
  const TIEBitmap b = ReadWith(SvgCodec(), svg, ioSVG).at(0).Bitmap;
  EXPECT_TRUE(SameColour(b.Pixels(10, 10), TRGB{0, 0, 255}));
  EXPECT_EQ(AlphaAt(b, 10, 10), 255);
  EXPECT_EQ(AlphaAt(b, 30, 10), 0);
}

// Qt's renderer would read the local file an <image> names and the style
// sheet a processing instruction names; neither may be read. A picture of
// the file itself (data:) and references inside it still draw.
TEST(SvgCodec, NeverReadsAnotherFile) {
  ASSERT_TRUE(EnsureGuiApplication());
  QTemporaryDir dir;
  QImage red(20, 20, QImage::Format_RGB32);
  red.fill(Qt::red);
  const QString png = dir.filePath("red.png");
  ASSERT_TRUE(red.save(png));
  QFile css(dir.filePath("green.css"));
  ASSERT_TRUE(css.open(QIODevice::WriteOnly));
  css.write("rect { fill: #00ff00; }");
  // Closing flushes the style sheet to disk, so it is really there to be found when the drawings
  // are read.
  css.close();
  const QByteArray path = png.toUtf8();
  // HREF is a placeholder. Each case replaces it in a fresh QByteArray copy, because replace
  // changes the array it is called on.
  const QByteArray image = "<image width=\"20\" height=\"20\" xlink:href=\"HREF\"/>";
  const QByteArray cases[] = {
      Svg("width=\"20\" height=\"20\"", QByteArray(image).replace("HREF", path)),
      Svg("width=\"20\" height=\"20\"", QByteArray(image).replace("HREF", "file://" + path)),
      Svg("width=\"20\" height=\"20\"", QByteArray(image).replace("HREF", "red.png")),  // beside the current folder
      "<?xml-stylesheet type=\"text/css\" href=\"" + dir.filePath("green.css").toUtf8() + "\"?>" +
          Svg("width=\"20\" height=\"20\"", "<rect width=\"20\" height=\"20\"/>"),
  };
  const QString previous = QDir::currentPath();
  // The bare name "red.png" resolves against the current folder, so that case proves something
  // only while the temporary folder is current.
  QDir::setCurrent(dir.path());
  for (const QByteArray& svg : cases) {
    SCOPED_TRACE(svg.toStdString());
    const TIEBitmap b = ReadWith(SvgCodec(), svg, ioSVG).at(0).Bitmap;
    // Either leak would show at the centre: the picture would turn it red, the style sheet green.
    // A rect with no fill is black in SVG, so an ignored style sheet leaves both channels below
    // 255.
    EXPECT_NE(b.Pixels(10, 10).r, 255) << "the red picture was read";
    EXPECT_NE(b.Pixels(10, 10).g, 255) << "the green style sheet was read";
  }
  // The current folder belongs to the whole process, and the temporary one is deleted when dir
  // goes out of scope.
  QDir::setCurrent(previous);

  QByteArray inlinePng;
  QBuffer buffer(&inlinePng);
  buffer.open(QIODevice::WriteOnly);
  red.save(&buffer, "PNG");
  // Gradient h has no stops of its own and takes the blue one from g through "#g", so the lower
  // half turns blue only if references inside the file are followed. The upper half holds the
  // embedded red picture.
  const QByteArray internal = Svg("width=\"20\" height=\"20\"",
                                  "<defs><linearGradient id=\"g\"><stop offset=\"0\" stop-color=\"#00f\"/></linearGradient>"
                                  "<linearGradient id=\"h\" xlink:href=\"#g\"/></defs>"
                                  "<image width=\"20\" height=\"10\" xlink:href=\"data:image/png;base64," +
                                      inlinePng.toBase64() + "\"/><rect y=\"10\" width=\"20\" height=\"10\" fill=\"url(#h)\"/>");
  const TIEBitmap b = ReadWith(SvgCodec(), internal, ioSVG).at(0).Bitmap;
  EXPECT_TRUE(SameColour(b.Pixels(10, 5), TRGB{255, 0, 0}));
  EXPECT_TRUE(SameColour(b.Pixels(10, 15), TRGB{0, 0, 255}));
}

// A drawing claiming a huge size is drawn within the size cap, quickly, its proportions kept.
TEST(SvgCodec, DrawsAHugeDrawingWithinTheSizeCap) {
  ASSERT_TRUE(EnsureGuiApplication());
  // The longer side is brought down to 4096 and the other follows: 500000000 * 4096 / 1000000000 =
  // 2048. In the last case the short side would shrink to almost nothing, and is expected to stay
  // at 1 pixel.
  const struct {
    const char* root;
    int width, height;
  } cases[] = {
      {"viewBox=\"0 0 1000000000 500000000\"", 4096, 2048},
      {"width=\"100000\" height=\"100000\"", 4096, 4096},
      {"width=\"2000000000\" height=\"1\"", 4096, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.root);
    const auto pages = ReadWith(SvgCodec(), Svg(c.root, "<rect width=\"100%\" height=\"100%\" fill=\"red\"/>"), ioSVG);
    EXPECT_EQ(pages.at(0).Bitmap.Width(), c.width);
    EXPECT_EQ(pages.at(0).Bitmap.Height(), c.height);
  }
}

TEST(SvgCodec, RefusesWhatIsNoDrawing) {
  ASSERT_TRUE(EnsureGuiApplication());
  // reason is a fragment looked for in the message, so the rest of the wording may change without
  // breaking the test.
  const struct {
    QByteArray bytes;
    const char* reason;
  } cases[] = {
      {"not xml at all", "damaged"},
      {"<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\" height=\"10\"><rect", "damaged"},
      {"<html><body/></html>", "root is no <svg>"},
      {Svg("width=\"0\" height=\"10\"", ""), "has no size"},
      {Svg("width=\"-5\" height=\"-5\"", ""), "has no size"},
      {Svg("width=\"1e12\" height=\"1\"", ""), "cannot be read"},  // past what Qt's renderer takes
      {"<?xml version=\"1.0\"?><!-- only a comment -->", "damaged"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes.toStdString());
    try {
      ReadWith(SvgCodec(), c.bytes, ioSVG, "x.svg");
      // Reached only when the read did not throw, which for these inputs is the failure.
      ADD_FAILURE() << "read";
    } catch (const PictureReadError& e) {
      // Both the reason and the quoted file name must be in the text. An exception of another type
      // is not caught here and fails the test too.
      EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find("\"x.svg\""), std::string::npos) << e.what();
    }
  }
}

// The strip's preview is drawn at the size shown; its parameters are the full picture's.
TEST(SvgCodec, DrawsPreviewsAtTheirSize) {
  ASSERT_TRUE(EnsureGuiApplication());
  const QByteArray svg = Svg("width=\"400\" height=\"200\"", "<rect width=\"200\" height=\"200\" fill=\"red\"/>");
  // The reader gets a pointer to the bytes of svg, so svg must stay alive and unchanged until the
  // previews are read.
  FileBytes file{reinterpret_cast<const std::uint8_t*>(svg.constData()), std::size_t(svg.size()), "p.svg"};
  std::vector<TPicturePage> pages;
  SvgCodec().ReadPreviews(file, ioSVG, PreviewBox{64, 64}, [&](TPicturePage&& p) { pages.push_back(std::move(p)); });
  ASSERT_EQ(pages.size(), 1u);
  // 400 x 200 fitted into 64 x 64 is scaled by 0.16, which gives 64 x 32. The red half then covers
  // x from 0 to 31, so pixel 10,10 lies inside it.
  EXPECT_EQ(pages[0].Bitmap.Width(), 64);
  EXPECT_EQ(pages[0].Bitmap.Height(), 32);
  EXPECT_EQ(pages[0].Params.Width, 400);
  EXPECT_EQ(pages[0].Params.Height, 200);
  EXPECT_TRUE(SameColour(pages[0].Bitmap.Pixels(10, 10), TRGB{255, 0, 0}));
}

// By name, and by content when the name lies.
TEST(SvgCodec, ReadsByNameAndByContent) {
  ASSERT_TRUE(EnsureGuiApplication());
  QTemporaryDir dir;
  // With the XML declaration in front, the bytes do not begin with the svg tag, so recognising the
  // content takes more than a look at the first characters.
  const QByteArray svg = "<?xml version=\"1.0\"?>\n" + Svg("width=\"8\" height=\"6\"", "");
  for (const char* name : {"drawing.SVG", "drawing.png"}) {
    const QString path = dir.filePath(name);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(svg);
    // The file is read back by its path, so the bytes must have left QFile's buffer first.
    file.close();
    const std::vector<TPicturePage> pages = ReadPictureFile(path.toStdString());
    ASSERT_EQ(pages.size(), 1u) << name;
    EXPECT_EQ(pages[0].Params.FileType, ioSVG) << name;
    EXPECT_EQ(pages[0].Bitmap.Width(), 8) << name;
  }
}

TEST(SvgCodec, ReadsTheKeptFuzzInputsCleanly) {
  ASSERT_TRUE(EnsureGuiApplication());
  // The result must be above zero, so a run that finds no inputs does not pass unnoticed.
  EXPECT_GT(ReadEveryFuzzInput("svg", SvgCodec(), ioSVG), 0);
}
