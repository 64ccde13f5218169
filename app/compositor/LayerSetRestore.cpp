/*
 * Applies a checked plan to the live compositor in stages. Layers are renamed, made or prepared to
 * go first; the tree, windows, settings and sources then change under the render lock; notices,
 * window display and effect chains follow once it is released. A `Restore` record carries what the
 * stages share: the layers made and going, the table of names, and the windows to show or delete.
 * That table has to be filled after the renames and before the tree is built, because the tree,
 * the windows and the per-layer loading all look layers up in it.
 */
#include "app/compositor/LayerSetRestore.h"

#include "app/compositor/Compositor.h"
#include "app/compositor/Layer.h"
#include "app/compositor/LayerSetRestorePlan.h"
#include "app/compositor/LayerWindowController.h"
#include "app/compositor/VidSourceObject.h"
#include "app/compositor/CompositorNotifications.h"
#include "framework/taps/QKTapManager.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"

#include <algorithm>
#include <functional>
#include <map>

namespace {

const QString kRestoreContentsMode = QStringLiteral("contentsRenderingMode");
const QString kRestoreWindSnapArray = QStringLiteral("layerWindSnapArray");
const QString kRestoreChainKey = QStringLiteral("fxChainSnapshot");
const QString kRestoreWindowLayers = QStringLiteral("layerArray");
const QString kRestoreDisplayedName = QStringLiteral("currentlyDisplayedName");

// The layer leaves its old window's list before it joins the new one, so the move never leaves it
// listed in both. Moving it to the window it is already in puts it last: a list of A, B that
// receives A becomes B, A.
void moveToWindow(Layer* layer, LayerWindowController* window) {
  if (LayerWindowController* old = layer->parentWindow()) {
    auto& list = old->layerArray();
    list.erase(std::remove(list.begin(), list.end(), layer), list.end());
  }
  window->layerArray().push_back(layer);
  layer->setParentWindow(window);
}

}  // namespace

// The working state of one restore.
struct LayerSetRestore::Restore {
  const LayerSetRestorePlan* plan = nullptr;
  // `made` and `going` share ownership. A layer that goes must outlive its removal from the tree,
  // because its deletion is announced with its pointer after the lock is released.
  std::vector<std::shared_ptr<Layer>> made;
  std::vector<std::shared_ptr<Layer>> going;
  std::map<QString, std::shared_ptr<Layer>> byName;  // once the tree matches
  std::vector<LayerWindowController*> madeWindows;
  std::vector<LayerWindowController*> surplusWindows;
  // Null for a name the table lacks; callers test for it. The raw pointer stays good as long as
  // the table holds the layer.
  Layer* find(const QString& name) const {
    auto it = byName.find(name);
    return it == byName.end() ? nullptr : it->second.get();
  }
};

// Outside the render lock: a layer that is to go takes the first name that
// is to appear (renamed in place, so it keeps playing); names left over are
// made, layers left over go. A rename that cannot be done keeps its name
// for creation.
void LayerSetRestore::resolveCreation(QStringList create, QStringList remove, bool groups,
                                      Restore& restore) {
  // Each pass uses up one surplus layer, but a new name only when the rename works. With create C,
  // D and remove A, B, where A refuses, A goes, B becomes C, and D is left to be made.
  while (!create.isEmpty() && !remove.isEmpty()) {
    const QString old = remove.takeFirst();
    Layer* layer = compositor_.findLayerByName(old);
    if (!layer) continue;
    // The kind is tested first, so a plain layer is never renamed into a group's place or the
    // reverse.
    if (layer->groupFlag() == groups && layer->setLayerName(create.first())) {
      create.removeFirst();
      continue;
    }
    if (auto shared = compositor_.sharedLayer(layer)) restore.going.push_back(std::move(shared));
  }
  // One of the two lists is empty by now, so of this loop and the next only one can have work.
  for (const QString& name : remove)
    if (auto shared = compositor_.sharedLayer(compositor_.findLayerByName(name)))
      restore.going.push_back(std::move(shared));
  for (const QString& name : create) {
    std::shared_ptr<Layer> layer = Layer::create(name, &compositor_, nullptr);
    // The flag must be set before the tree is built: `rebuildTree` puts members only into layers
    // that say they are groups.
    if (groups) layer->setGroupFlag(true);
    restore.made.push_back(std::move(layer));
  }
}

