/*
 * Owns the live plug-ins and the palette that lists them beside the types they can be made from.
 * Types come from the registry, new plug-ins are made through its classes, and names are checked
 * against the live plug-ins and the roots of the data-source tree. The palette's lists read the
 * plug-in array by row, so changes to it are followed by a sort where order matters and by
 * `reloadLists`. A snapshot is restored by planning against the live plug-ins first, then
 * deleting, renaming and creating, and loading the contents last.
 */
#include "app/plugins/manager/QKPluginManager.h"

#include "app/plugins/composition/QKGenericQCPlugin.h"
#include "app/plugins/manager/BuiltInPlugins.h"
#include "app/plugins/manager/GatherablePlugin.h"
#include "app/plugins/manager/PluginNaming.h"
#include "app/plugins/manager/PluginRestorePlan.h"
#include "app/plugins/manager/QKPMExistingListController.h"
#include "app/plugins/manager/QKPMPotentialListController.h"
#include "framework/datasource/AppControllerInterface.h"
#include "framework/datasource/DataSourceController.h"
#include "framework/render/QCUtils.h"
#include "framework/toolkit/ActiveDeleteTableView.h"
#include "framework/toolkit/PaletteNotifications.h"
#include "framework/toolkit/QKNSTableView.h"
#include "framework/toolkit/QKPaletteWindow.h"
#include "framework/toolkit/QKPlugin.h"
#include "framework/toolkit/QKWindow.h"
#include "framework/toolkit/QKWindowContentView.h"
#include "framework/toolkit/PaletteGeometry.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/AppNotifications.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QScreen>
#include <QSet>

#include <algorithm>

const QString QKPluginManager::kPaletteTitle = QStringLiteral("Plugin Manager");

namespace {

namespace N = PaletteNotifications;

const QString kComponentArray = QStringLiteral("componentArray");
const QString kRestore = QStringLiteral("restore");
const QString kAuxDisplay = QStringLiteral("AuxDisplay");
const QString kMediaBin = QStringLiteral("MediaBin");
// A new plug-in window steps this far right and down from one on its spot.
constexpr int kCascadeStep = 20;
// Bounds the search in cascadeNewWindow; after this many steps the window settles where it is,
// even if that spot is taken.
constexpr int kMaxCascadeSteps = 200;

NotificationCenter& center() { return NotificationCenter::defaultCenter(); }

// A missing value and one of another type both come back invalid, so callers need one isValid()
// test. Nothing is converted: the number 5 does not become "5".
QVariant stringAt(const QVariantMap& map, const QString& key) {
  const QVariant value = map.value(key);
  return value.typeId() == QMetaType::QString ? value : QVariant();
}

}  // namespace

// One element of a snapshot that takes part in matching: its index, its
// type and the name it restores under (checked and made unique).
struct QKPluginManager::Wanted {
  // The index into the snapshot itself, not into the vector of these. They differ once an element
  // is skipped: if element 1 is left out, the second entry has 2 here.
  int element;
  QString type;
  QString name;
};

const QStringList& QKPluginManager::builtInTypeNames() {
  // Built on the first call and kept, so the reference handed out stays valid.
  static const QStringList names = BuiltInPlugins::typeNames();
  return names;
}

QKPluginManager::QKPluginManager(AppControllerInterface* appController,
                                 std::function<long()> uniqueIDs,
                                 std::vector<PluginRegistry::Entry> builtIns, QObject* parent)
    : QObject(parent),
      appController_(appController),
      uniqueIDs_(std::move(uniqueIDs)),
      builtIns_(std::move(builtIns)),
      compositionClass_(QKGenericQCPlugin::pluginClass()),
      potential_(std::make_unique<QKPMPotentialListController>(this)),
      existing_(std::make_unique<QKPMExistingListController>(this)) {
  // Both list controllers exist by now, which buildPalette needs to attach them to their views.
  // The types are loaded after it; awakeFromNib resets the lists once they are there.
  buildPalette();
  loadPluginClasses();
  // Answered at once: every plug-in has the application controller before
  // its own constructor goes on.
  observers_.observe(QString::fromLatin1(N::NewPlugin), nullptr, [this](const Notification& n) {
    // The cast checks nothing, so whoever posts this notification has to pass a QKPlugin as its
    // object.
    if (n.object) static_cast<QKPlugin*>(n.object)->setAppController(appController_);
  });
  observers_.observe(QString::fromLatin1(AppNotifications::AppAboutToQuit), nullptr,
                     [this](const Notification&) { appQuitting(); });
}

