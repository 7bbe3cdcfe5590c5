// SVG drawings through QtSvg, drawn at their natural size on a transparent
// picture. Nothing outside the file is ever read: Qt's renderer would load
// the local file an <image> names and the style sheet an xml-stylesheet
// instruction names, so the document is first copied without them (see
// SelfContainedSvg). Reading only.
#include <QByteArray>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QRegularExpression>
#include <QSvgRenderer>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <algorithm>
#include <cmath>
#include <optional>

#include "Codecs.h"
#include "ImagingError.h"
#include "MetafileSupport.h"
#include "PageSupport.h"
#include "Shrink.h"

namespace {

// The size of a drawing that gives neither a size nor a viewBox: the size
// web browsers give such a drawing.
constexpr int kDefaultWidth = 300;
constexpr int kDefaultHeight = 150;

// What the outermost <svg> element says about its size.
struct RootSize {
  std::optional<double> width, height;  // absolute lengths only; a percentage counts as none
  QRectF viewBox;                       // empty when absent or invalid
};

// A reference that stays inside the document: a fragment ("#id") or inline data.
bool IsInternalReference(QStringView value) {
  const QStringView v = value.trimmed();
  return v.startsWith(u'#') || v.startsWith(u"data:", Qt::CaseInsensitive);
}

// An SVG length in user units (px), the units Qt knows; nothing for a
// percentage or text that is no length.
std::optional<double> AbsoluteLength(QStringView text) {
  static const QRegularExpression length(
      QStringLiteral(R"(^\s*([+-]?(?:\d+\.?\d*|\.\d+)(?:[eE][+-]?\d+)?)\s*(px|pt|pc|mm|cm|in)?\s*$)"));
  const QRegularExpressionMatch m = length.match(text.toString());
  if (!m.hasMatch()) return std::nullopt;
  const double value = m.captured(1).toDouble();
  const QString unit = m.captured(2);
  // Qt's renderer measures at 90 dots per inch; the same here, so both agree.
  const double perInch = 90.0;
  const double factor = unit == u"pt"   ? perInch / 72.0
                        : unit == u"pc" ? perInch / 6.0
                        : unit == u"mm" ? perInch / 25.4
                        : unit == u"cm" ? perInch / 2.54
                        : unit == u"in" ? perInch
                                        : 1.0;
  return value * factor;
}

QRectF ViewBox(QStringView text) {
  const QList<QStringView> parts = text.trimmed().split(QRegularExpression(QStringLiteral(R"([\s,]+)")),
                                                       Qt::SkipEmptyParts);
  if (parts.size() != 4) return QRectF();
  double v[4];
  for (int i = 0; i < 4; ++i) {
    bool ok = false;
    v[i] = parts[i].toDouble(&ok);
    if (!ok || !std::isfinite(v[i])) return QRectF();
  }
  return v[2] > 0 && v[3] > 0 ? QRectF(v[0], v[1], v[2], v[3]) : QRectF();
}

RootSize ReadRootSize(const QXmlStreamAttributes& attributes) {
  RootSize size;
  size.width = AbsoluteLength(attributes.value(QStringLiteral("width")));
  size.height = AbsoluteLength(attributes.value(QStringLiteral("height")));
  size.viewBox = ViewBox(attributes.value(QStringLiteral("viewBox")));
  return size;
}

// The document as Qt's renderer may read it, and the root's size.
struct SelfContainedSvg {
  QByteArray xml;
  RootSize root;
};

// Copies the start tag without any href (xlink:href, href) that points
// outside the document: a linked picture is left out as a browser that
// blocks it would show the drawing, links and fragment references stay.
void CopyStartElement(const QXmlStreamReader& in, QXmlStreamWriter& out) {
  out.writeStartElement(in.namespaceUri().toString(), in.name().toString());
  for (const QXmlStreamNamespaceDeclaration& ns : in.namespaceDeclarations())
    out.writeNamespace(ns.namespaceUri().toString(), ns.prefix().toString());
  for (const QXmlStreamAttribute& attribute : in.attributes())
    if (attribute.name() != u"href" || IsInternalReference(attribute.value())) out.writeAttribute(attribute);
}

// The document copied token by token without what would make the renderer
// read another file: processing instructions (xml-stylesheet), the document
// type (entities declared there are already expanded by the reader) and
// external hrefs. Throws PictureReadError when the XML is not well formed
// or has no <svg> root.
SelfContainedSvg MakeSelfContained(const FileBytes& file) {
  QXmlStreamReader in(QByteArray::fromRawData(reinterpret_cast<const char*>(file.data), qsizetype(file.size)));
  SelfContainedSvg result;
  QXmlStreamWriter out(&result.xml);
  bool sawRoot = false;
  while (!in.atEnd()) {
    switch (in.readNext()) {
      case QXmlStreamReader::StartElement:
        if (!sawRoot) {
          if (in.name() != u"svg") ThrowReadError(file.fileName, "the file is not an SVG drawing (its root is no <svg>)");
          result.root = ReadRootSize(in.attributes());
          sawRoot = true;
        }
        CopyStartElement(in, out);
        break;
      case QXmlStreamReader::DTD:
      case QXmlStreamReader::ProcessingInstruction:
      case QXmlStreamReader::EntityReference:
      case QXmlStreamReader::Invalid:
        break;
      default:
        out.writeCurrentToken(in);
    }
  }
  if (in.hasError())
    ThrowReadError(file.fileName, "the SVG drawing is damaged (" + in.errorString().toStdString() + ", line " +
                                      std::to_string(in.lineNumber()) + ")");
  if (!sawRoot) ThrowReadError(file.fileName, "the file holds no SVG drawing");
  return result;
}

// The natural size in pixels: width and height, else the viewBox (with the
// one side given kept), else the browsers' default; the user units the
// picture spans (viewBox, else 0,0 to the size).
struct NaturalSize {
  double width = 0, height = 0;
  QRectF userArea;
};

NaturalSize NaturalSizeOf(const RootSize& root) {
  NaturalSize size;
  const QRectF& box = root.viewBox;
  if (root.width && root.height) {
    size.width = *root.width;
    size.height = *root.height;
  } else if (!box.isEmpty()) {
    size.width = root.width ? *root.width : root.height ? *root.height * box.width() / box.height() : box.width();
    size.height = root.height ? *root.height : size.width * box.height() / box.width();
  } else {
    size.width = root.width.value_or(kDefaultWidth);
    size.height = root.height.value_or(kDefaultHeight);
  }
  size.userArea = box.isEmpty() ? QRectF(0, 0, size.width, size.height) : box;
  return size;
}

class SvgCodecImpl final : public PictureCodec {
 public:
  const char* Name() const override { return "SvgCodec"; }

