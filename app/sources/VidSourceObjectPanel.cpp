/*
 * Lets a panel take a single dragged media file for its source, and stretches the panel's controls
 * with its width. Entering, moving and dropping all judge the drag through acceptedFile, so a drop
 * follows the same rule as the feedback shown before it. Stretching works once
 * keepControlsAcrossWidth has recorded the frames, so it must be called after the controls are
 * placed; later resizes start from those recorded frames, and rounding does not build up.
 */
#include "app/sources/VidSourceObjectPanel.h"

#include "app/sources/FileDragSource.h"
#include "app/sources/SourceFileLookup.h"
#include "app/compositor/VidSourceObject.h"
#include "framework/media/QKFile.h"
#include "framework/media/QKQTFile.h"

#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QResizeEvent>

#include <algorithm>

const QString VidSourceObjectPanel::kDragType = QStringLiteral("QKMBDragType");

VidSourceObjectPanel::VidSourceObjectPanel(QWidget* parent) : QWidget(parent) {
  setAcceptDrops(true);
  setAutoFillBackground(true);
}

void VidSourceObjectPanel::keepControlsAcrossWidth() {
  designWidth_ = width();
  designFrames_.clear();
  // Direct children are enough: a nested widget's frame is relative to its parent and moves with
  // it.
  for (QWidget* control : findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
    designFrames_.emplace_back(control, control->geometry());
}

void VidSourceObjectPanel::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  stretchControls();
}

// Both edges of a control scale with the panel: the gaps between controls
// grow with them.
void VidSourceObjectPanel::stretchControls() {
  if (designWidth_ <= 0) return;
  const double scale = double(width()) / designWidth_;
  for (const auto& [control, frame] : designFrames_) {
    if (!control) continue;
    // Edges are rounded, not widths, so controls that touch still touch. From a design width of
    // 320 to 480, a control at 4 that is 24 wide gets the edges 6 and 42.
    const int left = qRound(frame.left() * scale);
    const int right = qRound((frame.left() + frame.width()) * scale);
    control->setGeometry(left, frame.top(), std::max(1, right - left), frame.height());
  }
}

QVariantMap VidSourceObjectPanel::contentsOf(const QObject* dragSource) {
  // A drag from another application has a null source; the cast keeps it null, the contents are
  // empty and the drag is refused.
  const auto* files = dynamic_cast<const FileDragSource*>(dragSource);
  return files ? files->dragContents() : QVariantMap();
}

std::shared_ptr<QKFile> VidSourceObjectPanel::acceptedFile(const QVariantMap& dragContents) const {
  std::shared_ptr<QKFile> file;
  const QVariantList rows = dragContents.value(QStringLiteral("rowArray")).toList();
  const QVariantList ids = dragContents.value(QStringLiteral("uniqueIdArray")).toList();
  // IDs count only when there are no rows: several rows refuse the drag even if a single ID comes
  // with them.
  if (!rows.isEmpty()) {
    if (rows.size() != 1) return nullptr;
    file = rows.first().value<std::shared_ptr<QKFile>>();
  } else if (ids.size() == 1) {
    file = SourceFileLookup::fileForUniqueId(long(ids.first().toLongLong()));
  }
  if (!file) return nullptr;
  if (!acceptsAnyFile() && !std::dynamic_pointer_cast<QKQTFile>(file)) return nullptr;
  return file;
}

bool VidSourceObjectPanel::performDrop(const QVariantMap& dragContents) {
  const std::shared_ptr<QKFile> file = acceptedFile(dragContents);
  const std::shared_ptr<VidSourceObject> source = myObject_.lock();
  if (!file || !source) return false;
  source->loadThisFile(file);
  return true;
}

void VidSourceObjectPanel::dragEnterEvent(QDragEnterEvent* event) {
  if (event->mimeData()->hasFormat(kDragType) && acceptedFile(contentsOf(event->source())))
    event->acceptProposedAction();
  else
    event->ignore();
}

void VidSourceObjectPanel::dragMoveEvent(QDragMoveEvent* event) {
  if (event->mimeData()->hasFormat(kDragType) && acceptedFile(contentsOf(event->source())))
    event->acceptProposedAction();
  else
    event->ignore();
}

void VidSourceObjectPanel::dropEvent(QDropEvent* event) {
  if (event->mimeData()->hasFormat(kDragType) && performDrop(contentsOf(event->source())))
    event->acceptProposedAction();
  else
    event->ignore();
}
