#pragma once
// What a drop of files and folders on the window opens: the files as dropped,
// and for each folder its picture files (the names the open dialog lists),
// in name order, without looking into its subfolders.
#include <QString>
#include <QStringList>

struct TDroppedFiles {
  QStringList Files;     // to be read as an Open reads them, in this order
  QStringList Failures;  // one message per folder that brought nothing
};

TDroppedFiles FilesOfDrop(const QStringList& paths);

// Whether the open dialog lists the name: its extension is a registered format.
bool IsPictureFileName(const QString& name);
