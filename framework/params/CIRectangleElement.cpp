/*
 * Turns the moves of four edge sliders into a rectangle and keeps a drawn pad in step with them. A
 * slider move enters edgeSliderUsed, which limits the opposite slider, has the pad follow and
 * posts bang, the call that fires the owner's action. The rectangle is not stored: the readers
 * compute it from the slider cells and the atomic canvas. A snapshot load fills the sliders first,
 * then the pad, then fires the action. Once deleted_ is set, neither the action nor the snapshot
 * notice is fired.
 */
#include "framework/params/CIRectangleElement.h"

#include "framework/controls/QKSliderCell.h"
#include "framework/controls/QKSliderControl.h"
#include "framework/params/QKElementBox.h"
#include "framework/params/QKRectangleUI.h"
#include "platform/foundation/MainThread.h"
#include "platform/threading/MainThreadRelease.h"

namespace {
// In the order of the Edge enum, whose values index the sliders.
const QStringList kRectangleSliderNames = {QStringLiteral("left"), QStringLiteral("bottom"),
                                           QStringLiteral("right"), QStringLiteral("top")};
// Also in Edge order, so "widthSlider" stands at the place of the right edge and "heightSlider" at
// that of the top one; neither is a distance.
const QStringList kRectangleSnapshotKeys = {QStringLiteral("xSlider"), QStringLiteral("ySlider"),
                                            QStringLiteral("widthSlider"),
                                            QStringLiteral("heightSlider")};
}  // namespace

std::shared_ptr<CIRectangleElement> CIRectangleElement::create(
    const QCElementFactories::Request& request) {
  auto element =
      create(rowFrame(Row::Rectangle, request.panelWidth), request.parent, QSizeF(320, 240));
  // The pad was made for 320 × 240, a ratio of 4/3. The unit canvas resets that to 1 and makes the
  // sliders' ranged maximum 1.
  element->setCanvasSize(QSizeF(1, 1));
  element->setTitleAndKey(request.key);
  return element;
}

std::shared_ptr<CIRectangleElement> CIRectangleElement::create(const QRectF& frame, QWidget* parent,
                                                               QSizeF canvas, const QRectF& rect) {
  // Its sliders may hold it last on a data source's thread; it goes on the main thread.
  std::shared_ptr<CIRectangleElement> element =
      MainThreadRelease::share(new CIRectangleElement(frame, parent, canvas));
  // Follows the sharing because weak_from_this gives an empty pointer until a shared_ptr owns the
  // element.
  element->awakeFromNib(rect);
  return element;
}

CIRectangleElement::CIRectangleElement(const QRectF& frame, QWidget* parent, QSizeF canvas)
    : QCBoxedElement(frame, parent), canvasWidth_(canvas.width()), canvasHeight_(canvas.height()) {}

void CIRectangleElement::awakeFromNib(const QRectF& rect) {
  // The element owns the sliders, so a strong pointer in their callbacks could keep it alive
  // through itself.
  std::weak_ptr<CIRectangleElement> self = weak_from_this();
  sliders_.make(
      box_, kRectangleSliderNames, self,
      [self](int edge, QKSliderCell& sender) {
        if (auto element = self.lock()) element->edgeSliderUsed(edge, sender);
      },
      [self] {
        if (auto element = self.lock()) element->paramSnapUpdated();
      });
  const QSizeF canvas = canvasSize();
  // A canvas without height would mean a division by zero, so the pad then gets a ratio of 1.
  pad_ = new QKRectangleUI(box_, canvas.height() > 0 ? float(canvas.width() / canvas.height()) : 1);
  const float edges[] = {float(rect.x()), float(rect.y()), float(rect.x() + rect.width()),
                         float(rect.y() + rect.height())};
  for (int edge = 0; edge < 4; ++edge) {
    QKSliderCell& cell = *sliders_.cell(edge);
    cell.setMinRange(0);
    cell.setMaxRange(float(edge == Left || edge == Right ? canvas.width() : canvas.height()));
    cell.setValue(edges[edge], false);
  }
  // The envelopes come after the four values. With rect (0.25, 0, 0.5, 1) the edges are 0.25, 0,
  // 0.75 and 1: left may then go up to 0.75 and right down to 0.25.
  sliders_.cell(Left)->setMaxEnv(edges[Right], false);
  sliders_.cell(Bottom)->setMaxEnv(edges[Top], false);
  sliders_.cell(Right)->setMinEnv(edges[Left], false);
  sliders_.cell(Top)->setMinEnv(edges[Bottom], false);
  // The pad's width and height take the right and top edges, here and in syncPad, not the
  // distances between edges.
  pad_->setWidth(edges[Right]);
  pad_->setHeight(edges[Top]);
  pad_->setXPos(edges[Left]);
  pad_->setYPos(edges[Bottom]);
  box_->setLayoutHandler([this](const QRect& content) { layOut(content); });
}

