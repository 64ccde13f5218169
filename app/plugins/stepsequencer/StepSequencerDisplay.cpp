/*
 * Draws the steps of a borrowed engine and turns mouse presses and drags into edits of those
 * steps. Drawing is split over three cached pixmaps: beat bands below, step values in the middle,
 * grid lines on top. Two dirty flags are shared by the setters, theme and resize handling and the
 * mouse code, and paintEvent consumes them, rebuilding what is stale before it copies the pixmaps
 * and outlines the play column live. Mouse input passes through press to dragTo, which writes into
 * the step and marks the values stale. The engine must be given through setSequencer first, and
 * prepareToBeDeleted lets go of it.
 */
#include "app/plugins/stepsequencer/StepSequencerDisplay.h"

#include "app/plugins/stepsequencer/SequencerStep.h"
#include "app/plugins/stepsequencer/StepSequencerEngine.h"
#include "framework/datasource/ControlSelectionInterface.h"
#include "framework/datasource/DataSourceController.h"
#include "framework/toolkit/QKWindowContentView.h"
#include "framework/toolkit/RepaintRequest.h"
#include "framework/toolkit/ThemeDict.h"
#include "framework/toolkit/ThemeNotifications.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {

QColor sequencerColor(const QString& key, const QColor& fallback) {
  const QVariantMap colors =
      ThemeDict::map(ThemeDict::pluginColors(), QStringLiteral("StepSequencer"));
  return ThemeDict::color(colors, key, fallback);
}

// Shifts the three RGB channels by the same amount and forces full opacity. With delta 0.03, a
// channel of 0.2 becomes 0.23, and one of 0.99 stops at 1.0.
QColor shade(const QColor& color, double delta) {
  const QColor rgb = color.toRgb();
  const auto channel = [delta](double c) { return std::clamp(c + delta, 0.0, 1.0); };
  return QColor::fromRgbF(float(channel(rgb.redF())), float(channel(rgb.greenF())),
                          float(channel(rgb.blueF())), 1.0f);
}

}  // namespace

StepSequencerDisplay::StepSequencerDisplay(QWidget* parent)
    : QWidget(parent), repaint_(std::make_unique<RepaintRequest>(this)) {
  // Qt does not erase the widget before painting, so paintEvent has to cover the whole area
  // itself, with the opaque background pixmap or a plain fill.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setMinimumSize(64, 40);
  observers_.observe(QString::fromLatin1(ThemeNotifications::RedrawPlugins), nullptr,
                     [this](const Notification&) {
                       // Theme colours are baked into the pixmaps, so they must be marked stale
                       // before the repaint is asked for, or the old colours would be copied
                       // again.
                       refreshDisplayLists();
                       requestRedraw();
                     });
}

StepSequencerDisplay::~StepSequencerDisplay() { prepareToBeDeleted(); }

void StepSequencerDisplay::setSequencer(StepSequencerEngine* sequencer,
                                        std::function<void(long)> jumpTo) {
  // The pointer is not owned; the engine has to outlive its use here, until it is replaced or
  // prepareToBeDeleted clears it.
  sequencer_ = sequencer;
  jumpTo_ = std::move(jumpTo);
  refreshDisplayLists();
}

void StepSequencerDisplay::setDataSourceController(DataSourceController* controller) {
  dataSourceController_ = controller;
}

void StepSequencerDisplay::prepareToBeDeleted() {
  // May be called early by an owner and again by the destructor; the second call does nothing.
  if (deleted_) return;
  deleted_ = true;
  observers_.clear();
  ControlSelectionInterface* selection = ControlSelectionInterface::of(dataSourceController_);
  if (selected() && selection) selection->deselectThisAltUIItem(this);
  sequencer_ = nullptr;
  jumpTo_ = nullptr;
}

void StepSequencerDisplay::setVertOrigin(float origin) {
  // NaN would pass through a clamp unchanged, so NaN and the infinities all become the middle,
  // 0.5.
  vertOrigin_ = std::isfinite(origin) ? std::clamp(origin, 0.0f, 1.0f) : 0.5f;
}

void StepSequencerDisplay::setColumnsPerBeat(int columns) {
  // At least 1, because buildBackground divides by this number.
  columnsPerBeat_ = std::max(1, columns);
  backgroundDirty_.store(true);
}

void StepSequencerDisplay::setColumnsPerMeasure(int columns) {
  columnsPerMeasure_ = std::max(1, columns);
  backgroundDirty_.store(true);
}

void StepSequencerDisplay::refreshDisplayLists() {
  backgroundDirty_.store(true);
  valuesDirty_.store(true);
}

void StepSequencerDisplay::requestRedraw() {
  // No repaint is asked for while collapsed; the dirty flags stay set and are honoured at the next
  // real paint.
  if (!collapsed_.load() && repaint_) repaint_->request();
}

void StepSequencerDisplay::resizeEvent(QResizeEvent* event) {
  refreshDisplayLists();
  QWidget::resizeEvent(event);
}

