/*
 * Answers questions about layers and files from a table copied out of the compositor, and passes
 * trigger, eject and display requests on to its layers. Notifications about layers and taps
 * schedule a rebuild on the main thread, which walks the layer tree and swaps the result in under
 * a mutex. Name and playing queries read only that table, so they can lag behind the tree until
 * the next rebuild; file lookups go to the page controller instead.
 */
#include "app/mediabin/MBCompositorQueueHost.h"

#include "app/compositor/Compositor.h"
#include "app/compositor/Layer.h"
#include "app/compositor/LayerWindowController.h"
#include "app/mediabin/MBLayerController.h"
#include "app/mediabin/MBSharedLock.h"
#include "app/compositor/VidSourceObject.h"
#include "framework/media/QKFile.h"
#include "framework/media/QKFileSource.h"
#include "framework/media/QKPage.h"
#include "framework/media/QKPageController.h"
#include "framework/taps/QKTapManager.h"
#include "platform/foundation/MainThread.h"
#include "framework/taps/TapsNotifications.h"
#include "app/compositor/CompositorNotifications.h"

#include <functional>

MBCompositorQueueHost::MBCompositorQueueHost(Compositor* compositor, QKPageController* pages)
    : compositor_(compositor), pages_(pages) {
  // Goes through coalesce with this object as the key, the same key the destructor uses to replace
  // a pending rebuild.
  auto rebuild = [this](const Notification&) {
    MainThread::coalesce(this, lifetime_, [this] { rebuildLayerTable(); });
  };
  for (const QString& name : {QString::fromLatin1(CompositorNotifications::LayerCreate),
                              QString::fromLatin1(CompositorNotifications::LayerDelete),
                              QString::fromLatin1(CompositorNotifications::LayerNameChange),
                              QString::fromLatin1(CompositorNotifications::LayerSourceChange),
                              QString::fromLatin1(TapsNotifications::TapReloadSTapList),
                              QString::fromLatin1(CompositorNotifications::LayerTriggerFile)})
    observers_.observe(name, nullptr, rebuild);
  // Built off the main thread, the host starts with an empty table, which is filled by the first
  // notification's rebuild.
  if (MainThread::isMainThread()) rebuildLayerTable();
}

MBCompositorQueueHost::~MBCompositorQueueHost() {
  // The order matters: with the lifetime ended and the observers gone, no new rebuild can be
  // queued behind the empty one posted last.
  lifetime_.end();
  observers_.clear();
  MainThread::coalesce(this, [] {});  // what was pending runs as nothing
}

void MBCompositorQueueHost::rebuildLayerTable() {
  // Filled without the mutex and moved in at the end, so readers wait only for the swap and see
  // either the old table or the new one, never a half-built one.
  QHash<QString, LayerState> table;
  QStringList movies;
  std::function<void(const std::vector<std::shared_ptr<Layer>>&)> walk =
      [&](const std::vector<std::shared_ptr<Layer>>& layers) {
        for (const auto& layer : layers) {
          LayerState state;
          state.group = layer->groupFlag();
          VidSourceObject* source = layer->currentSource();
          state.showsFile = source && source->currentFile() != nullptr;
          state.fileSource = static_cast<const QKFileSource*>(source);
          VidSourceObject* movie = layer->sourceOfKind(VidSourceObject::kMovieSource);
          state.movieSource = movie;
          // A layer plays a movie only if its movie source is also its current source and is not
          // stopped. Groups never do; their sublayers are walked instead.
          state.playsMovie = !state.group && source && source == movie && !source->stopped();
          // The table is keyed by name, so of two layers with the same name the one walked later
          // stays.
          table.insert(layer->layerName(), state);
          if (state.group)
            walk(layer->layerArray());
          else if (state.playsMovie)
            movies << layer->layerName();
        }
      };
  if (compositor_) walk(compositor_->topLevelLayers());
  std::lock_guard<std::mutex> lock(mutex_);
  layers_ = std::move(table);
  moviesDepthFirst_ = std::move(movies);
}

std::shared_ptr<QKFile> MBCompositorQueueHost::fileForUniqueId(long id) const {
  return pages_ ? pages_->fileForUniqueId(id) : nullptr;
}