QKPluginManager::~QKPluginManager() {
  // The observers go first, so that nothing posted during the teardown calls back into a manager
  // that is being destroyed. After a regular quit the plug-in array is already empty here.
  observers_.clear();
  destroyPlugins(std::move(plugins_));
  if (window_) window_->prepareToBeDeleted();
}

void QKPluginManager::buildPalette() {
  window_ = std::make_unique<QKPaletteWindow>();
  auto* content = new QKWindowContentView;
  window_->setContentView(content);
  window_->setTitle(kPaletteTitle);
  window_->setDelegate(this);
  potentialView_ = new QKNSTableView;
  existingView_ = new ActiveDeleteTableView;
  for (QTableView* view :
       {static_cast<QTableView*>(potentialView_), static_cast<QTableView*>(existingView_)}) {
    view->horizontalHeader()->hide();
    view->horizontalHeader()->setStretchLastSection(true);
    view->verticalHeader()->hide();
    view->setShowGrid(false);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
  }
  // One type at a time, since instantiateSelectedPlugin uses a single row; the existing list
  // allows several, which deleteSelectedPlugin handles together.
  potentialView_->setSelectionMode(QAbstractItemView::SingleSelection);
  potentialView_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  existingView_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  // Attaching the models also gives the views the selection models that the methods for selected
  // rows use without a null test.
  potential_->awakeFromNib(potentialView_);
  existing_->awakeFromNib(existingView_);
  auto* row = new QHBoxLayout(content->body());
  row->setContentsMargins(4, 4, 4, PaletteGeometry::kResizeCornerRoom);
  row->setSpacing(4);
  row->addWidget(potentialView_);
  row->addWidget(existingView_);
}

void QKPluginManager::awakeFromNib() {
  window_->awakeFromNib();
  window_->show();
  center().post(QString::fromLatin1(N::AddPaletteWindow), window_.get());
  // The reset clears the selection, so it has to come before the row is selected. Rows of the
  // potential list follow the sorted keys, which makes the key's index the row; -1 means the type
  // is not registered.
  reloadLists();
  const int mediaBin = static_cast<int>(sortedPluginClassKeys().indexOf(kMediaBin));
  if (mediaBin >= 0) potentialView_->selectRow(mediaBin);
}

// --- Types -----------------------------------------------------------------------------------

void QKPluginManager::setCompositionClass(PluginClass compositionClass) {
  compositionClass_ = std::move(compositionClass);
  // Loads the registry again but does not reset the palette's list, as reloadPluginClasses does.
  loadPluginClasses();
}

QStringList QKPluginManager::pluginFolders() const {
  return QCUtils::searchFolders(QStringLiteral("plugins"));
}

void QKPluginManager::loadPluginClasses() {
  registry_.load(builtIns_, pluginFolders(), compositionClass_);
  LayoutRegistry* layouts = LayoutRegistry::shared();
  // Without a shared layout registry the types are still loaded and usable; only the registering
  // of their layouts is left out.
  if (!layouts) return;
  for (const QString& type : registry_.keys()) {
    const PluginClass* pluginClass = registry_.classFor(type);
    if (pluginClass && pluginClass->layout) layouts->registerLayout(type, pluginClass->layout);
  }
}

void QKPluginManager::reloadPluginClasses() {
  loadPluginClasses();
  potential_->reload();
}

// --- Creating --------------------------------------------------------------------------------

long QKPluginManager::getUniqueID() { return uniqueIDs_ ? uniqueIDs_() : 0; }

std::unique_ptr<QKPlugin> QKPluginManager::justCreatePluginOfType(const QString& type,
                                                                  const QString& name) {
  // Makes the plug-in and shows its window, nothing more: it is not in the array, no list is
  // reloaded and PluginAdded is not posted. The caller owns the result and has to adopt it. An
  // unregistered type or a class without `create` gives null.
  const PluginClass* pluginClass = registry_.classFor(type);
  if (!pluginClass || !pluginClass->create) return nullptr;
  std::unique_ptr<QKPlugin> plugin =
      pluginClass->create(type, name, static_cast<std::int32_t>(getUniqueID()));
  if (plugin) showPluginWindow(*plugin);
  return plugin;
}

