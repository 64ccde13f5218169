/*
 * Keeps a folder's contents and its grid in step: the contents list holds the order, and the grid
 * holds one content index per occupied cell, rising in reading order. Insertions fill gaps and
 * renumber the cells behind them, removals empty a cell and lower the higher numbers, and
 * resetGridLayout cuts or pads the grid to whole rows. A move is a removal from the source folders
 * followed by an insertion here. Loading from a directory or a snapshot hands the entries to the
 * file loader instead of filling the contents directly. Children are owned through shared
 * pointers, while the parent is a plain pointer.
 */
#include "framework/media/QKFolder.h"

#include "framework/media/CompositorInterface.h"
#include "framework/media/MediaNotifications.h"
#include "framework/media/MediaPaths.h"
#include "framework/media/QKFile.h"
#include "framework/media/QKFileLoaderInterface.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "framework/toolkit/RenameNotifications.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

const QString QKFolder::kPlaceholderName = QStringLiteral("initQKFolderName");
const QString QKFolder::kPlaceholderPath = QStringLiteral("initQKFolderFullPath");
const QString QKFolder::kRootName = QStringLiteral("Main");

namespace {
// Saved snapshots are written and read with these strings, so a changed string would leave that
// value unread in older projects.
const QString kFolderContentKey = QStringLiteral("contentArray");
const QString kFolderGridLayoutArrayKey = QStringLiteral("gridLayoutArray");
const QString kNameKey = QStringLiteral("name");
const QString kUniqueIdKey = QStringLiteral("uniqueFileId");
const QString kFullPathKey = QStringLiteral("fullPath");
const QString kCellsAcrossKey = QStringLiteral("cellsAcross");
const QString kCellsDownKey = QStringLiteral("cellsDown");
}  // namespace

std::shared_ptr<QKFolder> QKFolder::createWithParent(QKFolder* parent, const QString& name,
                                                     CompositorInterface* compositor,
                                                     QKFileLoaderInterface* loader) {
  // The parent gets no entry here: the new folder merely knows its parent, and appears in it once
  // it is passed to addObjects.
  return std::make_shared<QKFolder>(compositor, loader, name, parent);
}

std::shared_ptr<QKFolder> QKFolder::createWithPath(const QString& path,
                                                   CompositorInterface* compositor,
                                                   QKFileLoaderInterface* loader, int cellsAcross) {
  auto folder = std::make_shared<QKFolder>(compositor, loader, QFileInfo(path).fileName());
  folder->fullPath_ = path;
  // resetGridLayout divides by the width, so it must not be 0.
  folder->cellsAcross_ = std::max(cellsAcross, 1);
  QStringList paths;
  QStringList refused;
  for (const QString& entry : MediaPaths::folderEntries(path, refused))
    paths.append(QStringLiteral("%1/%2").arg(path, entry));
  MediaPaths::warnNotUtf8(refused);
  if (loader && !paths.isEmpty()) loader->addTheseFilesToQueue(paths, folder.get(), 0, true);
  return folder;
}

QKFolder::QKFolder(CompositorInterface* compositor, QKFileLoaderInterface* loader,
                   const QString& name, QKFolder* parent)
    : name_(name.isNull() ? kPlaceholderName : name),
      parent_(parent),
      compositor_(compositor),
      loader_(loader) {
  // The ID comes before applyRootRule, which looks at it: without a compositor it stays 0, and a
  // folder with the placeholder name becomes "Main".
  if (compositor_) uniqueFileId_ = compositor_->getUniqueID();
  applyRootRule();
}

QKFolder::~QKFolder() = default;

QString QKFolder::description() const {
  return name_.isNull() ? QStringLiteral("Folder (nil name)")
                        : QStringLiteral("Folder (%1)").arg(name_);
}

void QKFolder::applyRootRule() {
  if (name_ == kPlaceholderName && uniqueFileId_ == 0) name_ = kRootName;
}

