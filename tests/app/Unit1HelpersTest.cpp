// The text, name and path helpers of the main window, in both separator styles.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QTemporaryDir>

#include <stdexcept>
#include <string>

#include "FileFormats.h"
#include "Unit1Helpers.h"

namespace {

std::string S(const QString& s) { return s.toStdString(); }

// A Windows-style example in Unix style: every "\" becomes "/".
QString ToUnix(QString windowsPath) { return windowsPath.replace(QLatin1Char('\\'), QLatin1Char('/')); }

// One row of a path table. The path is written in Windows style; with sameInUnixStyle set, the
// tests run it a second time through ToUnix and PathStyle::Unix.
struct PathCase {
  QString path;
  QString expected;
  bool sameInUnixStyle;  // the example carries over with "/" for "\"
};

// A fixed thousand separator for the life of a test.
class SeparatorScope {
 public:
  // The source is shared by the whole process, and the destructor clears it instead of putting
  // back an earlier one. Scopes must therefore not be nested: the end of the inner one would end
  // the outer one's effect too.
  explicit SeparatorScope(QChar c) {
    SetThousandSeparatorSource([c] { return c; });
  }
  ~SeparatorScope() { SetThousandSeparatorSource(nullptr); }
};

// Makes the desktop lookup answer with a fixed string, so a test can play a platform with a
// folder, without one, or with a missing one. The environment is left alone, and the destructor
// gives the lookup back to the platform.
class DesktopScope {
 public:
  explicit DesktopScope(QString answer) {
    SetDesktopLocationSource([answer] { return answer; });
  }
  ~DesktopScope() { SetDesktopLocationSource(nullptr); }
};

}  // namespace

// The name is what follows the last separator, so a path that ends in a separator has an empty
// name. Rows marked false give another result in Unix style, and the checks after the loop cover
// that side.
TEST(PathHelpers, ExtractNameFromPathInBothStyles) {
  const PathCase cases[] = {
      {R"(C:\photos\a.b.jpg)", "a.b.jpg", true},
      {"a.jpg", "a.jpg", true},
      {R"(C:\photos\)", "", true},
      {R"(\\server\share\x.png)", "x.png", true},
      {R"(C:a.jpg)", "a.jpg", false},         // the drive colon separates in Windows style only
      {R"(C:/x/y.png)", "/x/y.png", false},   // "/" is an ordinary character in Windows style
      {R"(C:\a\b:c.png)", "b:c.png", false},  // a backslash wins over a later colon
      {"", "", true},
  };
  for (const PathCase& c : cases) {
    EXPECT_EQ(S(ExtractNameFromPath(c.path, PathStyle::Windows)), S(c.expected)) << S(c.path);
    if (c.sameInUnixStyle) {
      EXPECT_EQ(S(ExtractNameFromPath(ToUnix(c.path), PathStyle::Unix)), S(ToUnix(c.expected))) << S(c.path);
    }
  }
  // In Unix style only "/" separates. The drive colon and the backslash are ordinary characters,
  // so the first and third path come back whole.
  EXPECT_EQ(S(ExtractNameFromPath("C:a.jpg", PathStyle::Unix)), "C:a.jpg");
  EXPECT_EQ(S(ExtractNameFromPath("C:/x/y.png", PathStyle::Unix)), "y.png");
  EXPECT_EQ(S(ExtractNameFromPath(R"(C:\x\y.png)", PathStyle::Unix)), R"(C:\x\y.png)");
}

