#include "Unit1.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QFileInfo>
#include <QFont>
#include <QKeySequence>
#include <QLineEdit>
#include <QMetaObject>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>

#include <iterator>
#include <stdexcept>
#include <string>
#include <utility>

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include "CommandMessages.h"
#include "DroppedFiles.h"
#include "NativePath.h"
#include "PixelBufferPool.h"
#include "FileFormats.h"
#include "IECursor.h"
#include "TColorBox.h"
#include "TFileDropTarget.h"
#include "TImageIO.h"
#include "TImageMView.h"
#include "TImageView.h"
#include "TPanel.h"
#include "TStatusBar.h"
#include "TUpDown.h"
#include "ProgressDialog.h"
#include "StripCommands.h"
#include "Unit1Helpers.h"
#include "app.h"

TForm1* Form1 = nullptr;

namespace {

// The stored size of the window's client area, and the parts of it.
constexpr int kFormClientWidth = 1329;
constexpr int kFormClientHeight = 576;
constexpr int kToolPanelHeight = 32;
constexpr int kStatusBarHeight = 19;
constexpr int kStripWidth = 202;
// Font height 11 pixels: 8 points at 96 dots per inch.
constexpr int kFormFontPixelSize = 11;
// Status panels: folder, file name, width, height, and a spare one.
constexpr int kFolderPanel = 0, kNamePanel = 1, kWidthPanel = 2, kHeightPanel = 3;

// Hands the memory of the pictures just freed back to the system. The C
// library keeps freed blocks for reuse, in one pool per thread that decoded a
// picture, and the bitmaps keep a few large buffers for the next pictures, so
// without this the resident size after a Clear creeps up with every Open of
// large pictures.
void ReturnFreedMemory() {
  pixel_buffers::ReleaseIdle();
#ifdef __GLIBC__
  malloc_trim(0);
#endif
}

QString FromPath(const std::string& path) { return PathToQString(path); }
std::string ToPath(const QString& path) { return PathFromQString(path); }

// The bottom-left pixel of a picture, the colour around it in a view.
TColor BottomLeftColor(const TIEBitmap& bitmap) { return RGBToColor(bitmap.Pixels(0, bitmap.Height() - 1)); }

// A view's picture becomes a copy of bitmap; an empty bitmap copies nothing.
void AssignToView(TImageView& view, const TIEBitmap& bitmap) {
  if (!bitmap.IsEmpty()) view.IEBitmap()->Assign(bitmap);
}

template <class Handler>
auto Handled(Handler handler) {
  return [handler]() { RunHandler(handler); };
}

}  // namespace

TForm1::TForm1(QWidget* parent) : QMainWindow(parent) {
  CreateControls();
  // The buffers the bitmaps keep for reuse take their room in the budget.
  ImageMView1->Model().Store().CountIdleMemory(TPictureStore::PooledPixelBuffers());
  commands_ = std::make_unique<StripCommands>(ImageMView1->Model(), ImageMView1->MIO());
  RunHandler([this] { FormCreate(this); });
}

TForm1::~TForm1() {
  RunHandler([this] { FormDestroy(this); });
  if (Form1 == this) Form1 = nullptr;
}

// --- the stored form --------------------------------------------------------------

