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
// before, the main thread is asked once (RepaintRequest) to show it; a tick
// that sets the value it already has asks for nothing. There the view
// repaints only the pixels whose colour the new bar changes (the strip
// between the old end of the bar and the new one), and nothing when the bar
// covers the same pixels: a clock moving its meter every tick then sends
// the window server a column of pixels at a time, and never makes the main
// thread wait for it to take the last one. Follows
// "QKRedrawLevelsNotification".
class SimpleLevelView : public QWidget {
  Q_OBJECT
 public:
  static const QString kSimpleStyle;         // "simpleLevelView"
  static const QString kTitleBarStyle;       // "titleBarLevelView"

  explicit SimpleLevelView(QWidget* parent = nullptr);
  ~SimpleLevelView() override;

  // Any thread. While a repaint is pending, or when the value is the one
  // already shown, this is one exchange (and one load). Sequentially
  // consistent, as the main thread reads it right after the request's flag
  // is cleared (RepaintRequest).
  void setVal(float value) {
    const float was = val_.exchange(value, std::memory_order_seq_cst);
    if (std::bit_cast<std::uint32_t>(was) == std::bit_cast<std::uint32_t>(value)) return;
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

 private:
  // Main thread, for a new value: asks for the pixels that differ from the
  // bar last painted.
  void showValue();
  // The region of the view (logical pixels) whose colour differs between
  // two bars.
  QRegion barChange(const QRect& from, const QRect& to) const;
  void fillBar(QPainter& painter, const QSizeF& size, const QRect& bar) const;

  std::atomic<float> val_{0.0f};
  QRect paintedBar_;  // main thread: the bar as the last paint drew it
  RepaintRequest repaint_;
  // Last: removed first when the view goes.
  NotificationObservers observers_;
  Lifetime lifetime_;
};
