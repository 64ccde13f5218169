/*
 * Collects the files reported missing and their snapshots in two lists matched by index. A
 * missing-file notification appends to both; a deletion notification or removeRelinked takes the
 * entry out of both, through removeAt. Callers of files() and snapshots() get the lists themselves
 * and must keep them in step.
 */
#include "app/shell/MissingMedia.h"

#include "app/shell/PresetManagerHost.h"
#include "framework/media/MediaNotifications.h"
#include "framework/media/QKFile.h"

#include <algorithm>

// The loader posts before it places the file: found nowhere yet, the file
// posted is the one that will be placed.
MissingMedia::MissingMedia(PresetManagerHost* host) : host_(host) {
  observers_.observe(MediaNotifications::kMissingFile, nullptr, [this](const Notification& note) {
    auto* posted = static_cast<QKFile*>(note.object);
    if (!posted) return;
    std::shared_ptr<QKFile> file =
        host_ ? host_->fileForUniqueFileId(posted->uniqueFileId()) : nullptr;
    // A file the host does not know is taken from its own weak pointer; one held by no shared
    // pointer gives null and is left out.
    if (!file) file = posted->weak_from_this().lock();
    if (!file) return;
    files_.push_back(file);
    // A note without the key still appends an empty value, which keeps the indexes matched.
    snapshots_.append(note.userInfo.value(MediaNotifications::kMissingFileSnapKey));
  });
  observers_.observe(
      MediaNotifications::kFileFolderDeleted, nullptr, [this](const Notification& note) {
        const auto found = std::find_if(
            files_.begin(), files_.end(),
            [&note](const std::shared_ptr<QKFile>& file) { return file.get() == note.object; });
        if (found == files_.end()) return;
        removeAt(int(found - files_.begin()));
        if (host_) host_->updateMissingFilesWindow();
      });
}

void MissingMedia::clear() {
  files_.clear();
  snapshots_.clear();
}

void MissingMedia::removeAt(int index) {
  files_.erase(files_.begin() + index);
  if (index < snapshots_.size()) snapshots_.removeAt(index);
}

void MissingMedia::removeRelinked(const std::vector<std::shared_ptr<QKFile>>& files) {
  for (const std::shared_ptr<QKFile>& file : files) {
    const auto found = std::find(files_.begin(), files_.end(), file);
    if (found != files_.end()) removeAt(int(found - files_.begin()));
  }
}