void TForm1::CreateControls() {
  setObjectName(QStringLiteral("Form1"));
  setWindowTitle(tr("Create Thumbnail With IEConvertToThumbnail"));
  // The panel's captions are laid out for Tahoma; where it is missing, a
  // font of similar width keeps them within their places.
  QFont::insertSubstitutions(QStringLiteral("Tahoma"),
                             {QStringLiteral("Liberation Sans"), QStringLiteral("Arimo"), QStringLiteral("Arial"),
                              QStringLiteral("Nimbus Sans"), QStringLiteral("Helvetica"),
                              QStringLiteral("DejaVu Sans Condensed")});
  QFont font(QStringLiteral("Tahoma"));
  font.setPixelSize(kFormFontPixelSize);
  setFont(font);
  setGeometry(0, 0, kFormClientWidth, kFormClientHeight);

  auto* client = new QWidget(this);
  client->setObjectName(QStringLiteral("ClientArea"));
  setCentralWidget(client);
  Panel1 = new TPanel(client);
  Panel1->setObjectName(QStringLiteral("Panel1"));
  Panel1->setGeometry(0, 0, kFormClientWidth, kToolPanelHeight);
  Panel1->setFixedHeight(kToolPanelHeight);
  CreateToolPanel();

  StatusBar1 = new TStatusBar({250, 200, 150, 150, 50}, this);
  StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
  StatusBar1->setFixedHeight(kStatusBarHeight);
  setStatusBar(StatusBar1);

  CreateViews();

  // Panel at the top, strip at the right, main view in the rest.
  auto* rows = new QVBoxLayout(client);
  rows->setContentsMargins(0, 0, 0, 0);
  rows->setSpacing(0);
  rows->addWidget(Panel1);
  auto* columns = new QHBoxLayout;
  columns->setContentsMargins(0, 0, 0, 0);
  columns->setSpacing(0);
  columns->addWidget(ImageView1, 1);
  columns->addWidget(ImageMView1);
  rows->addLayout(columns, 1);

  SetTabOrder();
  ConnectHandlers();
  CreateShortcuts();
  AcceptFileDrops();
}

void TForm1::CreateToolPanel() {
  auto button = [this](const char* name, const QString& caption, QRect place, const QString& hint) {
    auto* b = new QPushButton(caption, Panel1);
    b->setObjectName(QLatin1String(name));
    b->setGeometry(place);
    b->setToolTip(hint);
    b->setAutoDefault(false);
    return b;
  };
  auto checkBox = [this](const char* name, const QString& caption, QRect place, const QString& hint, bool checked) {
    auto* c = new QCheckBox(caption, Panel1);
    c->setObjectName(QLatin1String(name));
    c->setGeometry(place);
    c->setToolTip(hint);
    c->setChecked(checked);
    // The captions are laid out for the narrow gap of the classic check box.
    c->setStyleSheet(QStringLiteral("QCheckBox { spacing: 3px; }"));
    return c;
  };
  auto colorBox = [this](const char* name, QRect place, const QString& hint, TColor selected) {
    auto* c = new TColorBox(Panel1);
    c->setObjectName(QLatin1String(name));
    c->setGeometry(place);
    c->setToolTip(hint);
    c->SetSelected(selected);
    return c;
  };

  Open1 = button("Open1", tr("Open..."), {10, 3, 75, 25}, QString());
  Thumbnail1 = button("Thumbnail1", tr("Thumbnail"), {91, 3, 75, 25}, QString());
  Clear1 = button("Clear1", tr("Clear"), {172, 3, 75, 25}, QString());
  SaveAs1 = button("SaveAs1", tr("SaveAs..."), {253, 3, 75, 25}, tr("Save the thumbnail to a file"));
  // "&&" shows as one "&" and makes no mnemonic.
  CreateAndSaveAll1 = button("CreateAndSaveAll1", tr("Create && Save"), {334, 3, 95, 25},
                             tr("Create thumbnail for all images and save all full size images as tif and "
                                "thumbnails as jpg"));
  Stretch1 = checkBox("Stretch1", tr("Stretch"), {435, 8, 53, 17}, tr("Stretch the thumbnail"), false);
  AddBorder1 = checkBox("AddBorder1", tr("Add Border"), {494, 8, 78, 17},
                        tr("Add a border to the thumbnail"), false);
  BorderColor1 = colorBox("BorderColor1", {571, 5, 145, 22}, tr("Border color"), clWhite);
  AddShadow1 = checkBox("AddShadow1", tr("Add Shadow"), {722, 8, 84, 17}, tr("Add a shadow"), false);

  ShadowOffset1 = new QLineEdit(Panel1);
  ShadowOffset1->setObjectName(QStringLiteral("ShadowOffset1"));
  ShadowOffset1->setGeometry(812, 5, 51, 21);
  ShadowOffset1->setToolTip(tr("Shadow offset"));
  UpDown1 = new TUpDown(Panel1);
  UpDown1->setObjectName(QStringLiteral("UpDown1"));
  UpDown1->setGeometry(863, 5, 17, 21);
  UpDown1->SetMin(0);
  UpDown1->SetMax(100);
  UpDown1->SetIncrement(1);
  UpDown1->SetArrowKeys(true);
  UpDown1->SetWrap(false);
  UpDown1->SetThousands(false);
  UpDown1->SetAssociate(ShadowOffset1);
  UpDown1->SetPosition(4);
  ShadowOffset1->setText(QStringLiteral("4"));

  ShadowColor1 = colorBox("ShadowColor1", {886, 5, 145, 22}, tr("Shadow color"), clBlack);
  BackgroundColor1 = colorBox("BackgroundColor1", {1037, 4, 145, 22}, tr("Background color"), clWhite);
  Fit1 = checkBox("Fit1", tr("Fit"), {1194, 8, 50, 17}, QString(), true);
  Exit1 = button("Exit1", tr("Exit"), {1250, 3, 75, 25}, tr("Exit to windows"));
  Panel1->AnchorRight(Exit1);
  // The window is never narrower than the panel, so that Exit, which follows
  // the right edge, never covers the controls before it.
  Panel1->setMinimumWidth(Panel1->RequiredWidth());
}

