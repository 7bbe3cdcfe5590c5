/*
 * Text is read and set through the bounds check in Panel, so a bad index throws EListError instead
 * of reaching the vector.
 */
#include "TStatusBar.h"

#include <QLabel>

#include <string>

#include "TImageMViewModel.h"

TStatusBar::TStatusBar(std::initializer_list<int> panelWidths, QWidget* parent) : QStatusBar(parent) {
  for (int width : panelWidths) {
    auto* panel = new QLabel(this);
    // Taken before the push_back, the size is the new index: Panel0 comes first.
    panel->setObjectName(QStringLiteral("Panel%1").arg(panels_.size()));
    panel->setFixedWidth(width);
    panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    // Otherwise QLabel could render a file name holding tags as rich text.
    panel->setTextFormat(Qt::PlainText);
    addWidget(panel);
    panels_.push_back(panel);
  }
}

QLabel* TStatusBar::Panel(int index) const {
  return index >= 0 && index < PanelCount() ? panels_[std::size_t(index)] : nullptr;
}

QString TStatusBar::PanelText(int index) const {
  QLabel* panel = Panel(index);
  if (!panel) throw EListError(index);
  return panel->text();
}

void TStatusBar::SetPanelText(int index, const QString& text) {
  QLabel* panel = Panel(index);
  if (!panel) throw EListError(index);
  panel->setText(text);
  panel->repaint();  // shown at once, even inside a long handler
}
