#pragma once
// A pair of arrows bound to a line edit (its Associate). Each click or arrow
// key steps the edit's number by Increment within Min..Max (no wrap-around)
// and writes it as plain digits (with group separators only when Thousands is
// set). Text the user types is not limited by the range.
#include <QWidget>
#include <functional>

class QLineEdit;
class QToolButton;

class TUpDown : public QWidget {
  Q_OBJECT
 public:
  explicit TUpDown(QWidget* parent = nullptr);

  // The edit the arrows work on; it takes the present position as its text.
  void SetAssociate(QLineEdit* edit);
  QLineEdit* Associate() const { return edit_; }

  int Min() const { return min_; }
  int Max() const { return max_; }
  void SetMin(int value) { min_ = value; }
  void SetMax(int value) { max_ = value; }
  int Increment() const { return increment_; }
  void SetIncrement(int value) { increment_ = value; }
  int Position() const { return position_; }
  // Sets the position (kept within Min..Max) and writes it into the edit.
  void SetPosition(int value);
  bool Wrap() const { return wrap_; }
  void SetWrap(bool wrap) { wrap_ = wrap; }
  bool ArrowKeys() const { return arrowKeys_; }
  void SetArrowKeys(bool on) { arrowKeys_ = on; }
  bool Thousands() const { return thousands_; }
  void SetThousands(bool on) { thousands_ = on; }

  // One step up (+Increment) or down, as a click on an arrow does.
  void StepUp() { step(+1); }
  void StepDown() { step(-1); }

  QToolButton* UpButton() const { return up_; }
  QToolButton* DownButton() const { return down_; }

 signals:
  void positionChanged(int position);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void step(int direction);
  int currentValue() const;
  QString formatted(int value) const;

  QLineEdit* edit_ = nullptr;
  QToolButton* up_ = nullptr;
  QToolButton* down_ = nullptr;
  int min_ = 0;
  int max_ = 100;
  int increment_ = 1;
  int position_ = 0;
  bool wrap_ = false;
  bool arrowKeys_ = true;
  bool thousands_ = false;
};
