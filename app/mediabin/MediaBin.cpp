/*
 * Holds one bin's page settings, current page and file selection, and passes snapshots and
 * deletion on to the window's parts. The constructor finds the host and its pages, `awakeFromNib`
 * wakes the built window and then opens the first page, and `loadSnapshot` may later replace those
 * choices. Page state lives in one map keyed by page ID, where a missing entry counts as yes, so
 * pages the bin has never recorded are visible and expanded. The host and the parts may each be
 * null, and the methods that use them test for it. `prepareToBeDeleted` runs once, parts first and
 * the base class last.
 */
#include "app/mediabin/MediaBin.h"

#include "app/mediabin/MBFileGridView.h"
#include "app/plugins/manager/BuiltInPlugins.h"
#include "framework/datasource/AppControllerInterface.h"
#include "app/mediabin/MBLayerController.h"
#include "app/mediabin/MBLayerQueueHost.h"
#include "app/mediabin/MBPageTabsView.h"
#include "app/mediabin/MBQuantizePicker.h"
#include "app/mediabin/MBTOCController.h"
#include "app/mediabin/MBTriggerListenersController.h"
#include "app/mediabin/MBViewsController.h"
#include "app/mediabin/MediaBinWindowBuilder.h"
#include "framework/datasource/ControlSelectionInterface.h"
#include "framework/datasource/DataSourceController.h"
#include "framework/media/QKMediaBinHost.h"
#include "framework/media/QKPage.h"
#include "framework/media/QKPageController.h"
#include "framework/toolkit/QKWindow.h"
#include "framework/toolkit/QKWindowContentView.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/VariantNumbers.h"
#include "app/mediabin/MediaBinNotifications.h"

#include <QCheckBox>

const QString MediaBin::kTypeName = QStringLiteral("MediaBin");
ZAPH_BUILT_IN_PLUGIN(MediaBin);
const QSizeF MediaBin::kMinimumSize(120, 120);
// These strings are the keys inside stored snapshots. `loadSnapshot` passes over a key it does not
// find, so renaming one silently drops that part of older snapshots.
const QString MediaBin::kGridViewKey = QStringLiteral("gridView");
const QString MediaBin::kAutoClosePagesKey = QStringLiteral("autoClosePagesButton");
const QString MediaBin::kTriggerListenersKey = QStringLiteral("triggerListenersController");
const QString MediaBin::kLayerControllerKey = QStringLiteral("layerController");
const QString MediaBin::kPageTabsKey = QStringLiteral("pageTabsView");
const QString MediaBin::kViewsControllerKey = QStringLiteral("viewsController");
const QString MediaBin::kTOCKey = QStringLiteral("tocController");
const QString MediaBin::kPageSettingsKey = QStringLiteral("pageSettingsDict");
const QString MediaBin::kCurrentPageIdKey = QStringLiteral("currentPageId");
const QString MediaBin::kComponentArrayKey = QStringLiteral("componentArray");
// Starts at A, not C, so `stringForMIDINoteValue` shifts a note by 3 before indexing.
const QStringList MediaBin::kOctaveStrings = {"A",  "A#", "B", "C",  "C#", "D",
                                              "D#", "E",  "F", "F#", "G",  "G#"};

namespace {

// Page 7 is stored under "PageVisible-7" and "PageExpanded-7". The keys are saved with the map, so
// after a change of format old entries would be missed and read as yes.
QString visibleKey(long id) { return QStringLiteral("PageVisible-%1").arg(id); }
QString expandedKey(long id) { return QStringLiteral("PageExpanded-%1").arg(id); }

// A stored page setting: its truth value whatever its type; absent is YES.
bool settingOf(const QVariantMap& settings, const QString& key) {
  const QVariant value = settings.value(key);
  if (!value.isValid()) return true;
  if (VariantNumbers::isNumber(value, true)) return value.toDouble() != 0.0;
  if (value.typeId() == QMetaType::QString) {
    const QString text = value.toString().trimmed().toLower();
    // Text that is no number converts to 0, so "on" and "no" both give false, while " Yes " and
    // "2" give true.
    return text == QLatin1String("yes") || text == QLatin1String("true") || text.toDouble() != 0;
  }
  return value.toBool();
}

}  // namespace

