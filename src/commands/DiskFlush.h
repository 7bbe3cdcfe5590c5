#pragma once
// Getting newly written files onto the disk before a command reports done.
#include <QString>
#include <QStringList>

// Asks the system to start writing the file's data to disk now, without
// waiting for it, so that the final flush finds little left to do. Does
// nothing where the system offers no such call; never fails.
void StartWritingToDisk(const QString& file);

// Flushes the files' data, then the folder's entries (their names), to disk,
// only these files: a whole-file-system sync would also wait for every other
// program's writes. Throws, naming every file that failed, each with the
// system's reason on a line of its own.
void FlushFilesToDisk(const QString& folder, const QStringList& files);