QColor StepSequencerDisplay::backgroundColor() const {
  for (QWidget* up = parentWidget(); up; up = up->parentWidget())
    if (auto* content = qobject_cast<QKWindowContentView*>(up)) return content->backgroundColor();
  return QColor::fromRgbF(0.2f, 0.2f, 0.2f);
}

// Returns -1 when there are no columns to hit. Otherwise the result is clamped, so a drag past an
// edge stays on the first or last step: with 16 steps over 160 pixels, x = 37 gives 3, x = -5
// gives 0 and x = 200 gives 15.
long StepSequencerDisplay::columnAt(double x) const {
  const long count = sequencer_ ? sequencer_->stepValuesCount() : 0;
  if (count <= 0 || width() <= 0) return -1;
  const double columnWidth = double(width()) / double(count);
  return std::clamp(long(std::floor(x / columnWidth)), 0L, count - 1);
}

// --- Drawing ----------------------------------------------------------------------------

void StepSequencerDisplay::buildBackground(long count) {
  const QSize size = this->size();
  const double w = size.width(), h = size.height();
  const QColor base = backgroundColor();
  const QColor dark = shade(base, -0.03), light = shade(base, 0.03);
  background_ = QPixmap(size);
  background_.fill(dark);
  foreground_ = QPixmap(size);
  foreground_.fill(Qt::transparent);
  QPainter back(&background_);
  const double cw = count > 0 ? w / double(count) : 0.0;
  // Every second beat gets the lighter band: with 4 columns per beat, columns 4 to 7 and 12 to 15.
  for (long i = 0; i < count; ++i)
    if ((i / columnsPerBeat_) % 2 == 1) back.fillRect(QRectF(double(i) * cw, 0, cw, h), light);
  QPainter front(&foreground_);
  front.setPen(QPen(base, 1.0));
  const bool bars = sequencer_ && sequencer_->drawAsBars();
  if (!bars && sequencer_) {
    const int rows = sequencer_->rows();
    const double rh = h / double(rows);
    for (int i = 0; i < rows; ++i) front.drawLine(QPointF(0, h - i * rh), QPointF(w, h - i * rh));
  }
  for (long i = 0; i < count; ++i) {
    const bool measure = i != 0 && i % columnsPerMeasure_ == 0;
    front.setPen(QPen(measure ? QColor(Qt::black) : base, 1.0));
    // Rounding down and adding 0.5 centres the one-pixel line on a pixel column, and buildValues
    // rounds its edges the same way, so blocks and grid line up.
    const double x = std::floor(double(i) * cw);
    front.drawLine(QPointF(x + 0.5, 0), QPointF(x + 0.5, h));
  }
  if (bars) {
    front.setPen(QPen(base, 1.0));
    const double y = h - double(vertOrigin_) * h;
    front.drawLine(QPointF(0, y), QPointF(w, y));
  }
}

void StepSequencerDisplay::buildValues(long count) {
  const QSize size = this->size();
  const double w = size.width(), h = size.height();
  values_ = QPixmap(size);
  values_.fill(Qt::transparent);
  if (count <= 0 || !sequencer_) return;
  QPainter painter(&values_);
  painter.setPen(Qt::NoPen);
  const QColor color =
      sequencerColor(QStringLiteral("valueColor"), QColor::fromRgbF(0.6765f, 0.0921f, 0.0958f));
  painter.setBrush(color);
  const auto steps = sequencer_->steps();
  // The count was read before the list was fetched, so the smaller of the two bounds the index.
  const long size_ = std::min(count, long(steps.size()));
  const double cw = w / double(count);
  const auto yOf = [h](double v) { return h - v * h; };
  if (sequencer_->interpolating()) {
    // Each enabled step's output value stands at its column's left edge; the
    // last runs towards step 0's at the end, as the output does.
    long previous = -1;
    float previousValue = 0.0f;
    const auto segment = [&](long from, float a, long to, float b) {
      const double x0 = double(from) * cw, x1 = double(to) * cw;
      painter.drawPolygon(
          QPolygonF{QPointF(x0, h), QPointF(x0, yOf(a)), QPointF(x1, yOf(b)), QPointF(x1, h)});
    };
    for (long i = 0; i < size_; ++i) {
      // Disabled steps are skipped, not drawn as zero: with step 1 disabled, one slope runs from
      // step 0 straight to step 2.
      if (!steps[size_t(i)]->enabled()) continue;
      const float value = sequencer_->outputValue(steps[size_t(i)]->val());
      if (previous >= 0) segment(previous, previousValue, i, value);
      previous = i;
      previousValue = value;
    }
    // When step 0 is the only enabled step, this closing segment has equal ends and fills the full
    // width with a flat block.
    if (previous >= 0 && !steps.empty() && steps[0]->enabled())
      segment(previous, previousValue, count, sequencer_->outputValue(steps[0]->val()));
    return;
  }
  const bool bars = sequencer_->drawAsBars();
  const int rows = sequencer_->rows();
  const double rh = h / double(rows);
  for (long i = 0; i < size_; ++i) {
    const SequencerStep& step = *steps[size_t(i)];
    if (!step.enabled()) continue;
    // Both edges are rounded down, so neighbours share an edge without gap or overlap: at 10.5
    // pixels a column, column 1 runs from 10 to 21.
    const double x0 = std::floor(double(i) * cw), x1 = std::floor(double(i + 1) * cw);
    if (bars) {
      const double from = yOf(vertOrigin_), to = yOf(step.val());
      if (from != to)
        painter.drawRect(QRectF(QPointF(x0, std::min(from, to)), QPointF(x1, std::max(from, to))));
    } else {
      // Row 0 lies at the bottom: at height 100 with 4 rows, row 1 fills y from 50 to 75.
      const int row = StepSequencerEngine::rowOf(step.val(), rows);
      painter.drawRect(QRectF(QPointF(x0, h - double(row + 1) * rh), QPointF(x1, h - row * rh)));
    }
  }
}

