/*
 * Steps the number held in a line edit. Arrow clicks and the edit's Up and Down keys both reach
 * step(), which reads the number through currentValue(), adds the increment and passes the result
 * to SetPosition(). That method clamps, rewrites the edit's text and emits positionChanged, so
 * typed text reaches position_ only with a step.
 */
#include "TUpDown.h"

#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QLocale>
#include <QToolButton>
#include <algorithm>

TUpDown::TUpDown(QWidget* parent) : QWidget(parent), up_(new QToolButton(this)), down_(new QToolButton(this)) {
  for (QToolButton* button : {up_, down_}) {
    button->setAutoRepeat(true);
    // Clicking an arrow leaves the keyboard focus in the edit.
    button->setFocusPolicy(Qt::NoFocus);
  }
  up_->setArrowType(Qt::UpArrow);
  down_->setArrowType(Qt::DownArrow);
  connect(up_, &QToolButton::clicked, this, [this] { StepUp(); });
  connect(down_, &QToolButton::clicked, this, [this] { StepDown(); });
}

void TUpDown::SetAssociate(QLineEdit* edit) {
  if (edit_) edit_->removeEventFilter(this);
  edit_ = edit;
  if (!edit_) return;
  edit_->installEventFilter(this);
  edit_->setText(formatted(position_));
}

void TUpDown::SetPosition(int value) {
  // std::clamp needs min_ <= max_; the setters leave that to the caller.
  position_ = std::clamp(value, min_, max_);
  if (edit_) edit_->setText(formatted(position_));
  emit positionChanged(position_);
}

int TUpDown::currentValue() const {
  // The edit's text counts when it holds a number (typed text is not limited
  // by the range); otherwise the last position.
  if (!edit_) return position_;
  bool ok = false;
  // The system locale comes first because formatted() may have written group separators.
  const int typed = QLocale::system().toInt(edit_->text().trimmed(), &ok);
  if (ok) return typed;
  const int plain = edit_->text().trimmed().toInt(&ok);
  return ok ? plain : position_;
}

QString TUpDown::formatted(int value) const {
  return thousands_ ? QLocale::system().toString(value) : QString::number(value);
}

void TUpDown::step(int direction) {
  const long long value = currentValue();
  // Wider than int, so a step near the int limits cannot overflow.
  long long next = value + static_cast<long long>(direction) * increment_;
  // Wrapping starts only from the limit: with 0..100 and increment 10, 95 goes to 100, and the
  // next step to 0.
  if (next > max_) next = (wrap_ && value >= max_) ? min_ : max_;
  if (next < min_) next = (wrap_ && value <= min_) ? max_ : min_;
  SetPosition(int(next));
}

bool TUpDown::eventFilter(QObject* watched, QEvent* event) {
  if (watched == edit_ && arrowKeys_ && event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Up || key == Qt::Key_Down) {
      step(key == Qt::Key_Up ? +1 : -1);
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

void TUpDown::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  const int half = height() / 2;
  up_->setGeometry(0, 0, width(), half);
  down_->setGeometry(0, half, width(), height() - half);
}
