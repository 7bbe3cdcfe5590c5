#include "ErrorMessageBox.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextOption>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// The share of the screen the box may take at most, so that it stays clear
// of the screen's edges and panels.
constexpr double kMaxScreenShare = 0.8;
// A short message still gets a box of a usual width.
constexpr int kMinTextWidth = 280;

QRect AvailableScreen(const QWidget* parent) {
  const QScreen* screen = parent ? parent->screen() : QGuiApplication::primaryScreen();
  return screen ? screen->availableGeometry() : QRect(0, 0, 800, 600);
}

}  // namespace

ErrorMessageBox::ErrorMessageBox(QWidget* parent, const QString& text) : QDialog(parent), text_(new QTextEdit(this)) {
  setWindowTitle(QApplication::applicationDisplayName());
  auto* icon = new QLabel(this);
  const int iconSize = style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, this);
  icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxCritical, nullptr, this).pixmap(iconSize, iconSize));
  icon->setAlignment(Qt::AlignTop);

  // Read-only text that looks like a label but can be selected and copied.
  text_->setReadOnly(true);
  text_->setFrameShape(QFrame::NoFrame);
  text_->viewport()->setAutoFillBackground(false);
  text_->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  text_->setLineWrapMode(QTextEdit::WidgetWidth);
  text_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  text_->setPlainText(text);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);

  auto* row = new QHBoxLayout;
  row->addWidget(icon);
  row->addWidget(text_, 1);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(row, 1);
  layout->addWidget(buttons);
  FitToScreen(text);
}

// The text's own width up to the screen's share, then as tall as the wrapped
// text up to the screen's share; beyond that the text scrolls.
void ErrorMessageBox::FitToScreen(const QString& text) {
  const QRect screen = AvailableScreen(parentWidget());
  const int maxWidth = int(screen.width() * kMaxScreenShare);
  const int maxHeight = int(screen.height() * kMaxScreenShare);
  setMaximumSize(maxWidth, maxHeight);

  const QFontMetrics metrics(text_->font());
  int widest = 0;
  for (const QString& line : text.split(QLatin1Char('\n'))) widest = std::max(widest, metrics.horizontalAdvance(line));
  const int margins = 2 * int(text_->document()->documentMargin()) + text_->verticalScrollBar()->sizeHint().width();
  const int around = sizeHint().width() - text_->sizeHint().width();  // icon, spacing, layout margins
  const int textWidth = std::clamp(widest + margins, kMinTextWidth, std::max(kMinTextWidth, maxWidth - around));
  // Laid out apart: the view's own document follows the view's present width.
  QTextDocument measure;
  measure.setDefaultFont(text_->font());
  measure.setDocumentMargin(text_->document()->documentMargin());
  QTextOption wrapping;
  wrapping.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  measure.setDefaultTextOption(wrapping);
  measure.setPlainText(text);
  measure.setTextWidth(textWidth - margins + 2 * measure.documentMargin());
  const int textHeight = int(measure.size().height()) + 2 * text_->frameWidth();
  const int aroundHeight = sizeHint().height() - text_->sizeHint().height();
  text_->setMinimumWidth(textWidth);
  text_->setMinimumHeight(std::min(textHeight, maxHeight - aroundHeight));
  resize(std::min(textWidth + around, maxWidth), std::min(textHeight + aroundHeight, maxHeight));
}
