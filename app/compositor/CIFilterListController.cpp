/*
 * Fills a palette with a searchable browser of video effects and adds the chosen one to a layer by
 * context menu, or offers it for dragging. Registry filters and composition files are gathered
 * into `filters_`; `filtersList_` copies them behind an All category and feeds the left table. The
 * selected category and the search text yield `searchedFiltersDict_`, which feeds the right table
 * and whose rows the menu and the drag refer to. The search result is therefore filled before the
 * filter table is reloaded. The constructor builds empty tables, and `awakeFromNib` must follow to
 * fill them.
 */
#include "app/compositor/CIFilterListController.h"

#include "app/compositor/Compositor.h"
#include "app/compositor/FilterListTableModel.h"
#include "app/compositor/FilterTableView.h"
#include "app/compositor/Layer.h"
#include "app/effects/LayerChainManager.h"
#include "framework/render/QCUtils.h"
#include "framework/render/QKQCComposition.h"
#include "framework/toolkit/PaletteNotifications.h"
#include "framework/toolkit/QKNSTableView.h"
#include "framework/toolkit/QKPaletteWindow.h"
#include "framework/toolkit/QKScroller.h"
#include "framework/toolkit/QKTextImageCell.h"
#include "framework/toolkit/QKWindowContentView.h"
#include "framework/toolkit/StringAdditions.h"
#include "framework/toolkit/TableViewAdditions.h"
#include "framework/toolkit/PaletteGeometry.h"
#include "platform/composition/CompositionFormat.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/PropertyList.h"
#include "platform/image/FilterKeys.h"
#include "platform/image/FilterRegistry.h"
#include "framework/taps/TapsNotifications.h"

#include <QAction>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QStyleOptionViewItem>
#include <QSet>

#include <algorithm>

const QString CIFilterListController::kPaletteTitle = QStringLiteral("Video FX Palette");
const QString CIFilterListController::kAllFiltersTitle = QStringLiteral("All Filters");
const QString CIFilterListController::kScopeAll = QStringLiteral("All");
const QString CIFilterListController::kScopeName = QStringLiteral("Name");
const QString CIFilterListController::kScopeDescription = QStringLiteral("Description");
const QString CIFilterListController::kNoFilterDescription = QStringLiteral("CoreImage Filter");
const QString CIFilterListController::kNoCompositionDescription =
    QStringLiteral("Quartz Composer FX");
// Used for compositions that name no category of their own; the others get "QC " before theirs.
const QString CIFilterListController::kNoCompositionCategory = QStringLiteral("QuartzComposer FX");

namespace {

const QString kAllRealName = QStringLiteral("ALL");
const QString kSearchRealName = QStringLiteral("SearchResults");
const QString kSearchHumanName = QStringLiteral("Search Results");
// The body under the title bar at the default frame (260 x 150).
constexpr int kMargin = 4;
constexpr int kSearchHeight = 20;
// The category column is never narrower than this.
constexpr int kCategoryMinWidth = 100;

// Menu titles treat "&" as a mnemonic mark; layer names are shown as typed.
QString shownTitle(const QString& text) {
  QString escaped = text;
  return escaped.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

// The magnifier of the search field, with the mark of its scope menu.
QIcon searchIcon() {
  QPixmap pixmap(16, 16);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(QColor(90, 90, 90), 1.5));
  painter.drawEllipse(QRectF(1.5, 1.5, 7, 7));
  painter.drawLine(QPointF(7.5, 7.5), QPointF(10.5, 10.5));
  QPainterPath triangle;
  triangle.moveTo(10, 12);
  triangle.lineTo(15, 12);
  triangle.lineTo(12.5, 15);
  triangle.closeSubpath();
  painter.fillPath(triangle, QColor(90, 90, 90));
  return QIcon(pixmap);
}

// A file that cannot be loaded is logged and gives a null image, so the palette is still built.
QImage contextualImage() {
  const QString path =
      Paths::resourcePath(QStringLiteral("images/TextFieldCell-Contextual"), QStringLiteral("png"));
  QImage image = path.isEmpty() ? QImage() : QImage(path);
  if (image.isNull()) Log::line("\t\terr: couldn't load 'TextFieldCell-Contextual'");
  return image;
}

// The compositor makes its browser as this class from now on.
const bool browserIsTheCompositorsFilterList = [] {
  // The constant exists for its initialiser, which registers the maker while the program's statics
  // are set up. The linker must keep this object in the program, or the compositor is not told of
  // this browser.
  Compositor::setFilterListMaker(
      [](Compositor& compositor) -> std::unique_ptr<FilterListInterface> {
        return std::make_unique<CIFilterListController>(&compositor);
      });
  return true;
}();

}  // namespace

