// The PDF plug-in: opens documents and renders their pages with poppler-qt6.
// Loaded by the program at run time (see PdfCodec.cpp); its interface is
// PdfPluginApi.h.
#include <poppler-qt6.h>

#include <QByteArray>
#include <QImage>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "PdfPluginApi.h"

// The members are destroyed in reverse order, so the document goes before the bytes it reads;
// swapping the two would leave it pointing at freed memory.
struct CtPdfDocument {
  QByteArray bytes;  // poppler reads from this for the document's whole life
  std::unique_ptr<Poppler::Document> document;
};

namespace {

// Cuts the text to the room there is and ends it with a zero: with errorSize 8, "the PDF page
// cannot be found" becomes "the PDF". A null or zero-sized buffer means the caller wants no
// message.
void SetError(char* error, std::size_t errorSize, const std::string& text) {
  if (error == nullptr || errorSize == 0) return;
  const std::size_t n = std::min(errorSize - 1, text.size());
  std::memcpy(error, text.data(), n);
  error[n] = '\0';
}

void Quiet(const QString&, const QVariant&) {}  // poppler's complaints are not the user's business

// Pages count from 0, so a document of 3 pages takes 0 to 2; anything else, or a null document,
// gives null. The caller owns the page and must drop it before the document is closed.
std::unique_ptr<Poppler::Page> PageOf(CtPdfDocument* d, int page) {
  if (d == nullptr || !d->document || page < 0 || page >= d->document->numPages()) return nullptr;
  return d->document->page(page);
}

}  // namespace

extern "C" {

CT_PDF_EXPORT int ct_pdf_api_version(void) { return CT_PDF_PLUGIN_API_VERSION; }

// Until release() the unique_ptr owns the document, so each early return frees it; afterwards the
// caller must hand it to ct_pdf_close. Exceptions end here as messages, since they must not cross
// the C interface.
CT_PDF_EXPORT CtPdfDocument* ct_pdf_open(const unsigned char* data, size_t size, char* error, size_t errorSize) {
  try {
    Poppler::setDebugErrorFunction(Quiet, QVariant());
    auto d = std::make_unique<CtPdfDocument>();
    d->bytes = QByteArray(reinterpret_cast<const char*>(data), qsizetype(size));
    d->document = Poppler::Document::loadFromData(d->bytes);
    if (!d->document) {
      SetError(error, errorSize, "the data is not a readable PDF document");
      return nullptr;
    }
    // A locked document still loads, so the null check above does not catch it.
    if (d->document->isLocked()) {
      SetError(error, errorSize, "the PDF document is protected by a password");
      return nullptr;
    }
    d->document->setRenderHint(Poppler::Document::Antialiasing, true);
    d->document->setRenderHint(Poppler::Document::TextAntialiasing, true);
    return d.release();
  } catch (const std::bad_alloc&) {
    SetError(error, errorSize, "not enough memory to open the PDF document");
  } catch (...) {
    SetError(error, errorSize, "the PDF document cannot be opened");
  }
  return nullptr;
}

CT_PDF_EXPORT void ct_pdf_close(CtPdfDocument* document) { delete document; }

CT_PDF_EXPORT int ct_pdf_page_count(CtPdfDocument* document) {
  return document && document->document ? document->document->numPages() : 0;
}

CT_PDF_EXPORT int ct_pdf_page_size(CtPdfDocument* document, int page, double* widthPoints, double* heightPoints) {
  const std::unique_ptr<Poppler::Page> p = PageOf(document, page);
  if (!p) return 0;
  const QSizeF size = p->pageSizeF();
  *widthPoints = size.width();
  *heightPoints = size.height();
  // A page with an empty side counts as a failure, though both sizes have been written by then.
  return size.width() > 0 && size.height() > 0;
}

CT_PDF_EXPORT int ct_pdf_render_page(CtPdfDocument* document, int page, double dpi, int width, int height,
                                     unsigned char* rgb, size_t rowBytes, char* error, size_t errorSize) {
  try {
    const std::unique_ptr<Poppler::Page> p = PageOf(document, page);
    if (!p) {
      SetError(error, errorSize, "the PDF page cannot be found");
      return 0;
    }
    // Only the wanted area: a page whose size rounds up by a pixel stays within the buffer.
    const QImage image = p->renderToImage(dpi, dpi, 0, 0, width, height).convertToFormat(QImage::Format_RGB888);
    if (image.isNull()) {
      SetError(error, errorSize, "the PDF page cannot be drawn");
      return 0;
    }
    // Three bytes a pixel, never more than a row holds: an image 100 pixels wide copies 300 bytes,
    // and with rowBytes 304 the last 4 stay white.
    const std::size_t copied = std::min<std::size_t>(std::size_t(std::max(0, image.width())) * 3, rowBytes);
    // Goes row by row because QImage pads its rows to its own stride, which may differ from
    // rowBytes. Rows below the image's end stay white.
    for (int y = 0; y < height; ++y) {
      unsigned char* row = rgb + std::size_t(y) * rowBytes;
      std::memset(row, 0xFF, rowBytes);
      if (y < image.height()) std::memcpy(row, image.constScanLine(y), copied);
    }
    return 1;
  } catch (const std::bad_alloc&) {
    SetError(error, errorSize, "not enough memory to draw the PDF page");
  } catch (...) {
    SetError(error, errorSize, "the PDF page cannot be drawn");
  }
  return 0;
}

}  // extern "C"
