#pragma once
// The text, name and path helpers of the main window: the names of the files
// the commands write, the save dialog's filter entry for a file, and the
// grouped numbers of the status bar. None keeps state or touches a widget.
//
// Texts are UTF-16 (QString): lengths and positions count UTF-16 code units,
// and lower-casing maps each unit on its own so that lengths never change.
//
// Path separators depend on the style: in Windows style "\" and ":" separate
// and "/" is an ordinary character; in Unix style "/" alone separates.
#include <QChar>
#include <QString>

#include <cstdint>
#include <functional>

enum class PathStyle { Windows, Unix };

#ifdef _WIN32
constexpr PathStyle kNativePathStyle = PathStyle::Windows;
#else
constexpr PathStyle kNativePathStyle = PathStyle::Unix;
#endif

// The message of the error raised when the desktop folder is unknown.
inline constexpr const char* kDesktopFolderError = QT_TRANSLATE_NOOP("Unit1Helpers", "Could not find Documents folder location.");

// The current user's desktop folder, ending in exactly one separator; asked
// anew on every call. Throws std::runtime_error (kDesktopFolderError) when the
// platform knows no desktop folder or when that folder does not exist: the
// folder is never created here, as the Windows shell, asked without its
// create flag, fails for a missing desktop folder too. (On Linux Qt answers
// with XDG_DESKTOP_DIR of the user-dirs file, else $HOME/Desktop, whether or
// not the folder exists.)
QString GetDesktopFolder(PathStyle style = kNativePathStyle);
// Where GetDesktopFolder asks; empty: the platform (QStandardPaths). Tests
// replace it to see the failure, which no real environment produces here.
using DesktopLocationSource = std::function<QString()>;
void SetDesktopLocationSource(DesktopLocationSource source);

// The regional thousand separator (the system locale's group separator).
// Tests replace the source to fix the separator.
using ThousandSeparatorSource = std::function<QChar()>;
void SetThousandSeparatorSource(ThousandSeparatorSource source);  // empty: the system locale's
QChar RegionalThousandSeparator();

// Decimal text of value grouped in thousands: 1234567 -> "1,234,567" with a
// comma. A minus sign stays in front of the grouped digits.
QString FormatWithThousands(std::int64_t value);
QString FormatWithThousands(std::int64_t value, QChar separator);

// One separator after every third unit counted from the right, never before
// the first unit: "1234567" -> "1,234,567"; up to three units stay unchanged.
QString AddThousandSeparators(QString digits, QChar separator);

// The 1-based index of the first pattern piece of a dialog filter
// ("desc|pattern|desc|pattern...") equal, letter case aside, to "*" followed
// by the extension of fileName; -1 when none is.
int FindFilterIndex(const QString& filter, const QString& fileName, PathStyle style = kNativePathStyle);

// text without the first occurrence of sub, found regardless of letter case.
QString RemoveSubText(const QString& sub, const QString& text);

// The file name of path, cut before its first ".": "C:\p\holiday.2020.jpg" -> "holiday".
QString ExtractBaseName(const QString& path, PathStyle style = kNativePathStyle);

// The part of path after its last "\" (Windows style: lacking any "\", after
// its last ":"); the whole path when it has no separator.
QString ExtractNameFromPath(const QString& path, PathStyle style = kNativePathStyle);

// The units of text in reverse order.
QString ReverseText(const QString& text);

// --- path parts used by the window ------------------------------------------

// The extension of path: its tail from the last "." that no separator
// follows, the dot included; empty when there is none.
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

// The integer a text stands for: leading blanks, a sign, and a "$", "x" or
// "0x" prefix for hexadecimal digits are allowed; fallback when the text is
// not such an integer within 32 bits (the empty text included).
int StrToIntDef(const QString& text, int fallback);
