/*
 * Records each anchored child's gap to the right edge once, then reapplies it at every resize.
 */
#include "TPanel.h"

#include <QResizeEvent>

#include <algorithm>

TPanel::TPanel(QWidget* parent) : QFrame(parent) { setFrameStyle(QFrame::NoFrame); }

void TPanel::AnchorRight(QWidget* child) {
  // A child at x 1250, 75 wide, in a panel 1329 wide keeps 4.
  anchors_.push_back({child, width() - (child->x() + child->width())});
}

int TPanel::RequiredWidth() const {
  int required = 0;
  // Direct children only: x() counts from the parent's left edge.
  for (const QWidget* child : findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
    int distance = 0;
    for (const Anchor& a : anchors_)
      if (a.child == child) distance = a.rightDistance;
    required = std::max(required, child->x() + child->width() + distance);
  }
  return required;
}

void TPanel::resizeEvent(QResizeEvent* event) {
  QFrame::resizeEvent(event);
  for (const Anchor& a : anchors_) a.child->move(width() - a.rightDistance - a.child->width(), a.child->y());
}