// The order here does not reach the user, since `populateFilterDictionary` sorts the categories by
// their shown names.
const QStringList& CIFilterListController::filterCategories() {
  using namespace FilterKeys;
  static const QStringList categories = {kCategoryDistortionEffect,
                                         kCategoryGeometryAdjustment,
                                         kCategoryHalftoneEffect,
                                         kCategoryColorAdjustment,
                                         kCategoryColorEffect,
                                         kCategoryTileEffect,
                                         kCategoryStylize,
                                         kCategorySharpen,
                                         kCategoryBlur};
  return categories;
}

// Matched by exact filter name, and left out in each category they belong to.
const QStringList& CIFilterListController::excludedFilterNames() {
  static const QStringList names = {QStringLiteral("CIAffineTransform"),
                                    QStringLiteral("CIColorMatrix"),
                                    QStringLiteral("CIColorCube"),
                                    QStringLiteral("CIAffineClamp"),
                                    QStringLiteral("CIAffineTile"),
                                    QStringLiteral("CISpotLight"),
                                    QStringLiteral("CILanczosScaleTransform"),
                                    QStringLiteral("QKFilterAlpha"),
                                    QStringLiteral("CIBlendWithMask"),
                                    QStringLiteral("CIMaskToAlpha")};
  return names;
}

const QStringList& CIFilterListController::skippedCompositionNames() {
  static const QStringList names = [] {
    QStringList made = {QStringLiteral("Clouds.qtz"),    QStringLiteral("Color Dots.qtz"),
                        QStringLiteral("Earthrise.qtz"), QStringLiteral("Eiffel Tower.qtz"),
                        QStringLiteral("Fish.qtz"),      QStringLiteral("Rollercoaster.qtz"),
                        QStringLiteral("Yosemite.qtz"),  QStringLiteral("Sunset.qtz")};
    // Adds "User Backdrop 1.qtz" to "User Backdrop 8.qtz", which makes sixteen names with the
    // eight above; they are compared exactly, case included.
    for (int i = 1; i <= 8; ++i) made << QStringLiteral("User Backdrop %1.qtz").arg(i);
    return made;
  }();
  return names;
}

CIFilterListController* CIFilterListController::makeFor(Compositor& compositor) {
  // Has the compositor build its browser; the cast gives null when the registered maker builds
  // another class.
  return dynamic_cast<CIFilterListController*>(compositor.makeFilterListController());
}

CIFilterListController* CIFilterListController::of(const Compositor& compositor) {
  return dynamic_cast<CIFilterListController*>(compositor.filterListController());
}

// Empty sources mean the shared registry, the standard effect folders and the compositor's own
// chain manager.
CIFilterListController::CIFilterListController(Compositor* compositor)
    : CIFilterListController(compositor, Sources()) {}

CIFilterListController::CIFilterListController(Compositor* compositor, Sources sources)
    : compositor_(compositor), sources_(std::move(sources)) {
  buildPalette();
}

CIFilterListController::~CIFilterListController() {
  // The lifetime and the observers end first, so that a late tap notification or a queued menu
  // reload no longer reaches this object. The signals are cut next, because taking down the tables
  // could otherwise call back into lists that are going away.
  lifetime_.end();
  observers_.clear();
  content_->body()->removeEventFilter(this);
  QObject::disconnect(catTable_->selectionModel(), nullptr, this, nullptr);
  QObject::disconnect(searchField_, nullptr, this, nullptr);
  // The tables go before the models they ask.
  window_->prepareToBeDeleted();
  window_.reset();
}

// --- Building -------------------------------------------------------------------------------

