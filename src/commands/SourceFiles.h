#pragma once
// The files the strip's entries were read from. The commands never write over
// one of them: a multi-page file on the desktop would lose all pages but the
// last, and an original its full size once its entry holds a thumbnail.
#include <QSet>
#include <QString>
#include <QStringList>

class TImageMViewModel;

class TSourceFiles {
 public:
  explicit TSourceFiles(const TImageMViewModel& model);
  // The files of a list, whether or not they could be read.
  explicit TSourceFiles(const QStringList& files);
  bool Contains(const QString& path) const;
  // Throws, naming the file, when path is one of them.
  void Protect(const QString& path) const;

 private:
  QSet<QString> paths_;
};
