#pragma once
// What a drop of files and folders on the window opens: the files as dropped,
// and for each folder its picture files (the names some reader reads),
// in name order, without looking into its subfolders.
#include <QString>
#include <QStringList>

struct TDroppedFiles {
  QStringList Files;     // to be read as an Open reads them, in this order
  QStringList Failures;  // one message per folder that brought nothing
};

// With recursive, a folder's subfolders follow its files, each in name order,
// each read the same way.
TDroppedFiles FilesOfDrop(const QStringList& paths, bool recursive = false);

// Whether some reader reads files of the name (the extension rule).
bool IsPictureFileName(const QString& name);
