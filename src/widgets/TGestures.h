#pragma once
// Which touch gestures a widget answers. The widgets read these flags at the
// moment a touch arrives, so switching them takes effect at once.

#include <QEvent>

struct TGestureOption {
  bool Enabled = false;
};

struct TGestures {
  TGestureOption Pan;   // one finger drags the content
  TGestureOption Zoom;  // two fingers pinch to zoom (views only)
};

inline bool IsTouchEvent(const QEvent& event) {
  const QEvent::Type type = event.type();
  return type == QEvent::TouchBegin || type == QEvent::TouchUpdate || type == QEvent::TouchEnd;
}
