#pragma once

#include "platform/foundation/NotificationObservers.h"

#include <QVariantList>

#include <memory>
#include <vector>

class PresetManagerHost;
class QKFile;

// The set's clips the file loader found nowhere, each beside the snapshot
// it was read with, in the order the loader posted them (the missing-files
// window lists them): a file leaves both lists when the loader has relinked
// it or its folder is deleted. Main thread.
class MissingMedia {
 public:
  explicit MissingMedia(PresetManagerHost* host);
  MissingMedia(const MissingMedia&) = delete;
  MissingMedia& operator=(const MissingMedia&) = delete;

  std::vector<std::shared_ptr<QKFile>>& files() { return files_; }
  QVariantList& snapshots() { return snapshots_; }
  void clear();
  // The file loader relinked these.
  void removeRelinked(const std::vector<std::shared_ptr<QKFile>>& files);

 private:
  void removeAt(int index);

  PresetManagerHost* host_;
  std::vector<std::shared_ptr<QKFile>> files_;
  QVariantList snapshots_;
  NotificationObservers observers_;
};
