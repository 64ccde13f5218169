/*
 * Keeps the ordered list of pages and applies edits to it and to the files on its pages. One
 * shared lock guards both: lookups and snapshots hold it shared, edits hold it alone, and since a
 * thread must not take it twice, the locked lookups leave it to their caller. Removed pages and
 * files move into local lists, so that their preparation for deletion runs once the lock is free.
 * Files from directories and snapshots are not placed here but queued with the host's loader. A
 * stored set is measured against the limits before it replaces the pages.
 */
#include "framework/media/QKPageController.h"

#include "framework/media/MediaNotifications.h"
#include "framework/media/MediaPaths.h"
#include "framework/media/QKFile.h"
#include "framework/media/QKFileLoaderInterface.h"
#include "framework/media/QKMediaBinHost.h"
#include "framework/media/QKPage.h"
#include "framework/media/QKQTFile.h"
#include "framework/media/QKURLFile.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>

#include <algorithm>
#include <map>

const QString QKPageController::kPagesKey = QStringLiteral("pages");

namespace {
const QString kAllInputs = QStringLiteral("<all>");
const QString kNoInput = QStringLiteral("<none>");
const QString kFolderPageContents = QStringLiteral("contentArray");
const QString kFolderGridLayout = QStringLiteral("gridLayoutArray");

// A nib can be a directory, so without this test it would be walked like a folder of media.
bool isNib(const QString& path) {
  return QFileInfo(path).suffix().compare(QLatin1String("nib"), Qt::CaseInsensitive) == 0;
}
}  // namespace

// The directories already loaded in one walk, by canonical path, so that a
// link back up the tree is not followed again.
struct QKPageController::DirectoryWalk {
  QSet<QString> visited;
  QStringList refused;  // names that are not UTF-8, for one warning at the end
};

QKPageController::QKPageController(QKMediaBinHost* host) : host_(host) { addBlankPage(); }

QKPageController::~QKPageController() = default;

// Without a host the page gets neither compositor nor loader: its ID stays 0 and the files of its
// snapshots are not queued.
QKPageController::PagePtr QKPageController::makePage() {
  return QKPage::createPageWithCompositor(host_ ? host_->compositor() : nullptr,
                                          host_ ? host_->fileLoader() : nullptr);
}

void QKPageController::postPageListChanged() {
  NotificationCenter::defaultCenter().post(MediaNotifications::kPageListChanged, this);
}

void QKPageController::prepareToBeDeleted(const std::vector<PagePtr>& pages) {
  for (const PagePtr& page : pages) page->prepareToBeDeleted();
}

QVariantMap QKPageController::createSnapshot() {
  QVariantList pages;
  const std::shared_lock<std::shared_mutex> guard(pagesLock_);
  for (const PagePtr& page : pages_) pages.append(page->createSnapshot());
  return {{kPagesKey, pages}};
}

// Takes whole pages until the wanted number of cells is reached, and at least one page, so a page
// larger than the limit cannot stall the caller. With pages of 30, 50 and 40 cells and a limit of
// 60, the first call takes two pages and sets next to 2; the second takes the last and sets next
// to -1, the sign of the end.
QVariantList QKPageController::createPageSnapshots(int from, int cells, int* next) {
  QVariantList pages;
  const std::shared_lock<std::shared_mutex> guard(pagesLock_);
  size_t page = size_t(std::max(from, 0));
  for (long taken = 0; page < pages_.size() && (pages.isEmpty() || taken < cells); ++page) {
    taken += long(pages_[page]->contents().size());
    pages.append(pages_[page]->createSnapshot());
  }
  *next = page < pages_.size() ? int(page) : -1;
  return pages;
}

// Runs returnSnapshot on a slice of cells, blanks counted, with the pages laid end to end, and
// answers whether cells are left. With pages of 4 and 5 cells, from 3 and count 3 cover cell 3 of
// the first page and cells 0 and 1 of the second, and the answer is true.
bool QKPageController::prepareSnapshots(int from, int count) {
  const std::shared_lock<std::shared_mutex> guard(pagesLock_);
  size_t at = size_t(std::max(from, 0));
  size_t left = size_t(std::max(count, 0));
  for (const PagePtr& page : pages_) {
    const QKPage::Cells& cells = page->contents();
    if (at >= cells.size()) {
      at -= cells.size();
      continue;
    }
    for (; at < cells.size(); ++at, --left) {
      if (left == 0) return true;
      if (cells[at]) cells[at]->returnSnapshot();
    }
    at = 0;
  }
  return false;
}