MediaBin::MediaBin(const QString& type, const QString& name, std::int32_t uniqueID)
    : QKPlugin(type, name, uniqueID) {
  // Null when the application controller is not a `QKMediaBinHost`; the bin then runs without
  // pages, loader or compositor.
  host_ = dynamic_cast<QKMediaBinHost*>(appController());
  pages_ = host_ ? host_->pageController() : nullptr;
  folderIconImage_ = MediaBinWindowBuilder::folderIcon();
  textFileIconImage_ = MediaBinWindowBuilder::textFileIcon();
  urlFileIconImage_ = MediaBinWindowBuilder::urlFileIcon();
  missingFileImage_ = MediaBinWindowBuilder::missingFileImage();
}

MediaBin::~MediaBin() {
  // Done in the body because the parts are members and are still alive here; they are destroyed
  // after it.
  if (!deleted()) prepareToBeDeleted();
}

PluginClass MediaBin::pluginClass() { return PluginClass::of<MediaBin>(&MediaBin::buildWindow); }

std::unique_ptr<QWidget> MediaBin::buildWindow(QObject* owner) {
  return MediaBinWindowBuilder::build(qobject_cast<MediaBin*>(owner));
}

void MediaBin::awakeFromNib() {
  QKPlugin::awakeFromNib();
  MediaBinWindowBuilder::wake(*this);
  if (!pages_) return;
  // Stays -1 when there are no pages, the same value `currentPageId_` starts with.
  long first = -1;
  {
    // Held only while the first ID is read; the settings change and the notification follow after
    // it is released.
    const std::shared_lock<std::shared_mutex> guard(pages_->pagesLock());
    if (!pages_->pages().empty()) first = pages_->pages().front()->uniqueFileId();
  }
  if (first < 0) return;
  // Reading would give true without these entries, but storing them puts the first page into
  // `pageSettingsDict` and the snapshot.
  pageSettings_.insert(visibleKey(first), true);
  pageSettings_.insert(expandedKey(first), true);
  setCurrentPageId(first);
  postExpanded(first);
}

// `setPageExpanded` only stores the state, so a caller that wants observers told must also call
// this. The bin's ID goes along so that observers can tell several bins apart.
void MediaBin::postExpanded(long pageId) {
  NotificationCenter::defaultCenter().post(
      QString::fromLatin1(MediaBinNotifications::MBVisiblePagesChanged), this,
      {{QStringLiteral("BinId"), qint64(uniqueID())},
       {QStringLiteral("PageId"), qint64(pageId)},
       {MediaBinNotifications::kReasonKey, MediaBinNotifications::kExpandedStateChanged}});
}

// --- Page settings and selection --------------------------------------------------------------

QKFileLoaderInterface* MediaBin::fileLoader() const {
  return host_ ? host_->fileLoader() : nullptr;
}

CompositorInterface* MediaBin::compositor() const { return host_ ? host_->compositor() : nullptr; }

bool MediaBin::willFullscreenHideAModal() const {
  return host_ && host_->willFullscreenHideAModal();
}

bool MediaBin::pageExpanded(long pageId) const {
  return settingOf(pageSettings_, expandedKey(pageId));
}

void MediaBin::setPageExpanded(long pageId, bool expanded) {
  pageSettings_.insert(expandedKey(pageId), expanded);
}

bool MediaBin::pageVisible(long pageId) const {
  return settingOf(pageSettings_, visibleKey(pageId));
}

void MediaBin::setPageVisible(long pageId, bool visible) {
  pageSettings_.insert(visibleKey(pageId), visible);
}

// Follows the order of the pages, not of the settings, so entries left over from pages that no
// longer exist add nothing.
std::vector<long> MediaBin::visiblePageIds() const {
  std::vector<long> ids;
  if (!pages_) return ids;
  for (const auto& page : pages_->pages())
    if (pageVisible(page->uniqueFileId())) ids.push_back(page->uniqueFileId());
  return ids;
}

std::vector<long> MediaBin::selectedIds() const {
  // The set has no defined order, so callers must not read the order of selection from the result.
  return {selectedFiles_.begin(), selectedFiles_.end()};
}

void MediaBin::setSelected(long fileId, bool selected) {
  if (selected)
    selectedFiles_.insert(fileId);
  else
    selectedFiles_.remove(fileId);
}

