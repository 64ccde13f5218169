/*
 * Turns the published outputs of a composition into data sources and image taps, and carries their
 * values from the render thread to the data-source tick. Publishing builds a list of sources, a
 * parallel list of stored values and a key index, then swaps all three in together under the
 * delegate's lock, so a position found in one is valid in the others. After a frame, values are
 * read from the renderer by port into the stored list, while images go straight to the taps.
 * Numbers, colours and points are then pulled by their sources, whereas booleans are pushed when
 * they change. Publishing again first removes what was there, and deletion makes later calls from
 * the other threads return early.
 */
#include "framework/params/QCAttributePublisher.h"

#include "framework/datasource/DSColorHolder.h"
#include "framework/datasource/DSFloatFrequent.h"
#include "framework/datasource/DSFloatInfrequent.h"
#include "framework/datasource/DSPointHolder.h"
#include "framework/datasource/DataSourceController.h"
#include "framework/datasource/DataSourceHolder.h"
#include "framework/params/QKQCSTap.h"
#include "framework/render/QKQCComposition.h"
#include "framework/taps/QKRTapStub.h"
#include "platform/composition/QCRenderer.h"
#include "platform/foundation/Log.h"

#include <algorithm>
#include <limits>
#include <mutex>

// The constructor is private, so each instance is owned by a shared_ptr; the shared_from_this
// calls made while publishing depend on that.
std::shared_ptr<QCAttributePublisher> QCAttributePublisher::create() {
  return std::shared_ptr<QCAttributePublisher>(new QCAttributePublisher());
}

QCAttributePublisher::~QCAttributePublisher() = default;

// Picks the kind of source from the port class. A null result means the output has no source, and
// the caller skips it. A structure output counts as a point only when its key contains "XY" in any
// case, so "posXY" and "posxy" qualify but "size" does not.
std::shared_ptr<DataSource> QCAttributePublisher::makeSource(const QString& key,
                                                             const QString& portClass) {
  if (portClass == QLatin1String("QCNumberPort"))
    return DSFloatFrequent::createWithName(
        key, weak_from_this(), [](DataSourceTarget& target, DataSource* source) {
          // The target handed back is the one registered above through weak_from_this, which is
          // what makes this downcast valid.
          static_cast<QCAttributePublisher&>(target).setDataSourceWithVal(source);
        });
  // This source gets no pull callback, because DSCProc pushes its value.
  if (portClass == QLatin1String("QCBooleanPort"))
    return DSFloatInfrequent::createWithName(key, DSType::ButtonFloat);
  if (portClass == QLatin1String("QCColorPort")) {
    auto holder = DSColorHolder::createWithName(key);
    // The holder gets a weak reference, so a source kept by the controller does not keep the
    // publisher alive.
    holder->setDelegate(std::weak_ptr<DSColorHolderDelegate>(shared_from_this()));
    return holder;
  }
  if (portClass == QLatin1String("QCStructurePort") &&
      key.contains(QLatin1String("XY"), Qt::CaseInsensitive)) {
    auto holder = DSPointHolder::createWithName(key);
    holder->setDelegate(std::weak_ptr<DSPointHolderDelegate>(shared_from_this()));
    return holder;
  }
  return nullptr;
}

void QCAttributePublisher::publishAttributesForComposition(
    std::shared_ptr<const QKQCComposition> composition) {
  if (catName_.isEmpty()) {
    Log::line("\t\terr: bailing on publish because cat is nil");
    return;
  }
  // Must run before composition_ is replaced: removal tests the old composition to decide whether
  // there is a group to take out of the controller.
  removeAllPublishedSources();
  composition_ = std::move(composition);
  if (!composition_ || composition_->publishedOutputsDict().isEmpty() || deleted_.load()) return;
  // The group holder has to exist under the category name before sources are set beneath it.
  if (controller_ && !controller_->dataSourceForKeyArray({catName_}))
    controller_->setDataSource(DataSourceHolder::createWithName(catName_), {catName_});
  const QVariantMap& outputs = composition_->publishedOutputsDict();
  // The new lists are built in locals, so the lock is held only for the moves below and not while
  // sources are created.
  std::vector<Published> made;
  std::vector<Stored> stored;
  QHash<QString, int> index;
  std::vector<std::shared_ptr<QKQCSTap>> taps;
  bool booleans = false;
  for (auto it = outputs.cbegin(); it != outputs.cend(); ++it) {
    const QString portClass = it.value().toMap().value(QStringLiteral("portClass")).toString();
    if (portClass == QLatin1String("QCGLImagePort")) {
      taps.push_back(QKQCSTap::create(catName_ + QLatin1Char(':') + it.key(), it.key()));
      if (delegate_) taps.back()->setImageSize(delegate_->renderSize());
      continue;
    }
    std::shared_ptr<DataSource> source = makeSource(it.key(), portClass);
    if (!source) continue;
    booleans |= portClass == QLatin1String("QCBooleanPort");
    if (controller_) controller_->setDataSource(source, {catName_, it.key()});
    // The index is taken before the push, so it equals the position the output is about to get:
    // the first source gets 0, the next 1. Images and unsupported outputs leave no gap, since they
    // have already been skipped.
    index.insert(it.key(), int(made.size()));
    made.push_back({it.key(), source});
    stored.push_back({QVariant(), -1, source->sourceType() == DSType::PointHolder});
  }
  {
    // Without a delegate the guard stays empty and owns nothing. With one, this waits for the
    // lock, unlike the render and tick threads, which only try it.
    std::unique_lock<std::shared_mutex> guard;
    if (delegate_) guard = std::unique_lock<std::shared_mutex>(delegate_->renderLock());
    published_ = std::move(made);
    stored_ = std::move(stored);
    publishedIndex_ = std::move(index);
    // Forgetting the renderer forces a new port lookup on the next frame, as the new entries start
    // with port -1.
    portsRenderer_.reset();
    taps_ = std::move(taps);
  }
  // Registered only after the lists are in place, and only when there is a boolean for DSCProc to
  // push.
  if (booleans && controller_) {
    controller_->addToExternalSynchArray(shared_from_this());
    synchRegistered_ = true;
  }
}

