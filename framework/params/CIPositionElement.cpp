/*
 * Edits a point on a canvas with a pad and two sliders. The point is kept in x_ and y_ as
 * fractions from 0 to 1, with y_ growing upwards, and is scaled by the canvas size only when read.
 * Each input path writes the fractions first, then brings the other controls into line, then calls
 * bang to tell the owner. Slider moves may arrive on another thread, so their pad update and bang
 * are sent to the main thread.
 */
#include "framework/params/CIPositionElement.h"

#include "framework/controls/QKSliderCell.h"
#include "framework/controls/QKSliderControl.h"
#include "framework/params/QKElementBox.h"
#include "framework/params/QKPositionUI.h"
#include "platform/foundation/MainThread.h"
#include "platform/threading/MainThreadRelease.h"

#include <algorithm>

namespace {
// The three lists run in parallel with the slider indices: 0 is x, 1 is y.
const QStringList kPositionSliderNames = {QStringLiteral("x position"), QStringLiteral("y position")};
const QStringList kPositionSnapshotKeys = {QStringLiteral("xSlider"), QStringLiteral("ySlider")};
const QStringList kPositionComponents = {QStringLiteral("X"), QStringLiteral("Y")};
}  // namespace

std::shared_ptr<CIPositionElement> CIPositionElement::create(
    const QCElementFactories::Request& request) {
  // On a 1 by 1 canvas, point values are themselves fractions, so (0.5, 0.5) below is the middle.
  auto element = create(rowFrame(Row::Position, request.panelWidth), request.parent, QSizeF(1, 1));
  element->setTitleAndKey(request.key);
  element->setPointValue(QPointF(0.5, 0.5));
  return element;
}

std::shared_ptr<CIPositionElement> CIPositionElement::create(const QRectF& frame, QWidget* parent,
                                                             QSizeF canvas) {
  // Its sliders may hold it last on a data source's thread; it goes on the main thread.
  std::shared_ptr<CIPositionElement> element =
      MainThreadRelease::share(new CIPositionElement(frame, parent, canvas));
  // The callbacks made here need weak_from_this, which works only once a shared_ptr owns the
  // element.
  element->awakeFromNib();
  return element;
}

CIPositionElement::CIPositionElement(const QRectF& frame, QWidget* parent, QSizeF canvas)
    : QCBoxedElement(frame, parent), canvasWidth_(canvas.width()), canvasHeight_(canvas.height()) {}

void CIPositionElement::awakeFromNib() {
  std::weak_ptr<CIPositionElement> self = weak_from_this();
  sliders_.make(
      box_, kPositionSliderNames, self,
      [self](int index, QKSliderCell& sender) {
        if (auto element = self.lock()) element->sliderUsed(index, sender);
      },
      [self] {
        if (auto element = self.lock()) element->paramSnapUpdated();
      });
  const QSizeF canvas = canvasSize();
  // The ratio falls back to 1 for a canvas without height, which avoids a division by zero.
  pad_ = new QKPositionUI(box_, canvas.height() > 0 ? float(canvas.width() / canvas.height()) : 1);
  pad_->setOnPointHolderChosen([self](const KeyPath& path) {
    if (auto element = self.lock()) element->contextualPointHolderChosen(path);
  });
  pad_->setAction([self] {
    if (auto element = self.lock()) element->posnControlUsed();
  });
  // The ranges follow the canvas size, while the cells' own values stay fractions from 0 to 1, as
  // showPoint and sliderUsed use them.
  sliders_.slider(0)->setMaxRange(float(canvas.width()));
  sliders_.slider(1)->setMaxRange(float(canvas.height()));
  box_->setLayoutHandler([this](const QRect& content) { layOut(content); });
  showPoint();
}

void CIPositionElement::layOut(const QRect& content) {
  const double w = content.width(), h = content.height();
  const double padWidth = (w - 2) / 3;
  pad_->setGeometry(QRectF(content.x(), content.y(), padWidth, h).toRect());
  pad_->calculateActiveRect();
  // The sliders share the two thirds right of the pad. With a content of 302 by 60 the pad is 100
  // wide, the sliders start at 102 and are 200 wide and 28 high; x spans 2 to 30 and y 32 to 60.
  const double s = h / 2 - 2, x = content.x() + padWidth + 2, width = w - padWidth - 2;
  sliders_.slider(1)->setFrame(QRectF(x, content.y() + h - s, width, s));  // y at the bottom
  sliders_.slider(0)->setFrame(QRectF(x, content.y() + h - 2 * s - 2, width, s));  // x above it
}

// --- Values ------------------------------------------------------------------------

QSizeF CIPositionElement::canvasSize() const {
  return QSizeF(canvasWidth_.load(), canvasHeight_.load());
}

QPointF CIPositionElement::pointValue() const {
  const QSizeF canvas = canvasSize();
  // y_ counts from the bottom and the point from the top, hence 1 - y_. On a canvas 100 high, y_ =
  // 0.75 gives 25 here and 75 in returnCIVector.
  return QPointF(canvas.width() * x_.load(), canvas.height() * (1 - y_.load()));
}

QVector2D CIPositionElement::returnCIVector() const {
  const QSizeF canvas = canvasSize();
  return QVector2D(float(canvas.width() * x_.load()), float(canvas.height() * y_.load()));
}

QVector2D CIPositionElement::returnFlippedCIVector() const {
  const QPointF point = pointValue();
  return QVector2D(float(point.x()), float(point.y()));
}

