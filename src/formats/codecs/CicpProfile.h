#pragma once
// An ICC profile for pictures whose colours are described by code points
// (ITU-T H.273: primaries, transfer characteristics) instead of a profile,
// as HEIF and AVIF files do in their "nclx" colour box.
#include "TICCProfile.h"

// Chromaticities (CIE 1931 x, y) of a picture's red, green and blue
// primaries and of its white point.
struct TPrimaries {
  double redX, redY, greenX, greenY, blueX, blueY, whiteX, whiteY;
};

// An RGB profile (built by lcms2) with the primaries and the tone curve of
// the transfer characteristics; null when the description is sRGB's, or
// says nothing (unspecified), as both mean the colours are shown as stored.
// Unknown transfers count as sRGB's curve. PQ and HLG are mapped with their
// reference white at full scale (brighter highlights are clipped).
TICCProfile ProfileFromCicp(const TPrimaries& primaries, bool primariesAreSrgb, int transfer);
