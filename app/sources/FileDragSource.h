#pragma once

#include <QVariantMap>

// Where a drag of media files ("QKMBDragType") starts: it tells which files
// it carries, as {"rowArray": files} or {"uniqueIdArray": IDs}. The media
// bin's grid is one; the source panels take their drops from it.
class FileDragSource {
 public:
  virtual ~FileDragSource() = default;
  virtual QVariantMap dragContents() const = 0;
};