QVariantMap QKFolder::returnSnapshot() const {
  QVariantList contents;
  // No file means a sub-folder, whose snapshot nests its own contents the same way.
  for (const Item& item : contents_)
    contents.append(item.file ? item.file->returnSnapshot() : item.folder->returnSnapshot());
  QVariantList grid;
  for (int cell : gridLayout_) grid.append(cell);
  return {{kFolderContentKey, contents},
          {kFolderGridLayoutArrayKey, grid},
          {kNameKey, name_},
          {kUniqueIdKey, qint64(uniqueFileId_)},
          {kFullPathKey, fullPath_},
          {kCellsAcrossKey, qint64(cellsAcross_)},
          {kCellsDownKey, qint64(cellsDown_)}};
}

bool QKFolder::loadFromSnapshot(const QVariantMap& snapshot, CompositorInterface* compositor) {
  compositor_ = compositor;
  bool hasId = false;
  const qlonglong stored = snapshot.value(kUniqueIdKey).toLongLong(&hasId);
  // A stored ID is kept and reported to the compositor. The same test decides further down whether
  // the files are queued as themselves or as copies.
  if (hasId) {
    uniqueFileId_ = long(stored);
    if (compositor_) compositor_->uniqueIDRecovered(uniqueFileId_);
  } else if (compositor_) {
    uniqueFileId_ = compositor_->getUniqueID();
  }
  const bool isCopy = !hasId;
  if (snapshot.contains(kNameKey)) name_ = snapshot.value(kNameKey).toString();
  if (snapshot.contains(kFullPathKey)) fullPath_ = snapshot.value(kFullPathKey).toString();
  // At least 1 across, because the width is a divisor later. The two upper limits multiply to 1024
  // x 2097151 = 2147482624, which still fits an int.
  if (snapshot.contains(kCellsAcrossKey))
    readCells(snapshot.value(kCellsAcrossKey), 1, kMaxCellsAcross, "across", cellsAcross_);
  if (snapshot.contains(kCellsDownKey))
    readCells(snapshot.value(kCellsDownKey), 0, kMaxCellsDown, "down", cellsDown_);
  applyRootRule();
  const QVariantList files = snapshot.value(kFolderContentKey).toList();
  const QVariantList grid = snapshot.value(kFolderGridLayoutArrayKey).toList();
  for (int i = 0; i < grid.size(); ++i) {
    bool ok = false;
    const int v = grid[i].toInt(&ok);
    // A grid of [0, -1, 1] with two files queues file 0 for cell 0 and file 1 for cell 2. Entries
    // that are negative, not numbers or beyond the list queue nothing.
    if (ok && v >= 0 && v < files.size() && loader_) {
      if (isCopy)
        loader_->copyTheseFilesFromSnapshots({files[v]}, this, i, true);
      else
        loader_->addTheseSnapshotsToQueue({files[v]}, this, i, true);
    }
    // Each stored cell starts empty, whatever it held: the stored number would point into
    // contents_ before the file has been added there.
    gridLayout_.push_back(-1);
  }
  // An empty sub-folder is fine; only a folder without a parent fails for having no files.
  if (!files.isEmpty() || parent_) return true;
  Log::line(QStringLiteral("\t\terr: root folder was empty"));
  return false;
}

// The width sizes the grid, so a stored one is taken only as a whole number
// in its range; out of it the folder keeps what it has.
void QKFolder::readCells(const QVariant& stored, int least, int most, const char* which,
                         int& cells) const {
  bool whole = false;
  const qlonglong value = stored.toLongLong(&whole);
  // The comparison as doubles refuses fractions: 8.5 never equals the whole number toLongLong made
  // of it.
  if (whole && value >= least && value <= most && stored.toDouble() == double(value)) {
    cells = int(value);
    return;
  }
  Log::line(QStringLiteral("\t\terr: folder %1 (%2): %3 cells %4, outside %5 to %6; %7 kept")
                .arg(name_, fullPath_, stored.toString(), QLatin1String(which),
                     QString::number(least), QString::number(most), QString::number(cells)));
}

