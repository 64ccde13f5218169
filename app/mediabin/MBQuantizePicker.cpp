/*
 * Fills the quantize menu, turns the chosen title into a granularity, and decides whether a
 * trigger fires the queue now or waits. Every rebuild ends in `iAmMyOwnTarget`, which stores the
 * granularity and observes movie ends only for the choices that need them. `trigger` either fires
 * at once or arms `triggerOnNextBump_`, and `movieDidEnd` fires the queue for the movie choices.
 * The granularity, the queue pointer and the armed flag are atomics, and the title and layer list
 * have their own locks, because movie ends can arrive off the main thread.
 */
#include "app/mediabin/MBQuantizePicker.h"

#include "app/compositor/Layer.h"
#include "app/mediabin/MBLayerQueueHost.h"
#include "app/mediabin/MBQuantizeTarget.h"
#include "app/plugins/clock/MasterClock.h"
#include "framework/controls/QKButton.h"
#include "platform/foundation/MainThread.h"
#include "app/sources/SourcesNotifications.h"
#include "platform/foundation/AppNotifications.h"
#include "app/compositor/CompositorNotifications.h"

const QString MBQuantizePicker::kAnyMovieEndsTitle = QStringLiteral("Any Movie Ends");
const QString MBQuantizePicker::kTargetLayersMovieEndsTitle =
    QStringLiteral("Target Layer's Movie Ends");

namespace {}  // namespace

MBQuantizePicker::MBQuantizePicker(QWidget* parent) : QKQuantizePicker(parent) {}

MBQuantizePicker::~MBQuantizePicker() { MBQuantizePicker::prepareToBeDeleted(); }

void MBQuantizePicker::setQueue(MBQuantizeTarget* queue) {
  queue_.store(queue);
  setTheThingThatGetsBangedOnTrigger(queue);
}

void MBQuantizePicker::awakeFromNib() {
  restoreObservers_.observe(QString::fromLatin1(AppNotifications::PMRestoreStart), nullptr,
                            [this](const Notification&) {
                              // The notice may come from another thread, while the menu belongs to
                              // the main one.
                              MainThread::run(lifetime_, [this] { startPresetRestore(); });
                            });
  restoreObservers_.observe(
      QString::fromLatin1(AppNotifications::PMRestoreEnd), nullptr,
      [this](const Notification&) { MainThread::run(lifetime_, [this] { stopPresetRestore(); }); });
  observeLayers();
  QKQuantizePicker::awakeFromNib();
  populateAllMenus();
}

void MBQuantizePicker::observeLayers() {
  // Clearing first lets `stopPresetRestore` call this again without registering the observers
  // twice.
  layerObservers_.clear();
  auto rebuild = [this](const Notification&) {
    MainThread::coalesce(this, lifetime_, [this] { populateAllMenus(); });
  };
  for (const QString& name : {QString::fromLatin1(CompositorNotifications::LayerNameChange),
                              QString::fromLatin1(CompositorNotifications::LayerCreate),
                              QString::fromLatin1(CompositorNotifications::LayerSourceChange)})
    layerObservers_.observe(name, nullptr, rebuild);
  layerObservers_.observe(QString::fromLatin1(CompositorNotifications::LayerDelete), nullptr,
                          [this](const Notification& n) {
                            const auto* layer = static_cast<const Layer*>(n.object);
                            // The name is copied on the posting thread, since the layer may no
                            // longer exist when the main thread gets to `layerDeleted`.
                            const QString name = layer ? layer->layerName() : QString();
                            MainThread::run(lifetime_, [this, name] { layerDeleted(name); });
                          });
}

void MBQuantizePicker::observeMovieEnds(bool observe) {
  movieEndObserver_.clear();
  if (observe)
    movieEndObserver_.observe(QString::fromLatin1(SourcesNotifications::MovieSourceQTMovieDidEnd),
                              nullptr, [this](const Notification& n) { movieDidEnd(n.object); });
}

QStringList MBQuantizePicker::allQTLayers() const {
  std::lock_guard<std::mutex> lock(layersMutex_);
  return allQTLayers_;
}