void TForm1::CreateViews() {
  auto* client = centralWidget();
  ImageMView1 = new TImageMView(client);
  ImageMView1->setObjectName(QStringLiteral("ImageMView1"));
  ImageMView1->setFixedWidth(kStripWidth);

  ImageView1 = new TImageView(client);
  ImageView1->setObjectName(QStringLiteral("ImageView1"));

  // The preview floats over the main view's top-left corner.
  ImageView2 = new TImageView(ImageView1);
  ImageView2->setObjectName(QStringLiteral("ImageView2"));
  ImageView2->setGeometry(3, 4, 156, 101);
  ImageView2->SetBackground(clWindow);
  // A tall preview (its height is not limited) is shown centred and cropped:
  // scroll bars would cover most of so small a view.
  ImageView2->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  ImageView2->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  ImageView2->raise();

  OpenPictureDialog1.DefaultExt = QStringLiteral("jpg");
  OpenPictureDialog1.AllowMultiSelect = true;
  OpenPictureDialog1.FolderKey = QStringLiteral("dialogs/openFolder");
  SavePictureDialog1.DefaultExt = QStringLiteral("jpg");
  SavePictureDialog1.OverwritePrompt = true;
  // Until something is saved, saving starts where the pictures came from.
  SavePictureDialog1.FolderKey = QStringLiteral("dialogs/saveFolder");
  SavePictureDialog1.FallbackFolderKey = OpenPictureDialog1.FolderKey;
}

void TForm1::SetTabOrder() {
  // The tool panel's order differs from its visual order: the commands that
  // write files come after the options.
  QWidget* order[] = {Open1,     Thumbnail1,  Clear1,       Stretch1,         AddBorder1, BorderColor1,
                      AddShadow1, ShadowOffset1, UpDown1,    ShadowColor1,     BackgroundColor1, Fit1,
                      SaveAs1,   CreateAndSaveAll1, Exit1,   ImageMView1,      ImageView1, ImageView2};
  for (std::size_t i = 0; i + 1 < std::size(order); ++i) setTabOrder(order[i], order[i + 1]);
}

