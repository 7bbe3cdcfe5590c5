// The texts in the user's language: the window's controls, the batch mode's
// help and messages, and English (the texts as written) under C and en_*.
#include <QCoreApplication>
#include <QLocale>
#include <QProcess>
#include <QPushButton>

#include "CommandLine.h"
#include "TestApplication.h"
#include "Translations.h"
#include "WindowTestSupport.h"

namespace {

// Gives GoogleTest a std::string, which it prints as readable text when a comparison fails.
std::string S(const QString& s) { return s.toStdString(); }

// Goes back to the texts as written when the test ends.
struct LanguageScope {
  // The application object comes first, since Qt keeps installed translators on it.
  explicit LanguageScope(const char* locale) {
    TestApplication();
    InstallTranslations(QLocale(QString::fromLatin1(locale)));
  }
  ~LanguageScope() { InstallTranslations(QLocale::c()); }
};

// Runs the real program in a child process and returns what it printed. A run that fails to start
// or takes over 30 seconds gives a null string, which fails the callers' checks.
QString HelpUnder(const char* lang) {
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  // LANGUAGE, LC_ALL and LC_MESSAGES take precedence over LANG, so an inherited one would hide the
  // language under test. Without DISPLAY the child has no X server to reach.
  for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "DISPLAY"}) environment.remove(name);
  environment.insert("LANG", lang);
  QProcess process;
  process.setProcessEnvironment(environment);
  process.start(CT_PROGRAM, {"--help"});
  return process.waitForFinished(30000) ? QString::fromUtf8(process.readAllStandardOutput()) : QString();
}

}  // namespace

TEST(Translations, TheWindowSpeaksTheLanguageOfTheLocale) {
  const struct {
    const char* locale;
    const char* open;
    const char* exit;
    const char* cancelling;
  } cases[] = {
      {"de_DE", "Öffnen...", "Beenden", "Breche ab..."},
      {"fr_FR", "Ouvrir...", "Quitter", "Annulation..."},
      {"es_ES", "Abrir...", "Salir", "Cancelando..."},
      {"zh_CN", "打开...", "退出", "正在取消..."},
      {"en_GB", "Open...", "Exit", "Cancelling..."},
      {"C", "Open...", "Exit", "Cancelling..."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.locale);
    // Declared before the form, so the form is built under this language and destroyed before the
    // language is reset.
    const LanguageScope language(c.locale);
    TForm1 form;
    EXPECT_EQ(S(form.Open1->text()), c.open);
    EXPECT_EQ(S(form.Exit1->text()), c.exit);
    EXPECT_EQ(S(QCoreApplication::translate("TProgressDialog", "Cancelling...")), c.cancelling);
  }
}

TEST(Translations, TheBatchModesTextsFollowTheLocaleAndStayAsWrittenUnderC) {
  {
    const LanguageScope german("de_DE");
    EXPECT_TRUE(HelpText().startsWith("Aufruf:")) << S(HelpText());
    // German moves the number to the front, so this also checks that both placeholders survive
    // translation.
    EXPECT_EQ(S(QCoreApplication::translate("BatchMode", "wrote %1 files to %2").arg(3).arg("/out/")),
              "3 Dateien nach /out/ geschrieben");
  }
  // The scope above has ended and installed the C locale again, so HelpText() is English here and
  // in the comparisons below.
  EXPECT_TRUE(HelpText().startsWith("Usage:"));
  // The program itself, from the system locale.
  EXPECT_TRUE(HelpUnder("de_DE.UTF-8").startsWith("Aufruf:"));
  EXPECT_TRUE(HelpUnder("zh_CN.UTF-8").startsWith("用法："));
  EXPECT_EQ(S(HelpUnder("C")), S(HelpText()));
  EXPECT_EQ(S(HelpUnder("en_US.UTF-8")), S(HelpText()));
}
