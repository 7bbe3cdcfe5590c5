#include "TFileDropTarget.h"

#include <QDir>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>
#include <QWidget>

#include <utility>

QStringList DraggedLocalPaths(const QMimeData* data) {
  if (!data || !data->hasUrls()) return {};
  QStringList paths;
  for (const QUrl& url : data->urls()) {
    if (!url.isLocalFile() || url.toLocalFile().isEmpty()) return {};
    // The path helpers of a Windows build expect "\".
    paths << QDir::toNativeSeparators(url.toLocalFile());
  }
  return paths;
}

TFileDropTarget::TFileDropTarget(QWidget* target, Handler handler) : QObject(target), handler_(std::move(handler)) {
  target->setAcceptDrops(true);
  target->installEventFilter(this);
}

bool TFileDropTarget::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
      // DragEnter derives from DragMove.
      auto* drag = static_cast<QDragMoveEvent*>(event);
      if (DraggedLocalPaths(drag->mimeData()).isEmpty()) {
        drag->ignore();
      } else {
        drag->setDropAction(Qt::CopyAction);
        drag->accept();
      }
      return true;
    }
    case QEvent::Drop: {
      auto* drop = static_cast<QDropEvent*>(event);
      const QStringList paths = DraggedLocalPaths(drop->mimeData());
      if (paths.isEmpty()) {
        drop->ignore();
        return true;
      }
      drop->setDropAction(Qt::CopyAction);
      drop->accept();
      if (handler_) handler_(paths);
      return true;
    }
    default: return QObject::eventFilter(watched, event);
  }
}