void TForm1::ConnectHandlers() {
  connect(Open1, &QPushButton::clicked, this, Handled([this] { Open1Click(Open1); }));
  connect(Thumbnail1, &QPushButton::clicked, this, Handled([this] { Thumbnail1Click(Thumbnail1); }));
  connect(Clear1, &QPushButton::clicked, this, Handled([this] { Clear1Click(Clear1); }));
  connect(SaveAs1, &QPushButton::clicked, this, Handled([this] { SaveAs1Click(SaveAs1); }));
  connect(CreateAndSaveAll1, &QPushButton::clicked, this,
          Handled([this] { CreateAndSaveAll1Click(CreateAndSaveAll1); }));
  connect(Fit1, &QCheckBox::clicked, this, Handled([this] { Fit1Click(Fit1); }));
  connect(Exit1, &QPushButton::clicked, this, Handled([this] { Exit1Click(Exit1); }));
  ImageMView1->OnImageSelect = [this](QObject* Sender, int idx) {
    RunHandler([this, Sender, idx] { ImageMView1ImageSelect(Sender, idx); });
  };
}

void TForm1::CreateShortcuts() {
  struct Shortcut {
    QAbstractButton* button;
    QKeySequence keys;
  };
  const Shortcut shortcuts[] = {
      {Open1, QKeySequence(Qt::CTRL | Qt::Key_O)},
      {SaveAs1, QKeySequence(Qt::CTRL | Qt::Key_S)},
      {Thumbnail1, QKeySequence(Qt::CTRL | Qt::Key_T)},
      {CreateAndSaveAll1, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S)},
      {Exit1, QKeySequence(Qt::CTRL | Qt::Key_Q)},
      // A plain letter: the offset edit takes it first while it has the focus.
      {Fit1, QKeySequence(Qt::Key_F)},
  };
  for (const Shortcut& s : shortcuts) {
    // A click of the button at once, with the button's own handler.
    auto* shortcut = new QShortcut(s.keys, this);
    connect(shortcut, &QShortcut::activated, s.button, &QAbstractButton::click);
    const QString keys = s.keys.toString(QKeySequence::NativeText);
    const QString hint = s.button->toolTip();
    s.button->setToolTip(hint.isEmpty() ? keys : hint + QStringLiteral(" (") + keys + QLatin1Char(')'));
  }
}

void TForm1::AcceptFileDrops() {
  // The reading starts once the drop is over: a file manager waits for the
  // drop to end, and the reading may show dialogs.
  auto read = [this](const QStringList& paths) {
    QMetaObject::invokeMethod(this, Handled([this, paths] { FilesDropped(paths); }), Qt::QueuedConnection);
  };
  new TFileDropTarget(ImageMView1, read);
  new TFileDropTarget(ImageView1, read);
}

void TForm1::SetDialogRunner(std::shared_ptr<TPictureDialogRunner> runner) {
  OpenPictureDialog1.SetRunner(runner);
  SavePictureDialog1.SetRunner(std::move(runner));
}

// --- creation and destruction -----------------------------------------------------

void TForm1::FormCreate(QObject*) {
  RegisterPictureFormats();
  OpenPictureDialog1.Filter = QString::fromStdString(OpenPictureFilterText());
  // Under "All" the dialog lists the pictures of the other readers too.
  const QString others = QString::fromStdString(OtherPicturesFilterPiece());
  OpenPictureDialog1.AllAlsoMatches = others.mid(others.indexOf(QLatin1Char('|')) + 1);
  SavePictureDialog1.Filter = QString::fromStdString(PictureFilterText(TGraphic));
  ImageMView1->SetModernStyling(false, 150, 125, true, false);
  ImageMView1->Clear();
  ImageView2->Blank();
  ImageMView1->Gestures().Pan.Enabled = true;
  ImageView1->Gestures().Pan.Enabled = true;
  ImageView1->Gestures().Zoom.Enabled = true;
  // The crosshair over the main view (its viewport too, which would show the
  // view's own cursor), the plain arrow over the preview inside it.
  ImageView1->setCursor(IECrosshairCursor());
  ImageView1->viewport()->setCursor(IECrosshairCursor());
  ImageView2->setCursor(Qt::ArrowCursor);
  ImageView2->viewport()->setCursor(Qt::ArrowCursor);
}

void TForm1::FormDestroy(QObject*) { UnregisterPictureFormats(); }

void TForm1::Exit1Click(QObject*) { close(); }

// --- strip, selection and preview -----------------------------------------------

