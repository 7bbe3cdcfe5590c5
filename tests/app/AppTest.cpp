// The application object: the error box's message rule, the default
// exception handler that lets the program go on, and what the desktop sees.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QIcon>
#include <QPixmap>
#include <QEvent>
#include <QObject>

#include <new>
#include <stdexcept>

#include "TestApplication.h"
#include "app.h"

// The last UTF-16 unit decides, compared with '.' (0x2E). A blank is 0x20, so nothing is added;
// the emoji ends in a low surrogate, far above, and gains a stop. An empty message stays empty.
TEST(ErrorBoxText, AppendsAFullStopAfterCharactersAboveIt) {
  struct Case {
    QString message, shown;
  };
  const Case cases[] = {
      {"", ""},
      {"Cannot open file", "Cannot open file."},
      {"Done.", "Done."},
      {"Failed!", "Failed!"},          // '!' is below '.'
      {"Size (x)", "Size (x)"},        // ')' is below '.'
      {"trailing blank ", "trailing blank "},
      {"range 0 -", "range 0 -"},      // '-' is just below '.'
      {"folder C:/", "folder C:/."},   // '/' is just above '.'
      {"count 0", "count 0."},
      {"Caf\u00e9", "Caf\u00e9."},
      {QString::fromUtf8("smile \xF0\x9F\x98\x80"), QString::fromUtf8("smile \xF0\x9F\x98\x80.")},
  };
  for (const Case& c : cases) EXPECT_EQ(ErrorBoxText(c.message), c.shown) << c.message.toStdString();
}

// Covers a standard exception, whose own text is shown, bad_alloc, which gets a fixed text, and a
// thrown int, which carries no message at all.
TEST(DefaultExceptionHandler, ShowsTheMessageOfEveryKindOfError) {
  TestApplication();
  ErrorBoxRecorder boxes;
  RunHandler([] { throw std::runtime_error("Cannot open file \"a.png\". No such file or directory"); });
  RunHandler([] { throw std::bad_alloc(); });
  RunHandler([] { throw 42; });
  // A handler that throws nothing must add no box: four runs, three messages.
  RunHandler([] {});
  EXPECT_EQ(boxes.Messages(), QStringList({"Cannot open file \"a.png\". No such file or directory.", "Out of memory.",
                                           "An unknown error occurred."}));
}

namespace {
// An object whose event handler fails, as a widget's paint or key handler might.
class FailingReceiver : public QObject {
 public:
  int events = 0;
  bool event(QEvent* e) override {
    // Only User events fail; others keep QObject's normal handling.
    if (e->type() != QEvent::User) return QObject::event(e);
    ++events;
    throw std::runtime_error("Handler failed");
  }
};
}  // namespace

TEST(DefaultExceptionHandler, CatchesWhatEscapesAnEventAndTheLoopGoesOn) {
  TestApplication();
  ErrorBoxRecorder boxes;
  FailingReceiver receiver;
  QEvent first(QEvent::User), second(QEvent::User);
  // The exception must not reach this caller; the event counts as not handled, hence false.
  EXPECT_FALSE(QCoreApplication::sendEvent(&receiver, &first));
  // A posted event must be on the heap, since the queue deletes it after delivery. This second
  // failure comes through event processing instead of a direct send.
  QCoreApplication::postEvent(&receiver, new QEvent(QEvent::User));
  QCoreApplication::processEvents();
  EXPECT_EQ(receiver.events, 2);
  EXPECT_EQ(boxes.Messages(), QStringList({"Handler failed.", "Handler failed."}));
}

TEST(Application, TheWindowsHaveTheProgramsIcon) {
  TestApplication();
  EXPECT_FALSE(QApplication::windowIcon().pixmap(32, 32).isNull());
  // Desktops can use this name to match the windows to the program's desktop entry.
  EXPECT_EQ(QGuiApplication::desktopFileName().toStdString(), CT_APP_ID);
}
