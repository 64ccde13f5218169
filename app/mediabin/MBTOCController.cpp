/*
 * Presents the bin's pages as a two-column table model and turns edits, buttons, keys and drops
 * into changes on the page controller and the bin. Page data is not cached: each cell read looks
 * its page up by row under the page lock, and a page notification resets the model. An edit runs
 * from setData through setObjectValue to the bin or the page, then goes out as a notification with
 * its reason. A drop passes validateDrop, which may move its target, and then acceptDrop, which
 * picks one of three handlers. awakeFromNib connects all this and prepareToBeDeleted takes it
 * apart.
 */
#include "app/mediabin/MBTOCController.h"

#include "app/mediabin/MBFileGridView.h"
#include "app/mediabin/MBMediaBin.h"
#include "app/mediabin/MBPageTabsView.h"
#include "app/mediabin/MBTOCTableView.h"
#include "app/mediabin/MBTriggerListenersController.h"
#include "framework/controls/QKButton.h"
#include "framework/media/MediaPaths.h"
#include "framework/media/QKFile.h"
#include "framework/media/QKFileLoaderInterface.h"
#include "framework/media/QKPage.h"
#include "framework/media/QKPageController.h"
#include "platform/foundation/Alert.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/StorableText.h"
#include "platform/foundation/NotificationCenter.h"
#include "app/mediabin/MediaBinNotifications.h"
#include "framework/media/MediaNotifications.h"

#include <QColor>
#include <QItemSelectionModel>
#include <QMimeData>
#include <QUrl>

const QString MBTOCController::kPageDragType = QStringLiteral("QKMBPageDragType");
const QString MBTOCController::kAddPageButtonKey = QStringLiteral("addPageButton");
const QString MBTOCController::kRemovePageButtonKey = QStringLiteral("removePageButton");

namespace {

// A button's action runs on the main thread while `lifetime` lasts.
void wire(QKButton* button, const Lifetime& lifetime, std::function<void()> action) {
  // Either button may be missing from the outlets, so null is passed over. Target, thread and
  // action are set before awakeFromNib is called on the button.
  if (!button) return;
  button->setTarget(lifetime.target());
  button->setTriggerOnMain(true);
  button->setAction([action = std::move(action)](QKButtonCell&) { action(); });
  button->awakeFromNib();
}

// Keeps the local files of a drag. A web address is passed over, so a drag holding nothing else
// gives an empty list and does not count as a file drop.
QStringList localPaths(const QMimeData* mime) {
  QStringList paths;
  if (!mime->hasUrls()) return paths;
  for (const QUrl& url : mime->urls())
    if (url.isLocalFile()) paths << url.toLocalFile();
  return paths;
}

}  // namespace

MBTOCController::MBTOCController(const Outlets& outlets, QObject* parent)
    : QAbstractTableModel(parent), outlets_(outlets), table_(outlets.tocTableView) {}

// prepareToBeDeleted returns at once if the owner has already called it, so the destructor may
// repeat it.
MBTOCController::~MBTOCController() { prepareToBeDeleted(); }

void MBTOCController::awakeFromNib() {
  draggedIndices_.clear();
  // Both notifications end in the same reload. It is sent to the main thread because a model reset
  // must happen where the view lives, and it is tied to lifetime_ so that it does not reach a
  // controller being taken down.
  for (const QString& name :
       {MediaNotifications::kFileLoaderFinishedLoad, MediaNotifications::kPageListChanged})
    observers_.observe(name, nullptr, [this](const Notification&) {
      MainThread::run(lifetime_, [this] { updateNowNotificationReceived(); });
    });
  wire(outlets_.addPageButton, lifetime_, [this] { addPageButtonUsed(); });
  wire(outlets_.removePageButton, lifetime_, [this] { removePageButtonUsed(); });
  if (table_) {
    // setModel comes first: it gives the view its columns and a new selection model, so a width
    // set or a selectionChanged connection made earlier would not apply to this model.
    table_->setModel(this);
    table_->setColumnWidth(kIsViewedColumn, 22);
    table_->setDeleteDelegate(this);
    connect(table_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { tableViewSelectionDidChange(); });
  }
}

void MBTOCController::prepareToBeDeleted() {
  // The ended lifetime doubles as the "already done" mark. It ends before the observers are
  // cleared, and from then on rowCount reports 0 without asking the bin.
  if (lifetime_.ended()) return;
  lifetime_.end();
  observers_.clear();
  // The table may outlive this controller and must not keep a pointer to it for the Delete key.
  if (table_) table_->setDeleteDelegate(nullptr);
  for (QKButton* button : {outlets_.addPageButton, outlets_.removePageButton})
    if (button) button->prepareToBeDeleted();
}