std::optional<composition::PortValue> CIPositionElement::value() const {
  const QPointF point = pointValue();
  // With the 1 by 1 canvas of a request this undoes pointValue's flip: y_ = 0.25 gives a point y
  // of 0.75 and a result of 0.25.
  return composition::PortValue::point(QPointF(point.x(), 1 - point.y()));
}

// Filters get canvas units with y growing upwards, unlike the point that value() hands on.
QVariant CIPositionElement::filterValue() const { return QVariant::fromValue(returnCIVector()); }

void CIPositionElement::setCanvasSize(QSizeF size) {
  if (deleted_.load() || size.width() <= 0 || size.height() <= 0) return;
  // x_ and y_ are left alone, so the point keeps its relative place: x_ = 0.25 means 50 on a width
  // of 200 and 100 on a width of 400.
  canvasWidth_.store(size.width());
  canvasHeight_.store(size.height());
  if (box_ && sliders_.complete()) {
    sliders_.slider(0)->setMaxRange(float(size.width()));
    sliders_.slider(1)->setMaxRange(float(size.height()));
    // That action leads to posnControlUsed, which copies the pad's values back into x_ and y_, so
    // the pad must already show the current point.
    pad_->setAspectRatio(float(size.width() / size.height()));  // sends the pad's action
  }
  bang();
}

void CIPositionElement::setPointValue(const QPointF& point) {
  if (deleted_.load()) return;
  const QSizeF canvas = canvasSize();
  if (canvas.width() <= 0 || canvas.height() <= 0) return;
  // On a 200 by 100 canvas, (50, 25) is stored as 0.25 and 0.75. Points outside are pulled to the
  // edge: (300, -10) becomes 1 and 1.
  x_.store(std::clamp(float(point.x() / canvas.width()), 0.0f, 1.0f));
  y_.store(std::clamp(float(1 - point.y() / canvas.height()), 0.0f, 1.0f));
  showPoint();
  bang();
}

void CIPositionElement::showPoint() {
  if (!box_ || !sliders_.complete()) return;
  pad_->setXVal(x_.load());
  pad_->setYVal(y_.load());
  // Writes only to the controls and calls no bang, so callers decide whether the owner is told.
  sliders_.cell(0)->setValue(x_.load(), false);
  sliders_.cell(1)->setValue(y_.load(), false);
}

void CIPositionElement::syncPad() {
  std::weak_ptr<CIPositionElement> self = weak_from_this();
  // The fractions are read when the lambda runs, not captured, so a late update shows the newest
  // point instead of an outdated one.
  MainThread::run([self] {
    auto element = self.lock();
    if (!element || !element->box_ || !element->pad_) return;
    element->pad_->setXVal(element->x_.load());
    element->pad_->setYVal(element->y_.load());
  });
}

void CIPositionElement::sliderUsed(int index, QKSliderCell& sender) {
  if (!sliders_.complete()) return;
  (index == 0 ? x_ : y_).store(std::clamp(sender.value(), 0.0f, 1.0f));
  syncPad();
  if (!deleted_.load()) {
    std::weak_ptr<CIPositionElement> self = weak_from_this();
    // bang checks deleted_ again when it runs, because the element may be retired while the post
    // is waiting.
    MainThread::post([self] {
      if (auto element = self.lock()) element->bang();
    });
  }
  // Moves with the sync flag set change the point but announce no snapshot change.
  if (!sender.syncFlag()) paramSnapUpdated();
}

void CIPositionElement::posnControlUsed() {
  if (!pad_ || !sliders_.complete()) return;
  // The pad is the source here, so only the sliders have to be brought into line; calling
  // showPoint would write the pad's own values back to it.
  x_.store(pad_->xVal());
  y_.store(pad_->yVal());
  sliders_.cell(0)->setValue(x_.load(), false);
  sliders_.cell(1)->setValue(y_.load(), false);
  bang();
}

void CIPositionElement::bang() {
  if (!deleted_.load()) callbacks_.fireAction();
}

void CIPositionElement::paramSnapUpdated() {
  if (!deleted_.load()) callbacks_.fireNotice();
}

void CIPositionElement::contextualPointHolderChosen(const KeyPath& path) {
  if (!deleted_.load() && sliders_.complete()) sliders_.bindTo(path, kPositionComponents);
}

// --- Title, key, snapshots --------------------------------------------------------------

QVariantMap CIPositionElement::createSnapshot() const {
  QVariantMap snapshot;
  addTitleAndKey(snapshot);
  sliders_.addSnapshots(snapshot, kPositionSnapshotKeys);
  return snapshot;
}

void CIPositionElement::loadSnapshot(const QVariantMap& snapshot) {
  if (deleted_.load() || !box_) return;
  sliders_.loadSnapshots(snapshot, kPositionSnapshotKeys);
  loadTitle(snapshot);
  // The snapshot holds the sliders' state, not the point, so the fractions are taken from the
  // sliders once those are loaded. The clamp keeps them within 0 to 1 whatever was stored.
  x_.store(std::clamp(sliders_.value(0), 0.0f, 1.0f));
  y_.store(std::clamp(sliders_.value(1), 0.0f, 1.0f));
  showPoint();
  bang();
}

void CIPositionElement::prepareToBeDeleted() {
  // Set before the callbacks are cleared, so bang and paramSnapUpdated calls from then on,
  // including posted ones, do nothing.
  deleted_.store(true);
  callbacks_.clear();
  if (box_) sliders_.prepareToBeDeleted();
}