// What loading makes of a set, counted without making any of it: every
// entry of "pages" is a page; each dictionary on a page is a file, or, with
// "contentArray" (a folder of an older project), one more page whose grid
// places its entries (one entry may be placed in many cells; a folder in a
// folder is a page again). The pages the lists name are counted first; the
// walk through the folders' grids stops once a bound is passed: folders
// placed many times within each other would make it as long as the set.
struct QKPageController::SetCount {
  long pages = 0;
  long files = 0;
  bool pagesCounted = true;          // false: the walk stopped past the page bound
  std::vector<QVariantMap> folders;  // on the pages, counted, not yet walked

  bool beyond() const { return pages > kMaxPages || files > kMaxFiles; }

  void page(const QVariantMap& page) {
    for (const QVariant& cell : page.value(QKPage::kContentsKey).toList()) {
      if (cell.typeId() != QMetaType::QVariantMap) continue;
      const QVariantMap map = cell.toMap();
      if (map.contains(kFolderPageContents)) {
        // A folder counts as a page at once, while its grid waits in folders, so the pages named
        // directly are counted before any nested one.
        ++pages;
        folders.push_back(map);
      } else {
        ++files;
      }
    }
  }

  void placed(const QVariantMap& folder) {
    const QVariantList contents = folder.value(kFolderPageContents).toList();
    for (const QVariant& entry : folder.value(kFolderGridLayout).toList()) {
      bool ok = false;
      const int at = entry.toInt(&ok);
      if (ok && at >= 0 && at < contents.size()) placedCell(contents[at]);
      // Tested after each cell, as a single entry can stand for a whole tree of folders and the
      // grid may place it again and again.
      if (beyond()) return;
    }
  }

  void placedCell(const QVariant& value) {
    if (value.typeId() != QMetaType::QVariantMap) return;
    const QVariantMap map = value.toMap();
    if (!map.contains(kFolderPageContents)) {
      ++files;
    } else if (++pages > kMaxPages) {
      pagesCounted = false;
    } else {
      // The recursion ends because each level has added a page, so it goes no deeper than
      // kMaxPages.
      placed(map);
    }
  }
};

// Answers an empty string for a set within the bounds, otherwise the reason in words. A folder
// page given with it counts as one page more, and its grid is walked like those found in the set.
QString QKPageController::refusalOf(const QVariantMap& snapshot, const QVariantMap& folderPage) {
  const QVariantList pages = snapshot.value(kPagesKey).toList();
  SetCount count;
  count.pages = pages.size() + (folderPage.isEmpty() ? 0 : 1);
  if (count.pages <= kMaxPages) {
    for (const QVariant& page : pages) {
      count.page(page.toMap());
      if (count.files > kMaxFiles) break;
    }
    if (!folderPage.isEmpty()) count.folders.push_back(folderPage);
    for (const QVariantMap& folder : count.folders) {
      if (count.beyond()) break;
      count.placed(folder);
    }
  }
  if (count.pages > kMaxPages)
    return count.pagesCounted
               ? QStringLiteral("The set holds %1 pages; a set holds at most %2.")
                     .arg(QString::number(count.pages), QString::number(kMaxPages))
               : QStringLiteral("The set holds more than %1 pages; a set holds at most %1.")
                     .arg(kMaxPages);
  if (count.files > kMaxFiles)
    return QStringLiteral("The set holds more than %1 media files; a set holds at most %1.")
        .arg(kMaxFiles);
  return {};
}

void QKPageController::loadSnapshot(const QVariantMap& snapshot) {
  // The refusal comes before removeAllPages, so a refused set leaves the current pages as they
  // were.
  if (const QString refusal = refusalOf(snapshot); !refusal.isEmpty()) {
    Log::line(QStringLiteral("\t\terr: the pages were refused: ") + refusal);
    return;
  }
  removeAllPages();
  // The new pages queue their files before they are in the list; the loader
  // takes them up on later passes, when the pages are there.
  std::vector<PagePtr> restored;
  for (const QVariant& entry : snapshot.value(kPagesKey).toList()) {
    PagePtr page = makePage();
    page->loadSnapshot(entry.toMap());
    restored.push_back(page);
  }
  if (restored.empty()) return;
  const std::unique_lock<std::shared_mutex> guard(pagesLock_);
  pages_.insert(pages_.end(), restored.begin(), restored.end());
}