void QCAttributePublisher::removeAllPublishedSources() {
  if (synchRegistered_ && controller_) controller_->removeFromExternalSynchArray(this);
  synchRegistered_ = false;
  // The taps are swapped out under the lock and told to prepare for deletion after it is released.
  std::vector<std::shared_ptr<QKQCSTap>> taps;
  {
    std::unique_lock<std::shared_mutex> guard;
    if (delegate_) guard = std::unique_lock<std::shared_mutex>(delegate_->renderLock());
    published_.clear();
    stored_.clear();
    publishedIndex_.clear();
    portsRenderer_.reset();
    taps.swap(taps_);
  }
  // composition_ serves as the sign that something was published, so it is reset only after this
  // test. On a first publication it is null and the controller is left alone.
  if (!catName_.isEmpty() && controller_ && composition_)
    controller_->setDataSource(nullptr, {catName_});
  for (const auto& tap : taps) tap->prepareToBeDeleted();
  composition_.reset();
}

void QCAttributePublisher::prepareToBeDeleted() {
  // Set before the removal, so that render and tick calls starting from here on return at once.
  deleted_.store(true);
  removeAllPublishedSources();
}

std::vector<std::shared_ptr<QKQCSTap>> QCAttributePublisher::tapArray() const { return taps_; }

void QCAttributePublisher::setPublisherCatName(const QString& name) {
  if (name.isEmpty()) return;
  // The group is moved only when it had a different name before; the first name given has nothing
  // to move.
  if (!catName_.isEmpty() && name != catName_ && controller_)
    controller_->changeNameFrom({catName_}, {name});
  // With the name "cat" and a tap key "image", the tap becomes "cat:image", the same form
  // publishing uses.
  for (const auto& tap : taps_) tap->changeTapNameTo(name + QLatin1Char(':') + tap->key());
  catName_ = name;
}

// --- Render thread -----------------------------------------------------------------

void QCAttributePublisher::publishValsForRenderer(
    const std::shared_ptr<composition::QCRenderer>& renderer) {
  if (!renderer || !delegate_ || deleted_.load()) return;
  const std::unique_lock<std::shared_mutex> lock(delegate_->renderLock(), std::try_to_lock);
  if (!lock.owns_lock()) return;  // the tick or the main thread has it: next frame
  // Ports must be found first, since the value pass skips entries whose port is negative.
  findPortsOn(renderer);
  pushRendererImagesToTaps(*renderer);
  pushRendererValsToStorage(*renderer);
}

void QCAttributePublisher::findPortsOn(const std::shared_ptr<composition::QCRenderer>& renderer) {
  // The same control block is the same renderer: the weak pointer keeps it
  // from being reused while we hold it.
  if (!portsRenderer_.owner_before(renderer) && !renderer.owner_before(portsRenderer_)) return;
  // The two lists have equal length and order, so index i names the same output in both.
  for (std::size_t i = 0; i < published_.size(); ++i)
    stored_[i].port = renderer->outputPort(published_[i].key);
  portsRenderer_ = renderer;
}

void QCAttributePublisher::pushRendererImagesToTaps(composition::QCRenderer& renderer) {
  for (const auto& tap : taps_) {
    std::shared_ptr<QKRTapStub> stub = tap->stub();
    if (!stub) continue;
    gl::TextureHandle image = renderer.imageForOutputKey(tap->key());
    // The size is read before the handle is moved into the stub; an empty handle leaves the tap's
    // size alone but is still passed on.
    if (image) tap->setImageSize(QSizeF(image.size()));
    stub->setTextureRef(std::move(image));
  }
}