void CIFilterListController::buildPalette() {
  window_ = std::make_unique<QKPaletteWindow>();
  content_ = new QKWindowContentView;
  window_->setContentView(content_);
  window_->setTitle(kPaletteTitle);
  window_->setDelegate(this);
  QWidget* body = content_->body();
  body->installEventFilter(this);

  searchField_ = new QLineEdit(body);
  searchField_->setPlaceholderText(QStringLiteral("Search"));
  searchField_->setClearButtonEnabled(true);
  searchFieldCatMenu_ = std::make_unique<QMenu>();
  for (const QString& title : {kScopeAll, kScopeName, kScopeDescription}) {
    QAction* item = searchFieldCatMenu_->addAction(title);
    item->setCheckable(true);
    item->setChecked(title == kScopeAll);
    connect(item, &QAction::triggered, this, [this, title] { searchFieldCatMenuUsed(title); });
  }
  QAction* scope = searchField_->addAction(searchIcon(), QLineEdit::LeadingPosition);
  scope->setToolTip(QStringLiteral("Search in"));
  connect(scope, &QAction::triggered, this, [this] {
    searchFieldCatMenu_->popup(searchField_->mapToGlobal(QPoint(0, searchField_->height())));
  });
  connect(searchField_, &QLineEdit::textChanged, this, [this] { searchFieldUsed(); });

  const auto setUp = [](QKNSTableView* table) {
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->horizontalHeader()->hide();
    table->horizontalHeader()->setStretchLastSection(true);
    table->verticalHeader()->hide();
    table->setShowGrid(false);
    table->setWordWrap(false);
    table->setVerticalScrollBar(new QKScroller(Qt::Vertical));
    table->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  };
  catTable_ = new QKNSTableView(body);
  setUp(catTable_);
  catTable_->setDragEnabled(false);
  catModel_ = std::make_unique<FilterListTableModel>(this, catTable_);
  catTable_->setModel(catModel_.get());
  // Connected after `setModel`, which gives the table a new selection model; an earlier connection
  // would stay with the old one.
  connect(catTable_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
          [this] { categorySelectionChanged(); });

  filterTable_ = new FilterTableView(body);
  setUp(filterTable_);
  filterTable_->setFilterListController(this);
  filterTable_->setDragEnabled(true);
  filterTable_->setDragDropMode(QAbstractItemView::DragOnly);
  filterTable_->setDefaultDropAction(Qt::CopyAction);
  filterModel_ = std::make_unique<FilterListTableModel>(this, filterTable_);
  filterTable_->setModel(filterModel_.get());
  auto* cell = new QKTextImageCell(filterTable_);
  cell->setImage(contextualImage());
  cell->setImageAction([this](const QModelIndex& index, const QMouseEvent& event) {
    // The row is selected first because `contextualMenuUsed` takes the effect from the selection,
    // not from the click.
    TableViewAdditions::selectRowIndex(filterTable_, index.row());
    openContextualMenuOnEvent(filterTable_, event.globalPosition().toPoint());
  });
  filterTable_->setItemDelegate(cell);
  // The lists are still empty here, so the category column has no names to measure; `awakeFromNib`
  // lays out again.
  layOut();
}

// The search field across the top; the categories on the left, as wide as
// their longest name, and the effects on the right fill the rest.
void CIFilterListController::layOut() {
  const QSize size = content_->body()->size();
  const int categoryWidth = categoryColumnWidth();
  // With a body 260 wide and a category column of 100, the effects start at 4 + 100 + 4 = 108 and
  // are 260 - 108 - 4 = 148 wide. A column of 150 raises the width to 300, so the effects get 138
  // and reach past the body's right edge instead of being squeezed away.
  const int width = std::max(size.width(), 2 * categoryWidth);
  // 4 + 20 + 4 puts the tables at 28; the height below is clamped at zero, as a very low window
  // would make it negative.
  const int tablesTop = kMargin + kSearchHeight + kMargin;
  const int tablesHeight =
      std::max(0, size.height() - tablesTop - PaletteGeometry::kResizeCornerRoom);
  searchField_->setGeometry(kMargin, kMargin, width - 2 * kMargin, kSearchHeight);
  catTable_->setGeometry(kMargin, tablesTop, categoryWidth, tablesHeight);
  const int effectsLeft = kMargin + categoryWidth + kMargin;
  filterTable_->setGeometry(effectsLeft, tablesTop, width - effectsLeft - kMargin, tablesHeight);
}

