#pragma once
// Lets a widget take files dragged onto it from a file manager. A drag is
// accepted, and the cursor shows it, only when it carries local files or
// folders and nothing else, and only as a copy or a link (never a move, after
// which the file manager would delete them); a drop hands their paths, in the
// drag's order, to the handler.
#include <QObject>
#include <QStringList>

#include <functional>

class QMimeData;
class QWidget;

class TFileDropTarget : public QObject {
 public:
  using Handler = std::function<void(const QStringList& paths)>;
  // Makes target accept drops; the object lives as long as target.
  TFileDropTarget(QWidget* target, Handler handler);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  Handler handler_;
};

// The local paths a drag carries, in its order; empty when it carries no URL
// or any URL that is not a local file (a web address, a remote share).
QStringList DraggedLocalPaths(const QMimeData* data);
