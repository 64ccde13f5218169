/*
 * Builds a layer's size and position panel and carries its controls' actions to the controller. As
 * the program loads, the panel's maker is handed to the controller class, and each call of it
 * creates one widget with the sliders and toggles in it. An action goes from the control through
 * the weak lifetime to `sliderUsed` or `buttonUsed` with the sending cell, and the lookups here
 * turn that cell back into an index. The inputs and rectangles stay with the controller; the panel
 * holds only the control state.
 */
#include "app/compositor/LayerSizeView.h"

#include "app/compositor/LayerSizeController.h"
#include "framework/controls/QKButton.h"
#include "framework/controls/QKSliderControl.h"
#include "platform/foundation/Lifetime.h"

#include <QWidget>

namespace {

constexpr int kSizeToggleType = 1;  // toggle

// Every layer's size controller made from now on gets this panel.
const bool sizeViewIsTheSizeControllersPanel = [] {
  // The constant exists so that its initializer runs this call during static initialization,
  // before any controller that is built once `main` has begun.
  LayerSizeController::setControlsMaker(&LayerSizeView::make);
  return true;
}();

}  // namespace

std::unique_ptr<LayerSizeControls> LayerSizeView::make(LayerSizeController& controller,
                                                       Lifetime& lifetime) {
  return std::make_unique<LayerSizeView>(controller, lifetime);
}

// Both references must outlive the panel. The controller declares its lifetime before its panel,
// so the panel is destroyed first.
LayerSizeView::LayerSizeView(LayerSizeController& controller, Lifetime& lifetime)
    : controller_(controller), lifetime_(lifetime) {
  buildView();
}

// The guarded pointer turns null if a window that took the widget has already deleted it, and the
// delete then does nothing.
LayerSizeView::~LayerSizeView() { delete view_.data(); }

void LayerSizeView::buildView() {
  auto* view = new QWidget;
  view->setObjectName(QStringLiteral("Layer"));
  view->resize(300, 150);
  // Set before any control is made, since `makeSlider` and `makeButton` create their controls in
  // `view_`.
  view_ = view;
  using Sizes = LayerSizeController;
  // The last two arguments are the starting value and the row. Position 0 and scale 1 match the
  // defaults of the controller's `Inputs`.
  sliders_[XPos] =
      makeSlider(QStringLiteral("X Position"), Sizes::kPositionMin, Sizes::kPositionMax, 0, 0);
  sliders_[YPos] =
      makeSlider(QStringLiteral("Y Position"), Sizes::kPositionMin, Sizes::kPositionMax, 0, 1);
  sliders_[XScale] =
      makeSlider(QStringLiteral("X Scale"), Sizes::kScaleMin, Sizes::kScaleMax, 1, 2);
  sliders_[YScale] =
      makeSlider(QStringLiteral("Y Scale"), Sizes::kScaleMin, Sizes::kScaleMax, 1, 3);
  for (QKSliderControl* slider : {sliders_[XPos], sliders_[YPos]})
    slider->addInterestingPoint(0.5f);
  // The points are fractions of the travel, so another range would move them: 0.125 is 1 on 0..8
  // but would be 0.5 on 0..4.
  for (QKSliderControl* slider : {sliders_[XScale], sliders_[YScale]}) {
    slider->addInterestingPoint(0.25f);
    slider->addInterestingPoint(0.125f);
  }
  // The titles follow the order of `SizeMode`, as the index of a button is its mode; the position
  // titles below follow `PosMode` likewise.
  const char* sizeTitles[] = {"Fit", "Fill", "Stretch", "1:1"};
  for (int i = 0; i < 4; ++i)
    sizeButtons_[i] =
        makeButton(QString::fromLatin1(sizeTitles[i]), QRectF(4 + i * 58, 104, 54, 18));
  const char* posTitles[] = {"Offscreen", "Centered", "Onscreen"};
  for (int i = 0; i < 3; ++i)
    posButtons_[i] = makeButton(QString::fromLatin1(posTitles[i]), QRectF(4 + i * 78, 126, 74, 18));
}

