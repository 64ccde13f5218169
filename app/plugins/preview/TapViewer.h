#pragma once

#include "app/compositor/CompositorClient.h"
#include "platform/foundation/NotificationObservers.h"

#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <span>

class Compositor;
class FrameDrawer;
class QKNSPopUpButton;
class QKRTap;
class QKRTapMenuController;

// What a window showing one tap (the preview window, the aux display) has:
// the receiver bound to the tap chosen in its pop-up, the pop-up's menu
// controller, the compositor that draws the window after every frame, the
// rate pop-up that thins the drawing to every n-th frame, and their two
// snapshot components ("preview rate", "previewed layer").
//
// Threads: `draw` runs on the render thread under the compositor's render
// lock; it only tries the draw lock and skips the frame when it is busy,
// and reads the rate and whether a tap is chosen from atomics. Everything
// else runs on the main thread; `windDown` holds the draw lock while it
// leaves the compositor.
class TapViewer : public CompositorClient {
 public:
  static const QString kComponentName;  // "componentName", of a snapshot component
  // `rates`: what the rate pop-up's items stand for, in order (static).
  // Finds the compositor at once. `closeOptions` runs when a preset
  // restore begins and, once awake, when any plug-in is deleted.
  TapViewer(std::span<const int> rates, std::function<void()> closeOptions);
  ~TapViewer() override;
  TapViewer(const TapViewer&) = delete;
  TapViewer& operator=(const TapViewer&) = delete;

  // The rate of the pop-up's `index`; 0 for an index it does not have.
  static int rateAt(std::span<const int> rates, int index);

  void setCompositor(Compositor* compositor) override { compositor_ = compositor; }
  Compositor* compositor() const { return compositor_; }
  QKRTap* rTap() const { return rTap_.get(); }
  QKRTapMenuController* tapMenu() const { return tapMenu_.get(); }
  int rate() const { return rate_.load(); }
  bool sourceChosen() const { return sourceChosen_.load(); }
  long flushCount() const { return flushes_.load(); }
  long skippedCount() const { return skipped_.load(); }
  std::mutex& drawLock() { return drawLock_; }

  // --- Main thread ---
  // The rate pop-up's items, titled with their rates, the first selected.
  void fillRatePopUp(QKNSPopUpButton& rateButton) const;
  // Once the window is built: `tapMenuUsed` becomes the tap pop-up's
  // action, the rate follows `rateButton` (now and when it is used, through
  // `rateMenuUsed`), and `drawer` is drawn after every frame.
  void awake(QKNSPopUpButton* tapButton, std::function<void()> tapMenuUsed,
             QKNSPopUpButton* rateButton, std::function<void(int)> rateMenuUsed,
             FrameDrawer* drawer);
  // The rate for the pop-up's index; an index it does not have changes
  // nothing and answers false.
  bool setRateForIndex(int index);
  // Returns once no drawing is under way.
  void waitForDrawing();
  // Binds the receiver to the tap the menu names ("QKEmptyDeselectedString"
  // when none); answers that name, empty for none.
  QString bindChosenTap();
  // With the draw lock held (a frame under way finishes first): the owner's
  // `whileLocked`, then the menu controller goes, the window leaves the
  // compositor and the receiver is dropped.
  void windDown(const std::function<void()>& whileLocked = {});

  // "preview rate" then "previewed layer".
  QVariantList snapshotComponents() const;
  // Takes a component of ours and answers true; false for any other. A
  // stored rate the pop-up does not offer leaves its selection; the rate
  // then follows the selection through `rateMenuUsed`.
  bool loadComponent(const QVariantMap& component, QKNSPopUpButton* rateButton,
                     const std::function<void(int)>& rateMenuUsed);

  // --- Render thread ---
  // On every rate-th call that finds the draw lock free and `collapsed()`
  // false, `flush()` draws (with the lock held). A busy lock skips the call
  // (counted); a collapsed window does not count.
  template <class Collapsed, class Flush>
  void draw(const Collapsed& collapsed, const Flush& flush) {
    std::unique_lock<std::mutex> lock(drawLock_, std::try_to_lock);
    if (!lock.owns_lock()) {
      skipped_.fetch_add(1);
      return;
    }
    if (collapsed()) return;
    if (++rateCounter_ < rate_.load()) return;
    rateCounter_ = 0;
    flushes_.fetch_add(1);
    flush();
  }

 private:
  const std::span<const int> rates_;
  Compositor* compositor_ = nullptr;
  std::shared_ptr<QKRTap> rTap_;
  std::unique_ptr<QKRTapMenuController> tapMenu_;
  std::function<void()> closeOptions_;
  FrameDrawer* registered_ = nullptr;

  std::mutex drawLock_;
  int rateCounter_ = 0;  // under drawLock_
  std::atomic<int> rate_;
  std::atomic<bool> sourceChosen_{false};
  std::atomic<long> flushes_{0};
  std::atomic<long> skipped_{0};
  // Last: removed first.
  NotificationObservers observers_;
};
