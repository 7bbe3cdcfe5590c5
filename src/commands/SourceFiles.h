#pragma once
// The files the strip's entries were read from. The commands never write over
// one of them: a multi-page file on the desktop would lose all pages but the
// last, and an original its full size once its entry holds a thumbnail.
// A file is known by its device and inode, so that another name of it (a
// link, a path of another spelling) is the same file.
#include <QString>
#include <QStringList>

#include <cstdint>
#include <set>
#include <utility>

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
  using FileId = std::pair<std::uint64_t, std::uint64_t>;
  void add(const std::string& path);
  std::set<FileId> files_;
};