QKSliderControl* LayerSizeView::makeSlider(const QString& name, float min, float max, float value,
                                           int row) {
  // Rows are 24 apart: row 3 starts at 4 + 3 * 24 = 76 and ends at 94, above the size buttons at
  // 104.
  QKSliderControl* slider =
      QKSliderControl::createWithFrame(QRectF(4, 4 + row * 24, 280, 18), view_);
  slider->setMinRange(min);
  slider->setMaxRange(max);
  slider->setSliderName(name);
  // Comes after the range, in whose units the value is given, and before the action is set, so the
  // starting value can't reach the controller.
  slider->setValueWithRangedValue(value, false);
  slider->setTarget(lifetime_.target());
  LayerSizeController* controller = &controller_;
  // The controller is captured as a plain pointer, so it may be used only inside `alive.run`,
  // which ties the call to the lifetime.
  slider->setAction([controller, alive = lifetime_.weak()](QKSliderCell& sender) {
    alive.run([controller, &sender] { controller->sliderUsed(sender); });
  });
  return slider;
}

QKButton* LayerSizeView::makeButton(const QString& title, QRectF frame) {
  QKButton* button = QKButton::createWithFrame(frame, view_);
  button->setButtonType(kSizeToggleType);
  button->setTitle(title);
  button->setTitle2(title);
  button->setTarget(lifetime_.target());
  LayerSizeController* controller = &controller_;
  button->setAction([controller, alive = lifetime_.weak()](QKButtonCell& sender) {
    alive.run([controller, &sender] { controller->buttonUsed(&sender); });
  });
  button->awakeFromNib();
  return button;
}

// Matches by the cell's address, so a cell of another panel gives -1.
int LayerSizeView::sliderOf(const QKSliderCell& cell) const {
  for (int i = 0; i < kSliderCount; ++i)
    if (&cell == sliders_[i]->cell()) return i;
  return -1;
}

// The index must be 0 to 3: a -1 from `sliderOf` has to be sorted out before this call and the two
// snapshot calls below.
float LayerSizeView::sliderValue(int slider) const { return sliders_[slider]->rangedValue(); }

QVariantMap LayerSizeView::sliderSnapshot(int slider) const {
  return sliders_[slider]->createSnapshot();
}

void LayerSizeView::loadSliderSnapshot(int slider, const QVariantMap& snapshot) {
  sliders_[slider]->loadSnapshot(snapshot);
}

int LayerSizeView::toggleOf(int group, const QKButtonCell& cell) const {
  // Any group other than `SizeModes` is searched as the position modes, whereas `toggle` answers
  // null for an unknown group.
  QKButton* const* toggles = group == SizeModes ? sizeButtons_ : posButtons_;
  const int count = group == SizeModes ? 4 : 3;
  int index = -1;
  for (int i = 0; i < count; ++i)
    if (toggles[i]->cell().get() == &cell) index = i;
  return index;
}

void LayerSizeView::setToggle(int group, int index, int value, bool andOutput) {
  // An index or group out of range is ignored, because `toggle` gives null for it.
  if (QKButton* button = toggle(group, index)) button->setIntValue(value, andOutput);
}

// The controls stay in the panel, detached; the widget itself goes with the destructor.
void LayerSizeView::prepareToBeDeleted() {
  for (QKSliderControl* slider : sliders_) slider->prepareToBeDeleted();
  for (QKButton* button : sizeButtons_) button->prepareToBeDeleted();
  for (QKButton* button : posButtons_) button->prepareToBeDeleted();
}

QKSliderControl* LayerSizeView::slider(int slider) const {
  return slider >= 0 && slider < kSliderCount ? sliders_[slider] : nullptr;
}

QKButton* LayerSizeView::toggle(int group, int index) const {
  if (group == SizeModes) return index >= 0 && index < 4 ? sizeButtons_[index] : nullptr;
  if (group == PosModes) return index >= 0 && index < 3 ? posButtons_[index] : nullptr;
  return nullptr;
}
