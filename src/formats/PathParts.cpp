#include "PathParts.h"

#include "PathNames.h"

namespace {

bool IsSeparator(QChar c, PathStyle style) {
  if (style == PathStyle::Windows) return c == QLatin1Char('\\') || c == QLatin1Char(':');
  return c == QLatin1Char('/');
}

// Index of the last separator of path, -1 when there is none.
qsizetype LastSeparator(const QString& path, PathStyle style) {
  for (qsizetype i = path.size() - 1; i >= 0; --i)
    if (IsSeparator(path[i], style)) return i;
  return -1;
}

}  // namespace

QChar FolderSeparator(PathStyle style) {
  return style == PathStyle::Windows ? QLatin1Char('\\') : QLatin1Char('/');
}

QString ExtractNameFromPath(const QString& path, PathStyle style) {
  qsizetype at = path.lastIndexOf(FolderSeparator(style));
  // Windows: a drive letter without any backslash ("C:a.jpg") ends at the colon.
  if (at < 0 && style == PathStyle::Windows) at = path.lastIndexOf(QLatin1Char(':'));
  return at < 0 ? path : path.mid(at + 1);
}

QString ExtractBaseName(const QString& path, PathStyle style) {
  const QString name = ExtractNameFromPath(path, style);
  const qsizetype dot = name.indexOf(QLatin1Char('.'));
  return dot < 0 ? name : name.left(dot);
}

QString PathExtension(const QString& path, PathStyle style) {
  const auto dot = ExtensionStart(path.size(), [&](qsizetype i) { return path[i].unicode(); },
                                  [&](char16_t c) { return IsSeparator(QChar(c), style); });
  return dot < 0 ? QString() : path.mid(dot);
}

QString PathFileName(const QString& path, PathStyle style) { return path.mid(LastSeparator(path, style) + 1); }

QString PathFolder(const QString& path, PathStyle style) {
  qsizetype end = LastSeparator(path, style) + 1;  // units kept
  if (end > 1 && path[end - 1] == FolderSeparator(style) && !IsSeparator(path[end - 2], style)) --end;
  return path.left(end);
}

QString PathFolderWithSeparator(const QString& path, PathStyle style) {
  QString folder = PathFolder(path, style);
  const QChar separator = FolderSeparator(style);
  if (!folder.isEmpty() && !folder.endsWith(separator)) folder += separator;
  return folder;
}
