// PDF documents through the PDF plug-in: a module beside the program (in a
// build) or in its installed folder, that renders pages with poppler-qt6
// (src/formats/pdfplugin). The module is looked for once; without it there is no PDF codec and .pdf files are not
// read. Each page becomes one picture, drawn at a resolution that keeps the
// page within a sensible size.
#include <QLibrary>

#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>

#include "Codecs.h"
#include "ImagingError.h"
#include "ModuleFolders.h"
#include "NativePath.h"
#include "PageSupport.h"
#include "PictureErrors.h"
#include "pdfplugin/PdfPluginApi.h"
#include "Shrink.h"

namespace {

// Enough for a sharp thumbnail and a readable preview of a printed page.
constexpr double kPreferredDpi = 150.0;
// A poster-sized page is drawn at a lower resolution, its longer side at most this long.
constexpr double kMaxPageSide = 4096.0;
constexpr double kPointsPerInch = 72.0;
constexpr std::size_t kErrorBytes = 512;

struct PluginFunctions {
  CtPdfOpenFn open = nullptr;
  CtPdfCloseFn close = nullptr;
  CtPdfPageCountFn pageCount = nullptr;
  CtPdfPageSizeFn pageSize = nullptr;
  CtPdfRenderPageFn render = nullptr;
};

template <typename Fn>
bool Resolve(QLibrary& library, const char* name, Fn& fn) {
  fn = reinterpret_cast<Fn>(library.resolve(name));
  return fn != nullptr;
}

// Loads the module once; nullptr when it is missing, of another interface
// version or lacks a function. The module stays loaded for the process.
const PluginFunctions* LoadPlugin() {
  static std::once_flag once;
  static PluginFunctions functions;
  static bool loaded = false;
  std::call_once(once, [] {
    static QLibrary library;
    const std::vector<std::string>& places = ModuleFolders();
    const bool found = std::any_of(places.begin(), places.end(), [](const std::string& place) {
      library.setFileName(PathToQString(place) + QStringLiteral(CT_PDF_PLUGIN_NAME));
      return library.load();
    });
    if (!found) return;
    CtPdfApiVersionFn version = nullptr;
    loaded = Resolve(library, "ct_pdf_api_version", version) && version() == CT_PDF_PLUGIN_API_VERSION &&
             Resolve(library, "ct_pdf_open", functions.open) && Resolve(library, "ct_pdf_close", functions.close) &&
             Resolve(library, "ct_pdf_page_count", functions.pageCount) &&
             Resolve(library, "ct_pdf_page_size", functions.pageSize) &&
             Resolve(library, "ct_pdf_render_page", functions.render);
  });
  return loaded ? &functions : nullptr;
}

// The resolution a page of the given size in points is drawn at.
double DpiFor(double widthPoints, double heightPoints) {
  const double longerInches = std::max(widthPoints, heightPoints) / kPointsPerInch;
  return std::min(kPreferredDpi, kMaxPageSide / longerInches);
}

class PdfCodecImpl final : public PictureCodec {
 public:
  explicit PdfCodecImpl(const PluginFunctions& plugin) : plugin_(plugin) {}

  const char* Name() const override { return "PdfCodec"; }

  void Read(const FileBytes& file, int fileType, const PageSink& onPage) const override {
    const Document document = Open(file, fileType);
    const int count = PageCount(file, document.get());
    FilePixelBudget budget(file.fileName);
    for (int i = 0; i < count; ++i)
      if (onPage(RenderPage(file, document.get(), i, count, &budget)) == SinkAnswer::Stop) return;
  }

  // Each page drawn at the lowest resolution that still holds it fitted into the box.
  void ReadPreviews(const FileBytes& file, int fileType, PreviewBox box, const PageSink& onPage) const override {
    const Document document = Open(file, fileType);
    const int count = PageCount(file, document.get());
    FilePixelBudget budget(file.fileName);
    for (int i = 0; i < count; ++i)
      if (onPage(RenderPage(file, document.get(), i, count, &budget, &box)) == SinkAnswer::Stop) return;
  }

  // Only the page asked for is drawn.
  TPicturePage ReadPage(const FileBytes& file, int fileType, int pageIndex) const override {
    const Document document = Open(file, fileType);
    const int count = PageCount(file, document.get());
    if (pageIndex < 0 || pageIndex >= count) ThrowNoSuchPage(file.fileName, pageIndex, count);
    return RenderPage(file, document.get(), pageIndex, count);
  }