// The widest row the category table's cells ask for, with the table's frame
// and its scroller beside them.
int CIFilterListController::categoryColumnWidth() const {
  // The style option is set up by hand because no view is painting: the delegate measures with the
  // font it finds here.
  QStyleOptionViewItem option;
  option.initFrom(catTable_);
  option.font = catTable_->font();
  QAbstractItemDelegate* cell = catTable_->itemDelegate();
  int widest = 0;
  for (int row = 0; row < catModel_->rowCount(); ++row)
    widest = std::max(widest, cell->sizeHint(option, catModel_->index(row, 0)).width());
  const int frame = 2 * catTable_->frameWidth();
  const int scroller = catTable_->verticalScrollBar()->sizeHint().width();
  // A widest cell of 120 with a frame of 2 and a scroller of 15 gives 137; a sum under 100 gives
  // 100.
  return std::max(kCategoryMinWidth, widest + frame + scroller);
}

bool CIFilterListController::eventFilter(QObject* watched, QEvent* event) {
  // Laying out here without consuming the event lets the body handle its resize as well.
  if (content_ && watched == content_->body() && event->type() == QEvent::Resize) layOut();
  return QObject::eventFilter(watched, event);
}

void CIFilterListController::awakeFromNib() {
  populateFilterDictionary();
  // The list must be filled and the model reloaded before a row can be selected; row 0 is All
  // Filters.
  catModel_->reload();
  selectCategoryRow(0);
  // Filled explicitly, so the effects are listed whether or not selecting the row has sent a
  // signal.
  populateSearchResultsArray();
  filterModel_->reload();
  // Observed before the first menu is read, so that a tap change in between is not lost.
  observers_.observe(QString::fromLatin1(TapsNotifications::TapReloadSTapList), nullptr,
                     [this](const Notification& n) { reloadTapsNotification(n); });
  if (QKTapManager* taps = compositor_ ? compositor_->tapManager() : nullptr) {
    QKTapManager::Menu items;
    {
      // The lock is held just for the copy; building the menu needs only the copied items.
      std::lock_guard<std::recursive_mutex> lock(taps->link()->mutex);
      items = taps->sortedLayerSTapMenu();
    }
    reloadLayerMenu(items);
  }
  window_->awakeFromNib();
  // The category names are known now, so the column takes its real width.
  layOut();
  NotificationCenter::defaultCenter().post(
      QString::fromLatin1(PaletteNotifications::AddPaletteWindow), window_.get());
}

// --- The lists ----------------------------------------------------------------------------------

const image::FilterRegistry& CIFilterListController::registry() const {
  return sources_.registry ? *sources_.registry : image::FilterRegistry::shared();
}

QStringList CIFilterListController::compositionFolders() const {
  return sources_.compositionFolders ? sources_.compositionFolders()
                                     : QCUtils::searchFolders(QCUtils::kEffectsFolder);
}

void CIFilterListController::populateFilterDictionary() {
  filters_.clear();
  addFiltersInCategories(filterCategories(), filters_);
  addQCFXToArray(filters_);
  std::stable_sort(filters_.begin(), filters_.end(),
                   [](const FilterCategory& a, const FilterCategory& b) {
                     return a.humanCatName < b.humanCatName;
                   });
  // Comes after the sort, since `filtersList_` copies the categories in their present order.
  populateAllFiltersArray();
}

// Each filter is made once here (main thread, no GL) to read its attributes.
void CIFilterListController::addFiltersInCategories(
    const QStringList& categories, std::vector<FilterCategory>& destination) const {
  using namespace FilterKeys;
  for (const QString& category : categories) {
    FilterCategory made =
        FilterCategory::named(category, image::FilterRegistry::localizedNameForCategory(category),
                              FilterCategory::kTypeFilter);
    std::vector<QVariantMap> attributes;
    for (const QString& name : registry().filterNamesInCategories({category, kCategoryVideo})) {
      if (excludedFilterNames().contains(name)) continue;
      if (const std::shared_ptr<image::Filter> filter = registry().filterWithName(name))
        attributes.push_back(filter->attributes());
    }
    std::stable_sort(
        attributes.begin(), attributes.end(), [](const QVariantMap& a, const QVariantMap& b) {
          return a.value(kFilterDisplayName).toString() < b.value(kFilterDisplayName).toString();
        });
    for (const QVariantMap& filter : attributes) {
      const QString name = filter.value(kFilterName).toString();
      const QString human = filter.value(kFilterDisplayName).toString();
      // The first name identifies the filter and the second is shown; one lacking either is left
      // out, for it could not be added or could not be read in the list.
      if (name.isEmpty() || human.isEmpty()) continue;
      const QString description = filter.value(kDescription).toString();
      made.append(name, human, description.isEmpty() ? kNoFilterDescription : description);
    }
    destination.push_back(std::move(made));
  }
}