void CIRectangleElement::layOut(const QRect& content) {
  const double w = content.width(), h = content.height();
  // Content of 302 × 100 gives a pad 100 wide and sliders 200 wide from x = 102. Each is 100 / 4 −
  // 2 = 23 high and they lie 25 apart, the lowest at y = 77.
  const double padWidth = (w - 2) / 3;
  pad_->setGeometry(QRectF(content.x(), content.y(), padWidth, h).toRect());
  pad_->calculateActiveRect();
  const double s = h / 4 - 2, x = content.x() + padWidth + 2, width = w - padWidth - 2;
  // From the bottom: top, right, bottom, left.
  const int order[] = {Top, Right, Bottom, Left};
  for (int place = 0; place < 4; ++place)
    sliders_.slider(order[place])
        ->setFrame(QRectF(x, content.y() + h - place * (s + 2) - s, width, s));
}

// --- Values ------------------------------------------------------------------------

QSizeF CIRectangleElement::canvasSize() const {
  return QSizeF(canvasWidth_.load(), canvasHeight_.load());
}

// Flips y to run from the top. On 320 × 240 with edges left 0.25, bottom 0.5, right 0.75 and top
// 1, x is 80, the width 160 and the height 120, and y is 240 − (120 + 120) = 0.
QRectF CIRectangleElement::outputRect() const {
  const QSizeF canvas = canvasSize();
  const double x = canvas.width() * edge(Left);
  const double bottom = canvas.height() * edge(Bottom);
  const double width = canvas.width() * edge(Right) - x;
  const double height = canvas.height() * edge(Top) - bottom;
  return QRectF(x, canvas.height() - (height + bottom), width, height);
}

// No flip here: the edges of the example above give (80, 120, 160, 120).
QRectF CIRectangleElement::returnSizedRect() const {
  const double left = sliders_.rangedValue(Left), bottom = sliders_.rangedValue(Bottom);
  return QRectF(left, bottom, sliders_.rangedValue(Right) - left,
                sliders_.rangedValue(Top) - bottom);
}

QVector4D CIRectangleElement::returnCIVector() const {
  const QRectF rect = outputRect();
  return QVector4D(float(rect.x()), float(rect.y()), float(rect.width()), float(rect.height()));
}

std::optional<composition::PortValue> CIRectangleElement::value() const {
  return composition::PortValue::rect(returnSizedRect());
}

QVariant CIRectangleElement::filterValue() const {
  const QRectF rect = returnSizedRect();
  return QVariant::fromValue(
      QVector4D(float(rect.x()), float(rect.y()), float(rect.width()), float(rect.height())));
}