// The folder is cut off first and the rest then ends at its first dot: "C:\p\holiday.2020.jpg"
// gives "holiday.2020.jpg" and then "holiday". A name that starts with a dot therefore has an
// empty base name.
TEST(PathHelpers, ExtractBaseNameCutsAtTheFirstDotOfTheName) {
  const PathCase cases[] = {
      {R"(C:\p\holiday.2020.jpg)", "holiday", true},
      {R"(C:\p\.hidden)", "", true},
      {".hidden", "", true},
      {R"(C:\p\noext)", "noext", true},
      {R"(C:\p.d\file)", "file", true},      // a dot in the folder plays no part
      {R"(D:\Photos\Beach.2019.png)", "Beach", true},
      {R"(C:trip.1.jpg)", "trip", false},
  };
  for (const PathCase& c : cases) {
    EXPECT_EQ(S(ExtractBaseName(c.path, PathStyle::Windows)), S(c.expected)) << S(c.path);
    if (c.sameInUnixStyle) {
      EXPECT_EQ(S(ExtractBaseName(ToUnix(c.path), PathStyle::Unix)), S(c.expected)) << S(c.path);
    }
  }
}

// The separator before the name is dropped from the folder, except where it follows a drive colon,
// another separator or nothing at all. So "D:\pics\a.jpg" gives "D:\pics", while "C:\a.jpg" keeps
// "C:\" and the doubled separator in "D:\pics\\a.jpg" stays whole.
TEST(PathHelpers, FolderFileNameAndExtensionForTheStatusBarAndSaveDialog) {
  struct Case {
    QString path, folder, name, extension;
    bool sameInUnixStyle;
  };
  const Case cases[] = {
      {R"(D:\pics\a.jpg)", R"(D:\pics)", "a.jpg", ".jpg", true},
      {R"(\a.jpg)", R"(\)", "a.jpg", ".jpg", true},            // a root keeps its separator
      {R"(C:\a.jpg)", R"(C:\)", "a.jpg", ".jpg", false},       // so does a drive root
      {R"(D:\pics\\a.jpg)", R"(D:\pics\\)", "a.jpg", ".jpg", true},
      {"a.jpg", "", "a.jpg", ".jpg", true},
      {R"(C:a.jpg)", "C:", "a.jpg", ".jpg", false},
      {R"(C:\pics\dog.PNG)", R"(C:\pics)", "dog.PNG", ".PNG", false},
      {R"(C:\p.d\file)", R"(C:\p.d)", "file", "", false},
      {R"(C:\p\name.)", R"(C:\p)", "name.", ".", false},
      {"", "", "", "", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(S(PathFolder(c.path, PathStyle::Windows)), S(c.folder)) << S(c.path);
    EXPECT_EQ(S(PathFileName(c.path, PathStyle::Windows)), S(c.name)) << S(c.path);
    // The extension includes its dot, so "name." has the extension "." while "file" has none. A
    // dot in the folder does not count, as "C:\p.d\file" shows.
    EXPECT_EQ(S(PathExtension(c.path, PathStyle::Windows)), S(c.extension)) << S(c.path);
    if (!c.sameInUnixStyle) continue;
    // The folder is the one expected value that can hold separators, so it alone is converted
    // along with the path.
    EXPECT_EQ(S(PathFolder(ToUnix(c.path), PathStyle::Unix)), S(ToUnix(c.folder))) << S(c.path);
    EXPECT_EQ(S(PathFileName(ToUnix(c.path), PathStyle::Unix)), S(c.name)) << S(c.path);
    EXPECT_EQ(S(PathExtension(ToUnix(c.path), PathStyle::Unix)), S(c.extension)) << S(c.path);
  }
  EXPECT_EQ(S(PathFolder("/home/u/a.b/c", PathStyle::Unix)), "/home/u/a.b");
  EXPECT_EQ(S(PathExtension("/home/u/a.b/c", PathStyle::Unix)), "");
  // This variant keeps the separator for ordinary folders too, so a file name can be appended
  // directly. For a root it gives the same text as PathFolder.
  EXPECT_EQ(S(PathFolderWithSeparator(R"(C:\Out\summer.day.png)", PathStyle::Windows)), R"(C:\Out\)");
  EXPECT_EQ(S(PathFolderWithSeparator(R"(C:\summer.png)", PathStyle::Windows)), R"(C:\)");
  EXPECT_EQ(S(PathFolderWithSeparator("/out/summer.png", PathStyle::Unix)), "/out/");
  EXPECT_EQ(S(PathFolderWithSeparator("/summer.png", PathStyle::Unix)), "/");
}

// RemoveSubText takes out one occurrence at most: "tar.gz." without "." is "targz.", with the last
// dot still there. An empty or absent sub text leaves the text as it was.
TEST(TextHelpers, ReverseAndRemoveSubText) {
  EXPECT_EQ(S(ReverseText("")), "");
  EXPECT_EQ(S(ReverseText("abc")), "cba");
  struct Case {
    QString sub, text, expected;
  };
  const Case cases[] = {
      {".", "", ""},
      {".", ".jpg", "jpg"},
      {"AB", "xaby ab", "xy ab"},  // the first occurrence, letter case aside
      {"", "abc", "abc"},
      {"x", "abc", "abc"},
      {".", "tar.gz.", "targz."},
  };
  for (const Case& c : cases) EXPECT_EQ(S(RemoveSubText(c.sub, c.text)), S(c.expected)) << S(c.sub) << " " << S(c.text);
}

// Groups of three are counted from the right, so "1234567" becomes "1", "234" and "567". The rows
// with three and six digits make sure that no separator lands in front of the first digit.
TEST(TextHelpers, ThousandSeparatorsGroupFromTheRight) {
  struct Case {
    QString digits;
    QChar separator;
    QString expected;
  };
  const Case cases[] = {
      {"", ',', ""},           {"1", ',', "1"},           {"123", ',', "123"},
      {"1000", ',', "1,000"},  {"123456", ',', "123,456"}, {"1234567", ',', "1,234,567"},
      {"1234567", '.', "1.234.567"}, {"12345", QChar(0x00A0), QString("12") + QChar(0x00A0) + "345"},
  };
  for (const Case& c : cases) EXPECT_EQ(S(AddThousandSeparators(c.digits, c.separator)), S(c.expected)) << S(c.digits);

  {
    SeparatorScope comma(',');
    EXPECT_EQ(S(FormatWithThousands(0)), "0");
    EXPECT_EQ(S(FormatWithThousands(999)), "999");
    EXPECT_EQ(S(FormatWithThousands(1000)), "1,000");
    EXPECT_EQ(S(FormatWithThousands(12345)), "12,345");
    EXPECT_EQ(S(FormatWithThousands(1234567)), "1,234,567");
    // The sign stays in front and takes no part in the grouping.
    EXPECT_EQ(S(FormatWithThousands(-1234567)), "-1,234,567");
    // The largest value has 19 digits, one leading digit and six full groups, so it needs six
    // separators.
    EXPECT_EQ(S(FormatWithThousands(INT64_MAX)), "9,223,372,036,854,775,807");
  }
  {
    SeparatorScope fullStop('.');
    EXPECT_EQ(S(FormatWithThousands(1234567)), "1.234.567");
  }
  // Without a replacement the system locale decides.
  const QString group = QLocale::system().groupSeparator();
  // A locale may have no group separator. front() must not be called on an empty string, and the
  // comma is the expected fallback.
  const QChar expected = group.isEmpty() ? QLatin1Char(',') : group.front();
  EXPECT_EQ(S(FormatWithThousands(1234)), S(QString("1") + expected + "234"));
}

// The filter alternates descriptions and patterns, and the result is the number of the matching
// pair, counted from 1, or -1. "Beach.PNG" is looked up as "*.PNG" without regard to case:
// "*.jpg;*.png" is not equal as a whole, "*.jpg" differs, and "*.png" is pair 3. A file without an
// extension is looked up as "*", and "photo.tar.gz" by its last extension as "*.gz".
TEST(TextHelpers, FindFilterIndexComparesWholePatternPieces) {
  const QString filter = "All|*.jpg;*.png|JPEG|*.jpg|PNG|*.png";
  struct Case {
    QString filter, file;
    int expected;
  };
  const Case cases[] = {
      {filter, R"(C:\pics\Beach.PNG)", 3},  // the combined piece never matches
      {filter, R"(C:\pics\a.jpg)", 2},
      {filter, R"(C:\pics\a.gif)", -1},
      {filter, R"(C:\pics\noext)", -1},
      {"All|*|JPEG|*.jpg", R"(C:\pics\noext)", 1},
      {"A|*.jpg|B|*.jpg", "a.jpg", 1},  // of two equal pieces the first
      {"JPEG|*.JPG", "photo.jpg", 1},
      {"GZ|*.gz|TAR|*.tar.gz", "photo.tar.gz", 1},
      {"", "a.jpg", -1},
      {"|*.jpg|", "a.jpg", 1},  // an empty first description still counts
      {"A|*.png|B|*.jpg|", "a.jpg", 2},
      {filter, R"(C:\a.b\file)", -1},
  };
  // Each row runs in both styles. Only the file is converted, as the filter holds no separators.
  for (const Case& c : cases) {
    EXPECT_EQ(FindFilterIndex(c.filter, c.file, PathStyle::Windows), c.expected) << S(c.filter) << " " << S(c.file);
    EXPECT_EQ(FindFilterIndex(c.filter, ToUnix(c.file), PathStyle::Unix), c.expected) << S(c.filter) << " " << S(c.file);
  }
  // In Windows style a colon ends the extension search; in Unix style it does not.
  EXPECT_EQ(FindFilterIndex("All|*|J|*.jpg", "C:a.jpg:b", PathStyle::Windows), 1);
  // Here the extension runs from the last dot to the end, ".jpg:b", so the second pair matches. In
  // the Windows check above the colon leaves no extension, and "*" matches as pair 1.
  EXPECT_EQ(FindFilterIndex("All|*|J|*.jpg:b", "C:a.jpg:b", PathStyle::Unix), 2);
}

TEST(TextHelpers, FindFilterIndexOnTheProgramsFilter) {
  // Settled before the formats are registered, so that the positions expected below do not depend
  // on whether this machine has the plugin.
  OverridePDFPluginAvailability(false);
  RegisterPictureFormats();
  const QString filter = QString::fromStdString(PictureFilterText(TGraphic));
  EXPECT_EQ(FindFilterIndex(filter, "/pics/a.tif"), 30);
  EXPECT_EQ(FindFilterIndex(filter, "/pics/a.TIF"), 30);
  EXPECT_EQ(FindFilterIndex(filter, "/pics/a.jpg"), 24);
  EXPECT_EQ(FindFilterIndex(filter, "/pics/a.xyz"), -1);
  // The registration and the override outlive the test, so both are undone for the tests that
  // follow. A failed EXPECT does not leave the function, so these lines still run after one.
  UnregisterPictureFormats();
  OverridePDFPluginAvailability(std::nullopt);
}

// Leading spaces and one sign are accepted, then decimal digits or hexadecimal ones after "$", "x"
// or "0x". Decimal values must fit a signed 32-bit integer. Hexadecimal ones may fill all 32 bits
// and are read as signed, so "$FFFFFFFF" is -1 while "$100000000" is too long. A leading tab or a
// trailing space makes the text invalid.
TEST(TextHelpers, StrToIntDefReadsIntegersAsTheOffsetEditNeeds) {
  struct Case {
    QString text;
    int expected;
  };
  const Case cases[] = {
      {"4", 4},          {"0", 0},           {"007", 7},          {"  12", 12},        {"-3", -3},
      {"+7", 7},         {"$1F", 31},        {"x10", 16},         {"X10", 16},         {"0x10", 16},
      {"0X1f", 31},      {"-$10", -16},      {" -0x10", -16},     {"2147483647", 2147483647},
      {"-2147483648", INT32_MIN},            {"$FFFFFFFF", -1},   {"$7FFFFFFF", 2147483647},
      // Not an integer: the fallback.
      {"", 99},          {"abc", 99},        {"12 ", 99},         {"1.5", 99},         {"2147483648", 99},
      {"-2147483649", 99}, {"$100000000", 99}, {"$", 99},         {"0x", 99},          {"-", 99},
      {"\t5", 99},       {"5x", 99},         {"$G", 99},          {"--1", 99},         {"99999999999999999999", 99},
  };
  // No valid row expects 99, so a result of 99 can only be the fallback.
  for (const Case& c : cases) EXPECT_EQ(StrToIntDef(c.text, 99), c.expected) << S(c.text);
}

TEST(DesktopFolder, EndsInExactlyOneSeparatorInBothStyles) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString path = dir.path();  // with "/"
  // The platform may answer with or without a final "/". Both forms must give the same folder,
  // neither lacking the separator nor doubling it.
  for (const QString& answer : {path, path + "/"}) {
    DesktopScope scope(answer);
    EXPECT_EQ(S(GetDesktopFolder(PathStyle::Unix)), S(path + "/"));
    // Windows style also turns the separators inside the path into backslashes.
    EXPECT_EQ(S(GetDesktopFolder(PathStyle::Windows)), S(QString(path).replace('/', '\\') + "\\"));
  }
}

