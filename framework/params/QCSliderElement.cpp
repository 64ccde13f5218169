/*
 * Joins a slider view to the panel's delivery and snapshot callbacks. A slider is made or adopted,
 * set up from the input's description, wrapped in an element and then wired, in that order. Moving
 * the slider sends the action, which leads to a delivery; changes to its marks, envelopes or flags
 * send the snapshot notice. The value is read from the cell and not from the widget, so a delivery
 * on another thread never needs the view.
 */
#include "framework/params/QCSliderElement.h"

#include "framework/controls/QKLogSliderControl.h"
#include "framework/controls/QKSliderCellDelegate.h"
#include "framework/controls/QKSliderControl.h"

#include <typeinfo>

// Every slider notice is worth a snapshot.
class QCSliderElement::Notices : public QKSliderCellDelegate {
 public:
  explicit Notices(std::weak_ptr<QCSliderElement> element) : element_(std::move(element)) {}
  void QKSliderInterestingPointsChanged(QKSliderCell&) override { tell(); }
  void QKSliderMinEnvChanged(QKSliderCell&) override { tell(); }
  void QKSliderMaxEnvChanged(QKSliderCell&) override { tell(); }
  void QKSliderSyncFlagChanged(QKSliderCell&) override { tell(); }
  void QKSliderBehavFlagChanged(QKSliderCell&) override { tell(); }
  void QKSliderUIStateChanged(QKSliderCell&) override { tell(); }

 private:
  // The element owns this object through notices_, so the way back is weak; a notice that comes
  // after the element has gone is dropped.
  void tell() const {
    if (auto element = element_.lock()) element->fire(true);
  }
  std::weak_ptr<QCSliderElement> element_;
};

namespace {

// Range and starting value from the input's description, without output.
void setUp(QKSliderControl& slider, const QVariantMap& description) {
  // A limit the description lacks stays as the slider has it. Both are set before the starting
  // value, which is given in ranged units. The false keeps this setup from sending an action.
  if (description.contains(QStringLiteral("inputMin")))
    slider.setMinRange(description.value(QStringLiteral("inputMin")).toFloat());
  if (description.contains(QStringLiteral("inputMax")))
    slider.setMaxRange(description.value(QStringLiteral("inputMax")).toFloat());
  slider.setValueWithRangedValue(description.value(QStringLiteral("defaultVal")).toFloat(), false);
}

}  // namespace

std::shared_ptr<QCSliderElement> QCSliderElement::create(const QCElementFactories::Request& request,
                                                         bool logarithmic) {
  const QRectF frame = rowFrame(Row::Slider, request.panelWidth);
  QKSliderControl* slider = logarithmic ? QKLogSliderControl::createWithFrame(frame, request.parent)
                                        : QKSliderControl::createWithFrame(frame, request.parent);
  slider->setSliderName(request.key);
  slider->setKey(request.key);
  setUp(*slider, request.description);
  // The constructor is private, which rules out std::make_shared. Wiring must wait until a
  // shared_ptr owns the element, because weak_from_this() is empty before that.
  std::shared_ptr<QCSliderElement> element(new QCSliderElement(slider, request.key));
  element->wire();
  return element;
}

std::shared_ptr<QCSliderElement> QCSliderElement::adopt(
    QWidget* found, const QCElementFactories::Request& request) {
  // Log sliders pass this cast too, as their class derives from QKSliderControl.
  auto* slider = qobject_cast<QKSliderControl*>(found);
  if (!slider) return nullptr;
  // A form that names no slider has it named after its input.
  const QString name = slider->sliderName();
  // A slider still carrying the default name counts as unnamed; a name chosen in the form is kept.
  // The key is set in either case.
  if (name.isEmpty() || name == QKSliderCell::defaultSliderName())
    slider->setSliderName(request.key);
  slider->setKey(request.key);
  setUp(*slider, request.description);
  std::shared_ptr<QCSliderElement> element(new QCSliderElement(slider, request.key));
  element->wire();
  return element;
}

namespace {

// The mapping of the two kinds a panel makes; null for any other kind.
float (*mappingOf(const QKSliderCell* cell))(float, float, float) {
  if (!cell) return nullptr;
  // The exact type is compared, so a class derived from one of these cells gets no mapping and
  // value() asks the cell itself, which respects its own rangedValue().
  if (typeid(*cell) == typeid(QKSliderCell)) return &QKSliderCell::linearRangedFromNormalised;
  if (typeid(*cell) == typeid(QKLogSliderCell)) return &QKLogSliderCell::logRangedFromNormalised;
  return nullptr;
}

}  // namespace

// direct_ holds a bare pointer to the value slot, while cell_ shares ownership of the cell, so the
// cell stays when the slider widget is destroyed. Without a cell both slot and mapping are null.
QCSliderElement::QCSliderElement(QKSliderControl* slider, QString key)
    : direct_{slider->cell() ? &slider->cell()->valueSlot() : nullptr, mappingOf(slider->cell())},
      cell_(slider->cellPtr()),
      slider_(slider),
      key_(std::move(key)) {}

QCSliderElement::~QCSliderElement() = default;

void QCSliderElement::wire() {
  notices_ = std::make_shared<Notices>(weak_from_this());
  slider_->setDelegate(notices_);
  slider_->setTarget(weak_from_this());
  std::weak_ptr<QCSliderElement> self = weak_from_this();
  // The slider keeps this callback and may outlive the element, hence the weak pointer.
  slider_->setAction([self](QKSliderCell&) {
    if (auto element = self.lock()) element->fire(false);
  });
}

void QCSliderElement::fire(bool snapshotNotice) const {
  if (snapshotNotice)
    callbacks_.fireNotice();
  else
    callbacks_.fireAction();
}

QWidget* QCSliderElement::view() const { return slider_.data(); }

void QCSliderElement::setFrame(const QRectF& frame) {
  if (slider_) slider_->setFrame(frame);
}

// A known kind is read straight from its slot, another kind through its cell, and without a cell
// there is no value. slider_ is left alone here because a QPointer to a widget belongs to the main
// thread.
std::optional<composition::PortValue> QCSliderElement::value() const {
  if (direct_) return composition::PortValue::number(direct_.read());
  if (!cell_) return std::nullopt;
  return composition::PortValue::number(cell_->rangedValue());
}

// The listing of the key plays no part. A slider whose sync flag is set gives false, so a data
// source that moves it constantly does not refresh the snapshot each time; without a slot the
// answer is true.
bool QCSliderElement::snapshotAfterDelivery(bool) const {
  return !(direct_.slot && direct_.slot->syncFlag.load());
}

void QCSliderElement::setAction(Callback action) { callbacks_.setAction(std::move(action)); }

void QCSliderElement::setSnapshotNotice(Callback notice) {
  callbacks_.setSnapshotNotice(std::move(notice));
}

// slider_ turns null once the widget is destroyed, and the snapshot is then empty.
QVariantMap QCSliderElement::createSnapshot() const {
  return slider_ ? slider_->createSnapshot() : QVariantMap();
}

void QCSliderElement::loadSnapshot(const QVariantMap& snapshot) {
  if (slider_) slider_->loadSnapshot(snapshot);
}

QString QCSliderElement::legacyName() const { return slider_ ? slider_->sliderName() : QString(); }

void QCSliderElement::prepareToBeDeleted() {
  // Cleared before the slider is told, so that changes it makes while shutting down reach no
  // panel.
  callbacks_.clear();
  if (slider_) slider_->prepareToBeDeleted();
}
QKSliderControl* QCSliderElement::slider() const { return slider_.data(); }