void CIFilterListController::addQCFXToArray(std::vector<FilterCategory>& destination) const {
  const QString lower = QLatin1String(composition::kCompositionExtension);
  const QString upper = lower.toUpper();
  QStringList accepted;
  QStringList acceptedNames;
  for (const QString& folder : compositionFolders()) {
    const QStringList entries =
        QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    for (const QString& file : entries) {
      if (skippedCompositionNames().contains(file)) continue;
      const QString extension = QFileInfo(file).suffix();
      // The ending must be all lower or all upper case; a mixed one is not accepted. Only the part
      // after the last dot counts.
      if (extension != lower && extension != upper) continue;
      if (acceptedNames.contains(file)) continue;  // an earlier folder holds it
      // Joined without a separator, so folder names must end with a slash.
      const QString path = folder + file;
      // A file refused here is read again to tell two cases apart: one that cannot be read is
      // logged, and one that reads but is no fitting effect is passed over silently.
      if (!QCUtils::isValidQCFXAtPath(path)) {
        QString error;
        if (!QKQCComposition::readFile(path, &error))
          Log::line(QStringLiteral("\t\terr: the composition %1 could not be read (%2); it is "
                                   "not listed")
                        .arg(path, error));
        continue;
      }
      accepted << path;
      acceptedNames << file;
    }
  }
  // Folder order decides which duplicate wins; only then are the paths sorted, and that order
  // carries over into each category.
  std::stable_sort(accepted.begin(), accepted.end(), [](const QString& a, const QString& b) {
    return StringAdditions::filePathNameSortMethod(a, b) < 0;
  });
  std::vector<FilterCategory> categories;
  for (const QString& path : accepted) {
    const std::shared_ptr<QKQCComposition> composition = QKQCComposition::compositionWithFile(path);
    if (!composition) {
      Log::line(QStringLiteral("\t\terr: the effect composition %1 could not be read").arg(path));
      continue;
    }
    // A composition in category "Blur" goes to "QC Blur", so it does not merge with a filter
    // category of that name.
    const QString name = composition->category().isEmpty()
                             ? kNoCompositionCategory
                             : QStringLiteral("QC %1").arg(composition->category());
    auto category = std::find_if(categories.begin(), categories.end(),
                                 [&](const FilterCategory& c) { return c.realCatName == name; });
    if (category == categories.end()) {
      categories.push_back(FilterCategory::named(name, name, FilterCategory::kTypeComposition));
      // Taken again from the end, because `push_back` may move the vector and leave the found
      // iterator dangling.
      category = categories.end() - 1;
    }
    const QString description = composition->description();
    // The full path serves as the effect's name, because `contextualMenuUsed` passes it to the
    // layer; the file name is only what the table shows.
    category->append(path, QFileInfo(path).fileName(),
                     description.isEmpty() ? kNoCompositionDescription : description);
  }
  for (FilterCategory& category : categories) destination.push_back(std::move(category));
}