// Render lock held: every layer leaves its parent and the tree is built
// again from the plan; the layers that go are simply not put back.
void LayerSetRestore::rebuildTree(Restore& restore) {
  // Entries of the compositor's list that are not a `Layer` have no place in the plan; they are
  // set aside and put back behind the layers in their old order.
  std::vector<Compositor::LayerPtr> others;
  for (const Compositor::LayerPtr& entry : compositor_.layers_)
    if (!dynamic_cast<Layer*>(entry.get())) others.push_back(entry);
  // This list holds its own shared pointers, so the layers survive being detached from their
  // parents and the clearing of the compositor's list. The loop below likewise walks a copy of
  // each member list, since `removeChild` may change the original.
  const std::vector<std::shared_ptr<Layer>> live = compositor_.allLayers();
  for (const auto& layer : live)
    for (const auto& child : std::vector<std::shared_ptr<Layer>>(layer->layerArray()))
      layer->removeChild(child.get());
  compositor_.layers_.clear();
  std::vector<Layer*> placed;
  std::function<void(const std::vector<LayerSetRestorePlan::Entry>&, Layer*)> build =
      [&](const auto& entries, Layer* parent) {
        for (const LayerSetRestorePlan::Entry& entry : entries) {
          auto it = restore.byName.find(entry.name);
          // Skipping an entry skips its members too. Those that are in the table are picked up by
          // the loop after the build and land at the bottom.
          if (it == restore.byName.end()) {
            Log::line(QStringLiteral("\t\terror: couldn't find layer named %1").arg(entry.name));
            continue;
          }
          const std::shared_ptr<Layer>& layer = it->second;
          // A layer is placed once, at its first position in the plan.
          if (std::find(placed.begin(), placed.end(), layer.get()) != placed.end()) continue;
          placed.push_back(layer.get());
          if (parent) {
            parent->addThisLayer(layer);
          } else {
            compositor_.layers_.push_back(layer);
            layer->setParentLayer(nullptr);
            // Top-level layers take the compositor's own mode, which `run` has already set from
            // the snapshot.
            layer->setGroupRenderingMode(compositor_.contentsRenderingMode());
          }
          if (entry.group && layer->groupFlag()) build(entry.members, layer.get());
        }
      };
  build(restore.plan->tree(), nullptr);
  // A layer the plan does not place (none should be) stays, at the bottom.
  for (const auto& [name, layer] : restore.byName) {
    if (std::find(placed.begin(), placed.end(), layer.get()) != placed.end()) continue;
    Log::line(QStringLiteral("\t\terror: the layer %1 kept its place at the bottom").arg(name));
    compositor_.layers_.push_back(layer);
    layer->setParentLayer(nullptr);
  }
  compositor_.layers_.insert(compositor_.layers_.end(), others.begin(), others.end());
}

// Render lock held. Window i takes the layers of window snapshot i; a layer
// left in no window, or in one that goes, moves into the first window (made
// when there is none) before the surplus windows go.
void LayerSetRestore::arrangeWindows(const QVariantList& windowSnapshots, Restore& restore) {
  // Windows already on their way out take no layers.
  std::vector<LayerWindowController*> windows = compositor_.usableWindows();
  // A made window joins `windows`, so it can be matched like a live one, and `madeWindows`, so it
  // is shown later. On failure both lists stay as they were.
  auto make = [&]() -> LayerWindowController* {
    LayerWindowController* window = compositor_.makeLayerWindow();
    if (window) {
      restore.madeWindows.push_back(window);
      windows.push_back(window);
    }
    return window;
  };
  // The first `kept` windows are the ones that stay. With two live windows and three snapshots,
  // the first two are reused, a third is made and `kept` ends at 3.
  std::size_t kept = 0;
  for (const QVariant& value : windowSnapshots) {
    const QVariantMap snapshot = value.toMap();
    LayerWindowController* window = kept < windows.size() ? windows[kept] : make();
    // The remaining snapshots are given up; the layers they name are still given a window by the
    // loop below if they have none that stays.
    if (!window) break;
    ++kept;
    for (const QVariant& name : snapshot.value(kRestoreWindowLayers).toList()) {
      Layer* layer = name.typeId() == QMetaType::QString ? restore.find(name.toString()) : nullptr;
      if (!layer) {
        Log::line(
            QStringLiteral("\t\terror: couldn't find the layer named %1").arg(name.toString()));
        continue;
      }
      moveToWindow(layer, window);
    }
    window->loadSnapshot(snapshot);
  }
  // `kept` is captured by reference, so when the loop below raises it from 0 to 1, the next
  // layer's test already counts the first window as staying.
  auto isKept = [&](LayerWindowController* window) {
    return std::find(windows.begin(), windows.begin() + std::min(kept, windows.size()), window) !=
           windows.begin() + std::min(kept, windows.size());
  };
  // A layer that no snapshot names but that already sits in a window that stays is left there.
  for (const auto& [name, layer] : restore.byName) {
    if (layer->parentWindow() && isKept(layer->parentWindow())) continue;
    if (kept == 0) {
      if (windows.empty() && !make()) break;
      kept = 1;
    }
    moveToWindow(layer.get(), windows.front());
  }
  // Only collected here; `run` deletes them after the render lock is released. Three windows and
  // one snapshot leave two surplus.
  for (std::size_t i = kept; i < windows.size(); ++i) restore.surplusWindows.push_back(windows[i]);
}

