/*
 * Holds the cells of one page and keeps files at their positions while the page is edited, saved
 * and restored. Insertions go through insertCells, which lets blanks absorb the shift, and
 * createSnapshot runs the same routine over stored cells, so a file still queued is saved where it
 * would land. Restoring places no file directly: each stored entry is handed to the loader with
 * its cell index. Edits here take no lock, so the caller has to hold the one that guards the page.
 */
#include "framework/media/QKPage.h"

#include "framework/media/CompositorInterface.h"
#include "framework/media/MediaNotifications.h"
#include "framework/media/QKFile.h"
#include "framework/media/QKFileLoaderInterface.h"
#include "framework/media/QKTapFile.h"
#include "framework/media/QKTextFile.h"
#include "framework/media/QKURLFile.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "framework/toolkit/RenameNotifications.h"

#include <algorithm>

const QString QKPage::kContentsKey = QStringLiteral("contents");
const QString QKPage::kNameKey = QStringLiteral("name");
const QString QKPage::kUniqueIdKey = QStringLiteral("uniqueFileId");
const QString QKPage::kNewPageName = QStringLiteral("New Page");
const QString QKPage::kUntitledText = QStringLiteral("untitled text");
const QString QKPage::kURLStringDefaultKey = QStringLiteral("urlStringDefault");
const QString QKPage::kDefaultURLString = QStringLiteral("about:blank");

namespace {
const QString kContentArrayKey = QStringLiteral("contentArray");
const QString kGridLayoutArrayKey = QStringLiteral("gridLayoutArray");

// The two overloads let the templates below work on live cells, where null is a blank, and on
// snapshot cells, where an invalid QVariant is one.
bool isBlank(const QKPage::Cell& cell) { return !cell; }
bool isBlank(const QVariant& cell) { return !cell.isValid(); }

template <typename Cell>
void removeTrailingBlanks(std::vector<Cell>& cells) {
  while (!cells.empty() && isBlank(cells.back())) cells.pop_back();
}

// The files stand from `at` on; the first run of blanks after them absorbs
// as much of the shift as it has blanks.
template <typename Cell>
void insertCells(std::vector<Cell>& cells, const std::vector<Cell>& files, size_t at) {
  // An insertion past the end pads with blanks: at 3 in an empty row gives three blanks, then the
  // files.
  if (cells.size() < at) cells.resize(at);
  cells.insert(cells.begin() + std::ptrdiff_t(at), files.begin(), files.end());
  const size_t n = files.size();
  const auto blank = [](const Cell& cell) { return isBlank(cell); };
  // With A, B, blank, blank, C and X inserted at 1, the row becomes A, X, B, blank, blank, C; the
  // first blank is at 3 and one is erased, so C is back at cell 4.
  auto first = std::find_if(cells.begin() + std::ptrdiff_t(at + n), cells.end(), blank);
  auto last = first;
  while (last != cells.end() && isBlank(*last) && size_t(last - first) < n) ++last;
  cells.erase(first, last);
  removeTrailingBlanks(cells);
}
}  // namespace

std::shared_ptr<QKPage> QKPage::createPageWithCompositor(CompositorInterface* compositor,
                                                         QKFileLoaderInterface* loader) {
  return std::make_shared<QKPage>(compositor, loader);
}

QKPage::QKPage(CompositorInterface* compositor, QKFileLoaderInterface* loader)
    : name_(kNewPageName), compositor_(compositor), loader_(loader) {
  // Without a compositor the ID stays 0, so a lookup by ID cannot tell two such pages apart.
  if (compositor_) uniqueFileId_ = compositor_->getUniqueID();
}

QKPage::~QKPage() = default;

QString QKPage::description() const {
  return name_.isNull() ? QStringLiteral("Page (nil name)")
                        : QStringLiteral("Page (%1)").arg(name_);
}

