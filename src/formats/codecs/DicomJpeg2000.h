#pragma once
// The JPEG 2000 transfer syntaxes of DICOM, which Debian's DCMTK cannot
// decode: a DCMTK decompression codec that hands each frame's code stream
// to OpenJPEG, so that DCMTK's image module renders those frames as it
// renders every other syntax (photometric interpretations, modality and
// window, frames read one at a time).
#include <dcmtk/config/osconfig.h>

#include <dcmtk/dcmdata/dcxfer.h>

#include <string>

class DcmFileFormat;

// Registers the codec with DCMTK; call once, before the first frame is decoded.
void RegisterDicomJpeg2000Codec();

// The High-Throughput JPEG 2000 syntaxes are newer than this DCMTK: it
// reads their pixel sequence as though it were native data and renders
// nothing. Gives the sequence back to DCMTK as a JPEG 2000 one (OpenJPEG
// decodes both kinds of code block alike) and returns the syntax DCMTK is
// then to read the file with; EXS_Unknown for any other file.
E_TransferSyntax AdoptHighThroughputJpeg2000(DcmFileFormat& file);

// OpenJPEG's reason for the last frame this thread could not decode (DCMTK
// keeps only its own status), then cleared; empty when there was none.
std::string TakeJpeg2000FrameError();