bool MBQuantizePicker::isMovieLayer(const QString& name) const {
  std::lock_guard<std::mutex> lock(layersMutex_);
  return allQTLayers_.contains(name);
}

void MBQuantizePicker::rebuildAllQTLayers() {
  // The names are gathered before the lock is taken, so `layersMutex_` is never held during a call
  // into the layer host.
  const QStringList names = layers_ ? layers_->playingMovieLayerNames() : QStringList();
  std::lock_guard<std::mutex> lock(layersMutex_);
  allQTLayers_ = names;
}

QStringList MBQuantizePicker::menuTitles() const {
  QStringList titles;
  for (QAction* item : menu()->actions())
    titles << (item->isSeparator() ? QString() : item->text());
  return titles;
}

void MBQuantizePicker::populateAllMenus() {
  if (lifetime_.ended()) return;
  removeAllItems();
  addItemWithTitle(kImmediatelyTitle);
  menu()->addSeparator();
  if (masterClock_) {
    QStringList notes =
        QKQuantizePicker::menuTitles(static_cast<int>(masterClock_->quantizedSubdivisions()),
                                     static_cast<int>(masterClock_->beatsPerMeasure()));
    // The base list starts and ends with these two titles. They are dropped here because this menu
    // adds them itself, with the movie choices between the notes and the manual entry.
    notes.removeFirst();  // "Immediately"
    notes.removeLast();   // "Manually..."
    for (const QString& title : notes) addItemWithTitle(title);
  }
  menu()->addSeparator();
  // Must come before `iAmMyOwnTarget`, which recognises a layer's title by looking it up in this
  // list.
  rebuildAllQTLayers();
  addItemWithTitle(kAnyMovieEndsTitle);
  addItemWithTitle(kTargetLayersMovieEndsTitle);
  for (const QString& name : allQTLayers()) addItemWithTitle(name);
  menu()->addSeparator();
  addItemWithTitle(kManuallyTitle);
  // The choice is found again by title, since its index shifts as layers come and go. If nothing
  // ends up selected, `iAmMyOwnTarget` returns early and the remembered title stays for a later
  // rebuild.
  selectItemWithTitle(lastSelectedItemName_);
  iAmMyOwnTarget();
}

void MBQuantizePicker::iAmMyOwnTarget() {
  const QString title = titleOfSelectedItem();
  if (title.isEmpty()) return;  // nothing selected: the choice stays
  selectedIndex_ = indexOfSelectedItem();
  double g = 0.0;
  // The fixed titles are tested before the layer names, so a layer called "Any Movie Ends" still
  // means -3, not -5. A title that matches nothing leaves the granularity as it was.
  if (granularityForTitle(title, &g))
    granularity_.store(g);
  else if (title == kAnyMovieEndsTitle)
    granularity_.store(kAnyMovieEnds);
  else if (title == kTargetLayersMovieEndsTitle)
    granularity_.store(kTargetLayersMovieEnds);
  else if (isMovieLayer(title))
    granularity_.store(kChosenLayersMovieEnds);
  if (manualTriggerButton_) manualTriggerButton_->setVisible(granularity_.load() == kManually);
  const double value = granularity_.load();
  observeMovieEnds(value == kAnyMovieEnds || value == kTargetLayersMovieEnds ||
                   value == kChosenLayersMovieEnds);
  lastSelectedItemName_ = title;
  // `movieDidEnd` may run on another thread, so it reads this guarded copy and not
  // `lastSelectedItemName_`, which has no lock.
  std::lock_guard<std::mutex> lock(titleMutex_);
  selectedTitle_ = title;
}