QVariantMap QKPage::createSnapshot() const {
  std::vector<QVariant> cells;
  cells.reserve(contents_.size());
  for (const Cell& cell : contents_)
    cells.push_back(cell ? QVariant(cell->returnSnapshot()) : QVariant());
  // Queued files go in one after another in the loader's order, as each insertion can move the
  // cells the next one counts from; a negative index means the end of the row.
  if (loader_)
    for (const auto& [index, snapshot] : loader_->snapshotsQueuedFor(uniqueFileId_))
      insertCells(cells, {QVariant(snapshot)}, index < 0 ? cells.size() : size_t(index));
  QVariantList stored;
  stored.reserve(qsizetype(cells.size()));
  // Blanks are written as kBlank, a plain number, so that loadSnapshot, which takes only map
  // cells, passes over them.
  for (const QVariant& cell : cells) stored.append(isBlank(cell) ? QVariant(kBlank) : cell);
  return {{kContentsKey, stored}, {kNameKey, name_}, {kUniqueIdKey, qint64(uniqueFileId_)}};
}

// The stored ID goes back to the counter, so no later page or file is given
// the same one.
void QKPage::takeNameAndId(const QVariantMap& snapshot) {
  if (snapshot.contains(kNameKey)) setName(snapshot.value(kNameKey).toString());
  bool ok = false;
  const qlonglong stored = snapshot.value(kUniqueIdKey).toLongLong(&ok);
  // A missing or unreadable ID leaves the one given by the constructor in place.
  if (!ok) return;
  uniqueFileId_ = long(stored);
  if (compositor_) compositor_->uniqueIDRecovered(uniqueFileId_);
}

void QKPage::queueOne(const QVariant& fileSnapshot, int index, bool asCopy) {
  if (!loader_) return;
  if (asCopy)
    loader_->copyTheseFilesFromSnapshots({fileSnapshot}, this, index, false);
  else
    loader_->addTheseSnapshotsToQueue({fileSnapshot}, this, index, false);
}

void QKPage::loadSnapshot(const QVariantMap& snapshot) {
  takeNameAndId(snapshot);
  const QVariantList cells = snapshot.value(kContentsKey).toList();
  // p counts blanks too, so each file is queued for the cell it was saved from.
  for (int p = 0; p < cells.size(); ++p)
    if (cells[p].typeId() == QMetaType::QVariantMap) queueOne(cells[p], p, false);
}

void QKPage::loadFolderSnapshot(const QVariantMap& snapshot) {
  wasFolder_ = true;
  takeNameAndId(snapshot);
  const QVariantList files = snapshot.value(kContentArrayKey).toList();
  const QVariantList grid = snapshot.value(kGridLayoutArrayKey).toList();
  for (int p = 0; p < grid.size(); ++p) {
    bool ok = false;
    const int v = grid[p].toInt(&ok);
    // The grid holds indexes into files: a grid of 1, -1, 0 queues files[1] for cell 0 and
    // files[0] for cell 2, and nothing for cell 1.
    if (ok && v >= 0 && v < files.size()) queueOne(files[v], p, false);
  }
}

void QKPage::copyPageFromSnapshot(const QVariantMap& snapshot) {
  // The stored ID is left unread, so that the copy and its original do not share one.
  if (snapshot.contains(kNameKey))
    setName(QStringLiteral("%1 copy").arg(snapshot.value(kNameKey).toString()));
  const QVariantList cells = snapshot.value(kContentsKey).toList();
  for (int p = 0; p < cells.size(); ++p)
    if (cells[p].typeId() == QMetaType::QVariantMap) queueOne(cells[p], p, true);
}

void QKPage::addObjects(const Cells& files, int index) {
  if (files.empty()) return;
  insertCells(contents_, files, size_t(std::max(index, 0)));
  for (const Cell& file : files)
    if (file) file->setParent(this);
}

void QKPage::addTapFileNamed(const QString& tapName, int index) {
  if (tapName.isNull()) return;
  addObjects({QKTapFile::createWithTapName(tapName, compositor_)}, index);
}

void QKPage::addTextFileAtIndex(int index) {
  addObjects({QKTextFile::createWithName(kUntitledText, compositor_)}, index);
}

std::shared_ptr<QKURLFile> QKPage::addURLFileAtIndex(int index) {
  QString address = UserDefaults::standard().stringValue(kURLStringDefaultKey);
  if (address.isEmpty()) address = kDefaultURLString;
  std::shared_ptr<QKURLFile> file = QKURLFile::createWithURLString(compositor_, address);
  addObjects({file}, index);
  return file;
}