void QKFolder::adopt(const Items& items) {
  for (const Item& item : items) {
    if (item.file) item.file->setParent(this);
    if (item.folder) item.folder->setParent(this);
  }
}

void QKFolder::postAddedWhenFolder(const Items& items) {
  // One notice goes out per batch, however many sub-folders it holds.
  if (std::any_of(items.begin(), items.end(), [](const Item& item) { return item.folder; }))
    NotificationCenter::defaultCenter().post(MediaNotifications::kFolderAdded, this);
}

// Full rows of cells for what is left to place, each taking the next content
// index while any remain.
void QKFolder::appendRows(int remaining, int& last) {
  while (remaining > 0) {
    // Rows are completed with empty cells: at 8 across, 10 items with last = 4 add two rows,
    // holding 5 to 14 and then six times -1.
    for (int c = 0; c < cellsAcross_; ++c) {
      if (remaining > 0) {
        gridLayout_.push_back(++last);
        --remaining;
      } else {
        gridLayout_.push_back(-1);
      }
    }
    ++cellsDown_;
  }
}

void QKFolder::addObjects(const Items& items, int index) {
  if (items.empty()) return;
  const size_t at = size_t(std::clamp(index, 0, int(contents_.size())));
  int remaining = int(items.size());
  int last = -1;
  int placed = 0;
  // Gaps are filled from the top, and numbers behind them rise by the count placed so far: [0, -1,
  // 1] plus one item becomes [0, 1, 2]. Which item shows in which cell follows from the content
  // index, so an item added at index 0 appears in cell 0 and the older ones move along.
  for (int& cell : gridLayout_) {
    if (cell >= 0) {
      last = cell + placed;
      cell = last;
    } else if (remaining > 0) {
      cell = ++last;
      --remaining;
      ++placed;
    }
  }
  appendRows(remaining, last);
  contents_.insert(contents_.begin() + std::ptrdiff_t(at), items.begin(), items.end());
  adopt(items);
  postAddedWhenFolder(items);
}

void QKFolder::addObjectsAtGridIndex(const Items& items, int gridIndex) {
  if (items.empty()) return;
  const size_t g = size_t(std::max(gridIndex, 0));
  // A target beyond the end is reached by padding with empty cells; resetGridLayout completes a
  // partial last row afterwards.
  if (gridLayout_.size() < g) gridLayout_.resize(g, -1);
  int remaining = int(items.size());
  int last = -1;
  int placed = 0;
  int insertAt = -1;
  for (size_t i = 0; i < gridLayout_.size(); ++i) {
    int& cell = gridLayout_[i];
    if (cell >= 0) {
      // The old number of the first occupied cell at or after the target equals the count of
      // contents before it, so the new items are inserted there. It must be read before the cell
      // is raised. One item at cell 1 of [0, -1, -1, 1] gives insertAt 1 and the grid [0, 1, -1,
      // 2].
      if (i >= g && insertAt == -1) insertAt = cell;
      last = cell + placed;
      cell = last;
    } else if (i >= g && remaining > 0) {
      cell = ++last;
      --remaining;
      ++placed;
    }
  }
  appendRows(remaining, last);
  // Nothing was shown from the target on, so the new items go last.
  if (insertAt == -1) insertAt = int(contents_.size());
  contents_.insert(contents_.begin() + insertAt, items.begin(), items.end());
  adopt(items);
  resetGridLayout();
  postAddedWhenFolder(items);
}

QKFolder::Items QKFolder::removeFromGrid(const std::set<int>& indexes) {
  Items removed;
  // Highest index first, so that the smaller ones still to come stay right. Removing 1 and 3 of
  // four contents takes 3 first, then 1, and the cell that held 2 ends with 1.
  for (auto it = indexes.rbegin(); it != indexes.rend(); ++it) {
    const int k = *it;
    if (k < 0 || size_t(k) >= contents_.size()) continue;
    for (int& cell : gridLayout_) {
      if (cell == k) {
        cell = -1;
        // The copied item keeps the object alive after the erase below. The result therefore runs
        // from the highest index to the lowest.
        removed.push_back(contents_[size_t(k)]);
      } else if (cell > k) {
        --cell;
      }
    }
    contents_.erase(contents_.begin() + k);
  }
  resetGridLayout();
  return removed;
}

