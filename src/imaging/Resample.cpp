#include "ImagingError.h"
#include "TIEBitmap.h"

void TIEBitmap::Resample(int, int, TResampleFilter, bool, bool) {
  throw ImagingError("Resampling is not available yet");
}