// The plan must not be a refused one: its name lists are empty, so every live layer would count as
// surplus.
void LayerSetRestore::run(const QVariantMap& snapshot, const LayerSetRestorePlan& plan) {
  // Anything but a list counts as no window snapshots: one window then stays and takes the layers.
  const QVariant windowValue = snapshot.value(kRestoreWindSnapArray);
  const QVariantList windowSnapshots =
      windowValue.typeId() == QMetaType::QVariantList ? windowValue.toList() : QVariantList();
  const QVariant mode = snapshot.value(kRestoreContentsMode);
  if (mode.isValid()) {
    bool ok = false;
    const int value = mode.toInt(&ok);
    if (ok && (value == 0 || value == 1))
      compositor_.setContentsRenderingMode(value);
    else
      Log::line("\t\terr: a layer set's rendering mode was refused");
  }

  // Groups and plain layers are compared separately. A live plain layer A does not satisfy a
  // plan's group A: it is surplus in one list while the name is missing in the other.
  QStringList liveLayers, liveGroups;
  for (const auto& layer : compositor_.allLayers())
    (layer->groupFlag() ? liveGroups : liveLayers) << layer->layerName();
  Restore restore;
  restore.plan = &plan;
  // Made, renamed and prepared to go before the lock: the lock covers only
  // the change of the tree.
  resolveCreation(LayerSetRestorePlan::missingFrom(plan.groupNames(), liveGroups),
                  LayerSetRestorePlan::missingFrom(liveGroups, plan.groupNames()), true, restore);
  resolveCreation(LayerSetRestorePlan::missingFrom(plan.layerNames(), liveLayers),
                  LayerSetRestorePlan::missingFrom(liveLayers, plan.layerNames()), false, restore);
  for (const auto& layer : restore.going) layer->prepareToBeDeleted();
  // The names are read after the renames, so a layer renamed from A to C is found under C.
  for (const auto& layer : compositor_.allLayers())
    if (std::find(restore.going.begin(), restore.going.end(), layer) == restore.going.end())
      restore.byName[layer->layerName()] = layer;
  for (const auto& layer : restore.made) restore.byName[layer->layerName()] = layer;
  // These pointers lead into the plan's own tree, so the plan must outlive the whole run.
  const std::vector<const LayerSetRestorePlan::Entry*> entries = plan.entries();

  compositor_.spinRenderLock();
  // The layers that go are not in the name table, so `arrangeWindows` would never take them out of
  // their windows.
  for (const auto& layer : restore.going)
    if (LayerWindowController* window = layer->parentWindow()) {
      auto& list = window->layerArray();
      list.erase(std::remove(list.begin(), list.end(), layer.get()), list.end());
      layer->setParentWindow(nullptr);
    }
  rebuildTree(restore);
  arrangeWindows(windowSnapshots, restore);
  compositor_.renumberLayers();
  for (const LayerSetRestorePlan::Entry* entry : entries)
    if (Layer* layer = restore.find(entry->name))
      layer->loadMiscellaneaFromSnapshot(entry->snapshot);
  // A pass of its own: each layer showing its tap source ejects it before any layer loads, so no
  // source is loaded while another layer still holds its old tap.
  for (const auto& [name, layer] : restore.byName)
    if (VidSourceObject* current = layer->currentSource();
        current && current == layer->sourceOfKind(VidSourceObject::kTapSource))
      current->eject();
  for (const LayerSetRestorePlan::Entry* entry : entries)
    if (Layer* layer = restore.find(entry->name)) layer->loadSourceFromSnapshot(entry->snapshot);
  compositor_.unlockRenderLock();

  // Announced once the lock is let go: an observer may take it.
  for (const auto& layer : restore.going)
    NotificationCenter::defaultCenter().post(
        QString::fromLatin1(CompositorNotifications::LayerDelete), layer.get());
  compositor_.republishLayerRects();
  // The surviving layers were moved out of these windows by `arrangeWindows`.
  for (LayerWindowController* window : restore.surplusWindows) compositor_.deleteThisWindow(window);
  for (const auto& window : compositor_.layerWindows_) {
    auto& list = window->layerArray();
    std::stable_sort(list.begin(), list.end(), [](const Layer* a, const Layer* b) {
      return a->orderedLayerIndex() < b->orderedLayerIndex();
    });
    window->reloadTabRects();
  }
  // Asked for again because windows were made and deleted above. Window i is paired with snapshot
  // i, and a name that is not text or not found shows no layer.
  const std::vector<LayerWindowController*> windows = compositor_.usableWindows();
  for (int i = 0; i < windowSnapshots.size() && i < int(windows.size()); ++i) {
    const QVariant shown = windowSnapshots[i].toMap().value(kRestoreDisplayedName);
    windows[i]->displayLayer(shown.typeId() == QMetaType::QString ? restore.find(shown.toString())
                                                                  : nullptr);
  }
  for (LayerWindowController* window : restore.madeWindows) window->showWindow();
  compositor_.updateLayerView();

  {
    // The gate covers just this block, so it is released before the taps are reloaded below.
    RestoreGate::Scope gate(compositor_.gate_);
    for (const LayerSetRestorePlan::Entry* entry : entries)
      if (Layer* layer = restore.find(entry->name))
        layer->loadChainFromSnapshot(entry->snapshot.value(kRestoreChainKey));
  }
  if (compositor_.tapManager_) compositor_.tapManager_->reloadTapsPostDict({});
}
