/*
 * Builds a private tree of items from the pages or the folders and serves it to the view through
 * Qt's item model calls. reload() replaces the whole tree inside a model reset; between reloads
 * its shape stays fixed. Each index carries a raw pointer to its item, and each item knows its
 * parent and row, which is how index() and parent() find their way down and up. Display text and
 * tool tips are read from the page, folder or file when asked for. Nothing is edited: setData() on
 * the locate column only passes the item to the handler.
 */
#include "app/shell/PMMissingFilesOutlineModel.h"

#include "app/shell/MiddleTruncation.h"
#include "framework/media/QKFile.h"
#include "framework/media/QKFolder.h"
#include "framework/media/QKPage.h"
#include "framework/media/QKPageController.h"

#include <QFont>
#include <QGuiApplication>

namespace {

using Item = PMMissingFilesOutlineModel::Item;

// `row` must be the item's position among its siblings, because parent() and indexOfFile() build
// their indexes from it without searching.
std::unique_ptr<Item> makeItem(Item* parent, int row) {
  auto item = std::make_unique<Item>();
  item->parent = parent;
  item->row = row;
  return item;
}

// A null entry is skipped before its row number is taken, so the rows stay without gaps: file,
// null, file become rows 0 and 1. An unknown view mode leaves the page without children.
void addPageFiles(Item& pageItem, int viewMode) {
  QKPage::Cells files;
  switch (viewMode) {
    case PMMissingFilesOutlineModel::kAllFiles:
      files = pageItem.page->filesOnlyContents();
      break;
    case PMMissingFilesOutlineModel::kMissingFiles:
      files = pageItem.page->missingFilesArray();
      break;
    case PMMissingFilesOutlineModel::kAvailableFiles:
      files = pageItem.page->availableFilesArray();
      break;
    default:
      return;
  }
  for (const auto& file : files) {
    if (!file) continue;
    auto child = makeItem(&pageItem, int(pageItem.children.size()));
    child->file = file;
    pageItem.children.push_back(std::move(child));
  }
}

QKFolder::Items folderChildren(const QKFolder& folder, int viewMode) {
  switch (viewMode) {
    case PMMissingFilesOutlineModel::kAllFiles:
      return folder.contents();
    case PMMissingFilesOutlineModel::kMissingFiles:
      return folder.missingFilesArray();
    case PMMissingFilesOutlineModel::kAvailableFiles:
      return folder.availableFilesArray();
    default:
      return {};
  }
}

// Folders nest; a folder that (wrongly) holds itself further down is not
// followed again.
void addFolderItems(std::vector<std::unique_ptr<Item>>& into, Item* parent, const QKFolder& folder,
                    int viewMode, int depth) {
  // This limit is what ends a folder cycle. The root's contents are depth 0, so at most 65 levels
  // are listed.
  if (depth > 64) return;
  for (const QKFolder::Item& content : folderChildren(folder, viewMode)) {
    auto item = makeItem(parent, int(into.size()));
    item->file = content.file;
    item->folder = content.folder;
    // The children keep a raw pointer to this item. It stays valid after the move below, which
    // hands over the unique_ptr but leaves the item itself where it is.
    if (content.folder)
      addFolderItems(item->children, item.get(), *content.folder, viewMode, depth + 1);
    into.push_back(std::move(item));
  }
}

}  // namespace

// The application font's metrics serve until setFontMetrics() supplies those of the view.
PMMissingFilesOutlineModel::PMMissingFilesOutlineModel(QObject* parent)
    : QAbstractItemModel(parent), metrics_(QGuiApplication::font()) {}

PMMissingFilesOutlineModel::~PMMissingFilesOutlineModel() = default;

void PMMissingFilesOutlineModel::reload(QKPageController* pages, QKFolder* rootFolder, Tree tree,
                                        int viewMode) {
  // The reset has to begin before the tree is cleared: indexes held by a view point into the items
  // freed here.
  beginResetModel();
  top_.clear();
  if (tree == Tree::Pages) {
    if (pages) {
      // Held while the pages and their files are copied, and released before endResetModel() makes
      // the views query the model again. The shared pointers in the items keep the pages and files
      // alive from then on.
      const std::shared_lock<std::shared_mutex> guard(pages->pagesLock());
      for (const auto& page : pages->pages()) {
        auto item = makeItem(nullptr, int(top_.size()));
        item->page = page;
        addPageFiles(*item, viewMode);
        top_.push_back(std::move(item));
      }
    }
  } else if (rootFolder) {
    addFolderItems(top_, nullptr, *rootFolder, viewMode, 0);
  }
  endResetModel();
}

// The cast is unchecked, so only an index made by this model may be passed. An invalid index,
// which stands for the root, gives null.
const Item* PMMissingFilesOutlineModel::itemAt(const QModelIndex& index) const {
  return index.isValid() ? static_cast<const Item*>(index.internalPointer()) : nullptr;
}

