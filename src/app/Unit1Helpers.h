#pragma once
// The text, name and path helpers of the main window: the names of the files
// the commands write, the save dialog's filter entry for a file, and the
// grouped numbers of the status bar. None keeps state or touches a widget.
//
// Texts are UTF-16 (QString): lengths and positions count UTF-16 code units,
// and lower-casing maps each unit on its own so that lengths never change.
// The path parts they use are those of PathParts.h.
#include <QChar>
#include <QString>

#include <cstdint>
#include <functional>

#include "PathParts.h"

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

// The units of text in reverse order.
QString ReverseText(const QString& text);

// The integer a text stands for: leading blanks, a sign, and a "$", "x" or
// "0x" prefix for hexadecimal digits are allowed; fallback when the text is
// not such an integer within 32 bits (the empty text included).
int StrToIntDef(const QString& text, int fallback);
