#pragma once

#include "framework/toolkit/QKWindowContentView.h"
#include "framework/toolkit/RepaintRequest.h"

#include <QPointer>
#include <QPolygonF>
#include <QWidget>

#include <atomic>
#include <cstdint>

// The clock palette's dial: a 12-sided disc whose dark sector covers the
// part of the measure still to come (red for the first three redraws of a
// measure), and the "measure:beat:subdivision" counter at the top left; the
// disc gives way to a counter that would reach it.
// setCurrentPosition comes from the clock or MIDI thread: it stores the
// values and asks for one coalesced repaint when the picture changes (the
// sector's start, the counter, or the red of a new measure coming and
// going); nothing is repainted while the dial is hidden (its palette
// collapsed or closed), however that came about. Painting happens on the
// main thread.
class MasterClockMeasureDial : public QWidget {
  Q_OBJECT
 public:
  explicit MasterClockMeasureDial(QWidget* parent = nullptr);

  void setContentView(QKWindowContentView* view) { contentView_ = view; }
  // Any thread; the counts are counted from 1.
  void setCurrentPosition(double position, long measure, long beat, long subdivision);
  double lastPosition() const { return lastPosition_.load(); }
  bool repaintPending() const { return repaint_.pending(); }

  // The sector's first boundary in degrees clockwise from twelve o'clock:
  // position × 360 truncated, down to a multiple of 12.
  static int sectorStart(double position);
  // The sector's rim angles: D, D + 18, … up to 341, then 360.
  static QList<int> sectorAngles(int start);
  static QString counterText(long measure, long beat, long subdivision);
  // What the picture shows of a position: equal looks draw the same.
  static std::uint64_t lookOf(double position, long measure, long beat, long subdivision);
  // The square at the view's right edge that the disc fills: as high as the
  // view, or smaller, and centred on the edge, where the counter would reach
  // into it (the counter keeps kCounterGap clear before it).
  QRectF dialRect() const;
  static constexpr int kCounterGap = 4;
  int redrawCount() const { return redrawCount_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void drawDial(QPainter& painter, const QRectF& rect);
  void drawText(QPainter& painter, const QString& counter);
  QString currentCounterText() const;
  QFont counterFont() const;
  // The counter's width as drawText lays it out.
  int counterWidth(const QString& counter) const;
  QRectF dialRect(const QString& counter) const;
  QColor background() const;

  QPointer<QKWindowContentView> contentView_;
  std::atomic<double> currentPosition_{0.0};
  std::atomic<double> lastPosition_{0.0};
  std::atomic<bool> newMeasure_{false};
  std::atomic<long> measureCount_{1};
  std::atomic<long> beatCount_{1};
  std::atomic<long> subdivisionCount_{1};
  std::atomic<bool> shown_{false};      // mirrors the widget's visibility for the ticks
  std::atomic<std::uint64_t> look_{0};  // the last position's look
  std::atomic<bool> flashing_{false};   // the last paint drew the sector red
  int redrawCount_ = 0;                 // main thread
  RepaintRequest repaint_;
};
