// Long commands through the window: the progress dialog, Cancel, and closing
// the window while the work runs.
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <thread>

#include "PictureTestSupport.h"
#include "ProgressDialog.h"
#include "StripCommands.h"
#include "TImageMView.h"
#include "WindowTestSupport.h"
#include "app.h"

namespace {

TProgressDialog* ShownProgressDialog() {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* dialog = qobject_cast<TProgressDialog*>(w); dialog && dialog->isVisible()) return dialog;
  return nullptr;
}

class ProgressTest : public WindowTest {
 protected:
  ProgressTest() {
    SetProgressDialogDelay(0);
    // Few workers, so that the Open still runs when the dialog is looked at,
    // however many processors the machine has.
    SetCommandWorkerCount(2);
    for (int i = 0; i < kFiles; ++i) {
      files_ << QString("/pictures/f%1.tif").arg(i, 2, 10, QChar('0'));
      fakes_.Add(files_.back().toStdString(), 1);
    }
    // The first files are read at once, the others only once the test has
    // acted: the dialog is seen with a count, and the action comes mid-way.
    form_->Commands().SetPageReader([this](const QString& name, const PageSink& onPage) {
      if (files_.indexOf(name) >= kReadAtOnce)
        while (!release_) std::this_thread::sleep_for(std::chrono::milliseconds(2));
      fakes_.Read(name.toStdString(), onPage);
    });
  }
  ~ProgressTest() override {
    SetProgressDialogDelay(-1);
    SetCommandWorkerCount(0);
  }

  // Runs action once the dialog shows, noting the texts it showed.
  void WhenTheDialogShows(std::function<void(TProgressDialog&)> action) {
    auto* timer = new QTimer(form_.get());
    QObject::connect(timer, &QTimer::timeout, [this, timer, action] {
      TProgressDialog* dialog = ShownProgressDialog();
      if (!dialog) return;
      const QString text = dialog->findChild<QLabel*>()->text();
      if (text != QString("Opening %1 of %2").arg(kReadAtOnce + 1).arg(kFiles)) return;
      texts_ << text;
      timer->stop();
      action(*dialog);
      release_ = true;
    });
    timer->start(10);
  }
  std::vector<std::string> EntryNames() const {
    std::vector<std::string> names;
    for (int i = 0; i < form_->ImageMView1->ImageCount(); ++i)
      names.push_back(form_->ImageMView1->MIO().Params(i).FileName);
    return names;
  }

  static constexpr int kFiles = 40;
  static constexpr int kReadAtOnce = 5;
  std::atomic<bool> release_{false};
  QStringList files_;
  FakeFiles fakes_;
  QStringList texts_;
};

}  // namespace

TEST_F(ProgressTest, CancelStopsOpenAndKeepsTheEntriesReadInOrder) {
  WhenTheDialogShows([](TProgressDialog& dialog) { QTest::mouseClick(dialog.CancelButton(), Qt::LeftButton); });
  OpenFiles(files_);

  EXPECT_EQ(texts_, QStringList({"Opening 6 of 40"}));
  EXPECT_EQ(ShownProgressDialog(), nullptr);
  const std::vector<std::string> names = EntryNames();
  ASSERT_EQ(names.size(), std::size_t(kReadAtOnce));
  for (std::size_t i = 0; i < names.size(); ++i) EXPECT_EQ(names[i], files_[int(i)].toStdString());
  EXPECT_EQ(form_->ImageMView1->SelectedImage(), 0);
  EXPECT_TRUE(boxes_.Messages().isEmpty()) << boxes_.Messages().join('\n').toStdString();
}

TEST_F(ProgressTest, ClosingTheWindowDuringOpenStopsTheWorkThenCloses) {
  WhenTheDialogShows([this](TProgressDialog&) { form_->close(); });
  OpenFiles(files_);
  // The handler returned with the work stopped; the window closes after it.
  EXPECT_EQ(form_->ImageMView1->ImageCount(), kReadAtOnce);
  EXPECT_TRUE(form_->isVisible());
  QTRY_VERIFY(!form_->isVisible());
}

TEST_F(ProgressTest, ASecondCommandWhileOneRunsIsRefusedAndTheFirstGoesOn) {
  // Files dropped just before the Open began arrive while it runs.
  WhenTheDialogShows([this](TProgressDialog&) { RunHandler([this] { form_->OpenFiles({files_.front()}); }); });
  OpenFiles(files_);
  EXPECT_EQ(boxes_.Messages(), QStringList({"Another command is still running. Try again when it has ended."}));
  EXPECT_EQ(form_->ImageMView1->ImageCount(), kFiles);
  const std::vector<std::string> names = EntryNames();
  for (std::size_t i = 0; i < names.size(); ++i) EXPECT_EQ(names[i], files_[int(i)].toStdString());
}