// Every effect keeps its own name and description, also when another
// effect is shown under the same name.
void CIFilterListController::populateAllFiltersArray() {
  struct Entry {
    QString name, humanName, description;
  };
  // An effect in two categories is listed once among all of them.
  std::vector<Entry> entries;
  QSet<QString> listed;
  for (const FilterCategory& category : filters_)
    for (int i = 0; i < category.count(); ++i) {
      if (listed.contains(category.catFilterNames[i])) continue;
      listed.insert(category.catFilterNames[i]);
      entries.push_back({category.catFilterNames[i], category.catFilterHumanNames[i],
                         category.catFilterDescriptions[i]});
    }
  // Case is ignored here, so "blur" comes before "Zoom"; the image filters within a category are
  // sorted with case.
  std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
    return a.humanName.compare(b.humanName, Qt::CaseInsensitive) < 0;
  });
  FilterCategory all =
      FilterCategory::named(kAllRealName, kAllFiltersTitle, FilterCategory::kTypeAll);
  for (const Entry& entry : entries) all.append(entry.name, entry.humanName, entry.description);
  // All Filters must stay at index 0: `searchFieldUsed` and `awakeFromNib` select row 0 for it.
  // The insert copies the categories, so a change to `filters_` calls for this method again.
  filtersList_.clear();
  filtersList_.push_back(std::move(all));
  filtersList_.insert(filtersList_.end(), filters_.begin(), filters_.end());
}

// Drops the compositions and reads them anew; the image filters stay as they were made at the
// start.
void CIFilterListController::refreshQCFXLists() {
  std::erase_if(filters_, [](const FilterCategory& category) {
    return category.catType == FilterCategory::kTypeComposition;
  });
  addQCFXToArray(filters_);
  std::stable_sort(filters_.begin(), filters_.end(),
                   [](const FilterCategory& a, const FilterCategory& b) {
                     return a.humanCatName < b.humanCatName;
                   });
  const int selected = selectedCategoryRow();
  populateAllFiltersArray();
  // The tables forget their selection when reloaded: the category row
  // stays where it was while there still is one.
  reloadTables();
  // The row number is kept, not the category: with row 12 selected and 11 rows left, min(12, 10)
  // selects row 10. Selecting also refills the search result, which still holds the old effects
  // until then.
  if (selected >= 0) selectCategoryRow(std::min(selected, int(filtersList_.size()) - 1));
}

void CIFilterListController::reloadTables() {
  // Keeps selection signals during the reload from starting a search while the tables are half
  // renewed.
  const QSignalBlocker quiet(catTable_->selectionModel());
  catModel_->reload();
  filterModel_->reload();
  layOut();
}

// Looks in `filters_`, not in `filtersList_`, so the answer is a real kind and not the All type.
// The search runs from the back, so the last category holding the name decides; an unlisted name
// gives an empty string.
QString CIFilterListController::typeForFilterNamed(const QString& name) const {
  if (name.isNull()) return {};
  for (auto category = filters_.rbegin(); category != filters_.rend(); ++category)
    if (category->catFilterNames.lastIndexOf(name) >= 0) return category->catType;
  return {};
}

// --- Searching ------------------------------------------------------------------------------

QAction* CIFilterListController::scopeItem(const QString& title) const {
  for (QAction* item : searchFieldCatMenu_->actions())
    if (item->text() == title) return item;
  return nullptr;
}

QString CIFilterListController::searchScope() const {
  for (QAction* item : searchFieldCatMenu_->actions())
    if (item->isChecked()) return item->text();
  return {};
}

const FilterCategory* CIFilterListController::selectedCategory() const {
  const int row = selectedCategoryRow();
  // The pointer goes into `filtersList_` and holds only until `populateAllFiltersArray` rebuilds
  // it.
  return row >= 0 && row < int(filtersList_.size()) ? &filtersList_[size_t(row)] : nullptr;
}

void CIFilterListController::populateSearchResultsArray() {
  const QString text = searchField_->text();
  const bool all = scopeItem(kScopeAll)->isChecked();
  const bool names = all || scopeItem(kScopeName)->isChecked();
  const bool descriptions = all || scopeItem(kScopeDescription)->isChecked();
  // The result is typed All whatever category it comes from, so users of a row must ask
  // `typeForFilterNamed` for its kind.
  searchedFiltersDict_ =
      FilterCategory::named(kSearchRealName, kSearchHumanName, FilterCategory::kTypeAll);
  const FilterCategory* category = selectedCategory();
  if (!category) return;
  const auto holds = [&text](const QString& field) {
    return field.size() >= text.size() && field.contains(text, Qt::CaseInsensitive);
  };
  for (int i = 0; i < category->count(); ++i) {
    // Empty text keeps the whole category. With scope Name, "blur" finds "Gaussian Blur" by its
    // shown name; a description holding the word counts only under Description or All.
    const bool matches = text.isEmpty() || (names && holds(category->catFilterHumanNames[i])) ||
                         (descriptions && holds(category->catFilterDescriptions[i]));
    if (matches)
      searchedFiltersDict_.append(category->catFilterNames[i], category->catFilterHumanNames[i],
                                  category->catFilterDescriptions[i]);
  }
}

