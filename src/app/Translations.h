#pragma once
// The program's texts in the user's language: its own translations (built
// into the program) and Qt's for the dialogs' standard buttons, chosen by the
// system locale. English is the language the texts are written in, so an
// English or C locale loads nothing.
#include <QLocale>

// Installs the translations of locale into the running application (a
// QCoreApplication must exist). Safe to call again, also for another
// application object later in the same process.
void InstallTranslations(const QLocale& locale = QLocale::system());
