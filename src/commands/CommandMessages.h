#pragma once
// The texts the commands report failures with.
#include <QString>
#include <QStringList>

#include <exception>

// The human message of a caught exception (std::exception's what(), a plain
// text for anything else).
QString ExceptionMessage(std::exception_ptr error);

// message, prefixed with the quoted path unless it names the file already.
QString MessageNamingFile(const QString& path, const QString& message);

// One message for several failures: heading (with %1 for their number), then
// one line each, every one of them (the message box scrolls); equal lines
// count once. A single failure is its own message; none gives an empty text.
QString FailureReport(const QString& heading, QStringList failures);
