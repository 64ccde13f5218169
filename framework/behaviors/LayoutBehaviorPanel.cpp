#include "framework/behaviors/LayoutBehaviorPanel.h"

#include "framework/behaviors/Behavior.h"
#include "framework/behaviors/LookupCurve.h"
#include "framework/behaviors/ParameterSliderControl.h"
#include "framework/behaviors/TriangleView.h"
#include "framework/behaviors/Trianglize.h"
#include "framework/curves/QKSingleSplineView.h"
#include "framework/curves/QKSplineViewBox.h"
#include "framework/fx/FXObjectPanel.h"
#include "framework/toolkit/LayoutRegistry.h"

#include <QLayout>
#include <QThread>

namespace {

// Behaviours made from now on get their panels from the installed layouts.
const bool layoutPanelsAreTheBehaviorPanels = [] {
  Behavior::setPanelMaker(&LayoutBehaviorPanel::make);
  return true;
}();

}  // namespace

std::unique_ptr<BehaviorPanel> LayoutBehaviorPanel::make(Behavior& behavior) {
  const LayoutRegistry* registry = LayoutRegistry::shared();
  std::unique_ptr<QWidget> widget;
  if (registry) widget = registry->build(behavior.layoutName(), nullptr);
  if (!widget) return nullptr;
  return std::make_unique<LayoutBehaviorPanel>(behavior, std::move(widget));
}

LayoutBehaviorPanel::LayoutBehaviorPanel(Behavior& behavior, std::unique_ptr<QWidget> widget)
    : behavior_(behavior), widget_(widget.release()) {}

LayoutBehaviorPanel::~LayoutBehaviorPanel() {
  // A widget may only be deleted on its own thread; from elsewhere deleteLater leaves it to that
  // thread's event loop.
  if (QThread::currentThread() == widget_->thread())
    delete widget_;
  else
    widget_->deleteLater();
}

QSizeF LayoutBehaviorPanel::size() const { return QSizeF(widget_->size()); }

// The view of the cell takes the place the layout keeps under that name,
// with its size and name.
bool LayoutBehaviorPanel::showParameter(const QString& outlet, const QKSliderCell::Ptr& cell) {
  QWidget* standIn = widget_->findChild<QWidget*>(outlet);
  // The view takes over the outlet's name, so without the contains test a second call would find
  // and replace the first view.
  if (!standIn || !cell || parameterViews_.contains(outlet)) return false;
  QWidget* parent = standIn->parentWidget();
  auto* view = new ParameterSliderControl(cell, parent);
  view->setObjectName(outlet);
  view->setMinimumSize(standIn->minimumSize());
  view->setMaximumSize(standIn->maximumSize());
  view->setSizePolicy(standIn->sizePolicy());
  view->setGeometry(standIn->geometry());
  if (QLayout* layout = parent ? parent->layout() : nullptr)
    delete layout->replaceWidget(standIn, view);
  delete standIn;
  parameterViews_.insert(outlet, view);
  return true;
}

QKSliderControl* LayoutBehaviorPanel::parameterView(const QString& outlet) const {
  return parameterViews_.value(outlet).data();
}

void LayoutBehaviorPanel::behaviorAwake() {
  showGraph();
  showCurve();
  if (auto* titled = qobject_cast<FXObjectPanel*>(widget_)) titled->setMyFXObject(&behavior_);
}

void LayoutBehaviorPanel::showGraph() {
  auto* trianglize = dynamic_cast<Trianglize*>(&behavior_);
  auto* view = widget_->findChild<TriangleView*>(QStringLiteral("triangleView"));
  if (!trianglize || !view) return;
  // A view is null here if its cell was not shown before.
  view->setTrianglize(trianglize, parameterView(Trianglize::kCenterOutlet),
                      parameterView(Trianglize::kHeightOutlet));
  // Stored last, so that a redraw on another thread meets the view only after it has its
  // behaviour.
  triangleView_.store(view);
}

void LayoutBehaviorPanel::showCurve() {
  auto* lookup = dynamic_cast<LookupCurve*>(&behavior_);
  if (!lookup) return;
  curveBox_ = widget_->findChild<QKSplineViewBox*>(LookupCurve::kWaveformBoxName);
  if (!curveBox_) return;
  curveBox_->showSpline(lookup->curve());
}

void LayoutBehaviorPanel::redraw() {
  if (TriangleView* view = triangleView_.load()) view->requestRedraw();
}

void LayoutBehaviorPanel::curveReloaded() {
  if (curveBox_ && curveBox_->splineView()) curveBox_->splineView()->resetCursorRects();
}

void LayoutBehaviorPanel::clearTrackingRects() {
  if (curveBox_) curveBox_->clearTrackingRects();
}

void LayoutBehaviorPanel::resetTrackingRects() {
  if (curveBox_) curveBox_->resetTrackingRects();
}

void LayoutBehaviorPanel::retire() {
  // A redraw that starts after this finds no view.
  triangleView_.store(nullptr);
  if (curveBox_ && QThread::currentThread() == widget_->thread()) curveBox_->prepareToBeDeleted();
  // The pointers turn null by themselves when Qt deletes a view with its parent.
  for (const QPointer<QKSliderControl>& view : parameterViews_)
    if (view) view->prepareToBeDeleted();
}