QKPage::Cells QKPage::removeObjectsAtIndexes(const std::set<int>& indexes,
                                             bool replaceWithBlankSpaces) {
  Cells removed;
  // Highest index first, since an erase moves the later cells down: for 1 and 3, erasing 1 first
  // would leave the file of cell 3 at 2. Inserting at the front of removed puts the files back in
  // cell order.
  for (auto it = indexes.rbegin(); it != indexes.rend(); ++it) {
    const int i = *it;
    if (i < 0 || size_t(i) >= contents_.size()) continue;
    if (contents_[size_t(i)]) removed.insert(removed.begin(), contents_[size_t(i)]);
    if (replaceWithBlankSpaces)
      contents_[size_t(i)] = nullptr;
    else
      contents_.erase(contents_.begin() + i);
  }
  removeTrailingBlanks(contents_);
  return removed;
}

void QKPage::closeGapAtIndex(int index) {
  if (index < 0 || size_t(index) >= contents_.size() || contents_[size_t(index)]) return;
  // Widens from index both ways to the whole run: in A, blank, blank, B, index 2 gives start 1 and
  // end 3, leaving A, B.
  size_t start = size_t(index);
  while (start > 0 && !contents_[start - 1]) --start;
  size_t end = size_t(index) + 1;
  while (end < contents_.size() && !contents_[end]) ++end;
  contents_.erase(contents_.begin() + std::ptrdiff_t(start),
                  contents_.begin() + std::ptrdiff_t(end));
}

void QKPage::removeEndFillerBlanks() { removeTrailingBlanks(contents_); }

void QKPage::removeAllBlanks() {
  contents_.erase(std::remove(contents_.begin(), contents_.end(), nullptr), contents_.end());
}

QKPage::Cell QKPage::fileForUniqueId(long uniqueId) const {
  for (const Cell& cell : contents_)
    if (cell && cell->uniqueFileId() == uniqueId) return cell;
  return nullptr;
}

int QKPage::firstFileIndex() const {
  for (int i = int(contents_.size()) - 1; i >= 0; --i)
    if (contents_[size_t(i)]) return i;
  return -1;
}

QKPage::Cells QKPage::filesOnlyContents() const {
  Cells files;
  std::copy_if(contents_.begin(), contents_.end(), std::back_inserter(files),
               [](const Cell& cell) { return cell != nullptr; });
  return files;
}

// Turns a position among the files alone into a cell index. With A, blank, B, position 1 gives
// cell 2; position 2, past the last file, gives 3, the end of the row, where an insertion appends.
int QKPage::convertFilesOnlyIndexToContentsIndex(int index) const {
  if (index < 0) return -1;
  int seen = 0;
  for (size_t i = 0; i < contents_.size(); ++i)
    if (contents_[i] && seen++ == index) return int(i);
  return int(contents_.size());
}

QKPage::Cells QKPage::missingFilesArray() const {
  Cells files;
  for (const Cell& cell : contents_)
    if (cell && !cell->validFile()) files.push_back(cell);
  return files;
}

QKPage::Cells QKPage::availableFilesArray() const {
  Cells files;
  for (const Cell& cell : contents_)
    if (cell && cell->validFile()) files.push_back(cell);
  return files;
}

void QKPage::prepareToBeDeleted() {
  for (const Cell& cell : contents_)
    if (cell) cell->prepareToBeDeleted();
}

void QKPage::setName(const QString& name) { announceRename(exchangeName(name)); }

QString QKPage::exchangeName(const QString& name) {
  QString old = name_;
  name_ = name;
  return old;
}

void QKPage::announceRename(const QString& oldName) {
  // Null is tested, not empty: a change to or from an empty name is still posted, and so is a
  // rename to the same name.
  if (!oldName.isNull() && !name_.isNull())
    NotificationCenter::defaultCenter().post(
        MediaNotifications::kFolderRenamed, this,
        {{RenameNotifications::kOldNameKey, oldName}, {RenameNotifications::kNewNameKey, name_}});
}