TEST(DesktopFolder, FailsWhenThePlatformHasNoneOrItIsMissing) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  // The null string plays a platform that names no desktop; the second answer names a folder that
  // was not created.
  for (const QString& answer : {QString(), dir.filePath("missing")}) {
    DesktopScope scope(answer);
    try {
      GetDesktopFolder();
      // Reached only if the call returned normally. An exception of another type passes the
      // handler below and fails the test as well.
      ADD_FAILURE() << "no error for " << S(answer);
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "Could not find Documents folder location.");
    }
  }
}

// No DesktopScope is used here, so the lookup goes through the platform and the environment.
TEST(DesktopFolder, ComesFromTheUsersHomeAndUserDirsFile) {
  QTemporaryDir home;
  ASSERT_TRUE(home.isValid());
  const QByteArray oldHome = qgetenv("HOME"), oldConfig = qgetenv("XDG_CONFIG_HOME");
  qputenv("HOME", home.path().toUtf8());
  // Qt looks for user-dirs.dirs under XDG_CONFIG_HOME before it falls back to ".config" in the
  // home folder, so a value left from the user's session would lead to the user's own file.
  qputenv("XDG_CONFIG_HOME", home.filePath(".config").toUtf8());
  // The folder has to exist, because a missing desktop is an error. With no user-dirs file written
  // yet, HOME/Desktop is the default.
  ASSERT_TRUE(QDir(home.path()).mkpath("Desktop"));
  EXPECT_EQ(S(GetDesktopFolder()), S(home.filePath("Desktop") + "/"));

  // A desktop folder named by the user-dirs file, asked anew on every call.
  ASSERT_TRUE(QDir(home.path()).mkpath(".config"));
  ASSERT_TRUE(QDir(home.path()).mkpath("Schreibtisch"));
  QFile dirs(home.filePath(".config/user-dirs.dirs"));
  ASSERT_TRUE(dirs.open(QIODevice::WriteOnly));
  dirs.write("XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n");
  // Closing writes out the buffered line, which the next lookup has to find on disk.
  dirs.close();
  EXPECT_EQ(S(GetDesktopFolder()), S(home.filePath("Schreibtisch") + "/"));

  qputenv("HOME", oldHome);
  // A null value means that the variable was not set before, so it is removed again instead of
  // being left empty.
  if (oldConfig.isNull())
    qunsetenv("XDG_CONFIG_HOME");
  else
    qputenv("XDG_CONFIG_HOME", oldConfig);
}