void CIRectangleElement::setCanvasSize(QSizeF size) {
  // A size of zero or less is dropped whole, which keeps the ratio below from dividing by zero and
  // leaves the old canvas in force.
  if (deleted_.load() || size.width() <= 0 || size.height() <= 0) return;
  canvasWidth_.store(size.width());
  canvasHeight_.store(size.height());
  if (box_ && sliders_.complete()) {
    for (int edge = 0; edge < 4; ++edge)
      sliders_.cell(edge)->setMaxRange(
          float(edge == Left || edge == Right ? size.width() : size.height()));
    pad_->setAspectRatio(float(size.width() / size.height()));
  }
  bang();
}

void CIRectangleElement::setStateFromRect(const QRectF& rect) {
  if (!sliders_.complete()) return;
  sliders_.cell(Left)->setValueWithRangedValue(float(rect.x()));
  sliders_.cell(Bottom)->setValueWithRangedValue(float(rect.y()));
  sliders_.cell(Right)->setValueWithRangedValue(float(rect.x() + rect.width()));
  sliders_.cell(Top)->setValueWithRangedValue(float(rect.y() + rect.height()));
}

// Moves the opposite slider's limit, not its value: a left edge at 0.4 keeps the right one from
// going below 0.4. An index outside the four edges returns before the pad or the owner hears of
// it.
void CIRectangleElement::edgeSliderUsed(int edge, QKSliderCell& sender) {
  if (!sliders_.complete()) return;
  const float value = sender.value();
  switch (edge) {
    case Left:
      sliders_.cell(Right)->setMinEnv(value, false);
      break;
    case Bottom:
      sliders_.cell(Top)->setMinEnv(value, false);
      break;
    case Right:
      sliders_.cell(Left)->setMaxEnv(value, false);
      break;
    case Top:
      sliders_.cell(Bottom)->setMaxEnv(value, false);
      break;
    default:
      return;
  }
  syncPad();
  if (deleted_.load()) return;
  std::weak_ptr<CIRectangleElement> self = weak_from_this();
  MainThread::post([self] {
    if (auto element = self.lock()) element->bang();
  });
  // Fired at once on the mover's thread, unlike the posted action, and left out when the sender's
  // sync flag is set.
  if (!sender.syncFlag()) paramSnapUpdated();
}

void CIRectangleElement::syncPad() {
  std::weak_ptr<CIRectangleElement> self = weak_from_this();
  MainThread::run([self] {
    // The edges are read when this runs, so the pad takes the values current at that moment, not
    // those of the move that asked for it.
    auto element = self.lock();
    if (!element || !element->box_ || !element->pad_) return;
    QKRectangleUI& pad = *element->pad_;
    // Outer edges first, so that the pad's own limits never hold a new
    // pair of edges back.
    pad.setWidth(1);
    pad.setHeight(1);
    pad.setXPos(element->edge(Left));
    pad.setYPos(element->edge(Bottom));
    pad.setWidth(element->edge(Right));
    pad.setHeight(element->edge(Top));
  });
}

void CIRectangleElement::bang() {
  if (!deleted_.load()) callbacks_.fireAction();
}

void CIRectangleElement::paramSnapUpdated() {
  if (!deleted_.load()) callbacks_.fireNotice();
}

// --- Title, key, snapshots --------------------------------------------------------------

QVariantMap CIRectangleElement::createSnapshot() const {
  QVariantMap snapshot;
  sliders_.addSnapshots(snapshot, kRectangleSnapshotKeys);
  addTitleAndKey(snapshot);
  return snapshot;
}

void CIRectangleElement::loadSnapshot(const QVariantMap& snapshot) {
  if (deleted_.load() || !box_) return;
  sliders_.loadSnapshots(snapshot, kRectangleSnapshotKeys);
  loadTitle(snapshot);
  // Comes after the sliders have loaded, since the pad is filled from their cells.
  syncPad();
  bang();
}

void CIRectangleElement::prepareToBeDeleted() {
  // Set before the callbacks are cleared, so that a posted bang that runs later stops at the flag.
  deleted_.store(true);
  callbacks_.clear();
  if (box_) sliders_.prepareToBeDeleted();
}