 private:
  using Document = std::unique_ptr<CtPdfDocument, CtPdfCloseFn>;

  Document Open(const FileBytes& file, int fileType) const {
    CheckNotEmpty(file);
    if (fileType != ioPDF) ThrowReadError(file.fileName, "the PDF reader does not read this file type");
    char error[kErrorBytes] = "";
    Document document(plugin_.open(file.data, file.size, error, kErrorBytes), plugin_.close);
    if (!document) ThrowReadError(file.fileName, error[0] ? error : "the PDF document cannot be opened");
    return document;
  }

  int PageCount(const FileBytes& file, CtPdfDocument* document) const {
    const int count = plugin_.pageCount(document);
    if (count <= 0) ThrowReadError(file.fileName, "the PDF document has no pages");
    return count;
  }

  // The page drawn at its resolution, or with a preview box at the lowest
  // resolution whose picture still holds the page fitted into the box; the
  // parameters describe the page at its own resolution either way.
  TPicturePage RenderPage(const FileBytes& file, CtPdfDocument* document, int index, int count,
                          FilePixelBudget* budget = nullptr, const PreviewBox* preview = nullptr) const {
    const std::string which = "page " + std::to_string(index + 1) + " of the PDF document";
    double widthPoints = 0, heightPoints = 0;
    if (!plugin_.pageSize(document, index, &widthPoints, &heightPoints) || !std::isfinite(widthPoints) ||
        !std::isfinite(heightPoints))
      ThrowReadError(file.fileName, which + " has no size");
    const double dpi = DpiFor(widthPoints, heightPoints);
    const std::int64_t fullWidth = PixelsAt(widthPoints, dpi), fullHeight = PixelsAt(heightPoints, dpi);
    CheckHeaderSize(file.fileName, fullWidth, fullHeight);
    if (budget) budget->Take(fullWidth, fullHeight);
    const double drawnDpi = preview ? PreviewDpi(widthPoints, heightPoints, dpi, *preview) : dpi;
    TPicturePage page;
    try {
      page.Bitmap =
          TIEBitmap(int(PixelsAt(widthPoints, drawnDpi)), int(PixelsAt(heightPoints, drawnDpi)), ie24RGB);
    } catch (const ImagingError& e) {
      ThrowReadError(file.fileName, e.what());
    }
    char error[kErrorBytes] = "";
    if (!plugin_.render(document, index, drawnDpi, page.Bitmap.Width(), page.Bitmap.Height(),
                        page.Bitmap.Scanline(0), page.Bitmap.RowStride(), error, kErrorBytes))
      ThrowReadError(file.fileName, which + " cannot be drawn" + (error[0] ? std::string(": ") + error : ""));
    DescribePage(page, ioPDF, index, count);
    page.Params.Width = int(fullWidth);
    page.Params.Height = int(fullHeight);
    page.Params.DpiX = page.Params.DpiY = int(std::lround(dpi));
    return page;
  }

  static std::int64_t PixelsAt(double points, double dpi) {
    return std::int64_t(std::max(std::ceil(points * dpi / kPointsPerInch), 1.0));
  }

  // The lowest resolution at which the page still covers its fitted size,
  // never above the page's own.
  static double PreviewDpi(double widthPoints, double heightPoints, double dpi, PreviewBox box) {
    const TLoadSize need = LeastLoadSize(PixelsAt(widthPoints, dpi), PixelsAt(heightPoints, dpi), box.width, box.height);
    double drawn = std::max(double(need.Width) * kPointsPerInch / std::max(widthPoints, 1e-9),
                            double(need.Height) * kPointsPerInch / std::max(heightPoints, 1e-9));
    // Rounding may leave a pixel short: a little more resolution then.
    constexpr double kStep = 1.001;
    while (drawn < dpi && !need.CoveredBy(PixelsAt(widthPoints, drawn), PixelsAt(heightPoints, drawn))) drawn *= kStep;
    return std::min(drawn, dpi);
  }

  const PluginFunctions& plugin_;
};

}  // namespace

const PictureCodec* PdfCodec() {
  const PluginFunctions* plugin = LoadPlugin();
  if (plugin == nullptr) return nullptr;
  static const PdfCodecImpl codec(*plugin);
  return &codec;
}

bool IsPdfSignature(const FileBytes& file) { return HasBytesAt(file, 0, "%PDF-"); }