void QKFolder::removeObjectsAtIndexes(const std::set<int>& indexes) {
  // The returned list still owns the items, so a sub-folder exists while its notice goes out.
  for (const Item& item : removeFromGrid(indexes)) {
    if (item.file)
      item.file->prepareToBeDeleted();
    else
      NotificationCenter::defaultCenter().post(MediaNotifications::kFileFolderDeleted,
                                               item.folder.get());
  }
}

void QKFolder::theseObjectsWereMoved(const std::set<int>& indexes) { removeFromGrid(indexes); }

void QKFolder::clearContents() {
  // The copy keeps the loop valid, and the items alive, should contents_ change meanwhile. A
  // sub-folder is emptied before its own deletion is announced.
  const Items items = contents_;
  for (const Item& item : items) {
    if (item.folder) {
      item.folder->clearContents();
      NotificationCenter::defaultCenter().post(MediaNotifications::kFileFolderDeleted,
                                               item.folder.get());
    } else {
      item.file->prepareToBeDeleted();
    }
  }
  // No rows at all, unlike the one empty row resetGridLayout leaves; the next addObjects appends
  // what it needs.
  cellsDown_ = 0;
  contents_.clear();
  gridLayout_.clear();
}

int QKFolder::getDropIndexAndRemoveItems(const Items& items, const std::vector<int>& indexes,
                                         const std::vector<QKFolder*>& parents, int dropIndex) {
  std::vector<QKFolder*> order;
  for (QKFolder* folder : parents)
    if (folder && std::find(order.begin(), order.end(), folder) == order.end())
      order.push_back(folder);
  // The three lists run in parallel, and entries past the shortest are ignored.
  const size_t n = std::min({items.size(), indexes.size(), parents.size()});
  // Items leaving this folder from before the drop point pull it down: with dropIndex 3 and own
  // items at 0, 2 and 5 moving, the result is 1.
  int lowered = dropIndex;
  for (size_t i = 0; i < n; ++i)
    if (parents[i] == this && indexes[i] < dropIndex) --lowered;
  // Each source folder gives up its items in a single call, because the indexes describe the state
  // before the move and a first removal would shift the rest.
  for (QKFolder* folder : order) {
    std::set<int> theirs;
    for (size_t i = 0; i < n; ++i)
      if (parents[i] == folder) theirs.insert(indexes[i]);
    folder->theseObjectsWereMoved(theirs);
  }
  return lowered;
}

void QKFolder::moveItems(const Items& items, const std::vector<int>& indexes,
                         const std::vector<QKFolder*>& parents, int toIndex) {
  // Tested before anything is removed, so a refused move changes nothing. A folder counts as
  // containing itself, which also stops a drop into itself.
  for (const Item& item : items)
    if (item.folder && item.folder->containsThisFolder(this)) return;
  // Moving A in [A, B, C, D] to index 3 gives 2 once A is out, and the result is [B, C, A, D]: A
  // lands before the item that had index 3.
  const int at = getDropIndexAndRemoveItems(items, indexes, parents, toIndex);
  addObjects(items, at);
}

void QKFolder::moveItemsToGridIndex(const Items& items, const std::vector<int>& indexes,
                                    const std::vector<QKFolder*>& parents, int gridIndex) {
  for (const Item& item : items)
    if (item.folder && item.folder->containsThisFolder(this)) return;
  // The lowered index is not needed here: removal empties cells without shifting them, so
  // gridIndex still means the same place.
  getDropIndexAndRemoveItems(items, indexes, parents, gridIndex);
  addObjectsAtGridIndex(items, gridIndex);
}