// The page lock keeps the page, and with it the file, for the whole call.
MBLayerQueueHost::Lookup MBCompositorQueueHost::withFile(long id, const FileUse& use) const {
  if (!pages_) return Lookup::kMissing;
  const auto guard = lockSharedOrTryOffMain(pages_->pagesLock());
  // Busy is kept apart from missing, so a caller can tell "try again" from "no such file".
  if (!guard.owns_lock()) return Lookup::kBusy;
  const std::shared_ptr<QKFile> file = pages_->lockedFileForUniqueId(id);
  if (!file) return Lookup::kMissing;
  const auto* page = dynamic_cast<const QKPage*>(file->parent());
  // Runs with the shared page lock held, so the callback must not wait for exclusive access to the
  // pages.
  use(file, page ? page->name() : QString());
  return Lookup::kFound;
}

bool MBCompositorQueueHost::fileIsPlaying(const QKFile& file, QString* layerName) const {
  const std::shared_ptr<QKFileSource> source = file.currentSource();
  if (!source) return false;
  // Cleared once the file is known to have a source. The result can thus be true with an empty
  // name, when no layer in the table shows that source; on false the caller's string is untouched.
  layerName->clear();
  std::lock_guard<std::mutex> lock(mutex_);
  for (auto it = layers_.cbegin(); it != layers_.cend(); ++it)
    if (it->fileSource == source.get()) *layerName = it.key();
  return true;
}

bool MBCompositorQueueHost::layerExists(const QString& name) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return layers_.contains(name);
}

bool MBCompositorQueueHost::layerShowsFile(const QString& name) const {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto it = layers_.constFind(name);
  // An unknown name also answers true, so only a layer known to show nothing gives false.
  return it == layers_.cend() || it->showsFile;
}

QStringList MBCompositorQueueHost::playingMovieLayerNames() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return moviesDepthFirst_;
}

QString MBCompositorQueueHost::layerNameOfSource(const void* source) const {
  if (!source) return {};
  std::lock_guard<std::mutex> lock(mutex_);
  // Pointers are compared for identity and not followed. A layer's movie source matches even while
  // another source is current.
  for (auto it = layers_.cbegin(); it != layers_.cend(); ++it)
    if (it->movieSource == source || it->fileSource == source) return it.key();
  return {};
}

QStringList MBCompositorQueueHost::queueableLayerNames() const {
  QStringList names;
  if (!compositor_ || !compositor_->tapManager()) return names;
  const QStringList taps = compositor_->tapManager()->sTapKeyArraySortedByIndex();
  // Walks the taps from the highest index down: a, b, c come out as c, b, a. Taps without a layer,
  // groups and repeated names are left out.
  for (auto it = taps.crbegin(); it != taps.crend(); ++it) {
    if (!compositor_->tapManager()->layerForSTapNamed(*it)) continue;
    Layer* layer = compositor_->findLayerByName(*it);
    if (layer && !layer->groupFlag() && !names.contains(*it)) names << *it;
  }
  return names;
}

bool MBCompositorQueueHost::triggerFileOnLayer(const QString& layerName,
                                               const std::shared_ptr<QKFile>& file) {
  Layer* layer = compositor_ ? compositor_->findLayerByName(layerName) : nullptr;
  if (!layer) return false;
  layer->unlockedTriggerFile(file);
  // Rebuilt at once rather than through the queue, so queries made right after the call already
  // see the new file.
  rebuildLayerTable();
  return true;
}

void MBCompositorQueueHost::ejectFile(const std::shared_ptr<QKFile>& file) {
  QString name;
  // The layer is found through the table, so a file whose source no layer shows is left alone.
  if (!file || !fileIsPlaying(*file, &name)) return;
  Layer* layer = compositor_ && !name.isEmpty() ? compositor_->findLayerByName(name) : nullptr;
  if (!layer) return;
  if (VidSourceObject* source = layer->currentSource()) source->ejectButtonUsed();
  // Posted even when the layer has no current source; the ejected file travels along as "oldFile".
  // The direct rebuild below brings the table up to date before returning.
  NotificationCenter::defaultCenter().post(
      QString::fromLatin1(CompositorNotifications::LayerTriggerFile), layer,
      {{QStringLiteral("oldFile"), QVariant::fromValue(file)}});
  rebuildLayerTable();
}

void MBCompositorQueueHost::displayLayer(const QString& name) {
  Layer* layer = compositor_ ? compositor_->findLayerByName(name) : nullptr;
  // A layer without a parent window is ignored, as is an unknown name.
  if (layer && layer->parentWindow()) layer->parentWindow()->showWindow();
}