QVariantMap MBTOCController::createSnapshot() const {
  QVariantMap snapshot;
  // A missing button, or one with an empty snapshot, leaves no key at all; loadSnapshot takes an
  // absent key as "leave the button alone".
  const auto put = [&](const QString& key, const QKButton* button) {
    if (!button) return;
    const QVariantMap part = button->createSnapshot();
    if (!part.isEmpty()) snapshot.insert(key, part);
  };
  put(kAddPageButtonKey, outlets_.addPageButton);
  put(kRemovePageButtonKey, outlets_.removePageButton);
  return snapshot;
}

void MBTOCController::loadSnapshot(const QVariantMap& snapshot) {
  const auto load = [&](const QString& key, QKButton* button) {
    // An absent key gives an invalid QVariant, which fails the map test, so a snapshot without
    // this button changes nothing.
    const QVariant part = snapshot.value(key);
    if (button && part.typeId() == QMetaType::QVariantMap) button->loadSnapshot(part.toMap());
  };
  load(kAddPageButtonKey, outlets_.addPageButton);
  load(kRemovePageButtonKey, outlets_.removePageButton);
}

// --- Pages and settings -------------------------------------------------------------

long MBTOCController::pageIdAtRow(int row) const {
  // Gives -1 for a row outside the list, which callers use as "no page". It takes the page lock
  // itself, so it must not be called with that lock held.
  QKPageController* pages = outlets_.mediaBin->pageController();
  const std::shared_lock<std::shared_mutex> guard(pages->pagesLock());
  if (row < 0 || row >= int(pages->pages().size())) return -1;
  return pages->pages()[size_t(row)]->uniqueFileId();
}

// The set holds each row once and in ascending order; tableViewSelectionDidChange relies on the
// order to find the lowest row on screen.
std::set<int> MBTOCController::selectedRows() const {
  std::set<int> rows;
  if (!table_ || !table_->selectionModel()) return rows;
  for (const QModelIndex& index : table_->selectionModel()->selectedRows())
    rows.insert(index.row());
  return rows;
}

// Tells observers which bin and page changed and why. The numbers travel as qint64 because long
// differs in size between platforms.
void MBTOCController::post(const QString& reason, long pageId) {
  NotificationCenter::defaultCenter().post(
      QString::fromLatin1(MediaBinNotifications::MBVisiblePagesChanged), this,
      {{QStringLiteral("BinId"), qint64(outlets_.mediaBin->uniqueID())},
       {QStringLiteral("PageId"), qint64(pageId)},
       {MediaBinNotifications::kReasonKey, reason}});
}

// The selected rows stay selected across a reload, as far as they still exist.
void MBTOCController::updateNowNotificationReceived() {
  // The rows are read before the reset, since a model reset clears the view's selection. With rows
  // 2 and 5 selected and 4 pages left, row 2 is selected again and row 5 is dropped.
  const std::set<int> rows = selectedRows();
  beginResetModel();
  endResetModel();
  if (!table_ || !table_->selectionModel() || rows.empty()) return;
  const int count = rowCount();
  QItemSelection selection;
  for (int row : rows)
    if (row < count) selection.select(index(row, 0), index(row, kColumnCount - 1));
  // Signals are blocked so that restoring the selection does not run tableViewSelectionDidChange,
  // which would show a page and set the transpose back to 0 on each reload.
  const QSignalBlocker quiet(table_->selectionModel());
  table_->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
}

void MBTOCController::reloadAll() {
  if (outlets_.pageTabsView) outlets_.pageTabsView->reloadPageButtons();
  updateNowNotificationReceived();
}

// Reads a cell under the shared page lock, which also keeps the page in the list while the
// reference to it is in use. A row that has gone since the view asked is logged and gives a null
// value.
QVariant MBTOCController::objectValue(int column, int row) {
  QKPageController* pages = outlets_.mediaBin->pageController();
  const std::shared_lock<std::shared_mutex> guard(pages->pagesLock());
  if (row < 0 || row >= int(pages->pages().size())) {
    Log::line(
        QStringLiteral("\t\terror:MBTOC attempted objectForTableColumn of non-existant page"));
    return {};
  }
  const QKPage& page = *pages->pages()[size_t(row)];
  // Reading this column also writes: the visibility the bin answers with is stored back for the
  // page. That is why data() has to cast away const to get here.
  if (column == kIsViewedColumn) {
    const bool visible = outlets_.mediaBin->pageVisible(page.uniqueFileId());
    outlets_.mediaBin->setPageVisible(page.uniqueFileId(), visible);  // stored from now on
    return visible;
  }
  if (column == kPageNameColumn) return page.name();
  return {};
}