// The name repeats every 12 notes from A, and the octave is the distance from note 33 divided by
// 12, rounded down. For 60, (60 + 3) % 12 is 3, "C", and 27 / 12 is 2, giving "C2".
QString MediaBin::stringForMIDINoteValue(int note) {
  const QStringList& names = kOctaveStrings;
  // The second `+ 12) % 12` keeps the index in 0 to 11, because `%` keeps the sign of a negative
  // operand: note -4 gives -1, then 11.
  const int name = ((note + 3) % 12 + 12) % 12;
  const int offset = note - 33;
  // Integer division rounds towards zero, so negative offsets are rounded down by hand. Note 32
  // has offset -1, and -((1 + 11) / 12) is -1, "G#-1"; plain division would give 0 and repeat the
  // name of note 44.
  const int octave = offset >= 0 ? offset / 12 : -((-offset + 11) / 12);
  return QStringLiteral("%1%2").arg(names[name]).arg(octave);
}

// --- Listeners, for the grid ------------------------------------------------------------------

int MediaBin::listenerCount() const { return listeners_ ? listeners_->count() : 0; }

int MediaBin::transpose() const { return listeners_ ? listeners_->transpose() : 0; }

void MediaBin::justSetTranspose(int transpose) {
  if (listeners_) listeners_->justSetTranspose(transpose);
}

bool MediaBin::listenersHardwareLearnMode() const {
  return listeners_ && listeners_->hardwareLearnMode();
}

QString MediaBin::listenerName(int index) const {
  return listeners_ ? listeners_->listenerName(index) : QString();
}

// Clears the control selection first. In hardware learn mode the listeners are then selected,
// unless they still are, through the selection interface when there is one and directly otherwise.
void MediaBin::gridMouseDown() {
  ControlSelectionInterface* selection = ControlSelectionInterface::of(dataSourceController());
  if (selection) selection->deselectEverything();
  if (!listeners_ || !listeners_->hardwareLearnMode() || listeners_->selected()) return;
  if (selection)
    selection->selectThisAltUIItem(listeners_.get());
  else
    listeners_->select();
}

// --- Snapshots --------------------------------------------------------------------------------

QVariantMap MediaBin::createSnapshot() const {
  // A part that does not exist is stored as an empty map, so the keys are the same for every bin.
  // `kComponentArrayKey` is not written here, since its presence marks the old format for
  // `loadSnapshot`.
  QVariantMap snapshot{
      {kSuperSnap, QKPlugin::createSnapshot()},
      {kPageSettingsKey, pageSettings_},
      {kCurrentPageIdKey, qint64(currentPageId())},
      {kAutoClosePagesKey, autoClosePagesButton_ && autoClosePagesButton_->isChecked() ? 1 : 0}};
  snapshot.insert(kGridViewKey, gridView_ ? gridView_->createSnapshot() : QVariantMap());
  snapshot.insert(kTriggerListenersKey, listeners_ ? listeners_->createSnapshot() : QVariantMap());
  snapshot.insert(kLayerControllerKey,
                  layerController_ ? layerController_->createSnapshot() : QVariantMap());
  snapshot.insert(kPageTabsKey, pageTabsView_ ? pageTabsView_->createSnapshot() : QVariantMap());
  snapshot.insert(kTOCKey, tocController_ ? tocController_->createSnapshot() : QVariantMap());
  snapshot.insert(kViewsControllerKey,
                  viewsController_ ? viewsController_->createSnapshot() : QVariantMap());
  return snapshot;
}