void StepSequencerDisplay::paintEvent(QPaintEvent*) {
  if (deleted_ || collapsed_.load()) return;
  ++paintCount_;
  QPainter painter(this);
  if (!sequencer_) {
    painter.fillRect(rect(), backgroundColor());
    return;
  }
  const long count = sequencer_->stepValuesCount();
  const bool sized = background_.size() == size();
  // The flag is cleared before building, so a mark set during the build survives and causes
  // another rebuild at the next paint.
  if (backgroundDirty_.exchange(false) || !sized || builtCount_ != count) {
    buildBackground(count);
    valuesDirty_.store(true);
    ++rebuildCount_;
  }
  if (valuesDirty_.exchange(false) || values_.size() != size() || builtCount_ != count)
    buildValues(count);
  // Stored only after both checks, since each compares against the count of the previous build.
  builtCount_ = count;
  painter.drawPixmap(0, 0, background_);
  painter.drawPixmap(0, 0, values_);
  painter.drawPixmap(0, 0, foreground_);
  if (count <= 0) return;
  const double cw = double(width()) / double(count);
  const long column = sequencer_->lastRenderedColumn();
  // The play column may lie outside the current count, in which case no outline is drawn.
  if (column < 0 || column >= count) return;
  painter.setPen(
      QPen(sequencerColor(QStringLiteral("timeColor"), QColor::fromRgbF(0.4009f, 0.9769f, 0.1447f)),
           1.0));
  painter.setBrush(Qt::NoBrush);
  const double x0 = std::floor(double(column) * cw);
  painter.drawRect(QRectF(x0 + 0.5, 0.5, std::floor(cw) - 1.0, height() - 1.0));
}

// --- Mouse --------------------------------------------------------------------------------

void StepSequencerDisplay::mousePressEvent(QMouseEvent* event) { press(event, 1); }

void StepSequencerDisplay::mouseDoubleClickEvent(QMouseEvent* event) { press(event, 2); }

void StepSequencerDisplay::press(QMouseEvent* event, int clickCount) {
  if (deleted_ || !sequencer_) return;
  ControlSelectionInterface* selection = ControlSelectionInterface::of(dataSourceController_);
  if (!selected() && selection) selection->selectThisAltUIItem(this);
  // Shift is read once at the press and holds for the whole drag, even if the key is released
  // midway.
  changingEnabled_ = event->modifiers() & Qt::ShiftModifier;
  const QPointF point = event->position();
  {
    const long column = columnAt(point.x());
    if (column < 0) return;
    constrainedClickIndex_ = column;
    // A double click only jumps; its first click has already arrived as an ordinary press and
    // edited the step.
    if (clickCount > 1) {
      if (jumpTo_) jumpTo_(column);
      return;
    }
    // The pressed step decides the state for the whole drag: starting on an enabled step disables
    // each step the drag reaches, instead of toggling them one by one.
    if (changingEnabled_)
      if (const auto step = sequencer_->step(column)) changingEnabledTo_ = !step->enabled();
  }
  dragTo(point);
}

void StepSequencerDisplay::mouseMoveEvent(QMouseEvent* event) {
  if (event->buttons() & Qt::LeftButton) dragTo(event->position());
}

void StepSequencerDisplay::dragTo(const QPointF& point) {
  if (deleted_ || !sequencer_ || height() <= 0) return;
  {
    // In constrained mode the drag keeps editing the pressed column wherever the pointer goes
    // sideways. The count is checked again below because it may have shrunk since the press.
    const long column = constrainClick_ ? constrainedClickIndex_ : columnAt(point.x());
    const auto held = column < sequencer_->stepValuesCount() ? sequencer_->step(column) : nullptr;
    if (!held) return;
    SequencerStep& step = *held;
    if (changingEnabled_) {
      step.setEnabled(changingEnabledTo_);
    } else {
      // Screen y grows downwards, so it is inverted: at height 100, y = 25 gives 0.75. Setting a
      // value also enables a disabled step, after the value is in place.
      step.setVal(float((double(height()) - point.y()) / double(height())));
      if (!step.enabled()) step.setEnabled(true);
    }
  }
  valuesDirty_.store(true);
  update();
}
