/*
 * Names a source, ties it to an optional layer and hands out the stub that carries its frames.
 * Once adopted, it reads its name and stub under the manager's lock and leaves renaming and
 * removal to the manager. Before that it has no link and uses its own fields without a lock. It
 * should be prepared for deletion before its last owner lets go; the destructor logs and does it
 * otherwise.
 */
#include "framework/taps/QKSTap.h"

#include "framework/taps/LayerInterface.h"
#include "framework/taps/QKRTapStub.h"
#include "platform/foundation/Log.h"

std::shared_ptr<QKSTap> QKSTap::create(LayerInterface* layer) {
  auto tap = std::make_shared<QKSTap>(layer);
  tap->announce();
  return tap;
}

namespace {
constexpr std::uint32_t kLiveTap = 0x51A7A11Eu;
constexpr std::uint32_t kFreedTap = 0xDEADDA7Au;
}  // namespace

// A given name wins. An empty one takes the layer's name as it is now, and stays empty without a
// layer.
QKSTap::QKSTap(LayerInterface* layer, QString tapName)
    : layer_(layer),
      tapName_(tapName.isEmpty() && layer ? layer->layerName() : tapName),
      canary_(kLiveTap) {}

QKSTap::~QKSTap() {
  if (!deleted_) {
    Log::line(QStringLiteral("\t\tERROR: stap %1 wasn't prepped for deletion!").arg(tapName()));
    prepareToBeDeleted();
  }
  // Marked last, because stub() accepts only a live tap and the preparation above still needs one.
  markFreed();
}

// Written through volatile: the compiler drops a store into an object that
// is ending as dead.
void QKSTap::markFreed() {
#ifdef ZAPH_CHECK_FREED
  *static_cast<volatile std::uint32_t*>(&canary_) = kFreedTap;
#endif
}

// Anything but the live value ends the program, so overwritten memory is caught as well as a
// marked tap. Without ZAPH_CHECK_FREED the body is empty.
void QKSTap::checkNotFreed() const {
#ifdef ZAPH_CHECK_FREED
  if (*static_cast<const volatile std::uint32_t*>(&canary_) != kLiveTap)
    qFatal("a source tap was used after it was freed");
#endif
}

void QKSTap::prepareToBeDeleted() {
  if (deleted_) return;
  // Set before the removal, so a repeated call does not remove the tap twice.
  deleted_ = true;
  if (QKTapManager* manager = tapManager()) manager->removeThisSTap(this);
}

// With a manager the name is left for it to change. Without one, an invalid name is ignored and
// the old one stays.
void QKSTap::changeTapNameTo(const QString& newName) {
  if (QKTapManager* manager = tapManager())
    manager->sTapNameChange(this, newName);
  else if (QKTapManager::isValidTapName(newName))
    tapName_ = newName;
}

int QKSTap::orderedIndexRelativeTo(const QKSTap& other) const {
  // No layer counts as -1, so such a source comes before a layer at index 0.
  const int mine = layer_ ? layer_->orderedLayerIndex() : -1;
  const int theirs = other.layer_ ? other.layer_->orderedLayerIndex() : -1;
  return mine < theirs ? -1 : (mine > theirs ? 1 : 0);
}

void QKSTap::boundsChanged() {
  // The counted copy keeps the stub alive through the call, which takes the lock itself.
  if (auto stub = this->stub()) stub->boundsChanged();
}

// Without a layer the size is Qt's invalid one, -1 x -1, and not 0 x 0.
QSizeF QKSTap::imageSize() const { return layer_ ? layer_->layerSize() : QSizeF(); }

QString QKSTap::tapName() const {
  if (!link_) return tapName_;
  std::lock_guard<std::recursive_mutex> lock(link_->mutex);
  return tapName_;
}

std::shared_ptr<QKRTapStub> QKSTap::stub() const {
  if (!link_) return stub_;
  std::lock_guard<std::recursive_mutex> lock(link_->mutex);
  // A caller that waited for the lock holding a bare pointer may find the
  // tap gone by now.
  checkNotFreed();
  return stub_;
}

QString QKSTap::description() const {
  return layer_ ? QStringLiteral("<stap, layer = %1>").arg(layer_->layerName())
                : QStringLiteral("<stap, nil layer>");
}

// Keeps the shared link, so the mutex lives as long as the tap holds it.
void QKSTap::setTapManager(QKTapManager* manager) { link_ = manager ? manager->link() : nullptr; }

QKTapManager* QKSTap::tapManager() const {
  if (!link_) return nullptr;
  std::lock_guard<std::recursive_mutex> lock(link_->mutex);
  return link_->manager;
}