void QKPluginManager::showPluginWindow(QKPlugin& plugin) {
  if (QKWindow* window = plugin.window()) window->makeKeyAndOrderFront();
}

// A new window whose spot another plug-in's window holds (every window of a
// kind opens on the same one) steps right and down until its spot is free;
// where a step would leave the screen's free area the steps start again at
// its top, a step further right each time.
void QKPluginManager::cascadeNewWindow(QKPlugin& plugin) {
  QKWindow* window = plugin.window();
  if (!window) return;
  // The plug-in has been adopted already and must be left out, or its own position would count as
  // taken and the window would move each time.
  QSet<QPoint> taken;
  for (const auto& other : plugins_)
    if (other.get() != &plugin && other->window()) taken.insert(other->window()->pos());
  const QScreen* screen = window->screen();
  const QRect area = screen ? screen->availableGeometry() : QRect();
  QPoint at = window->pos();
  int restarts = 0;
  // With windows at (100, 100) and (120, 120), a new one opening at (100, 100) tries (120, 120)
  // and settles at (140, 140).
  for (int step = 0; taken.contains(at) && step < kMaxCascadeSteps; ++step) {
    at += QPoint(kCascadeStep, kCascadeStep);
    // The whole window has to fit, not just its corner. In an area starting at (0, 25) the first
    // restart is at (20, 25) and the second at (40, 25). Without a screen the area is invalid and
    // the steps go on unchecked.
    if (area.isValid() && !area.contains(QRect(at, window->size())))
      at = QPoint(area.left() + ++restarts * kCascadeStep, area.top());
  }
  if (at != window->pos()) window->move(at);
}

QKPlugin* QKPluginManager::instantiatePluginType(const QString& type) {
  const PluginClass* pluginClass = registry_.classFor(type);
  if (!pluginClass || !pluginClass->create) return nullptr;
  // defaultName asks whether a candidate is taken, hence the negation.
  const QString name = PluginNaming::defaultName(
      type, [this](const QString& candidate) { return !isAcceptableName(candidate); });
  std::unique_ptr<QKPlugin> created =
      pluginClass->create(type, name, static_cast<std::int32_t>(getUniqueID()));
  if (!created) {
    Log::line(QStringLiteral("\t\terror: newPlugin is nil"));
    return nullptr;
  }
  // Adopted before the notification, so observers already find it in the array. The window is
  // moved before it is shown, so it does not appear on one spot and jump to another. Sorting moves
  // the owning pointers but not the plug-ins, which keeps `plugin` valid to the end.
  QKPlugin* plugin = adopt(std::move(created));
  center().post(QString::fromLatin1(PaletteNotifications::PluginAdded), plugin);
  cascadeNewWindow(*plugin);
  showPluginWindow(*plugin);
  sortPlugins();
  reloadLists();
  return plugin;
}

QKPlugin* QKPluginManager::instantiateSelectedPlugin() {
  const QModelIndexList rows = potentialView_->selectionModel()->selectedRows();
  // Null without a selection, and also when the selected row lies beyond the current keys.
  if (rows.isEmpty()) return nullptr;
  const QStringList keys = sortedPluginClassKeys();
  const int row = rows.front().row();
  return row < keys.size() ? instantiatePluginType(keys.at(row)) : nullptr;
}

QKPlugin* QKPluginManager::adopt(std::unique_ptr<QKPlugin> plugin) {
  // Appends without regard to the order by name; callers sort afterwards.
  plugins_.push_back(std::move(plugin));
  return plugins_.back().get();
}

// --- Live plug-ins ---------------------------------------------------------------------------

QList<QKPlugin*> QKPluginManager::pluginArray() const {
  // A copy of plain pointers in list order, so a caller can go on using it while the array
  // changes, but a pointer in it dangles once its plug-in is destroyed.
  QList<QKPlugin*> list;
  for (const auto& plugin : plugins_) list.append(plugin.get());
  return list;
}

QKPlugin* QKPluginManager::findPluginNamed(const QString& name) const {
  for (const auto& plugin : plugins_)
    if (plugin->windowTitle() == name) return plugin.get();
  return nullptr;
}

bool QKPluginManager::nameTaken(const QString& name) const {
  return findPluginNamed(name) != nullptr;
}

