#pragma once

#include "framework/toolkit/RepaintRequest.h"
#include "platform/foundation/Lifetime.h"
#include "platform/foundation/NotificationObservers.h"

#include <QColor>
#include <QRect>
#include <QRegion>
#include <QString>
#include <QWidget>

#include <atomic>
#include <bit>
#include <cstdint>

class QPainter;

// A level meter: one value, normally 0 to 1, shown as a single filled bar in
// the level-view colours of the theme ("simpleLevelView": "backgroundColor",
// "levelColor"). The bar fills the view inset by one pixel, scaled by the
// value along the longer side (a square counts as horizontal): from the left,
// or upwards from the bottom. Values outside 0..1 are drawn as they are; a
// value that is not finite draws the background only.
//
// setVal may be called from any thread (the caller is done before the view
// goes): the value is stored atomically and, when it differs from the one
// before and the bar can be seen (the view is shown and shows a level), the
// main thread is asked once (RepaintRequest) to show it; a tick that sets the
// value it already has, or sets any value while the bar is hidden, asks for
// nothing: the view paints whole with the latest value when it shows its bar
// again. There the view
// marks for redisplay only the pixels whose colour the new bar changes (the
// strip between the old end of the bar and the new one), and nothing when
// the bar covers the same pixels: Qt paints them with the window's next
// update, a clock moving its meter every tick then sends the window server
// a column of pixels at a time, and the main thread never paints and
// flushes in the call, nor waits there for the window server. Follows
// "QKRedrawLevelsNotification".
class SimpleLevelView : public QWidget {
  Q_OBJECT
 public:
  static const QString kSimpleStyle;    // "simpleLevelView"
  static const QString kTitleBarStyle;  // "titleBarLevelView"

  explicit SimpleLevelView(QWidget* parent = nullptr);
  ~SimpleLevelView() override;

  // Any thread. While a repaint is pending, when the value is the one
  // already shown, or while the bar is hidden, this is one exchange and a
  // load or two. Sequentially consistent, as the main thread reads it right
  // after the request's flag is cleared (RepaintRequest), and after it
  // shows the bar again.
  void setVal(float value) {
    const float was = val_.exchange(value, std::memory_order_seq_cst);
    if (std::bit_cast<std::uint32_t>(was) == std::bit_cast<std::uint32_t>(value)) return;
    if (!barSeen_.load(std::memory_order_seq_cst)) return;
    repaint_.request();
  }
  void setValue(float value) { setVal(value); }
  float val() const { return val_.load(std::memory_order_seq_cst); }
  bool repaintPending() const { return repaint_.pending(); }

  // Main thread.
  void forceRedraw() { update(); }
  // The pixels the bar covers at `level` in a view of `size` (device pixels
  // at `pixelRatio`): the inset rectangle scaled by the level, each edge
  // rounded to the nearest pixel. Empty when no bar shows (the level is not
  // finite, rounds to nothing, or the meter is off).
  QRect barPixels(const QSizeF& size, float level, double pixelRatio = 1.0) const;

 protected:
  // The colour dictionary's name under the level-view colours.
  virtual QString colorStyle() const { return kSimpleStyle; }
  // Whether a vertical bar hangs from the top edge.
  virtual bool growsFromTop() const { return false; }
  // Whether the bar is shown; otherwise the view shows inactiveColor() only.
  virtual bool showsLevel() const { return true; }
  virtual QColor inactiveColor() const { return {}; }

  void paintEvent(QPaintEvent* event) override;
  bool event(QEvent* event) override;
  // Main thread: a subclass calls this when showsLevel() changed, before it
  // asks for the whole view's update.
  void barShownChanged();

 private:
  // Main thread, for a new value: marks for redisplay the pixels that
  // differ from the bar last painted.
  void showValue();
  // The region of the view (logical pixels) whose colour differs between
  // two bars.
  QRegion barChange(const QRect& from, const QRect& to) const;
  void fillBar(QPainter& painter, const QSizeF& size, const QRect& bar) const;

  std::atomic<float> val_{0.0f};
  // Whether setVal asks for a repaint: the view is visible and shows a level
  // (written on the main thread, read by setVal's callers).
  std::atomic<bool> barSeen_{false};
  QRect paintedBar_;  // main thread: the bar as the last paint drew it
  RepaintRequest repaint_;
  // Last: removed first when the view goes.
  NotificationObservers observers_;
  Lifetime lifetime_;
};