QKPageController::PagePtr QKPageController::addBlankPage() {
  PagePtr page = makePage();
  // The number follows the length of the list: with three pages the new one is Page 4. Names may
  // therefore repeat after removals; the ID is what tells pages apart.
  page->setName(QStringLiteral("Page %1").arg(pages_.size() + 1));
  {
    const std::unique_lock<std::shared_mutex> guard(pagesLock_);
    pages_.push_back(page);
  }
  // Posted outside the block above, so that an observer that reads the list can take the lock.
  postPageListChanged();
  return page;
}

void QKPageController::addPageFromDirectory(const QString& path) {
  DirectoryWalk walk;
  addPageFromDirectory(path, walk, 0);
  MediaPaths::warnNotUtf8(walk.refused);
}

void QKPageController::addPageFromDirectory(const QString& path, DirectoryWalk& walk, int depth) {
  if (path.isEmpty() || isNib(path)) return;
  // Tested here as well as in loadFilesFromDirectory, which adds to visited; otherwise a link back
  // up the tree would leave an empty page behind.
  if (walk.visited.contains(QFileInfo(path).canonicalFilePath())) return;
  // The starting folder has depth 0, so folders up to kMaxDirectoryDepth levels below it still
  // load.
  if (depth > kMaxDirectoryDepth) {
    Log::line(QStringLiteral("\t\terr: %1 lies more than %2 folders deep, not loaded")
                  .arg(path, QString::number(kMaxDirectoryDepth)));
    return;
  }
  PagePtr page = addBlankPage();
  if (!page) return;
  page->setName(QFileInfo(path).fileName());
  loadFilesFromDirectory(path, page, 0, walk, depth);
}

void QKPageController::addPageFromFolderSnapshot(const QVariantMap& snapshot) {
  if (snapshot.isEmpty()) return;
  if (PagePtr page = addBlankPage()) page->loadFolderSnapshot(snapshot);
}

void QKPageController::insertPage(const PagePtr& page, int index) {
  if (!page) return;
  const std::unique_lock<std::shared_mutex> guard(pagesLock_);
  // A page may stand in the list only once, or removing it at one index would leave it at another.
  if (std::find(pages_.begin(), pages_.end(), page) != pages_.end()) {
    Log::line(QStringLiteral("\t\terror: page was already in array"));
    return;
  }
  const int at = std::clamp(index, 0, int(pages_.size()));
  pages_.insert(pages_.begin() + at, page);
}

void QKPageController::removeAllPages() {
  std::vector<PagePtr> removed;
  {
    const std::unique_lock<std::shared_mutex> guard(pagesLock_);
    // Swapping keeps the lock short, and removed holds the pages until the lock is free, so their
    // references are not dropped under it.
    removed.swap(pages_);
  }
  prepareToBeDeleted(removed);
}

void QKPageController::removePageAtIndex(int index) {
  std::vector<PagePtr> removed;
  {
    const std::unique_lock<std::shared_mutex> guard(pagesLock_);
    if (index >= 0 && index < int(pages_.size())) {
      removed.push_back(pages_[size_t(index)]);
      pages_.erase(pages_.begin() + index);
    }
  }
  if (removed.empty())
    Log::line(QStringLiteral("\t\terr: attempted to remove page at invalid index"));
  prepareToBeDeleted(removed);
  postPageListChanged();
}

void QKPageController::removePagesAtIndexes(const std::set<int>& indexes) {
  std::vector<PagePtr> removed;
  {
    const std::unique_lock<std::shared_mutex> guard(pagesLock_);
    // From the highest index down, so that an erase does not shift the pages still to be removed;
    // inserting at the front keeps removed in list order.
    for (auto it = indexes.rbegin(); it != indexes.rend(); ++it) {
      if (*it < 0 || *it >= int(pages_.size())) continue;
      removed.insert(removed.begin(), pages_[size_t(*it)]);
      pages_.erase(pages_.begin() + *it);
    }
  }
  prepareToBeDeleted(removed);
  postPageListChanged();
}