void TForm1::Open1Click(QObject*) {
  OpenPictureDialog1.DefaultExt = QStringLiteral("jpg");
  if (!OpenPictureDialog1.Execute(this)) return;
  OpenFiles(OpenPictureDialog1.Files);
}

void TForm1::OpenFiles(const QStringList& files, const QStringList& earlierFailures) {
  // Every file is tried; those that cannot be read are named together
  // afterwards, and the pictures read stay in the strip.
  OpenResult result;
  RunCommand(tr("Opening"), [&](const CommandControl& control) { result = commands_->Open(files, control); });
  ImageMView1->Update();
  std::vector<CommandFailure> earlier;
  for (const QString& message : earlierFailures) earlier.push_back({-1, QString(), message});
  result.Failures.insert(result.Failures.begin(), earlier.begin(), earlier.end());
  ImageMView1->SetSelectedImage(0);
  const QString failures = result.FailureMessage();
  if (!failures.isEmpty()) throw std::runtime_error(ToPath(failures));
}

void TForm1::FilesDropped(const QStringList& paths) {
  const TDroppedFiles drop = FilesOfDrop(paths);
  OpenFiles(drop.Files, drop.Failures);
}

void TForm1::ImageMView1ImageSelect(QObject*, int idx) {
  // A picture too large for the memory budget is shown reduced, never whole.
  TIEBitmap reduced;
  if (commands_->ReducedPicture(idx, reduced)) {
    ShowSelected(idx, std::move(reduced));
    return;
  }
  // The entry's picture is lent for the work and handed back with write-back
  // on every path: here, or by the lease when an error leaves this early.
  TPictureLease lent = ImageMView1->Lend(idx, /*saveOnExit=*/true);
  TIEBitmap working;
  working.Assign(*lent);
  ShowSelected(idx, std::move(working));
  lent.HandBack(true);
}

void TForm1::ShowSelected(int idx, TIEBitmap working) {
  // The main view shows a copy of the picture; its margin continues the
  // picture's bottom-left pixel.
  AssignToView(*ImageView1, working);
  ImageView1->SetBackground(BottomLeftColor(*ImageView1->IEBitmap()));
  ImageView1->Update();
  // The preview, limited in width only, shows the copy made a thumbnail.
  ConvertToThumbnail(working, ReadThumbnailOptions(), kThumbnailBoxWidth, kPreviewBoxHeight);
  AssignToView(*ImageView2, working);
  ImageView2->SetBackground(BottomLeftColor(*ImageView2->IEBitmap()));
  ImageView2->Update();
  if (Fit1->isChecked()) ImageView1->Fit(true, 0.0);
  // The status bar shows the entry's file and its size as read from the file.
  const TIOParams params = ImageMView1->MIO().Params(idx);
  AFilename = FromPath(params.FileName);
  StatusBar1->SetPanelText(kFolderPanel, ShownText(PathFolder(AFilename)));
  StatusBar1->SetPanelText(kNamePanel, ShownText(PathFileName(AFilename)));
  ShowSize(params.Width, params.Height);
}

void TForm1::Clear1Click(QObject*) {
  ImageMView1->Clear();
  ImageView1->Clear();
  ImageView2->Clear();
  for (int i = 0; i < StatusBar1->PanelCount(); ++i) StatusBar1->SetPanelText(i, QString());
  ReturnFreedMemory();
}

void TForm1::Fit1Click(QObject*) {
  if (Fit1->isChecked())
    ImageView1->Fit(true, 0.0);
  else
    ImageView1->SetZoom(100.0);
}

// --- commands ---------------------------------------------------------------------

void TForm1::Thumbnail1Click(QObject*) {
  // Without a selected entry there is nothing to convert.
  if (ImageMView1->SelectedImage() < 0) return;
  ImageView1->SetZoom(100.0);
  commands_->Thumbnail(ReadThumbnailOptions(), [this](const TIEBitmap& thumbnail) {
    // The main view shows the thumbnail, and its parameters describe it as a JPEG.
    AssignToView(*ImageView1, thumbnail);
    TIOParams& viewParams = ImageView1->IO().Params();
    viewParams.Assign(ImageMView1->MIO().Params(ImageMView1->SelectedImage()));
    viewParams.Width = thumbnail.Width();
    viewParams.Height = thumbnail.Height();
    viewParams.FileType = ioJPEG;
    ImageView1->Update();
    ShowSize(viewParams.Width, viewParams.Height);
  });
}