bool QKFolder::containsThisFolder(const QKFolder* folder) const {
  if (folder == this) return true;
  return std::any_of(contents_.begin(), contents_.end(), [folder](const Item& item) {
    return item.folder && item.folder->containsThisFolder(folder);
  });
}

QKFolder::Item QKFolder::findFileByUniqueFileId(long uniqueId) {
  // lock() gives null rather than throwing when no shared pointer owns this folder; the result is
  // then empty although the ID matched.
  if (uniqueFileId_ == uniqueId) return {nullptr, weak_from_this().lock()};
  for (const Item& item : contents_) {
    if (item.file && item.file->uniqueFileId() == uniqueId) return item;
    if (item.folder) {
      Item found = item.folder->findFileByUniqueFileId(uniqueId);
      if (found.file || found.folder) return found;
    }
  }
  return {};
}

QKFolder* QKFolder::findFolderByUniqueFileId(long uniqueId) {
  if (uniqueFileId_ == uniqueId) return this;
  for (const Item& item : contents_)
    if (item.folder)
      if (QKFolder* found = item.folder->findFolderByUniqueFileId(uniqueId)) return found;
  return nullptr;
}

QKFolder* QKFolder::findFolderWithName(const QString& name) {
  // Names need not be unique: this folder comes first, then the first match depth first.
  if (name_ == name) return this;
  for (const Item& item : contents_)
    if (item.folder)
      if (QKFolder* found = item.folder->findFolderWithName(name)) return found;
  return nullptr;
}

int QKFolder::lastFilledGridIndex() const {
  for (int i = int(gridLayout_.size()) - 1; i >= 0; --i)
    if (gridLayout_[size_t(i)] >= 0) return i;
  return -1;
}

int QKFolder::gridIndexOfObject(const Item& item) const {
  const auto found = std::find(contents_.begin(), contents_.end(), item);
  if (found == contents_.end()) return -1;
  // Two lookups: item to content index, then content index to cell. Either one failing gives -1.
  const int k = int(found - contents_.begin());
  const auto cell = std::find(gridLayout_.begin(), gridLayout_.end(), k);
  return cell == gridLayout_.end() ? -1 : int(cell - gridLayout_.begin());
}

QKFolder::Items QKFolder::filesWhere(bool valid) const {
  Items kept;
  // Sub-folders pass whatever `valid` is, so they appear among the missing and the available files
  // alike.
  for (const Item& item : contents_)
    if (item.folder || item.file->validFile() == valid) kept.push_back(item);
  return kept;
}

QKFolder::Items QKFolder::missingFilesArray() const { return filesWhere(false); }
QKFolder::Items QKFolder::availableFilesArray() const { return filesWhere(true); }

void QKFolder::setName(const QString& name) {
  const QString old = name_;
  name_ = name;
  // Posted after the name has changed, so observers read the new one. Setting the same name again
  // still posts; a null name on either side does not.
  if (!old.isNull() && !name.isNull())
    NotificationCenter::defaultCenter().post(
        MediaNotifications::kFolderRenamed, this,
        {{RenameNotifications::kOldNameKey, old}, {RenameNotifications::kNewNameKey, name}});
}

// A width below one cell is taken as one.
void QKFolder::setCellsAcross(int cellsAcross) {
  cellsAcross = std::clamp(cellsAcross, 1, kMaxCellsAcross);
  if (cellsAcross == cellsAcross_) return;
  cellsAcross_ = cellsAcross;
  // Cell numbers stay and the rows wrap anew: cell 9 is in the second row at 8 across and in the
  // third at 4.
  resetGridLayout();
}

void QKFolder::resetGridLayout() {
  const int last = lastFilledGridIndex();
  // Last filled cell 9 at 4 across gives 9 / 4 + 1 = 3 rows, or 12 cells. What the resize cuts off
  // lies behind the last filled cell, so no content loses its cell.
  cellsDown_ = last < 0 ? 1 : last / cellsAcross_ + 1;
  gridLayout_.resize(size_t(cellsAcross_ * cellsDown_), -1);
}
