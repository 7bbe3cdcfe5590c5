#pragma once
// The main window: the tool panel, the strip of opened pictures at the right,
// the main view with its inset preview, and the status bar; and the handlers
// of its commands. Errors raised by a handler are not caught here: they go to
// the application's default exception handler (app.h), and the window keeps
// whatever state the handler had reached.
#include <QMainWindow>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>

#include "PictureDialogs.h"
#include "TColor.h"
#include "ThumbnailOptions.h"

class QCheckBox;
class QLineEdit;
class QPushButton;
class StripCommands;
struct CommandControl;
class TColorBox;
class TIEBitmap;
class TImageMView;
class TImageView;
class TPanel;
class TStatusBar;
class TUpDown;

// The preview is limited in width only.
constexpr int kPreviewBoxHeight = -1;

class TForm1 : public QMainWindow {
  Q_OBJECT
 public:
  // Builds the controls with their stored settings, then runs FormCreate.
  explicit TForm1(QWidget* parent = nullptr);
  // Runs FormDestroy.
  ~TForm1() override;

  // The controls, in their declaration order; owned by the window.
  TPanel* Panel1 = nullptr;
  QPushButton* Open1 = nullptr;
  QPushButton* Thumbnail1 = nullptr;
  TStatusBar* StatusBar1 = nullptr;
  TImageMView* ImageMView1 = nullptr;
  TImageView* ImageView1 = nullptr;
  TPictureDialog OpenPictureDialog1{TPictureDialog::Kind::Open};
  QPushButton* Clear1 = nullptr;
  QCheckBox* Stretch1 = nullptr;
  QCheckBox* AddBorder1 = nullptr;
  TColorBox* BorderColor1 = nullptr;
  QCheckBox* AddShadow1 = nullptr;
  QLineEdit* ShadowOffset1 = nullptr;
  TUpDown* UpDown1 = nullptr;
  TColorBox* ShadowColor1 = nullptr;
  TColorBox* BackgroundColor1 = nullptr;
  QCheckBox* Fit1 = nullptr;
  QPushButton* SaveAs1 = nullptr;
  TPictureDialog SavePictureDialog1{TPictureDialog::Kind::Save};
  QPushButton* CreateAndSaveAll1 = nullptr;
  TImageView* ImageView2 = nullptr;
  QPushButton* Exit1 = nullptr;

  // The handlers. They raise their errors; the connections made by the
  // window hand them to the application's default exception handler.
  void FormCreate(QObject* Sender);
  void FormDestroy(QObject* Sender);
  void Exit1Click(QObject* Sender);
  void Open1Click(QObject* Sender);
  void ImageMView1ImageSelect(QObject* Sender, int idx);
  void Clear1Click(QObject* Sender);
  void Fit1Click(QObject* Sender);
  void Thumbnail1Click(QObject* Sender);
  void SaveAs1Click(QObject* Sender);
  void CreateAndSaveAll1Click(QObject* Sender);

  // Reads the files into the strip as Open does once its dialog has chosen
  // them (the command line and dropped files come here too): each file after
  // the selected entry, the failures named in one message, entry 0 selected.
  // earlierFailures lead the message (a dropped folder that brought nothing).
  void OpenFiles(const QStringList& files, const QStringList& earlierFailures = {});
  // Files and folders dropped on the strip or the main view: read as an Open
  // of the files, a folder bringing its picture files in name order.
  void FilesDropped(const QStringList& paths);

  // The tool panel's options, read in the order Stretch, Add Border, border
  // colour, Add Shadow, offset, shadow colour, background colour.
  TThumbnailOptions ReadThumbnailOptions() const;

  // The work behind the commands (tests reach its seams through this).
  StripCommands& Commands() { return *commands_; }

  // The path of the picture last shown by a selection; empty at start.
  const QString& LastShownFileName() const { return AFilename; }

  // Both picture dialogs are shown through this runner (nullptr: Qt's dialog).
  void SetDialogRunner(std::shared_ptr<TPictureDialogRunner> runner);

 protected:
  // A close during a long command cancels it and closes once it has ended.
  void closeEvent(QCloseEvent* event) override;

 private:
  // Runs a long command's work with the progress dialog ("Opening 3 of 9").
  void RunCommand(const QString& verb, const std::function<void(const CommandControl&)>& work);
  void CloseIfAsked();
  void CreateControls();
  void CreateToolPanel();
  void CreateViews();
  void SetTabOrder();
  void ConnectHandlers();
  void CreateShortcuts();
  void AcceptFileDrops();
  void ShowSize(int width, int height);
  // Shows working, the selected entry's picture (or its reduction), in the
  // main view, its thumbnail in the preview, and the entry in the status bar.
  void ShowSelected(int idx, TIEBitmap working);

  QString AFilename;
  // The work of the commands, on the strip's model.
  std::unique_ptr<StripCommands> commands_;
  // The state of the long command under way, if any.
  std::atomic<bool> cancelRequested_{false};
  bool running_ = false;
  bool closeRequested_ = false;
};

// The main window, once created.
extern TForm1* Form1;