void MBTOCController::setObjectValue(const QVariant& value, int column, int row) {
  // A null value is no edit. Without this test it would read as false and hide the page.
  if (!value.isValid() || value.isNull()) return;
  QKPageController* pages = outlets_.mediaBin->pageController();
  // The shared pointer keeps the page alive after the lock is released. The lock must be released
  // here, because the rename below takes the same mutex exclusively and a shared_mutex cannot be
  // upgraded by its holder.
  std::shared_ptr<QKPage> page;
  {
    const std::shared_lock<std::shared_mutex> guard(pages->pagesLock());
    if (row < 0 || row >= int(pages->pages().size())) {
      Log::line(QStringLiteral("\t\terror:MBTOC attempted setObjectValue of non-existant page"));
      return;
    }
    page = pages->pages()[size_t(row)];
  }
  const long pageId = page->uniqueFileId();
  MBMediaBin* bin = outlets_.mediaBin;
  QString reason;
  if (column == kIsViewedColumn) {
    const bool visible = value.toBool();
    // The flag is stored before anything moves. Showing a page also expands it and makes it
    // current; hiding the current page makes the trigger controller choose another visible page,
    // while hiding a different page leaves the current one alone.
    bin->setPageVisible(pageId, visible);
    if (visible) {
      bin->setPageExpanded(pageId, true);
      bin->setCurrentPageId(pageId);
    } else if (bin->currentPageId() == pageId && outlets_.triggerListenerController) {
      outlets_.triggerListenerController->prevPageButtonUsed();
    }
    reason = MediaBinNotifications::kVisibleStateChanged;
  } else if (column == kPageNameColumn) {
    const QString name = value.toString();
    // The test trims but the stored name does not: "  " is refused without a notification, while "
    // A " keeps its spaces.
    if (name.trimmed().isEmpty()) return;  // a page always keeps a name
    QString old;
    {
      const std::unique_lock<std::shared_mutex> guard(pages->pagesLock());
      old = page->exchangeName(name);
    }
    // Observers read the pages: announce once the lock is free.
    page->announceRename(old);
    reason = MediaBinNotifications::kPageNameChanged;
  } else {
    // Other columns change nothing, so nothing is posted.
    return;
  }
  post(reason, pageId);
}

void MBTOCController::tableViewSelectionDidChange() {
  if (!table_ || !table_->selectionModel()) return;
  // The current index can sit on a row that is not selected, for instance after a Ctrl-click has
  // deselected it. Then the last selected row is used: with rows 2 and 5 selected, row 5. With no
  // selection the row stays -1 and pageIdAtRow turns that into "no page".
  const QModelIndex current = table_->selectionModel()->currentIndex();
  int row = -1;
  if (current.isValid() && table_->selectionModel()->isRowSelected(current.row()))
    row = current.row();
  else if (!selectedRows().empty())
    row = *selectedRows().rbegin();
  const long pageId = pageIdAtRow(row);
  if (pageId < 0) return;
  MBMediaBin* bin = outlets_.mediaBin;
  // A hidden page's row can be selected, for renaming or removal, without being shown.
  if (!bin->pageVisible(pageId)) return;
  bin->showPage(pageId, this);
  if (outlets_.triggerListenerController) outlets_.triggerListenerController->setTranspose(0);
}

void MBTOCController::addPageButtonUsed() {
  QKPageController* pages = outlets_.mediaBin->pageController();
  // Takes the last page of the list as the one just added, so this relies on addBlankPage
  // appending. The page is then marked visible by its id.
  if (!pages->addBlankPage()) return;
  long pageId = -1;
  {
    const std::shared_lock<std::shared_mutex> guard(pages->pagesLock());
    if (pages->pages().empty()) return;
    pageId = pages->pages().back()->uniqueFileId();
    outlets_.mediaBin->setPageVisible(pageId, true);
  }
  post(MediaBinNotifications::kExpandedStateChanged, pageId);
}

// Removes the selected pages without asking; the Delete key goes through openConfirmDeletePanel
// instead.
void MBTOCController::removePageButtonUsed() {
  const std::set<int> rows = selectedRows();
  if (rows.empty()) return;
  outlets_.mediaBin->pageController()->removePagesAtIndexes(rows);
}