void MediaBin::loadSnapshot(const QVariantMap& snapshot) {
  const QVariant super = snapshot.value(kSuperSnap);
  if (super.typeId() == QMetaType::QVariantMap) QKPlugin::loadSnapshot(super.toMap());
  // The old format shares only the base class's part with the new one, so nothing below applies to
  // it.
  if (snapshot.contains(kComponentArrayKey)) return loadOldMediaBinSnapshot(snapshot);
  const QVariant settings = snapshot.value(kPageSettingsKey);
  // Replaces the whole map instead of merging: a page hidden here but absent from the snapshot
  // becomes visible again.
  if (settings.typeId() == QMetaType::QVariantMap) pageSettings_ = settings.toMap();
  const QVariant autoClose = snapshot.value(kAutoClosePagesKey);
  if (VariantNumbers::isNumber(autoClose, true) && autoClosePagesButton_)
    autoClosePagesButton_->setChecked(autoClose.toInt() != 0);
  const QVariant current = snapshot.value(kCurrentPageIdKey);
  // Set before any part loads, as are the page settings, so a part that asks the bin during its
  // own load gets the restored values. A value that is not a number leaves the current page as it
  // was.
  if (VariantNumbers::isNumber(current)) setCurrentPageId(long(current.toLongLong()));
  // Loads a part only from a map. A missing or mistyped value leaves the part untouched, while an
  // empty map is still passed on.
  auto part = [&](const QString& key, const std::function<void(const QVariantMap&)>& load) {
    const QVariant value = snapshot.value(key);
    if (value.typeId() == QMetaType::QVariantMap) load(value.toMap());
  };
  part(kTriggerListenersKey, [&](const QVariantMap& s) {
    if (listeners_) listeners_->loadSnapshot(s);
  });
  part(kLayerControllerKey, [&](const QVariantMap& s) {
    if (layerController_) layerController_->loadSnapshot(s);
  });
  part(kPageTabsKey, [&](const QVariantMap& s) {
    if (pageTabsView_) pageTabsView_->loadSnapshot(s);
  });
  part(kTOCKey, [&](const QVariantMap& s) {
    if (tocController_) tocController_->loadSnapshot(s);
  });
  part(kViewsControllerKey, [&](const QVariantMap& s) {
    if (viewsController_) viewsController_->loadSnapshot(s);
  });
  // The grid comes last, after the other parts have taken their state.
  part(kGridViewKey, [&](const QVariantMap& s) {
    if (gridView_) gridView_->loadSnapshot(s);
  });
}

// Each entry of the component array names the part it belongs to, and entries with other names are
// skipped. The page settings map is not replaced; only the pages named by "current folder" entries
// are marked expanded.
void MediaBin::loadOldMediaBinSnapshot(const QVariantMap& snapshot) {
  QVariantMap expanded;
  for (const QVariant& entry : snapshot.value(kComponentArrayKey).toList()) {
    const QVariantMap component = entry.toMap();
    const QString name = component.value(QStringLiteral("componentName")).toString();
    if (name == QLatin1String("trigger zone")) {
      if (listeners_) listeners_->loadOldSnapshot(component);
    } else if (name == QLatin1String("trigger queue")) {
      if (layerController_) layerController_->loadOldSnapshot(component);
    } else if (name == QLatin1String("trigger quantization")) {
      if (quantizePicker_) quantizePicker_->loadSnapshot(component);
    } else if (name == QLatin1String("current folder")) {
      const QVariant id = component.value(QStringLiteral("currentlyDisplayedFileID"));
      // Skips just this entry; the components after it still load.
      if (!VariantNumbers::isNumber(id)) continue;
      const long pageId = long(id.toLongLong());
      setPageExpanded(pageId, true);
      setCurrentPageId(pageId);
      // Overwritten by each such entry. With folders 4 and 9 both pages become expanded, but 9
      // ends as the current page and is the only one announced.
      expanded = {{QStringLiteral("PageId"), qint64(pageId)}};
    }
  }
  // Posted after the loop, so observers hear of the page once all the components are loaded.
  if (!expanded.isEmpty())
    postExpanded(long(expanded.value(QStringLiteral("PageId")).toLongLong()));
}

void MediaBin::prepareToBeDeleted() {
  if (deleted_) return;
  // Set before the parts are told, so a call that comes back here from one of them returns at
  // once.
  deleted_ = true;
  if (gridView_) gridView_->prepareToBeDeleted();
  if (listeners_) listeners_->prepareToBeDeleted();
  if (pageTabsView_) pageTabsView_->prepareToBeDeleted();
  if (layerController_) layerController_->prepareToBeDeleted();
  if (quantizePicker_) quantizePicker_->prepareToBeDeleted();
  // Comes after the grid and the listeners, which the views controller leaves alone in its own
  // teardown.
  if (viewsController_) viewsController_->prepareToBeDeleted();
  if (menuController_) menuController_->prepareToBeDeleted();
  if (tocController_) tocController_->prepareToBeDeleted();
  QKPlugin::prepareToBeDeleted();
}