void QCAttributePublisher::pushRendererValsToStorage(composition::QCRenderer& renderer) {
  for (Stored& stored : stored_) {
    if (stored.port < 0) continue;
    QVariant value = renderer.valueForOutput(stored.port);
    // Nothing before the first render: the last value stored stays.
    if (stored.pointsOnly ? value.typeId() != QMetaType::QPointF : !value.isValid()) continue;
    stored.value = std::move(value);
  }
}

// --- Tick thread --------------------------------------------------------------------
// The tick only tries the lock: while a frame stores or the main thread
// rebuilds, it leaves the values as they are until the next tick.

QVariant QCAttributePublisher::storedValue(const DataSource* source) const {
  // Finds the value by the source's name, which is the output key it was created with. The caller
  // holds the lock, so the index and the list belong to the same publication.
  if (!source || deleted_.load()) return {};
  const auto found = publishedIndex_.constFind(source->sourceName());
  return found == publishedIndex_.cend() ? QVariant() : stored_[*found].value;
}

void QCAttributePublisher::setDataSourceWithVal(DataSource* source) {
  if (!delegate_ || deleted_.load()) return;
  QVariant value;
  {
    const std::shared_lock<std::shared_mutex> guard(delegate_->renderLock(), std::try_to_lock);
    if (!guard.owns_lock()) return;
    value = storedValue(source);
  }
  // The source is set after the lock is released. A stored 1.7 arrives as 1.0 and -0.2 as 0.0;
  // with nothing stored the source is not touched.
  if (value.isValid()) source->setValue(std::clamp(value.toFloat(), 0.0f, 1.0f));
}

float QCAttributePublisher::colorComponent(DSColorHolder* holder, int component) const {
  if (!delegate_ || deleted_.load()) return 0;
  const std::shared_lock<std::shared_mutex> guard(delegate_->renderLock(), std::try_to_lock);
  // NaN marks a busy lock, which keeps it distinct from the 0 returned when no colour is stored.
  if (!guard.owns_lock()) return std::numeric_limits<float>::quiet_NaN();
  const QVariant value = storedValue(holder);
  if (value.typeId() != QMetaType::QColor) return 0;
  const QColor colour = value.value<QColor>();
  return static_cast<float>(component == 0   ? colour.redF()
                            : component == 1 ? colour.greenF()
                                             : colour.blueF());
}

float QCAttributePublisher::pointComponent(DSPointHolder* holder, int component) const {
  if (!delegate_ || deleted_.load()) return 0;
  const std::shared_lock<std::shared_mutex> guard(delegate_->renderLock(), std::try_to_lock);
  // As with colours, NaN means the lock was busy and 0 means there is no point to read.
  if (!guard.owns_lock()) return std::numeric_limits<float>::quiet_NaN();
  const QVariant value = storedValue(holder);
  if (value.typeId() != QMetaType::QPointF) return 0;
  const QPointF point = value.toPointF();
  return static_cast<float>(component == 0 ? point.x() : point.y());
}

float QCAttributePublisher::rValForColorHolder(DSColorHolder* holder) {
  return colorComponent(holder, 0);
}
float QCAttributePublisher::gValForColorHolder(DSColorHolder* holder) {
  return colorComponent(holder, 1);
}
float QCAttributePublisher::bValForColorHolder(DSColorHolder* holder) {
  return colorComponent(holder, 2);
}
float QCAttributePublisher::xValForPointHolder(DSPointHolder* holder) {
  return pointComponent(holder, 0);
}
float QCAttributePublisher::yValForPointHolder(DSPointHolder* holder) {
  return pointComponent(holder, 1);
}

void QCAttributePublisher::DSCProc() {
  if (!delegate_ || deleted_.load()) return;
  std::vector<std::pair<std::shared_ptr<DataSource>, float>> changed;
  {
    const std::shared_lock<std::shared_mutex> guard(delegate_->renderLock(), std::try_to_lock);
    if (!guard.owns_lock()) return;
    for (std::size_t i = 0; i < published_.size(); ++i) {
      Published& published = published_[i];
      if (published.source->sourceType() != DSType::ButtonFloat) continue;
      const QVariant& value = stored_[i].value;
      if (!value.isValid()) continue;
      const float now = value.toBool() ? 1.0f : 0.0f;
      // A first false gives 0, which differs from the initial -1 and is pushed; a second false
      // equals 0 and is skipped.
      if (published.lastPushed == now) continue;
      published.lastPushed = now;
      // The shared pointer is copied so the source stays alive for the push below, even if the
      // main thread removes it in between.
      changed.emplace_back(published.source, now);
    }
  }
  // Pushed outside the lock: subscribers may read other published values.
  for (const auto& [source, value] : changed) source->setValue(value);
}