// A movie choice waits only if there is a movie to wait for. With the target layer choice and "A"
// as the most recent layer, the trigger is armed while "A" plays a movie; otherwise the file
// pending on "A" fires at once, as no movie end would come to release it.
void MBQuantizePicker::trigger() {
  MBQuantizeTarget* queue = queue_.load();
  const double g = granularity_.load();
  if (g == kImmediately) {
    if (queue) queue->trigger();
    return;
  }
  // The list is refreshed first, so the decision rests on the movies playing now and not on those
  // at the last menu rebuild.
  rebuildAllQTLayers();
  if (g == kAnyMovieEnds) {
    if (allQTLayers().isEmpty()) {
      if (queue) queue->trigger();
    } else {
      triggerOnNextBump_.store(true);
    }
  } else if (g == kTargetLayersMovieEnds) {
    const QString recent = queue ? queue->mostRecentLayer() : QString();
    if (!recent.isEmpty() && isMovieLayer(recent))
      triggerOnNextBump_.store(true);
    else if (queue)
      queue->triggerThisLayer(recent);
  } else if (g == kChosenLayersMovieEnds) {
    if (isMovieLayer(lastSelectedItemName_))
      triggerOnNextBump_.store(true);
    else if (queue)
      queue->triggerThisLayer(queue->mostRecentLayer());
  } else {
    // Note values and the manual choice only arm the trigger here.
    triggerOnNextBump_.store(true);
  }
}

void MBQuantizePicker::movieDidEnd(const void* source) {
  MBQuantizeTarget* queue = queue_.load();
  // Without a queue or a layer host an ending movie is ignored, and an armed trigger stays armed.
  if (!queue || !layers_) return;
  QString title;
  {
    // The lock covers only the copy and is released before the queue is called.
    std::lock_guard<std::mutex> lock(titleMutex_);
    title = selectedTitle_;
  }
  rebuildAllQTLayers();
  const double g = granularity_.load();
  const QString ended = layers_->layerNameOfSource(source);
  if (g == kAnyMovieEnds) {
    // Reads and clears the flag in one step, so two movies ending together on different threads
    // fire the queue only once.
    if (triggerOnNextBump_.exchange(false)) queue->trigger();
  } else if (g == kTargetLayersMovieEnds) {
    if (!ended.isEmpty()) queue->triggerThisLayer(ended);
  } else if (g == kChosenLayersMovieEnds) {
    if (!ended.isEmpty() && title == ended) {
      // Disarmed before the queue fires.
      triggerOnNextBump_.store(false);
      queue->trigger();
    }
  }
}

// Takes out the one entry instead of rebuilding the menu. `lastSelectedItemName_` is left alone,
// so if a movie layer of that name returns, a rebuild can select it again.
void MBQuantizePicker::layerDeleted(const QString& layerName) {
  if (layerName.isEmpty() || !isMovieLayer(layerName)) return;
  for (QAction* item : menu()->actions())
    if (!item->isSeparator() && item->text() == layerName) {
      // Has to be read before the item is removed and deleted.
      const bool wasSelected = selectedItem() == item;
      menu()->removeAction(item);
      delete item;
      if (wasSelected) selectItem(nullptr);
      break;
    }
}

// Stops layer changes made during a preset restore from each causing a rebuild, and movie ends
// from firing the queue meanwhile.
void MBQuantizePicker::startPresetRestore() {
  layerObservers_.clear();
  movieEndObserver_.clear();
}

void MBQuantizePicker::stopPresetRestore() {
  observeLayers();
  // One rebuild covers whatever changed during the restore; through `iAmMyOwnTarget` it also
  // resumes observing movie ends if the choice needs it.
  populateAllMenus();
}

// Only the title is remembered here. It takes effect at the next `populateAllMenus`, such as the
// one in `stopPresetRestore`. An empty or non-string title keeps the present choice.
void MBQuantizePicker::loadSnapshot(const QVariantMap& snapshot) {
  const QVariant title = snapshot.value(QStringLiteral("menu title"));
  if (title.typeId() == QMetaType::QString && !title.toString().isEmpty())
    lastSelectedItemName_ = title.toString();
  const QVariant button = snapshot.value(QStringLiteral("manualTriggerButton"));
  if (manualTriggerButton_ && button.typeId() == QMetaType::QVariantMap)
    manualTriggerButton_->loadSnapshot(button.toMap());
}

void MBQuantizePicker::prepareToBeDeleted() {
  if (lifetime_.ended()) return;
  // The observers go before the base class is torn down, as their callbacks use this object.
  restoreObservers_.clear();
  layerObservers_.clear();
  movieEndObserver_.clear();
  QKQuantizePicker::prepareToBeDeleted();
}
