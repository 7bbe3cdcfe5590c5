/*
 * Turns a sample folder's MANIFEST into rows of exactly `fields` strings; problems are recorded as
 * test failures without throwing, so the caller still gets the rows that could be read.
 */
#include "ManifestFile.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QStringList>
#include <QTextStream>

std::vector<std::vector<std::string>> ReadManifest(const std::string& folder, int fields) {
  std::vector<std::vector<std::string>> lines;
  // The name is appended as is, so `folder` must end with a slash.
  QFile manifest(QString::fromStdString(folder + "MANIFEST"));
  if (!manifest.open(QIODevice::ReadOnly | QIODevice::Text)) {
    ADD_FAILURE() << "no MANIFEST in " << folder;
    return lines;
  }
  QTextStream in(&manifest);
  while (!in.atEnd()) {
    const QString line = in.readLine().trimmed();
    if (line.isEmpty() || line.startsWith('#')) continue;
    const QStringList parts = line.split(' ', Qt::SkipEmptyParts);
    if (parts.size() < fields) {
      ADD_FAILURE() << folder << "MANIFEST: a line with fewer than " << fields << " fields: " << line.toStdString();
      continue;
    }
    std::vector<std::string> fieldsOfLine;
    for (int i = 0; i < fields - 1; ++i) fieldsOfLine.push_back(parts[i].toStdString());
    // With fields = 3, "a.tga a.png convert -x b" gives "a.tga", "a.png" and "convert -x b"; runs
    // of blanks become one.
    fieldsOfLine.push_back(parts.mid(fields - 1).join(' ').toStdString());
    lines.push_back(fieldsOfLine);
  }
  return lines;
}