void QKPageController::copyPagesAtIndexes(const std::set<int>& indexes, int to) {
  // Works in three steps: snapshots under the shared lock, copies built with no lock held, since
  // naming a copy posts a notification, and the insertion under the exclusive lock.
  std::vector<QVariantMap> snapshots;
  {
    const std::shared_lock<std::shared_mutex> guard(pagesLock_);
    for (int i : indexes)
      if (i >= 0 && i < int(pages_.size()))
        snapshots.push_back(pages_[size_t(i)]->createSnapshot());
  }
  std::vector<PagePtr> copies;
  for (const QVariantMap& snapshot : snapshots) {
    PagePtr copy = makePage();
    copy->copyPageFromSnapshot(snapshot);
    copies.push_back(copy);
  }
  const std::unique_lock<std::shared_mutex> guard(pagesLock_);
  // Clamped against the list as it is now, since it may have changed between the two locks.
  const int at = std::clamp(to, 0, int(pages_.size()));
  for (const PagePtr& copy : copies) pages_.insert(pages_.begin() + at, copy);
}

void QKPageController::movePagesAtIndexes(const std::set<int>& indexes, int to) {
  const std::unique_lock<std::shared_mutex> guard(pagesLock_);
  // The target is a gap in the list before the move, so at drops by one for each page taken from
  // before it. With A, B, C, D, moving 0 and 1 to 3 lowers at to 1; C, D remain and the result is
  // C, A, B, D.
  int at = std::clamp(to, 0, int(pages_.size()));
  std::vector<PagePtr> moving;
  for (auto it = indexes.rbegin(); it != indexes.rend(); ++it) {
    if (*it < 0 || *it >= int(pages_.size())) continue;
    if (*it < at) --at;
    moving.insert(moving.begin(), pages_[size_t(*it)]);
    pages_.erase(pages_.begin() + *it);
  }
  pages_.insert(pages_.begin() + std::max(at, 0), moving.begin(), moving.end());
}

void QKPageController::movePageAtIndex(int from, int to) {
  if (from == to) return;
  {
    const std::unique_lock<std::shared_mutex> guard(pagesLock_);
    if (from < 0 || from >= int(pages_.size())) {
      Log::line(QStringLiteral("\t\terr: attempted to move page from invalid index"));
      return;
    }
    const int at = std::clamp(to, 0, int(pages_.size()));
    pages_.insert(pages_.begin() + at, pages_[size_t(from)]);
    // After the insertion the old entry stands at from if the new one went in behind it, else one
    // further. With A, B, C, D, from 0 to 2 gives A, B, A, C, D, and erasing 0 leaves B, A, C, D;
    // from 3 to 1 erases 4.
    pages_.erase(pages_.begin() + (from < at ? from : from + 1));
  }
  postPageListChanged();
}

QKPageController::PagePtr QKPageController::firstPage() {
  if (pages_.empty()) addBlankPage();
  const std::shared_lock<std::shared_mutex> guard(pagesLock_);
  return pages_.empty() ? nullptr : pages_.front();
}

void QKPageController::addObjects(const Files& files, PagePtr page, int index) {
  // addBlankPage takes the lock itself, so it must run before the guard below.
  if (!page) page = addBlankPage();
  if (!page) return;
  const std::unique_lock<std::shared_mutex> guard(pagesLock_);
  page->addObjects(files, index);
}

void QKPageController::loadFilesFromDirectory(const QString& path, PagePtr page, int index) {
  DirectoryWalk walk;
  loadFilesFromDirectory(path, std::move(page), index, walk, 0);
  MediaPaths::warnNotUtf8(walk.refused);
}

