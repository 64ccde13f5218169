/*
 * Keeps a receiver bound to the tap chosen in a menu, thins the drawing to the chosen rate, and
 * saves and restores both choices. The constructor obtains the compositor through a notification,
 * awake connects the pop-ups and registers the drawer, and windDown undoes this under the draw
 * lock. The render thread shares that lock, the rate and the chosen-source flag with the main
 * thread.
 */
#include "app/plugins/preview/TapViewer.h"

#include "app/compositor/Compositor.h"
#include "app/plugins/manager/QKPluginManager.h"
#include "framework/taps/QKRTap.h"
#include "framework/taps/QKRTapMenuController.h"
#include "framework/taps/QKTapManager.h"
#include "framework/toolkit/QKNSPopUpButton.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/AppNotifications.h"
#include "framework/toolkit/PaletteNotifications.h"
#include "app/compositor/CompositorNotifications.h"

#include <QObject>

#include <algorithm>
#include <thread>

const QString TapViewer::kComponentName = QStringLiteral("componentName");

namespace {

const QString kPreviewRate = QStringLiteral("preview rate");
const QString kRate = QStringLiteral("rate");
const QString kPreviewedLayer = QStringLiteral("previewed layer");

}  // namespace

TapViewer::TapViewer(std::span<const int> rates, std::function<void()> closeOptions)
    : rates_(rates),
      rTap_(QKRTap::create()),
      tapMenu_(std::make_unique<QKRTapMenuController>()),
      closeOptions_(std::move(closeOptions)),
      rate_(rateAt(rates, 0)) {
  // The compositor arrives through setCompositor; while compositor_ is null, awake and windDown
  // skip the registration.
  NotificationCenter::defaultCenter().post(
      QString::fromLatin1(CompositorNotifications::CompositorFinder),
      static_cast<CompositorClient*>(this));
  observers_.observe(QString::fromLatin1(AppNotifications::PMRestoreStart), nullptr,
                     [this](const Notification&) {
                       if (closeOptions_) closeOptions_();
                     });
  observers_.observe(QString::fromLatin1(AppNotifications::PMRestoreEnd), nullptr,
                     [this](const Notification&) {
                       if (tapMenu_) tapMenu_->bang();
                     });
}

TapViewer::~TapViewer() {
  // windDown resets rTap_ last, so a null receiver means the teardown has already run and must not
  // be repeated.
  if (rTap_) windDown();
}

int TapViewer::rateAt(std::span<const int> rates, int index) {
  // With rates 2, 4 and 8, index 1 gives 4, while -1 (nothing selected) and 3 give 0.
  return index >= 0 && index < int(rates.size()) ? rates[std::size_t(index)] : 0;
}

void TapViewer::fillRatePopUp(QKNSPopUpButton& rateButton) const {
  for (const int rate : rates_) rateButton.addItemWithTitle(QString::number(rate));
  rateButton.selectItemAtIndex(0);
}

void TapViewer::awake(QKNSPopUpButton* tapButton, std::function<void()> tapMenuUsed,
                      QKNSPopUpButton* rateButton, std::function<void(int)> rateMenuUsed,
                      FrameDrawer* drawer) {
  tapMenu_->setButton(tapButton);
  tapMenu_->setMyAction(std::move(tapMenuUsed));
  tapMenu_->awakeFromNib();
  // The button is also the connection's context, so the connection ends with it; the lambda keeps
  // its own copy of rateMenuUsed, which is called again below.
  QObject::connect(rateButton, &QKNSPopUpButton::activated, rateButton,
                   [rateButton, rateMenuUsed] { rateMenuUsed(rateButton->indexOfSelectedItem()); });
  rateMenuUsed(rateButton->indexOfSelectedItem());
  if (compositor_ && drawer) {
    compositor_->registerNewPreviewWindow(drawer);
    // Remembered so that windDown removes exactly what was registered, and nothing if awake never
    // got this far.
    registered_ = drawer;
  }
  observers_.observe(QString::fromLatin1(PaletteNotifications::PluginDeleted), nullptr,
                     [this](const Notification&) {
                       if (closeOptions_) closeOptions_();
                     });
}

bool TapViewer::setRateForIndex(int index) {
  const int rate = rateAt(rates_, index);
  // Storing 0 would defeat the thinning: draw's counter would reach it on every call.
  if (rate <= 0) return false;
  rate_.store(rate);
  return true;
}

void TapViewer::waitForDrawing() {
  // The lock is released on return, so a new frame may start straight afterwards.
  std::unique_lock<std::mutex> lock(drawLock_, std::defer_lock);
  while (!lock.try_lock()) std::this_thread::yield();
}

QString TapViewer::bindChosenTap() {
  if (!rTap_ || !tapMenu_) return {};
  const QString name = tapMenu_->lastSelectedName();
  // The receiver gets the placeholder for no choice, while the caller gets the empty name.
  rTap_->useTapNamed(name.isEmpty() ? QKTapManager::kEmptyDeselectedString : name);
  sourceChosen_.store(!name.isEmpty());
  return name;
}

void TapViewer::windDown(const std::function<void()>& whileLocked) {
  // A frame under way finishes first; later ones find the lock held, then
  // the window gone from the compositor.
  std::unique_lock<std::mutex> lock(drawLock_, std::defer_lock);
  while (!lock.try_lock()) std::this_thread::yield();
  // Runs before anything is dismantled, so the owner still has the menu, registration and
  // receiver. It must not call waitForDrawing, because this thread already holds the non-recursive
  // lock.
  if (whileLocked) whileLocked();
  if (tapMenu_) tapMenu_->prepareToBeDeleted();
  if (compositor_ && registered_) compositor_->removeRegisteredPreviewWindow(registered_);
  registered_ = nullptr;
  // From here a preset restore or plug-in deletion no longer reaches closeOptions_ or the menu.
  observers_.clear();
  if (rTap_) rTap_->prepareToBeDeleted();
  rTap_.reset();
}

QVariantList TapViewer::snapshotComponents() const {
  QVariantMap layer = tapMenu_ ? tapMenu_->createSnapshot() : QVariantMap();
  // Added to the menu's own snapshot map so that loadComponent can recognise it by name.
  layer.insert(kComponentName, kPreviewedLayer);
  return {QVariantMap{{kComponentName, kPreviewRate}, {kRate, rate_.load()}}, layer};
}

bool TapViewer::loadComponent(const QVariantMap& component, QKNSPopUpButton* rateButton,
                              const std::function<void(int)>& rateMenuUsed) {
  const QString name = component.value(kComponentName).toString();
  if (name == kPreviewRate) {
    bool ok = false;
    const int rate = component.value(kRate).toInt(&ok);
    // Items are titled with their rates, so a stored 4 selects "4"; a stored 5, if not offered, is
    // passed over.
    if (ok && rateButton && std::ranges::find(rates_, rate) != rates_.end())
      rateButton->selectItemWithTitle(QString::number(rate));
    if (rateButton) rateMenuUsed(rateButton->indexOfSelectedItem());
    return true;
  }
  if (name == kPreviewedLayer) {
    if (tapMenu_) tapMenu_->loadSnapshot(component);
    return true;
  }
  return false;
}
