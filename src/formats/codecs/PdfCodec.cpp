// Placeholder until the PDF plug-in loader lands.
#include "Codecs.h"

const PictureCodec* PdfCodec() { return nullptr; }
