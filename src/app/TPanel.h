#pragma once
// A plain panel of the window. Children anchored to its right edge keep their
// distance from that edge when the panel is resized.
#include <QFrame>
#include <vector>

class TPanel : public QFrame {
  Q_OBJECT
 public:
  explicit TPanel(QWidget* parent = nullptr);

  // From now on the child keeps its present distance from the right edge.
  void AnchorRight(QWidget* child);
  // The narrowest the panel can be with every child at its place: beyond the
  // right edge of each child, the distance an anchored child keeps.
  int RequiredWidth() const;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  struct Anchor {
    QWidget* child;
    int rightDistance;
  };
  std::vector<Anchor> anchors_;
};
