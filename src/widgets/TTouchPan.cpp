/*
 * Turns one-finger touch events into scroll bar values, computed from the position and scroll
 * values stored by Start rather than from the previous event, so rounding never accumulates.
 */
#include "TTouchPan.h"

#include <QAbstractScrollArea>
#include <QScrollBar>
#include <QTouchEvent>

namespace {
// How far a finger may wander, in pixels, before a touch counts as a pan, not a tap.
constexpr double kTapSlop = 8.0;
}  // namespace

void TTouchPan::Start(QAbstractScrollArea& area, QPointF position) {
  active_ = true;
  panning_ = false;
  start_ = position;
  scrollStart_ = QPoint(area.horizontalScrollBar()->value(), area.verticalScrollBar()->value());
}

bool TTouchPan::Follow(QAbstractScrollArea& area, const QTouchEvent& event) {
  if (event.points().isEmpty()) return false;
  const QPointF position = event.points().front().position();
  // After Reset the next event may be no TouchBegin, so an inactive state also starts here.
  if (event.type() == QEvent::TouchBegin || !active_) Start(area, position);
  // Manhattan length adds both axes: 5 across and 4 down give 9, a pan.
  if ((position - start_).manhattanLength() > kTapSlop) panning_ = true;
  if (panning_) {
    const QPoint moved = (position - start_).toPoint();
    area.horizontalScrollBar()->setValue(scrollStart_.x() - moved.x());
    area.verticalScrollBar()->setValue(scrollStart_.y() - moved.y());
  }
  if (event.type() != QEvent::TouchEnd) return false;
  active_ = false;
  return !panning_;
}