// A root of the tree that belongs to no live plug-in. (A plug-in's own root,
// and those of the others, are judged by name.)
bool QKPluginManager::isOtherRoot(const QString& name) const {
  if (PluginNaming::systemRoots().contains(name)) return true;
  DataSourceController* controller =
      appController_ ? appController_->dataSourceController() : nullptr;
  // A root named like a live plug-in is taken to be that plug-in's: with a live "A", the root "A"
  // does not count here, and it does once no live plug-in has that name.
  return controller && controller->dataSourceForKeyArray({name}) && !nameTaken(name);
}

bool QKPluginManager::isAcceptableName(const QString& name) const {
  // Both tests are needed: isOtherRoot lets the names of live plug-ins pass, and nameTaken catches
  // those.
  return PluginNaming::isWellFormed(name) && !nameTaken(name) && !isOtherRoot(name);
}

bool QKPluginManager::renamePlugin(QKPlugin* plugin, const QString& name, bool reloadListsNow) {
  // The plug-in's own current name counts as taken too, so renaming it to what it is called
  // already answers false and changes nothing.
  if (!plugin || !isAcceptableName(name)) return false;
  plugin->setPluginName(name);
  sortPlugins();
  if (reloadListsNow) reloadLists();
  return true;
}

void QKPluginManager::sortPlugins() {
  // Stable, so plug-ins that compare equal keep their relative order and do not swap rows from one
  // sort to the next.
  std::stable_sort(plugins_.begin(), plugins_.end(),
                   [](const auto& a, const auto& b) { return a->sortByPluginName(*b) < 0; });
}

// --- Deleting --------------------------------------------------------------------------------

std::vector<std::unique_ptr<QKPlugin>> QKPluginManager::takePlugins(
    const QList<QKPlugin*>& plugins) {
  // Moves ownership of the named plug-ins to the caller and keeps the order of both groups.
  // Pointers that are not in the array are ignored.
  std::vector<std::unique_ptr<QKPlugin>> taken;
  for (auto it = plugins_.begin(); it != plugins_.end();) {
    if (plugins.contains(it->get())) {
      taken.push_back(std::move(*it));
      it = plugins_.erase(it);
    } else {
      ++it;
    }
  }
  return taken;
}

// Each is prepared for deletion (its sources go) before any is destroyed.
void QKPluginManager::destroyPlugins(std::vector<std::unique_ptr<QKPlugin>> plugins) {
  // A plug-in that is already marked as deleted is not prepared a second time.
  for (const auto& plugin : plugins)
    if (!plugin->deleted()) plugin->prepareToBeDeleted();
  plugins.clear();
}

void QKPluginManager::deletePlugins(const QList<QKPlugin*>& plugins) {
  if (plugins.isEmpty()) return;
  destroyPlugins(takePlugins(plugins));
  reloadLists();
  // Posted once for the whole group, with the manager as its object, since the plug-ins themselves
  // no longer exist.
  center().post(QString::fromLatin1(PaletteNotifications::PluginDeleted), this);
}

void QKPluginManager::deleteSelectedPlugin() {
  // An open editor commits as it loses the focus.
  if (existingView_->isVisible()) existingView_->setFocus(Qt::OtherFocusReason);
  const QList<QKPlugin*> all = pluginArray();
  QList<QKPlugin*> selected;
  for (const QModelIndex& row : existingView_->selectionModel()->selectedRows())
    if (row.row() < all.size()) selected.append(all.at(row.row()));
  deletePlugins(selected);
}

void QKPluginManager::deleteAllPlugins() {
  // Moving the array out empties it before the first plug-in is prepared, so code called back
  // meanwhile finds no live plug-ins. The notification below goes out even if there were none,
  // unlike in deletePlugins.
  destroyPlugins(std::move(plugins_));
  plugins_.clear();
  reloadLists();
  center().post(QString::fromLatin1(PaletteNotifications::PluginDeleted), this);
}

// The plug-ins go while the data-source tick still runs: their sources leave
// the tree before the controller stops.
void QKPluginManager::appQuitting() {
  destroyPlugins(std::move(plugins_));
  plugins_.clear();
  // Here no PluginDeleted is posted; only the lists are emptied.
  reloadLists();
}

// --- Snapshots -------------------------------------------------------------------------------

