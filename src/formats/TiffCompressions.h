#pragma once
// Which TIFF compressions this build can write (libtiff is built with a
// choice of codecs; Zstandard in particular is optional).

// Whether the TIFF writer stores pages with the compression (a TIOTIFFCompression).
bool CanWriteTiffCompression(int compressionParam);
