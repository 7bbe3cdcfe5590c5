#pragma once
// The texts the commands report failures with.
#include <QString>
#include <QStringList>

#include <exception>

// The human message of a caught exception (std::exception's what(), a plain
// text for anything else).
QString ExceptionMessage(std::exception_ptr error);

// The refusal of a command that needs a selected picture when none is.
QString NoSelectionMessage();

// message, prefixed with the quoted path unless it names the file already.
QString MessageNamingFile(const QString& path, const QString& message);

// The failures of reading one file of an Open, each naming its file: one,
// or, for an archive, one per picture file inside that could not be read
// (and one for the archive itself when it stopped early).
QStringList ReadFailureMessages(const QString& path, std::exception_ptr error);

// One message for several failures: heading (with %1 for their number), then
// one line each, every one of them (the message box scrolls); equal lines
// count once. A single failure is its own message; none gives an empty text.
QString FailureReport(const QString& heading, QStringList failures);
