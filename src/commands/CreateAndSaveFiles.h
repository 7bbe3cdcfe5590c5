#pragma once
// The batch mode's work: Open of a list of files and Create & Save of every
// picture read, in one pass and without a strip. Each file is read once and
// each page decoded once, in full, and written while the next files are
// read, so that the disk is kept busy from the first file on and no page is
// decoded twice (Open's strip thumbnails are not needed here).
//
// What it leaves behind is what StripCommands::Open of the files into an
// empty strip followed by StripCommands::CreateAndSave would leave: the same
// files with the same bytes, the same failures in the same order, the
// highest index's files for entries sharing a base name, nothing written
// after an error that ends the command. One difference is deliberate: every
// file of the list is kept from being written over, not only those that
// could be read (a file that could not be read is still the user's).
#include <QString>
#include <QStringList>

#include "StripCommands.h"
#include "TIOParams.h"
#include "ThumbnailOptions.h"

// What the batch mode writes of every picture. The defaults write what the
// window's Create & Save writes.
struct TBatchOutput {
  int ThumbnailQuality = kCreateAndSaveThumbnailQuality;  // the JPEG's, 1..100
  int BoxWidth = kThumbnailBoxWidth;                      // the box the thumbnail fits into
  int BoxHeight = kThumbnailBoxHeight;
  bool ThumbnailsOnly = false;                 // no full-size TIFF
  int TiffCompression = ioTIFF_UNCOMPRESSED;   // of the full-size TIFF (a TIOTIFFCompression)
};

struct CreateAndSaveFilesResult {
  OpenResult Opened;          // the reading: failures in list order
  CreateAndSaveResult Saved;  // the writing: entries numbered as the strip would number them
};

CreateAndSaveFilesResult CreateAndSaveFiles(const QStringList& files, const QString& folder,
                                            const TThumbnailOptions& options, const CommandControl& control = {},
                                            const TBatchOutput& output = {});
