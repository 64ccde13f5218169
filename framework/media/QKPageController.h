#pragma once

#include <QString>
#include <QVariantMap>

#include <memory>
#include <set>
#include <shared_mutex>
#include <vector>

class QKFile;
class QKMediaBinHost;
class QKPage;

// Owns the ordered list of media bin pages: the one place through which the
// media bin, the layer sources, the missing-files window and the project
// find, add, move, copy and delete pages and files, and the "pages" snapshot
// of the project.
//
// Threads and locks: the list and the pages' contents are changed on the
// main thread under `pagesLock` held exclusively and read from any thread
// under it shared (the trigger thread and the sources look files up by ID).
// Nothing is posted, no file prepares for deletion or is destroyed, and the
// loader is not called while the lock is held: operations collect that work
// under the lock and do it after unlocking. A file a lookup hands to another
// thread goes back through `QKFileRelease`.
class QKPageController {
 public:
  using PagePtr = std::shared_ptr<QKPage>;
  using FilePtr = std::shared_ptr<QKFile>;
  using Files = std::vector<FilePtr>;

  static const QString kPagesKey;  // "pages"
  // Directories nested deeper than this below the one loaded are skipped.
  static constexpr int kMaxDirectoryDepth = 8;
  // What one set may hold. A show keeps tens of pages and hundreds, rarely a
  // few thousand, clips; every page is a tab and every clip a cell, a file
  // and a poster, loaded one by one. Far beyond these a set takes minutes
  // and gigabytes to open and is no set anyone plays: it is refused.
  static constexpr int kMaxPages = 1000;
  static constexpr int kMaxFiles = 10000;

  // Starts with one blank page, "Page 1".
  explicit QKPageController(QKMediaBinHost* host);
  ~QKPageController();
  QKPageController(const QKPageController&) = delete;
  QKPageController& operator=(const QKPageController&) = delete;

  std::shared_mutex& pagesLock() { return pagesLock_; }
  // Unlocked: a caller that walks it holds `pagesLock` shared.
  const std::vector<PagePtr>& pages() const { return pages_; }

  QVariantMap createSnapshot();
  // The snapshots createSnapshot lists under "pages", the `from`th page on,
  // as many pages as hold `cells` cells (one at least); `next` gets the
  // first page not taken, -1 when none is left.
  QVariantList createPageSnapshots(int from, int cells, int* next);
  // Takes the snapshots of the files in `count` cells, the `from`th on
  // counted through the pages' cells in order, as createSnapshot would, and
  // drops them: a file keeps what it works out for its snapshot while that
  // holds, so gathering a large set afterwards is quick. Answers whether
  // cells lie beyond them.
  bool prepareSnapshots(int from, int count);
  // Why a "pages" snapshot, with the folder tree an older project adds as a
  // page of its own, cannot be loaded (more than `kMaxPages` pages or
  // `kMaxFiles` files, the folders' pages and placed files counted as the
  // loader makes them), for the performer; empty when it can. Nothing is
  // made: a set is refused before any page of it exists.
  static QString refusalOf(const QVariantMap& snapshot, const QVariantMap& folderPage = {});
  // Every old page is deleted; the new pages get their files later through
  // the loader. A snapshot `refusalOf` refuses changes nothing (logged).
  void loadSnapshot(const QVariantMap& snapshot);

  PagePtr addBlankPage();
  void addPageFromDirectory(const QString& path);
  void addPageFromFolderSnapshot(const QVariantMap& snapshot);
  void insertPage(const PagePtr& page, int index);
  void removeAllPages();
  void removePageAtIndex(int index);
  void removePagesAtIndexes(const std::set<int>& indexes);
  void copyPagesAtIndexes(const std::set<int>& indexes, int to);
  // A destination beyond the count means the end.
  void movePagesAtIndexes(const std::set<int>& indexes, int to);
  void movePageAtIndex(int from, int to);
  PagePtr firstPage();

  // A null page: a blank page is appended and used.
  void addObjects(const Files& files, PagePtr page, int index);
  // Files become one queued load into the page (null: a new page when the
  // directory has files); sub-directories become pages of their own.
  void loadFilesFromDirectory(const QString& path, PagePtr page, int index);
  bool recordVideoInputNamed(const QString& inputName, long pageId, int index);
  void copyFilesWithIds(const std::vector<long>& ids, const PagePtr& page, int index);
  void moveFilesWithIds(const std::vector<long>& ids, const PagePtr& page, int index,
                        bool replaceWithBlankSpaces);
  void addTapNamed(const QString& tapName, long pageId, int index);
  void addBlankTextFileToPageWithId(long pageId, int index);
  void addNewURLFileToPageWithId(long pageId, int index);
  void closeGapAtIndex(int index, long pageId);
  void closeAllGapsOnPageWithId(long pageId);
  void deleteFilesWithIds(const std::vector<long>& ids, bool replaceWithBlankSpaces);

  int totalFileCount();
  FilePtr fileAtIndex(int index, const PagePtr& page);
  FilePtr fileForUniqueId(long uniqueId);
  FilePtr lockedFileForUniqueId(long uniqueId) const;
  PagePtr pageForUniqueId(long uniqueId);
  PagePtr lockedPageForUniqueId(long uniqueId) const;

 private:
  struct DirectoryWalk;
  struct SetCount;
  PagePtr makePage();
  void postPageListChanged();
  void addPageFromDirectory(const QString& path, DirectoryWalk& walk, int depth);
  void loadFilesFromDirectory(const QString& path, PagePtr page, int index, DirectoryWalk& walk,
                              int depth);
  // Runs `edit` on the page with that ID with the lock held exclusively.
  template <class Edit>
  void editPageWithId(long pageId, Edit edit);
  static void prepareToBeDeleted(const std::vector<PagePtr>& pages);

  QKMediaBinHost* host_ = nullptr;
  std::vector<PagePtr> pages_;
  std::shared_mutex pagesLock_;
};