// Entries are read in name order, so the pages come out the same on every
// run; a directory already seen in this walk (a link back up the tree) and
// anything nested deeper than kMaxDirectoryDepth are skipped.
void QKPageController::loadFilesFromDirectory(const QString& path, PagePtr page, int index,
                                              DirectoryWalk& walk, int depth) {
  if (isNib(path)) return;
  const QString canonical = QFileInfo(path).canonicalFilePath();
  if (canonical.isEmpty() || walk.visited.contains(canonical)) return;
  walk.visited.insert(canonical);
  QStringList files;
  const QStringList entries = MediaPaths::folderEntries(path, walk.refused);
  for (const QString& entry : entries) {
    const QString entryPath = QStringLiteral("%1/%2").arg(path, entry);
    const QFileInfo info(entryPath);
    if (info.isDir()) {
      addPageFromDirectory(entryPath, walk, depth + 1);
    } else if (info.exists()) {
      files.append(entryPath);
      // Made only at the first file, so a folder holding nothing but folders adds no empty page
      // when the caller gave none.
      if (!page) page = addBlankPage();
    }
  }
  QKFileLoaderInterface* loader = host_ ? host_->fileLoader() : nullptr;
  if (loader && !files.isEmpty()) loader->addTheseFilesToQueue(files, page.get(), index, false);
}

bool QKPageController::recordVideoInputNamed(const QString& inputName, long pageId, int index) {
  PagePtr page = pageForUniqueId(pageId);
  if (!page || !host_) return false;
  QStringList inputs{inputName};
  if (inputName == kAllInputs) {
    inputs.clear();
    const QStringList titles = host_->inputTapTitles();
    // Reversed, because each file goes in at the same index and pushes the earlier ones right:
    // with titles A, B and index 4, B goes in first, then A, which leaves A at 4 and B at 5.
    for (auto it = titles.rbegin(); it != titles.rend(); ++it)
      if (*it != kNoInput) inputs.append(*it);
  }
  for (const QString& input : inputs)
    addObjects({QKQTFile::createFromRecordingSource(input, host_->compositor())}, page, index);
  if (inputs.isEmpty()) return false;
  if (QKFileLoaderInterface* loader = host_->fileLoader()) loader->setAutoRecordOverride(true);
  host_->startRecordingFromRightClick();
  return true;
}

void QKPageController::copyFilesWithIds(const std::vector<long>& ids, const PagePtr& page,
                                        int index) {
  if (ids.empty() || !page) return;
  QVariantList snapshots;
  {
    const std::shared_lock<std::shared_mutex> guard(pagesLock_);
    // Walks ids rather than pages, so the copies are queued in the order of the request; an ID
    // that is not found is left out, and one given twice is copied twice.
    for (long id : ids)
      if (FilePtr file = lockedFileForUniqueId(id)) snapshots.append(file->returnSnapshot());
  }
  QKFileLoaderInterface* loader = host_ ? host_->fileLoader() : nullptr;
  if (loader) loader->copyTheseFilesFromSnapshots(snapshots, page.get(), index, false);
}

void QKPageController::moveFilesWithIds(const std::vector<long>& ids, const PagePtr& page,
                                        int index, bool replaceWithBlankSpaces) {
  if (ids.empty() || !page) return;
  const std::set<long> wanted(ids.begin(), ids.end());
  // Held from the search to the insertion, so a lookup by another thread does not find a moving
  // file missing.
  const std::unique_lock<std::shared_mutex> guard(pagesLock_);
  Files moving;
  std::map<QKPage*, std::set<int>> cells;
  int at = index;
  for (const PagePtr& p : pages_) {
    const QKPage::Cells& contents = p->contents();
    for (int c = 0; c < int(contents.size()); ++c) {
      if (!contents[size_t(c)] || !wanted.count(contents[size_t(c)]->uniqueFileId())) continue;
      moving.push_back(contents[size_t(c)]);
      cells[p.get()].insert(c);
      // A cell erased before the target pulls it one to the left. With A, B, C, D, moving A to 3
      // without blanks lowers at to 2; B, C, D remain and the result is B, C, A, D. With blanks
      // the positions stand and at stays.
      if (p == page && c < index && !replaceWithBlankSpaces) --at;
    }
  }
  for (const PagePtr& p : pages_)
    if (auto it = cells.find(p.get()); it != cells.end())
      p->removeObjectsAtIndexes(it->second, replaceWithBlankSpaces);
  page->addObjects(moving, at);
}

template <class Edit>
void QKPageController::editPageWithId(long pageId, Edit edit) {
  // The edit runs under this exclusive lock and must not call a method here that takes it again.
  const std::unique_lock<std::shared_mutex> guard(pagesLock_);
  if (PagePtr page = lockedPageForUniqueId(pageId))
    edit(*page);
  else
    Log::line(QStringLiteral("\t\terr: page with id: %1 not found").arg(pageId));
}

