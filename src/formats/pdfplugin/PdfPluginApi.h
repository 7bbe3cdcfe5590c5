#pragma once
// The plain C interface between the program and its PDF plug-in (a run-time
// module built on poppler-qt6 and placed beside the program). Plain C, so
// that the module and the program need share no C++ objects; every function
// reports failure with a message written into the caller's buffer.
#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(_WIN32)
#define CT_PDF_EXPORT __declspec(dllexport)
#else
#define CT_PDF_EXPORT __attribute__((visibility("default")))
#endif

// Raised whenever a function below changes; the program refuses another version.
#define CT_PDF_PLUGIN_API_VERSION 1
// The module's base name; QLibrary adds the platform's prefix and suffix.
#define CT_PDF_PLUGIN_NAME "ct-pdf-plugin"

typedef struct CtPdfDocument CtPdfDocument;

typedef int (*CtPdfApiVersionFn)(void);
// Opens a document from the file's bytes (copied). NULL on failure.
typedef CtPdfDocument* (*CtPdfOpenFn)(const unsigned char* data, size_t size, char* error, size_t errorSize);
typedef void (*CtPdfCloseFn)(CtPdfDocument* document);
typedef int (*CtPdfPageCountFn)(CtPdfDocument* document);
// The page's size in points (1/72 inch), as displayed (its rotation applied). 0 on failure.
typedef int (*CtPdfPageSizeFn)(CtPdfDocument* document, int page, double* widthPoints, double* heightPoints);
// Renders the page at dpi into width x height pixels of 8-bit RGB rows,
// rowBytes apart (white where the rendering is smaller). 0 on failure.
typedef int (*CtPdfRenderPageFn)(CtPdfDocument* document, int page, double dpi, int width, int height,
                                 unsigned char* rgb, size_t rowBytes, char* error, size_t errorSize);

#ifdef __cplusplus
}
#endif
