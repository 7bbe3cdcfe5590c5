#pragma once
// One finger dragging the content of a scroll area, the same for the views
// and the strip. The content follows the finger from where the touch began;
// a touch that never wanders further than a few pixels is a tap and scrolls
// nothing, so that a tap can select.
#include <QPoint>
#include <QPointF>

class QAbstractScrollArea;
class QTouchEvent;

class TTouchPan {
 public:
  // Follows a touch event of one point on area's viewport. Returns true when
  // the event ends a touch that was a tap.
  bool Follow(QAbstractScrollArea& area, const QTouchEvent& event);
  // Forgets the present touch (a second finger came): the next event of one
  // point starts a new pan from where it is.
  void Reset() { active_ = false; }

 private:
  void Start(QAbstractScrollArea& area, QPointF position);

  bool active_ = false;
  bool panning_ = false;
  QPointF start_;
  QPoint scrollStart_;
};