void QKPageController::addTapNamed(const QString& tapName, long pageId, int index) {
  editPageWithId(pageId, [&](QKPage& page) { page.addTapFileNamed(tapName, index); });
}

void QKPageController::addBlankTextFileToPageWithId(long pageId, int index) {
  editPageWithId(pageId, [index](QKPage& page) { page.addTextFileAtIndex(index); });
}

// The thumbnail is asked for once the lock is free.
void QKPageController::addNewURLFileToPageWithId(long pageId, int index) {
  std::shared_ptr<QKURLFile> file;
  editPageWithId(pageId, [&](QKPage& page) { file = page.addURLFileAtIndex(index); });
  QKFileLoaderInterface* loader = host_ ? host_->fileLoader() : nullptr;
  if (file && loader) loader->createThumbnailForURLFile(file);
}

void QKPageController::closeGapAtIndex(int index, long pageId) {
  editPageWithId(pageId, [index](QKPage& page) { page.closeGapAtIndex(index); });
}

void QKPageController::closeAllGapsOnPageWithId(long pageId) {
  editPageWithId(pageId, [](QKPage& page) { page.removeAllBlanks(); });
}

void QKPageController::deleteFilesWithIds(const std::vector<long>& ids,
                                          bool replaceWithBlankSpaces) {
  const std::set<long> wanted(ids.begin(), ids.end());
  Files removed;
  {
    const std::unique_lock<std::shared_mutex> guard(pagesLock_);
    for (const PagePtr& page : pages_) {
      std::set<int> cells;
      const QKPage::Cells& contents = page->contents();
      for (int c = 0; c < int(contents.size()); ++c)
        if (contents[size_t(c)] && wanted.count(contents[size_t(c)]->uniqueFileId()))
          cells.insert(c);
      if (cells.empty()) continue;
      const Files gone = page->removeObjectsAtIndexes(cells, replaceWithBlankSpaces);
      removed.insert(removed.end(), gone.begin(), gone.end());
    }
  }
  // The local list has kept the files alive until here, so they are prepared, and its references
  // dropped, with the lock free.
  for (const FilePtr& file : removed) file->prepareToBeDeleted();
  // Sent also when no ID matched.
  NotificationCenter::defaultCenter().post(MediaNotifications::kFinishedDeletingFiles);
}

int QKPageController::totalFileCount() {
  const std::shared_lock<std::shared_mutex> guard(pagesLock_);
  int count = 0;
  for (const PagePtr& page : pages_)
    for (const FilePtr& cell : page->contents()) count += cell ? 1 : 0;
  return count;
}

// Null stands for three cases alike: no page, an index outside the row, and a blank cell.
QKPageController::FilePtr QKPageController::fileAtIndex(int index, const PagePtr& page) {
  if (!page) return nullptr;
  const std::shared_lock<std::shared_mutex> guard(pagesLock_);
  const QKPage::Cells& contents = page->contents();
  if (index < 0 || index >= int(contents.size())) return nullptr;
  return contents[size_t(index)];
}

QKPageController::FilePtr QKPageController::fileForUniqueId(long uniqueId) {
  const std::shared_lock<std::shared_mutex> guard(pagesLock_);
  // The result holds its own reference, so the file outlives its removal from the page.
  return lockedFileForUniqueId(uniqueId);
}

// The trigger thread's lookup: one pass over the cells, one reference taken.
QKPageController::FilePtr QKPageController::lockedFileForUniqueId(long uniqueId) const {
  for (const PagePtr& page : pages_)
    for (const FilePtr& cell : page->contents())
      if (cell && cell->uniqueFileId() == uniqueId) return cell;
  return nullptr;
}

QKPageController::PagePtr QKPageController::pageForUniqueId(long uniqueId) {
  const std::shared_lock<std::shared_mutex> guard(pagesLock_);
  return lockedPageForUniqueId(uniqueId);
}

QKPageController::PagePtr QKPageController::lockedPageForUniqueId(long uniqueId) const {
  // The caller holds pagesLock_, shared or exclusive; of two pages with equal IDs, the first in
  // the list is found.
  for (const PagePtr& page : pages_)
    if (page->uniqueFileId() == uniqueId) return page;
  return nullptr;
}