QVariantList QKPluginManager::createSnapshot() const {
  QVariantList array;
  for (const auto& plugin : plugins_) {
    QVariantMap snapshot = plugin->createSnapshot();
    const QVariant components = snapshot.value(kComponentArray);
    // A snapshot without a component list is stored as the plug-in made it.
    if (components.typeId() == QMetaType::QVariantList) {
      QVariantList marked;
      for (const QVariant& component : components.toList()) {
        QVariantMap map = component.toMap();
        // Each component that is a map gets the restore mark; one of another type is passed on as
        // it is, because toMap() would have turned it into an empty map.
        if (component.typeId() == QMetaType::QVariantMap) map.insert(kRestore, 1);
        marked.append(component.typeId() == QMetaType::QVariantMap ? QVariant(map) : component);
      }
      snapshot.insert(kComponentArray, marked);
    }
    array.append(snapshot);
  }
  return array;
}

// Elements that cannot be matched are logged and left out. Names are made
// sound: a malformed one takes its type's default name, one that another
// element already has or that is another root of the tree takes a number.
std::vector<QKPluginManager::Wanted> QKPluginManager::wantedFromSnapshot(
    const QVariantList& snapshot) const {
  std::vector<Wanted> wanted;
  // The names of the whole snapshot are gathered before any is assigned, so that a name generated
  // for an early element does not take the one a later element brings along.
  QSet<QString> originals;
  for (const QVariant& element : snapshot) {
    const QVariant name =
        stringAt(element.toMap().value(QKPlugin::kSuperSnap).toMap(), QKPlugin::kWindowTitle);
    if (name.isValid()) originals.insert(name.toString());
  }
  QSet<QString> assigned;
  const auto taken = [&](const QString& candidate) {
    return assigned.contains(candidate) || originals.contains(candidate) ||
           PluginNaming::systemRoots().contains(candidate) || isOtherRoot(candidate);
  };
  for (int k = 0; k < snapshot.size(); ++k) {
    const QVariant& element = snapshot.at(k);
    const QVariant superSnap = element.toMap().value(QKPlugin::kSuperSnap);
    const QVariant type = stringAt(superSnap.toMap(), QKPlugin::kName);
    const QVariant name = stringAt(superSnap.toMap(), QKPlugin::kWindowTitle);
    if (element.typeId() != QMetaType::QVariantMap ||
        superSnap.typeId() != QMetaType::QVariantMap || !type.isValid() || !name.isValid()) {
      Log::line(QStringLiteral("\t\terr: plug-in snapshot %1 has no type or name; skipped").arg(k));
      continue;
    }
    QString restored = name.toString();
    // Only `assigned` is asked here, not `originals`, which contains this very name. Of two
    // elements named "A" the first therefore keeps it and the second gets a number. A name held by
    // a live plug-in is accepted, as the restore plan decides what becomes of that plug-in.
    if (!PluginNaming::isWellFormed(restored)) {
      restored = PluginNaming::defaultName(type.toString(), taken);
    } else if (assigned.contains(restored) || isOtherRoot(restored)) {
      restored = PluginNaming::deduplicated(restored, taken);
    }
    if (restored != name.toString())
      Log::line(QStringLiteral("\t\terr: plug-in \"%1\" restored as \"%2\"")
                    .arg(name.toString(), restored));
    // Recorded at once, so the next element sees it. loadSnapshot finds plug-ins by these names
    // and relies on their being distinct.
    assigned.insert(restored);
    wanted.push_back({k, type.toString(), restored});
  }
  return wanted;
}

// A name no live plug-in and no root of the tree has, for a plug-in that
// passes through it on its way to a name another still holds.
QString QKPluginManager::unusedTemporaryName(const QKPlugin& plugin) const {
  return PluginNaming::deduplicated(
      QStringLiteral("restoring %1").arg(plugin.uniqueID()),
      [this](const QString& candidate) { return nameTaken(candidate) || isOtherRoot(candidate); });
}

