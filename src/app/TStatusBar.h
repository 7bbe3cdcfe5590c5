#pragma once
// The window's status bar: a row of fixed-width text panels from the left.
#include <QStatusBar>
#include <QString>

#include <initializer_list>
#include <vector>

class QLabel;

class TStatusBar : public QStatusBar {
  Q_OBJECT
 public:
  // One panel per width, in pixels, all empty.
  TStatusBar(std::initializer_list<int> panelWidths, QWidget* parent = nullptr);

  int PanelCount() const { return int(panels_.size()); }
  // The panel's text; the panel shows a new text at once.
  QString PanelText(int index) const;
  void SetPanelText(int index, const QString& text);
  QLabel* Panel(int index) const;  // nullptr outside the panels

 private:
  std::vector<QLabel*> panels_;
};
