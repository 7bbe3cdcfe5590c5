#include "TPanel.h"

#include <QResizeEvent>

TPanel::TPanel(QWidget* parent) : QFrame(parent) { setFrameStyle(QFrame::NoFrame); }

void TPanel::AnchorRight(QWidget* child) {
  anchors_.push_back({child, width() - (child->x() + child->width())});
}

void TPanel::resizeEvent(QResizeEvent* event) {
  QFrame::resizeEvent(event);
  for (const Anchor& a : anchors_) a.child->move(width() - a.rightDistance - a.child->width(), a.child->y());
}
