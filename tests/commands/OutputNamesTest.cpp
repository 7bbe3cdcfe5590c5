// The output names of one Create & Save: no two entries write the same files.
#include <gtest/gtest.h>

#include <QStringList>

#include "CreateAndSaveSteps.h"

namespace {

// The TIFF names, without the folder and the ".tif".
QStringList TiffBases(const QStringList& entryFiles) {
  QStringList bases;
  // The loop checks each thumbnail name against the TIFF's base, so a caller that compares the
  // returned bases has covered both files of every entry.
  for (const TOutputNames& n : OutputNamesFor(entryFiles, QStringLiteral("/out/"))) {
    EXPECT_TRUE(n.tiff.startsWith("/out/") && n.tiff.endsWith(".tif")) << n.tiff.toStdString();
    // Cuts the 5 characters of "/out/" and the 4 of ".tif": "/out/scan-2.tif" has 15 characters,
    // so mid(5, 6) leaves "scan-2".
    const QString base = n.tiff.mid(5, n.tiff.size() - 5 - 4);
    EXPECT_EQ(n.jpeg.toStdString(), ("/out/" + base + "_thumbnail.jpg").toStdString());
    bases << base;
  }
  return bases;
}

}  // namespace

// A number is free only if no entry, earlier or later, has it as its own name. In the skipping
// case a.png cannot take "a-2", because a-2.jpg comes later and owns it, so it becomes "a-3" and
// a.bmp "a-4".
TEST(OutputNames, TheFirstEntryOfABaseNameKeepsItAndLaterOnesAreNumbered) {
  struct Case {
    const char* what;
    QStringList entries, expected;
  } cases[] = {
      {"distinct names", {"/p/a.jpg", "/p/b.jpg"}, {"a", "b"}},
      {"the pages of one file", {"/p/scan.tif", "/p/scan.tif", "/p/scan.tif"}, {"scan", "scan-2", "scan-3"}},
      {"the name up to its first dot", {"/p/base.jpg", "/p/base.png", "/p/base.x.bmp"}, {"base", "base-2", "base-3"}},
      {"the same name in two folders", {"/p/a.jpg", "/q/a.jpg"}, {"a", "a-2"}},
      {"a number another entry has as its own name is skipped",
       {"/p/a.jpg", "/p/a.png", "/p/a-2.jpg", "/p/a.bmp", "/p/a-2.png"},
       {"a", "a-3", "a-2", "a-4", "a-2-2"}},
      {"an own name that comes first keeps it", {"/p/a-2.jpg", "/p/a.jpg", "/p/a.png"}, {"a-2", "a", "a-3"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const QStringList bases = TiffBases(c.entries);
    EXPECT_EQ(bases.join(' ').toStdString(), c.expected.join(' ').toStdString());
    // A second run names them the same.
    EXPECT_EQ(TiffBases(c.entries), bases);
  }
}