void TForm1::SaveAs1Click(QObject*) {
  // Nothing selected: nothing to write (the strip would leave an empty file).
  if (ImageMView1->SelectedImage() < 0)
    throw std::runtime_error(NoSelectionMessage().toStdString());
  // The dialog proposes the file last shown.
  const QString extension = PathExtension(AFilename);
  SavePictureDialog1.FileName = PathFileName(AFilename);
  SavePictureDialog1.DefaultExt = RemoveSubText(QStringLiteral("."), extension);
  SavePictureDialog1.Title = tr("SaveAs...");
  SavePictureDialog1.FilterIndex = FindFilterIndex(SavePictureDialog1.Filter, AFilename);
  if (!SavePictureDialog1.Execute(this)) return;
  // Only the folder and the base of the chosen name count, not its extension.
  commands_->SaveAs(SaveAsFileNames(SavePictureDialog1.FileName), ImageView1->IO());
}

void TForm1::CreateAndSaveAll1Click(QObject*) {
  // An empty strip: nothing to do, not even asking for the desktop.
  if (ImageMView1->ImageCount() == 0) return;
  const QString folder = GetDesktopFolder();
  // Every entry is tried; the files not written are named together at the end.
  const TThumbnailOptions options = ReadThumbnailOptions();
  CreateAndSaveResult result;
  RunCommand(tr("Saving"), [&](const CommandControl& control) {
    result = commands_->CreateAndSave(folder, options, control);
  });
  const QString failures = result.FailureMessage();
  // The files not written, then, on a line of its own, what was written where.
  if (!failures.isEmpty())
    throw std::runtime_error(ToPath(failures + QLatin1Char('\n') + result.WrittenMessage(folder)));
}

void TForm1::RunCommand(const QString& verb, const std::function<void(const CommandControl&)>& work) {
  // A request that reaches the window while a command runs (files dropped
  // just before it began) would interleave with it.
  if (running_) throw std::runtime_error(tr("Another command is still running. Try again when it has ended").toStdString());
  cancelRequested_ = false;
  running_ = true;
  try {
    RunWithProgress(this, verb, work, cancelRequested_);
  } catch (...) {
    running_ = false;
    CloseIfAsked();
    throw;
  }
  running_ = false;
  CloseIfAsked();
}

void TForm1::CloseIfAsked() {
  // A close asked for during the work happens once the work has ended.
  if (closeRequested_) QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
}

void TForm1::closeEvent(QCloseEvent* event) {
  if (running_) {
    // The work stops first (no half-written file), then the window closes.
    closeRequested_ = true;
    cancelRequested_ = true;
    event->ignore();
    return;
  }
  QMainWindow::closeEvent(event);
}

// --- shared steps -------------------------------------------------------------------

TThumbnailOptions TForm1::ReadThumbnailOptions() const {
  TThumbnailOptions o;
  o.Stretch = Stretch1->isChecked();
  o.AddBorder = AddBorder1->isChecked();
  o.BorderColor = BorderColor1->Selected();
  o.AddShadow = AddShadow1->isChecked();
  o.ShadowOffset = StrToIntDef(ShadowOffset1->text(), kDefaultShadowOffset);
  o.ShadowColor = ShadowColor1->Selected();
  o.BackgroundColor = BackgroundColor1->Selected();
  return o;
}

void TForm1::ShowSize(int width, int height) {
  StatusBar1->SetPanelText(kWidthPanel, tr("Width: ") + FormatWithThousands(width));
  StatusBar1->SetPanelText(kHeightPanel, tr("Height: ") + FormatWithThousands(height));
}