void MBTOCController::openConfirmDeletePanel() {
  const std::set<int> rows = selectedRows();
  if (rows.empty()) return;
  // Deleting unasked would lose the performer's pages unseen.
  if (outlets_.mediaBin->willFullscreenHideAModal()) {
    Log::line(QStringLiteral("\t\terr: not deleting %1 pages while fullscreen hides the question")
                  .arg(rows.size()));
    return;
  }
  // The answer is the index of the button in the list, so 0 is "Yes" and anything else leaves the
  // pages alone.
  const int answer =
      Alert::show(QStringLiteral("Warning!"),
                  QStringLiteral("Are you sure you want to delete %1 pages?").arg(rows.size()),
                  {QStringLiteral("Yes"), QStringLiteral("Cancel")}, 1);
  if (answer != 0) return;
  // The selection is read again because notifications can reload the table while the question is
  // open; the old row numbers could then name other pages.
  const std::set<int> still = selectedRows();
  if (!still.empty()) outlets_.mediaBin->pageController()->removePagesAtIndexes(still);
}

// --- Drags ---------------------------------------------------------------------------

QMimeData* MBTOCController::writeRows(const std::set<int>& rows) {
  // The rows stay in this controller and the mime data carries just an empty marker. The receiving
  // controller finds them through the drag's source widget and draggedIndices(). The caller takes
  // over the returned object.
  draggedIndices_ = rows;
  auto* mime = new QMimeData;
  mime->setData(kPageDragType, QByteArray());
  return mime;
}

Qt::DropAction MBTOCController::validateDrop(const QMimeData* mime, int& row,
                                             DropOperation& operation, bool altHeld) const {
  if (!mime) return Qt::IgnoreAction;
  if (mime->hasFormat(kPageDragType)) {
    // Pages go between rows, so a drop on row 2 becomes a drop above row 2.
    if (row != -1 && operation == DropOperation::On) operation = DropOperation::Above;
    return altHeld ? Qt::CopyAction : Qt::MoveAction;
  }
  if (!localPaths(mime).isEmpty()) return Qt::CopyAction;
  if (mime->hasFormat(MBFileGridView::kDragType)) {
    // Grid cells need a page to land on, so a drop below the rows goes to the last page: with 3
    // pages, row 2. With no pages the row becomes -1 and dropGridCells refuses it.
    const int count = rowCount();
    if (row < 0 || row >= count) row = count - 1;
    operation = DropOperation::On;
    return Qt::MoveAction;
  }
  return Qt::IgnoreAction;
}

bool MBTOCController::acceptDrop(const QMimeData* mime, const QObject* source, int row,
                                 DropOperation operation, bool copy) {
  bool done = false;
  if (mime) {
    // The kinds are tested in the same order as in validateDrop, so a drag that carries several
    // formats is handled as the kind it was accepted as.
    if (mime->hasFormat(kPageDragType))
      done = dropPages(source, row, copy);
    else if (!localPaths(mime).isEmpty()) {
      // Files whose names are not UTF-8 are refused: none may make a page.
      const QStringList paths = MediaPaths::droppedLocalPaths(mime->urls());
      done = !paths.isEmpty() && dropFiles(paths, row, operation);
    } else if (mime->hasFormat(MBFileGridView::kDragType))
      done = dropGridCells(source, row, copy);
  }
  reloadAll();
  return done;
}

bool MBTOCController::dropPages(const QObject* source, int row, bool copy) {
  const auto* table = qobject_cast<const MBTOCTableView*>(source);
  // The source is null or another kind of widget when the marker did not come from a table of
  // contents here. There are then no rows to read and the drop is refused.
  const MBTOCController* from = table ? table->controller() : nullptr;
  if (!from || from->draggedIndices().empty()) return false;
  QKPageController* pages = outlets_.mediaBin->pageController();
  // A negative row means after the last page, so with 4 pages the target index is 4.
  const int to = row < 0 ? rowCount() : row;
  if (copy)
    pages->copyPagesAtIndexes(from->draggedIndices(), to);
  else
    pages->movePagesAtIndexes(from->draggedIndices(), to);
  return true;
}

