#include "Translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

namespace {

// Where the build puts the program's compiled translations (create-thumbnail_de.qm, ...).
constexpr const char* kOwnTranslations = ":/i18n";

// One translator each, for the life of the process: an application object
// refers to them without owning them.
QTranslator& OwnTranslator() {
  static QTranslator translator;
  return translator;
}
QTranslator& QtTranslator() {
  static QTranslator translator;
  return translator;
}

void Install(QTranslator& translator, const QLocale& locale, const QString& name, const QString& folder) {
  QCoreApplication::removeTranslator(&translator);
  if (translator.load(locale, name, QStringLiteral("_"), folder)) QCoreApplication::installTranslator(&translator);
}

}  // namespace

void InstallTranslations(const QLocale& locale) {
  Install(OwnTranslator(), locale, QStringLiteral("create-thumbnail"), QLatin1String(kOwnTranslations));
  Install(QtTranslator(), locale, QStringLiteral("qtbase"), QLibraryInfo::path(QLibraryInfo::TranslationsPath));
}
