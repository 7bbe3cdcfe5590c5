#include "Unit1Helpers.h"

#include <QCoreApplication>

#include <QFileInfo>
#include <QLocale>
#include <QStandardPaths>
#include <QStringList>

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <utility>

#include "NativePath.h"

namespace {

// Lower-cases unit by unit, so that positions in the result are those of the input.
QString LowerCaseUnits(QString text) {
  for (QChar& c : text) c = c.toLower();
  return text;
}

ThousandSeparatorSource& SeparatorSource() {
  static ThousandSeparatorSource source;
  return source;
}

DesktopLocationSource& DesktopSource() {
  static DesktopLocationSource source;
  return source;
}

}  // namespace

QString GetDesktopFolder(PathStyle style) {
  QString folder = DesktopSource() ? DesktopSource()()
                                   : QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
  if (folder.isEmpty() || !IsFolder(PathFromQString(folder))) throw std::runtime_error(QCoreApplication::translate("Unit1Helpers", kDesktopFolderError).toStdString());
  // Qt answers with "/" on every platform; Windows-style names need "\".
  if (style == PathStyle::Windows) folder.replace(QLatin1Char('/'), QLatin1Char('\\'));
  const QChar separator = FolderSeparator(style);
  if (!folder.endsWith(separator)) folder += separator;
  return folder;
}

void SetDesktopLocationSource(DesktopLocationSource source) { DesktopSource() = std::move(source); }

void SetThousandSeparatorSource(ThousandSeparatorSource source) { SeparatorSource() = std::move(source); }

QChar RegionalThousandSeparator() {
  if (SeparatorSource()) return SeparatorSource()();
  const QString group = QLocale::system().groupSeparator();
  // A locale without grouping gives no text; the comma is the common default.
  return group.isEmpty() ? QLatin1Char(',') : group.front();
}

QString FormatWithThousands(std::int64_t value) { return FormatWithThousands(value, RegionalThousandSeparator()); }

QString FormatWithThousands(std::int64_t value, QChar separator) {
  QString digits = QString::number(value);
  if (value < 0) return QLatin1Char('-') + AddThousandSeparators(digits.mid(1), separator);
  return AddThousandSeparators(digits, separator);
}

QString AddThousandSeparators(QString digits, QChar separator) {
  // Positions are 1-based; insertions from the right leave the positions to
  // their left as they were.
  for (qsizetype p = digits.size() - 2; p > 1; p -= 3) digits.insert(p - 1, separator);
  return digits;
}

int FindFilterIndex(const QString& filter, const QString& fileName, PathStyle style) {
  QStringList pieces = filter.split(QLatin1Char('|'));
  // A "|" at the very end closes the last piece rather than opening an empty one.
  if (filter.endsWith(QLatin1Char('|'))) pieces.removeLast();
  const QString target = QLatin1Char('*') + LowerCaseUnits(PathExtension(fileName, style));
  int patternNumber = 0;
  for (qsizetype i = 1; i < pieces.size(); i += 2) {
    ++patternNumber;
    if (LowerCaseUnits(pieces[i]) == target) return patternNumber;
  }
  return -1;
}

QString RemoveSubText(const QString& sub, const QString& text) {
  if (sub.isEmpty() || text.isEmpty()) return text;
  const qsizetype at = LowerCaseUnits(text).indexOf(LowerCaseUnits(sub));
  if (at < 0) return text;
  QString result = text;
  result.remove(at, sub.size());
  return result;
}

QString ReverseText(const QString& text) {
  QString reversed = text;
  std::reverse(reversed.begin(), reversed.end());
  return reversed;
}

int StrToIntDef(const QString& text, int fallback) {
  qsizetype i = 0;
  const qsizetype n = text.size();
  while (i < n && text[i] == QLatin1Char(' ')) ++i;
  bool negative = false;
  if (i < n && (text[i] == QLatin1Char('+') || text[i] == QLatin1Char('-'))) negative = text[i++] == QLatin1Char('-');
  bool hex = false;
  if (i < n && (text[i] == QLatin1Char('$') || text[i] == QLatin1Char('x') || text[i] == QLatin1Char('X'))) {
    hex = true;
    ++i;
  } else if (i + 1 < n && text[i] == QLatin1Char('0') && (text[i + 1] == QLatin1Char('x') || text[i + 1] == QLatin1Char('X'))) {
    hex = true;
    i += 2;
  }
  if (i >= n) return fallback;  // no digits at all
  // Decimal: up to 2^31 (the magnitude of the smallest int); hexadecimal: any
  // 32-bit pattern, read as a signed int ("$FFFFFFFF" is -1).
  const std::uint64_t limit = hex ? 0xFFFFFFFFu : (negative ? 0x80000000u : 0x7FFFFFFFu);
  std::uint64_t magnitude = 0;
  for (; i < n; ++i) {
    const char16_t c = text[i].unicode();
    int digit;
    if (c >= u'0' && c <= u'9')
      digit = c - u'0';
    else if (hex && c >= u'a' && c <= u'f')
      digit = c - u'a' + 10;
    else if (hex && c >= u'A' && c <= u'F')
      digit = c - u'A' + 10;
    else
      return fallback;
    magnitude = magnitude * (hex ? 16 : 10) + std::uint64_t(digit);
    if (magnitude > limit) return fallback;
  }
  const auto bits = std::uint32_t(negative ? (~magnitude + 1) : magnitude);
  return static_cast<std::int32_t>(bits);
}