void QKPluginManager::loadSnapshot(const QVariantList& snapshot) {
  // The snapshot is checked and named completely before any live plug-in is touched.
  const std::vector<Wanted> wanted = wantedFromSnapshot(snapshot);
  QStringList wantedNames, wantedTypes, liveNames, liveTypes;
  for (const Wanted& w : wanted) {
    wantedNames << w.name;
    wantedTypes << w.type;
  }
  // The plan's live indices refer to this copy, which keeps its order while the array itself
  // shrinks, grows and is sorted below.
  const QList<QKPlugin*> live = pluginArray();
  for (const QKPlugin* plugin : live) {
    liveNames << plugin->windowTitle();
    liveTypes << plugin->name();
  }
  const PluginRestorePlan plan =
      PluginRestorePlan::make(liveNames, liveTypes, wantedNames, wantedTypes);

  // The unmatched go first, so that no name or root is held by a plug-in on
  // its way out when another takes it.
  QList<QKPlugin*> unmatched;
  for (int i : plan.deleted) unmatched.append(live.at(i));
  // From here on the entries of `live` at the deleted indices dangle; the loops below use only the
  // indices of renamed plug-ins. deletePlugins is not used, so no notification is posted and the
  // lists are reloaded just once, at the end.
  destroyPlugins(takePlugins(unmatched));

  // A plug-in whose name another one of the renamed is to take passes
  // through an unused name first (names may be swapped).
  QSet<QString> targets;
  for (const PluginRestorePlan::Pair& pair : plan.renamed)
    targets.insert(wantedNames.at(pair.wanted));
  // Example: live B of type Y and C of type X, wanted A of type Y and B of type X. The plan
  // renames B to A and C to B. B is itself a target, so that plug-in gets a temporary name first;
  // C is not and keeps its name until the second loop.
  for (const PluginRestorePlan::Pair& pair : plan.renamed) {
    QKPlugin* plugin = live.at(pair.live);
    if (targets.contains(plugin->windowTitle()) &&
        plugin->windowTitle() != wantedNames.at(pair.wanted))
      plugin->setPluginName(unusedTemporaryName(*plugin));
  }
  // Sets the names directly and not through renamePlugin, which would sort the array after each
  // one. wantedFromSnapshot has checked them already.
  for (const PluginRestorePlan::Pair& pair : plan.renamed)
    live.at(pair.live)->setPluginName(wantedNames.at(pair.wanted));

  for (int k : plan.created) {
    std::unique_ptr<QKPlugin> plugin = justCreatePluginOfType(wantedTypes.at(k), wantedNames.at(k));
    // A type that is not registered ends here. Its element then finds no plug-in in the last loop
    // and is skipped, while the others are restored.
    if (!plugin) {
      Log::line(QStringLiteral("\t\terror: pluginPtr is nil"));
      continue;
    }
    adopt(std::move(plugin));
  }
  sortPlugins();
  reloadLists();

  // Contents are loaded once all plug-ins exist under their final names. The lookup goes by name
  // because sorting has changed the positions, and `element` leads back to the unfiltered
  // snapshot.
  for (const Wanted& w : wanted)
    if (QKPlugin* plugin = findPluginNamed(w.name))
      plugin->loadSnapshot(snapshot.at(w.element).toMap());
}

QStringList QKPluginManager::generateLayoutFromSnapshotArray(const QVariantList& snapshot) {
  QStringList layout;
  // One entry for each element: one without a readable type adds an empty string instead of being
  // skipped, so positions match the snapshot.
  for (const QVariant& element : snapshot)
    layout << element.toMap().value(QKPlugin::kSuperSnap).toMap().value(QKPlugin::kName).toString();
  return layout;
}

QStringList QKPluginManager::generateLayoutFromRealArray() const {
  QStringList layout;
  // The types in the order of the plug-in array, one for each live plug-in, so a type can occur
  // more than once.
  for (const auto& plugin : plugins_) layout << plugin->name();
  return layout;
}

void QKPluginManager::windowMenuGatherOutputs() {
  int k = 0;
  for (const auto& plugin : plugins_) {
    if (plugin->name() != kAuxDisplay) continue;
    // Each window is offset by 20 from the one before: (420, 340), then (440, 360), then (460,
    // 380). A plug-in of this type that cannot be gathered still uses up a step, since `k` counts
    // it too.
    if (auto* gatherable = dynamic_cast<GatherablePlugin*>(plugin.get()))
      gatherable->gatherToWindowLocation(QRectF(420 + 20 * k, 340 + 20 * k, 112, 84));
    ++k;
  }
}

// --- Palette ---------------------------------------------------------------------------------

void QKPluginManager::reloadLists() {
  // Both resets clear the selections, so rows to be selected or read have to be dealt with on the
  // right side of this call.
  potential_->reload();
  existing_->reload();
}
