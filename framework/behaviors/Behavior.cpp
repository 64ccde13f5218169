/*
 * Gives a behaviour its panel and its parameter cells, and takes them down again. awakeFromNib
 * makes the panel first, then wakeUp fills it through addParameter, which records each cell with
 * its key and apply function. Those records drive snapshots in both directions. Both
 * prepareToBeDeleted and the destructor end in retire.
 */
#include "framework/behaviors/Behavior.h"

#include "framework/behaviors/BehaviorFXChain.h"
#include "framework/behaviors/BehaviorPanel.h"
#include "framework/controls/SliderManagerInterface.h"
#include "platform/foundation/Log.h"

namespace {

// One slot shared by all behaviours, null until a maker is installed. As a function-local static
// it is ready even when setPanelMaker is called during static initialisation.
Behavior::PanelMaker& installedPanelMaker() {
  static Behavior::PanelMaker maker = nullptr;
  return maker;
}

}  // namespace

void Behavior::setPanelMaker(PanelMaker maker) { installedPanelMaker() = maker; }

Behavior::Behavior(const QString& name, const QString& layoutName)
    : FXObject(name), layoutName_(layoutName) {}

// After prepareToBeDeleted, panel_ is already null and retire returns early, so running it again
// here does no harm.
Behavior::~Behavior() { retire(); }

QString Behavior::layoutErrorLine() const {
  return QStringLiteral("\t\terror while loading the .nib");
}

void Behavior::awakeFromNib() {
  const PanelMaker maker = installedPanelMaker();
  std::unique_ptr<BehaviorPanel> panel = maker ? maker(*this) : nullptr;
  if (!panel) {
    Log::line(layoutErrorLine());
    return;
  }
  panel_ = std::move(panel);
  drawnPanel_.store(panel_.get());
  setLocalFrame(QRectF(QPointF(0, 0), panel_->size()));
  // Needs panel_ to be set, since addParameter returns null without it; behaviorAwake comes last,
  // when the parameters exist.
  wakeUp();
  FXObject::awakeFromNib();
  panel_->behaviorAwake();
}

QWidget* Behavior::myPanel() const { return panel_ ? panel_->widget() : nullptr; }

QKSliderCell* Behavior::addParameter(const QString& outlet, const QString& key,
                                     std::function<void(QKSliderCell&)> apply) {
  if (!panel_) return nullptr;
  QKSliderCell::Ptr cell = QKSliderCell::create();
  if (!panel_->showParameter(outlet, cell)) {
    cell->prepareToBeDeleted();
    return nullptr;
  }
  // The behaviour holds the cell, so a strong pointer in the cell's action would keep both alive
  // forever. Locking it also keeps the behaviour alive while apply runs.
  std::weak_ptr<FXObject> self = weak_from_this();
  cell->setTarget(self);
  cell->setAction([self, apply](QKSliderCell& sender) {
    if (auto alive = self.lock()) apply(sender);
  });
  parameters_.push_back({cell, key, std::move(apply)});
  return cell.get();
}

QKSliderCell* Behavior::parameterSlider(const QString& outlet, const QString& label,
                                        const QString& key,
                                        std::function<void(QKSliderCell&)> apply) {
  QKSliderCell* cell = addParameter(outlet, key, std::move(apply));
  if (cell) cell->setSliderName(label);
  return cell;
}

void Behavior::redrawPanel() {
  if (BehaviorPanel* panel = drawnPanel_.load()) panel->redraw();
}

void Behavior::clearTrackingRects() {
  if (panel_) panel_->clearTrackingRects();
}

void Behavior::resetTrackingRects() {
  if (panel_) panel_->resetTrackingRects();
}

void Behavior::markNeedsEvaluation() {
  // The cast gives null both without a chain and for a chain of another type; nothing is marked
  // then.
  if (auto* chain = dynamic_cast<BehaviorFXChain*>(myChain())) chain->setNeedsEvaluation(true);
}

void Behavior::observeSliderDeletion() {
  observers_.observe(
      QString::fromLatin1(SliderManagerInterface::kDeleteSliderNotification), nullptr,
      [this](const Notification& notification) {
        if (const auto* slider = static_cast<const QKSliderCell*>(notification.object))
          sliderDeleted(slider->uniqueID());
      });
}

std::optional<QVariantMap> Behavior::createSnapshot() const {
  std::optional<QVariantMap> snapshot = FXObject::createSnapshot();
  if (!snapshot) return snapshot;
  for (const Parameter& parameter : parameters_)
    snapshot->insert(parameter.key, parameter.cell->createSnapshot());
  return snapshot;
}

// An entry that is not a dictionary leaves its parameter as it is.
void Behavior::loadSnapshot(const QVariantMap& snapshot) {
  FXObject::loadSnapshot(snapshot);
  for (const Parameter& parameter : parameters_) {
    const QVariant entry = snapshot.value(parameter.key);
    // A key missing from the snapshot yields an invalid variant, so it is skipped here as well.
    if (entry.typeId() != QMetaType::QVariantMap) continue;
    parameter.cell->loadSnapshot(entry.toMap());
    // The cell outputs only from a view with no modal window open.
    parameter.apply(*parameter.cell);
  }
}

void Behavior::prepareToBeDeleted() {
  retire();
  FXObject::prepareToBeDeleted();
}

// The panel's views retire their cells first (a view ends a drag in
// progress); then the cells go with the panel.
void Behavior::retire() {
  // Done before the panel check, so that observations end even for a behaviour whose panel was
  // never made.
  observers_.clear();
  if (!panel_) return;
  // Cleared before the panel is taken down, so that later redrawPanel calls find null.
  drawnPanel_.store(nullptr);
  panel_->retire();
  for (const Parameter& parameter : parameters_) parameter.cell->prepareToBeDeleted();
  parameters_.clear();
  panel_.reset();
}
