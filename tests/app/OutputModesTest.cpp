// The window's Create & Save on many workers gives every new file the mode
// 0666 less the file-creation mask, and leaves the mask as it was.
#include <QPushButton>

#include <sys/stat.h>

#include "NativePath.h"
#include "StripCommands.h"
#include "TImageMView.h"
#include "WindowTestSupport.h"

TEST_F(WindowTest, CreateAndSaveOnTwelveWorkersGivesEveryFileTheUsualMode) {
  SetCommandWorkerCount(12);
  QStringList pictures;
  for (int i = 0; i < 500; ++i) pictures << MakePicture(QString("p%1.png").arg(i), 8, 6);
  OpenFiles(pictures);
  ASSERT_EQ(form_->ImageMView1->ImageCount(), 500);
  for (const mode_t mask : {mode_t(022), mode_t(077)}) {
    DesktopScope desktop;
    const mode_t before = ::umask(mask);
    Click(form_->CreateAndSaveAll1);
    EXPECT_EQ(::umask(before), mask) << "the mask changed while the files were written";
    const QStringList files = desktop.Files();
    EXPECT_EQ(files.size(), 1000);
    int others = 0;
    for (const QString& name : files) {
      struct stat status {};
      if (::stat(PathFromQString(desktop.File(name)).c_str(), &status) != 0 || (status.st_mode & 0777) != (0666 & ~mask))
        ++others;
    }
    EXPECT_EQ(others, 0) << "files of another mode under umask " << std::oct << mask;
  }
  SetCommandWorkerCount(0);
}