// Nothing found in a category: "All Filters" is searched instead.
void CIFilterListController::searchFieldUsed() {
  populateSearchResultsArray();
  // Covers no selection too, as -1 differs from 0. When All Filters also finds nothing, the list
  // is left empty. The move to row 0 is not undone when the search text is cleared.
  if (searchedFiltersDict_.count() == 0 && selectedCategoryRow() != 0) {
    selectCategoryRow(0);
    populateSearchResultsArray();
  }
  filterModel_->reload();
}

void CIFilterListController::searchFieldCatMenuUsed(const QString& title) {
  const QString chosen = title == kScopeAll || title == kScopeDescription ? title : kScopeName;
  // A checkable item toggles itself when clicked, so choosing the checked one would leave none
  // checked; setting all three leaves exactly one. `setChecked` does not send `triggered`, so this
  // does not call itself.
  for (QAction* item : searchFieldCatMenu_->actions()) item->setChecked(item->text() == chosen);
  searchFieldUsed();
}

void CIFilterListController::selectCategoryRow(int row) {
  TableViewAdditions::selectRowIndex(catTable_, row);
}

int CIFilterListController::selectedCategoryRow() const {
  const QModelIndexList rows = catTable_->selectionModel()->selectedRows();
  return rows.isEmpty() ? -1 : rows.first().row();
}

int CIFilterListController::selectedFilterRow() const {
  const QModelIndexList rows = filterTable_->selectionModel()->selectedRows();
  return rows.isEmpty() ? -1 : rows.first().row();
}

void CIFilterListController::categorySelectionChanged() {
  // The result comes first because the model reads its row count and names from it.
  populateSearchResultsArray();
  filterModel_->reload();
}

// --- Adding to a layer ------------------------------------------------------------------------

// The menu is copied on the posting thread, under the manager's lock, and
// taken into use on the main thread.
void CIFilterListController::reloadTapsNotification(const Notification& notification) {
  if (!notification.object) return;
  auto* manager = static_cast<QKTapManager*>(notification.object);
  QKTapManager::Menu items;
  {
    std::lock_guard<std::recursive_mutex> lock(manager->link()->mutex);
    items = manager->sortedLayerSTapMenu();
  }
  // The items travel by value, so the manager may change before they are used. The call is tied to
  // `lifetime_`, which the destructor ends first.
  MainThread::run(lifetime_, [this, items = std::move(items)] { reloadLayerMenu(items); });
}

void CIFilterListController::reloadLayerMenu(const QKTapManager::Menu& items) {
  auto menu = std::make_unique<QMenu>();
  const QFont font = QKTapManager::fontAttribs();
  for (const QKTapMenuItem& item : items) {
    const QString name = item.isNone() ? QKTapManager::kNoneTitle : item.tapName;
    // At indentation 2, "A&B" becomes eight spaces and "A&&B", which the menu shows as "A&B". The
    // data keeps the plain name, since that is what `findLayerByName` is given.
    const QString title =
        item.isNone()
            ? name
            : QString(4 * std::max(0, item.indentation), QLatin1Char(' ')) + shownTitle(name);
    QAction* action = menu->addAction(title);
    action->setData(name);
    action->setFont(font);
    connect(action, &QAction::triggered, this, [this, action] { contextualMenuUsed(action); });
  }
  // The old menu may be open or on the stack of its own item's action.
  if (layerMenu_) layerMenu_.release()->deleteLater();
  layerMenu_ = std::move(menu);
}

void CIFilterListController::openContextualMenuOnEvent(QAbstractItemView*,
                                                       const QPoint& globalPoint) {
  if (layerMenu_) layerMenu_->popup(globalPoint);
}

