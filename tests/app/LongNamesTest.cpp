// Output names near the file system's limit of 255 bytes a name: every name
// the folder accepts is written, and a longer one fails with the system's
// own reason.
#include <QFileInfo>
#include <QPushButton>

#include "TImageMView.h"
#include "WindowTestSupport.h"

TEST_F(WindowTest, CreateAndSaveWritesEveryNameTheFolderTakesAndSaysWhyNotTheOthers) {
  struct Case {
    int baseBytes;  // the picture is base + ".png"
    bool tiffWritten, jpegWritten;
  } cases[] = {
      {236, true, true},   // a 240-byte picture name
      {241, true, true},   // base + "_thumbnail.jpg" is exactly 255 bytes
      {246, true, false},  // a 250-byte picture name: the thumbnail's name is 260 bytes
      {251, true, false},  // base + ".tif" is exactly 255 bytes
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.baseBytes);
    DesktopScope desktop;
    boxes_.Clear();
    form_->ImageMView1->Clear();
    const QString base(c.baseBytes, 'n');
    OpenFiles({MakePicture(base + ".png", 40, 30)});
    Click(form_->CreateAndSaveAll1);
    const QString tiff = desktop.File(base + ".tif"), jpeg = desktop.File(base + "_thumbnail.jpg");
    EXPECT_EQ(QFileInfo(tiff).isFile(), c.tiffWritten);
    EXPECT_EQ(QFileInfo(jpeg).isFile(), c.jpegWritten);
    const QString message = boxes_.Messages().join('\n');
    if (c.jpegWritten) {
      EXPECT_TRUE(message.isEmpty()) << message.toStdString();
    } else {
      EXPECT_EQ(message, "Cannot create file \"" + jpeg + "\". File name too long\n1 file was written to \"" +
                             desktop.Folder() + "/\".")
          << message.toStdString();
    }
    // No temporary file is left behind.
    EXPECT_EQ(desktop.Files().size(), int(c.tiffWritten) + int(c.jpegWritten));
  }
}
