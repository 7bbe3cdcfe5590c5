#include "TFileDropTarget.h"

#include <QDir>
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

namespace {
// Copy, else link: the files are only read. A move would have the file
// manager delete them once the drop is over.
Qt::DropAction ReadingAction(Qt::DropActions possible) {
  if (possible & Qt::CopyAction) return Qt::CopyAction;
  if (possible & Qt::LinkAction) return Qt::LinkAction;
  return Qt::IgnoreAction;
}

// Accepts the drag or drop with the reading action when it carries local
// files that may be read; returns their paths (empty: refused).
QStringList TakeLocalFiles(QDropEvent& event) {
  const Qt::DropAction action = ReadingAction(event.possibleActions());
  const QStringList paths = action == Qt::IgnoreAction ? QStringList() : DraggedLocalPaths(event.mimeData());
  if (paths.isEmpty()) {
    event.ignore();
  } else {
    event.setDropAction(action);
    event.accept();
  }
  return paths;
}
}  // namespace

bool TFileDropTarget::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove:
      // Both derive from QDropEvent.
      TakeLocalFiles(*static_cast<QDropEvent*>(event));
      return true;
    case QEvent::Drop: {
      const QStringList paths = TakeLocalFiles(*static_cast<QDropEvent*>(event));
      if (!paths.isEmpty() && handler_) handler_(paths);
      return true;
    }
    default: return QObject::eventFilter(watched, event);
  }
}