void CIFilterListController::contextualMenuUsed(QAction* item) {
  const QString layerName = item ? item->data().toString() : QString();
  if (layerName.isEmpty() || layerName == QKTapManager::kNoneTitle || !compositor_) return;
  // Looked up at the time of the choice, as the menu may be older than the layers; a name that is
  // no longer found ends the action.
  Layer* layer = compositor_->findLayerByName(layerName);
  if (!layer) return;
  const int row = selectedFilterRow();
  // The row counts within the search result, so it is checked against its present size.
  if (row < 0 || row >= searchedFiltersDict_.count()) return;
  const QString name = searchedFiltersDict_.catFilterNames[row];
  QString type = searchedFiltersDict_.catType;
  // Turns All into the effect's own kind, which picks how the layer takes it: a filter by name, a
  // composition by path. A name no longer listed has no kind, and nothing is added.
  if (type == FilterCategory::kTypeAll) type = typeForFilterNamed(name);
  bool added = false;
  if (type == FilterCategory::kTypeFilter)
    added = layer->addCIFXNamed(name);
  else if (type == FilterCategory::kTypeComposition)
    added = layer->addQCFXFromPath(name);
  else
    return;
  if (!added)
    Log::line(QStringLiteral("\t\terr: %1 could not be added to %2").arg(name, layerName));
}

// --- The tables' data source ------------------------------------------------------------------

int CIFilterListController::numberOfRowsInTableView(const QAbstractItemView* table) const {
  if (table == catTable_) return int(filtersList_.size());
  // Zero without a selected category, even if an earlier result is still held.
  if (table == filterTable_) return selectedCategory() ? searchedFiltersDict_.count() : 0;
  return 0;
}

QString CIFilterListController::objectValueForRow(const QAbstractItemView* table, int row) const {
  if (table == catTable_ && row >= 0 && row < int(filtersList_.size()))
    return filtersList_[size_t(row)].humanCatName;
  if (table == filterTable_ && row >= 0 && row < searchedFiltersDict_.count())
    return searchedFiltersDict_.catFilterHumanNames[row];
  return {};
}

QString CIFilterListController::toolTipForRow(const QAbstractItemView* table, int row) const {
  if (table == catTable_) return objectValueForRow(table, row);
  if (table == filterTable_ && row >= 0 && row < searchedFiltersDict_.count())
    return searchedFiltersDict_.catFilterDescriptions[row];
  return {};
}

bool CIFilterListController::dragsRowsOf(const QAbstractItemView* table) const {
  // Without a chain manager or its pasteboard type there is no format to offer the effect in, so
  // dragging is off.
  return table == filterTable_ && !draggedEffectMimeType().isEmpty();
}

const FXChainManager* CIFilterListController::chainManager() const {
  if (sources_.chainManager) return sources_.chainManager;
  return compositor_ ? compositor_->chainManager() : nullptr;
}

QString CIFilterListController::draggedEffectMimeType() const {
  const FXChainManager* manager = chainManager();
  if (!manager || manager->chainFXPboardType().isEmpty()) return {};
  return FXChainManager::mimeTypeFor(manager->chainFXPboardType());
}

QMimeData* CIFilterListController::writeRows(const QAbstractItemView* table,
                                             const QModelIndexList& rows) {
  if (table != filterTable_ || rows.isEmpty()) return nullptr;
  const QString type = draggedEffectMimeType();
  if (type.isEmpty()) return nullptr;
  // One effect is dragged: if several indexes come in, the topmost row is used. Rows 5, 3 and 4
  // give 3.
  int first = rows.first().row();
  for (const QModelIndex& index : rows) first = std::min(first, index.row());
  const QByteArray payload = draggedEffectData(first);
  if (payload.isEmpty()) return nullptr;
  draggingIndex_ = first;
  // Made only after the payload is known, so the early returns leave nothing behind; the caller
  // takes it over.
  auto* data = new QMimeData;
  data->setData(type, payload);
  return data;
}

QByteArray CIFilterListController::draggedEffectData(int row) const {
  if (row < 0 || row >= searchedFiltersDict_.count()) return {};
  const QString name = searchedFiltersDict_.catFilterNames[row];
  // The payload names the real kind, not All. An effect without a known kind cannot be dragged,
  // for the empty payload makes `writeRows` refuse.
  const QString type = typeForFilterNamed(name);
  if (type.isEmpty()) return {};
  return PropertyList::toXml(
      QVariantMap{{QStringLiteral("filterType"), type}, {QStringLiteral("filterName"), name}});
}