// Walks the tree with a list of levels still to search, taking the one added last first. A file
// listed on pages A and B is therefore found on B.
QModelIndex PMMissingFilesOutlineModel::indexOfFile(const QKFile* file, int column) const {
  std::vector<const std::vector<std::unique_ptr<Item>>*> levels{&top_};
  while (!levels.empty()) {
    const auto* level = levels.back();
    levels.pop_back();
    for (const auto& item : *level) {
      if (item->file.get() == file) return createIndex(item->row, column, item.get());
      levels.push_back(&item->children);
    }
  }
  return {};
}

// The invalid root index maps to the top level, so index() and rowCount() need no special case for
// it.
const std::vector<std::unique_ptr<Item>>& PMMissingFilesOutlineModel::childrenOf(
    const QModelIndex& parent) const {
  const Item* item = itemAt(parent);
  return item ? item->children : top_;
}

QModelIndex PMMissingFilesOutlineModel::index(int row, int column,
                                              const QModelIndex& parent) const {
  const auto& children = childrenOf(parent);
  if (row < 0 || row >= int(children.size()) || column < 0 || column >= kColumnCount) return {};
  return createIndex(row, column, children[size_t(row)].get());
}

QModelIndex PMMissingFilesOutlineModel::parent(const QModelIndex& child) const {
  const Item* item = itemAt(child);
  if (!item || !item->parent) return {};
  // Parents are always given in column 0, matching rowCount(), which reports children under that
  // column only.
  return createIndex(item->parent->row, 0, item->parent);
}

int PMMissingFilesOutlineModel::rowCount(const QModelIndex& parent) const {
  if (parent.isValid() && parent.column() != 0) return 0;
  return int(childrenOf(parent).size());
}

int PMMissingFilesOutlineModel::columnCount(const QModelIndex&) const { return kColumnCount; }

// Pages and folders open, even when they list nothing in this mode.
bool PMMissingFilesOutlineModel::hasChildren(const QModelIndex& parent) const {
  const Item* item = itemAt(parent);
  if (!item) return !top_.empty();
  // Must not depend on `children` being filled: a page with no files in this mode still counts as
  // one that opens, while a file never does.
  return item->page || item->folder;
}

QVariant PMMissingFilesOutlineModel::displayValue(const Item& item, int column) const {
  switch (column) {
    case kNameColumn:
      if (item.page) return item.page->name();
      if (item.folder) return item.folder->name();
      return item.file ? item.file->name() : QVariant();
    case kPathColumn:
      if (!item.file) return {};
      // Without a width source the limit is so large that no real path needs shortening.
      return MiddleTruncation::pathToWidth(
          item.file->fullPath(), columnWidth_ ? columnWidth_(kPathColumn) : 1.0e9f, metrics_);
    case kLocateButtonColumn:
      // A missing file gets no text, since the column's delegate draws its button in exactly that
      // case.
      return item.file && item.file->validFile() ? QVariant(QStringLiteral("Found")) : QVariant();
    default:
      return {};
  }
}

QVariant PMMissingFilesOutlineModel::toolTip(const Item& item, int column) const {
  if (!item.file) return {};
  if (column == kNameColumn) return item.file->name();
  // The path cell may be shortened in the middle, so the tool tip gives the full path.
  if (column == kPathColumn || column == kLocateButtonColumn) return item.file->fullPath();
  return {};
}

QVariant PMMissingFilesOutlineModel::data(const QModelIndex& index, int role) const {
  const Item* item = itemAt(index);
  if (!item) return {};
  if (role == Qt::DisplayRole) return displayValue(*item, index.column());
  if (role == Qt::ToolTipRole) return toolTip(*item, index.column());
  return {};
}

// Stores nothing and ignores the value; the call itself is the request. It returns true for the
// locate column even when no handler is set.
bool PMMissingFilesOutlineModel::setData(const QModelIndex& index, const QVariant&, int role) {
  const Item* item = itemAt(index);
  if (!item || role != Qt::EditRole || index.column() != kLocateButtonColumn) return false;
  // The item belongs to this tree, and a reload() frees it. A handler that may cause one has to
  // copy what it needs first.
  if (locateHandler_) locateHandler_(*item);
  return true;
}

QVariant PMMissingFilesOutlineModel::headerData(int section, Qt::Orientation orientation,
                                                int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  switch (section) {
    case kNameColumn:
      return QStringLiteral("Name");
    case kPathColumn:
      return QStringLiteral("Path");
    case kLocateButtonColumn:
      return QStringLiteral("Status");
    default:
      return {};
  }
}

Qt::ItemFlags PMMissingFilesOutlineModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  // The cells are not marked editable, so no text editor opens; the delegate calls setData()
  // itself on a click.
  return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}
