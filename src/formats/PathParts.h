#pragma once
// The parts of a path held as text (UTF-16, QString): its file name, base
// name, extension and folder. Positions count UTF-16 code units.
//
// Path separators depend on the style: in Windows style "\" and ":" separate
// and "/" is an ordinary character; in Unix style "/" alone separates.
#include <QString>

enum class PathStyle { Windows, Unix };

#ifdef _WIN32
constexpr PathStyle kNativePathStyle = PathStyle::Windows;
#else
constexpr PathStyle kNativePathStyle = PathStyle::Unix;
#endif

// The separator a folder ends with in the style.
QChar FolderSeparator(PathStyle style);

// The file name of path, cut before its first ".": "C:\p\holiday.2020.jpg" -> "holiday".
QString ExtractBaseName(const QString& path, PathStyle style = kNativePathStyle);

// The part of path after its last "\" (Windows style: lacking any "\", after
// its last ":"); the whole path when it has no separator.
QString ExtractNameFromPath(const QString& path, PathStyle style = kNativePathStyle);

// The extension of path (FileExtension's rule with the style's separators):
// its tail from the last "." that no separator follows, the dot included;
// empty when there is none.
QString PathExtension(const QString& path, PathStyle style = kNativePathStyle);

// The file name part: everything after the last separator (Windows: the last
// "\" or ":", whichever comes later).
QString PathFileName(const QString& path, PathStyle style = kNativePathStyle);

// The folder part: the path up to its last separator; a last "\" (or "/") is
// left off unless it directly follows another separator, so that a drive root
// keeps it ("C:\a.jpg" -> "C:\", "D:\pics\a.jpg" -> "D:\pics"); empty when
// the path has no separator.
QString PathFolder(const QString& path, PathStyle style = kNativePathStyle);

// PathFolder with one separator at its end ("D:\pics\" / "/home/u/"); empty
// when the path has no folder.
QString PathFolderWithSeparator(const QString& path, PathStyle style = kNativePathStyle);