  void Read(const FileBytes& file, int fileType, const PageSink& onPage) const override {
    ReadPreviews(file, fileType, PreviewBox{}, onPage);
  }

  // A preview is drawn at the size it is shown at, which costs less.
  void ReadPreviews(const FileBytes& file, int fileType, PreviewBox box, const PageSink& onPage) const override {
    CheckNotEmpty(file);
    if (fileType != ioSVG) ThrowReadError(file.fileName, "the SVG reader does not read this file type");
    // Text needs the application's fonts; without a GUI application Qt cannot draw it.
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) == nullptr)
      ThrowReadError(file.fileName, "SVG drawings can only be drawn inside the running program");
    const SelfContainedSvg svg = MakeSelfContained(file);
    const NaturalSize natural = NaturalSizeOf(svg.root);
    if (!(natural.width >= 0.5 && natural.height >= 0.5) || !std::isfinite(natural.width * natural.height))
      ThrowReadError(file.fileName, "the SVG drawing has no size");
    // Like a metafile, a drawing of a huge size is drawn within the largest side, its proportions kept.
    const double scale = std::min(1.0, kMaxMetafileSide / std::max(natural.width, natural.height));
    const QSize full(std::max(1, int(std::lround(natural.width * scale))),
                     std::max(1, int(std::lround(natural.height * scale))));
    CheckHeaderSize(file.fileName, full.width(), full.height());
    const TLoadSize need = LeastLoadSize(full.width(), full.height(), box.width, box.height);
    TPicturePage page;
    page.Bitmap = Draw(file, svg, natural.userArea, QSize(int(need.Width), int(need.Height)));
    DescribePage(page, ioSVG, 0, 1);
    page.Params.Width = full.width();  // a preview's parameters are those of the full picture
    page.Params.Height = full.height();
    onPage(std::move(page));
  }

 private:
  static TIEBitmap Draw(const FileBytes& file, const SelfContainedSvg& svg, const QRectF& userArea, QSize size) {
    QSvgRenderer renderer(svg.xml);
    if (!renderer.isValid()) ThrowReadError(file.fileName, "the SVG drawing cannot be read");
    renderer.setViewBox(userArea);
    renderer.setAspectRatioMode(Qt::KeepAspectRatio);  // centred, as SVG's default preserveAspectRatio
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    if (image.isNull()) ThrowReadError(file.fileName, "there is not enough memory for its picture");
    image.fill(Qt::transparent);
    QPainter painter(&image);
    renderer.render(&painter);
    painter.end();
    try {
      return BitmapFromDrawing(image);
    } catch (const ImagingError& e) {
      ThrowReadError(file.fileName, e.what());
    }
  }

  // The drawn picture (premultiplied) as RGB with straight alpha in one pass;
  // the alpha channel is dropped again when every pixel is opaque.
  static TIEBitmap BitmapFromDrawing(const QImage& image) {
    TIEBitmap bitmap(image.width(), image.height(), ie24RGB);
    bitmap.AddAlphaChannel();
    bool translucent = false;
    for (int y = 0; y < image.height(); ++y) {
      const QRgb* in = reinterpret_cast<const QRgb*>(image.constScanLine(y));
      std::uint8_t* rgb = bitmap.Scanline(y);
      std::uint8_t* alpha = bitmap.AlphaScanline(y);
      for (int x = 0; x < image.width(); ++x) {
        const QRgb p = qAlpha(in[x]) == 255 ? in[x] : qUnpremultiply(in[x]);
        rgb[3 * x] = std::uint8_t(qRed(p));
        rgb[3 * x + 1] = std::uint8_t(qGreen(p));
        rgb[3 * x + 2] = std::uint8_t(qBlue(p));
        alpha[x] = std::uint8_t(qAlpha(p));
        translucent = translucent || alpha[x] != 255;
      }
    }
    if (!translucent) bitmap.RemoveAlphaChannel();
    return bitmap;
  }
};

}  // namespace

const PictureCodec& SvgCodec() {
  static const SvgCodecImpl codec;
  return codec;
}

// An XML document (after an optional byte order mark and white space) that
// opens an <svg> element within its first kilobytes.
bool IsSvgSignature(const FileBytes& file) {
  if (file.data == nullptr) return false;
  std::size_t at = HasBytesAt(file, 0, "\xEF\xBB\xBF") ? 3 : 0;
  while (at < file.size && (file.data[at] == ' ' || file.data[at] == '\t' || file.data[at] == '\r' || file.data[at] == '\n'))
    ++at;
  if (at >= file.size || file.data[at] != '<') return false;
  const std::size_t window = std::min<std::size_t>(file.size, 4096);
  const QByteArray head = QByteArray::fromRawData(reinterpret_cast<const char*>(file.data), qsizetype(window));
  return head.contains("<svg");
}
