#include "CommandMessages.h"

#include "NativePath.h"
#include "PictureFiles.h"
#include "TSourceFile.h"

#include <QCoreApplication>

#include <new>
#include <stdexcept>

QString ExceptionMessage(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::bad_alloc&) {
    // what() of an allocation failure names only the type.
    return QCoreApplication::translate("CommandMessages", "Out of memory");
  } catch (const SourceChangedError& e) {
    return QCoreApplication::translate("CommandMessages", "\"%1\" changed after it was opened; open it again")
        .arg(TextFromBytes(e.Path()));
  } catch (const std::exception& e) {
    return TextFromBytes(e.what());  // a file name in it may be any bytes
  } catch (...) {
    return QCoreApplication::translate("CommandMessages", "An unknown error occurred");
  }
}

QString NoSelectionMessage() {
  return QCoreApplication::translate("CommandMessages", "No picture is selected. Select a picture in the strip, then save it");
}

QString MessageNamingFile(const QString& path, const QString& message) {
  if (message.contains(path)) return message;
  return QStringLiteral("\"%1\": %2").arg(path, message);
}

QStringList ReadFailureMessages(const QString& path, std::exception_ptr error) {
  const QString message = MessageNamingFile(path, ExceptionMessage(error));
  if (FileTypeFromName(PathFromQString(path), true) != ioArchive) return {message};
  return message.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

QString FailureReport(const QString& heading, QStringList failures) {
  // Entries that share a base name fail on the same file for the same reason.
  failures.removeDuplicates();
  if (failures.isEmpty()) return QString();
  if (failures.size() == 1) return failures.front();
  return heading.arg(failures.size()) + QLatin1Char('\n') + failures.join(QLatin1Char('\n'));
}