bool MBTOCController::dropFiles(const QStringList& paths, int row, DropOperation operation) {
  MBMediaBin* bin = outlets_.mediaBin;
  QKFileLoaderInterface* loader = bin->fileLoader();
  QKPageController* pages = bin->pageController();
  std::shared_ptr<QKPage> page;
  int index = 0;
  if (operation == DropOperation::On) {
    // On a row, the files are added behind the page's present contents: a page of 6 cells gives
    // index 6. A row out of range leaves page null, which is refused below.
    const std::shared_lock<std::shared_mutex> guard(pages->pagesLock());
    if (row >= 0 && row < int(pages->pages().size())) {
      page = pages->pages()[size_t(row)];
      index = int(page->contents().size());
    }
  } else {
    page = QKPage::createPageWithCompositor(bin->compositor(), loader);
    if (!page) return false;
    // The new page is named while it is still outside the list, so no lock is needed. With 3 pages
    // it becomes "Page 4". rowCount takes the page lock itself, so neither call to it may be made
    // under that lock.
    page->exchangeName(QStringLiteral("Page %1").arg(rowCount() + 1));
    pages->insertPage(page, row < 0 ? rowCount() : row);
  }
  if (!page) {
    Log::line(QStringLiteral("\t\terr: dest page was nil"));
    return false;
  }
  if (!loader) return false;
  loader->addTheseFilesToQueue(paths, page.get(), index, false);
  return true;
}

bool MBTOCController::dropGridCells(const QObject* source, int row, bool copy) {
  const auto* grid = qobject_cast<const MBFileGridView*>(source);
  if (!grid) return false;
  QKPageController* pages = outlets_.mediaBin->pageController();
  std::vector<long> ids;
  std::shared_ptr<QKPage> page;
  int end = 0;
  {
    // One lock covers the target page, its length and the check of the ids, so they belong to the
    // same state of the pages. Ids whose file no longer exists are dropped. The lock is given up
    // before the page controller is asked to change anything.
    const std::shared_lock<std::shared_mutex> guard(pages->pagesLock());
    if (row < 0 || row >= int(pages->pages().size())) return false;
    page = pages->pages()[size_t(row)];
    end = int(page->contents().size());
    for (const QVariant& id : grid->dragContents().value(QStringLiteral("uniqueIdArray")).toList())
      if (pages->lockedFileForUniqueId(id.toLongLong())) ids.push_back(id.toLongLong());
  }
  if (ids.empty()) return false;
  if (copy)
    pages->copyFilesWithIds(ids, page, end);
  else
    pages->moveFilesWithIds(ids, page, end, true);
  return true;
}

// --- Model -----------------------------------------------------------------------------

int MBTOCController::rowCount(const QModelIndex& parent) const {
  // A valid parent has no rows, as the table is flat. After the lifetime has ended the bin is no
  // longer asked, so a view that still queries the model sees it empty.
  if (parent.isValid() || lifetime_.ended()) return 0;
  QKPageController* pages = outlets_.mediaBin->pageController();
  const std::shared_lock<std::shared_mutex> guard(pages->pagesLock());
  return int(pages->pages().size());
}

int MBTOCController::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : kColumnCount;
}

QVariant MBTOCController::data(const QModelIndex& index, int role) const {
  // objectValue is not const because reading the visibility column stores a value in the bin.
  auto* self = const_cast<MBTOCController*>(this);
  if (index.column() == kIsViewedColumn && role == Qt::CheckStateRole)
    return self->objectValue(kIsViewedColumn, index.row()).toBool() ? Qt::Checked : Qt::Unchecked;
  if (index.column() == kPageNameColumn && (role == Qt::DisplayRole || role == Qt::EditRole))
    return self->objectValue(kPageNameColumn, index.row());
  if (index.column() == kPageNameColumn && role == Qt::ForegroundRole) return QColor(150, 150, 150);
  return {};
}

bool MBTOCController::setData(const QModelIndex& index, const QVariant& value, int role) {
  // The cell is announced as changed even when setObjectValue refuses the value. For a blank name
  // that makes the view read the old name again.
  if (index.column() == kIsViewedColumn && role == Qt::CheckStateRole)
    setObjectValue(value.toInt() == Qt::Checked, kIsViewedColumn, index.row());
  else if (index.column() == kPageNameColumn && role == Qt::EditRole)
    // A typed or pasted name may hold what the project cannot store.
    setObjectValue(StorableText::cleaned(value.toString()), kPageNameColumn, index.row());
  else
    return false;
  Q_EMIT dataChanged(index, index);
  return true;
}

Qt::ItemFlags MBTOCController::flags(const QModelIndex& index) const {
  // Cells are not flagged as drop targets: MBTOCTableView handles the drag and drop events itself
  // and does not use Qt's model drops.
  Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled;
  if (index.column() == kIsViewedColumn) flags |= Qt::ItemIsUserCheckable;
  if (index.column() == kPageNameColumn) flags |= Qt::ItemIsEditable;
  return flags;
}

QVariant MBTOCController::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  return section == kIsViewedColumn ? QStringLiteral("") : QStringLiteral("Pages");
}
