// The error box stays on the screen whatever the message: long names wrap,
// long lists scroll.
#include <QApplication>
#include <QScreen>
#include <QScrollBar>
#include <QTest>
#include <QTextEdit>
#include <gtest/gtest.h>

#include "ErrorMessageBox.h"
#include "TestApplication.h"

TEST(ErrorMessageBox, StaysWithinTheScreenAndScrollsOnlyALongList) {
  // Must come first: the screen query and the widgets below need a running application object.
  TestApplication();
  // 19 + 980 + 4 = 1003 characters with no space among them, so wrapping between words alone could
  // not fit it into the box.
  const QString longName = "/home/user/Desktop/" + QString(980, 'n') + ".tif";
  QStringList manyFiles{"300 files were not written:"};
  for (int i = 0; i < 300; ++i) manyFiles << QString("\"/home/user/Desktop/picture%1.tif\": Permission denied").arg(i);
  struct Case {
    const char* name;
    QString text;
    bool scrolls;
  } cases[] = {
      {"short", "Cannot open file \"a.png\". No such file or directory.", false},
      {"1000-character name", "Cannot create file \"" + longName + "\". File name too long.", false},
      {"long list", manyFiles.join('\n'), true},
  };
  const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ErrorMessageBox box(nullptr, c.text);
    box.show();
    // Sizes and scroll ranges are settled once the window is really shown, so measuring waits for
    // that.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&box));
    EXPECT_LE(box.frameGeometry().width(), screen.width());
    EXPECT_LE(box.frameGeometry().height(), screen.height());
    QTextEdit* text = box.TextView();
    // Every line fits the width: nothing hides to the right.
    EXPECT_LE(text->document()->size().width(), text->viewport()->width() + 1);
    // A scroll bar's maximum stays at 0 while the whole text fits, so a larger value means that
    // the list scrolls.
    EXPECT_EQ(text->verticalScrollBar()->maximum() > 0, c.scrolls);
    EXPECT_EQ(text->toPlainText(), c.text);
  }
}
