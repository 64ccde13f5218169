/*
 * Works out where a layer's picture lands on the canvas and in the display, from the sizes, the
 * modes and the slider values, and hands both rectangles to a callback. Actions and setters share
 * one path: take the control lock, change `in_`, recompute, release the lock, publish. The release
 * must come before the publishing, which takes the same lock again to copy the rectangles. The
 * window rectangle is derived from the canvas one, so the canvas one is always computed first. The
 * controls are optional, and the arithmetic works without them.
 */
#include "app/compositor/LayerSizeController.h"

#include "app/compositor/LayerSizeControls.h"
#include "framework/controls/QKButtonCell.h"
#include "framework/controls/QKSliderCell.h"

#include <cmath>
#include <thread>

namespace {

// The sliders' keys in a snapshot, by `LayerSizeControls::Slider`.
const char* const kSliderKeys[LayerSizeControls::kSliderCount] = {"xPos", "yPos", "xScale",
                                                                  "yScale"};

// Keeps NaN and infinity out of the stored rectangles, which serve as the fallback for the next
// calculation.
bool finite(const QRectF& r) {
  return std::isfinite(r.x()) && std::isfinite(r.y()) && std::isfinite(r.width()) &&
         std::isfinite(r.height());
}

// Set as the program loads, before any controller is made.
std::function<std::unique_ptr<LayerSizeControls>(LayerSizeController&, Lifetime&)>&
installedControlsMaker() {
  // A static inside the function is built on first use, so a maker can be installed while other
  // globals are still being initialized.
  static std::function<std::unique_ptr<LayerSizeControls>(LayerSizeController&, Lifetime&)> maker;
  return maker;
}

}  // namespace

// --- Arithmetic -----------------------------------------------------------------------------

QRectF LayerSizeController::calculateCanvasActiveRect(const Inputs& in, const QRectF& previous) {
  const float cw = float(in.canvasSize.width()), ch = float(in.canvasSize.height());
  const float lw = float(in.layerSize.width()), lh = float(in.layerSize.height());
  QRectF rect = previous;
  float w = float(previous.width()), h = float(previous.height());
  bool sized = true;
  switch (in.sizeMode) {
    case Fit:
    case Fill: {
      if (ch == 0 || lh == 0) return previous;  // no aspect ratio
      const float ca = cw / ch, la = lw / lh;
      // On a 1920 x 1080 canvas a square layer has la = 1 against ca of about 1.78. Fit matches
      // the height and gives 1080 x 1080; Fill matches the width and gives 1920 x 1920,
      // overflowing the canvas.
      const bool matchHeight = in.sizeMode == Fit ? ca >= la : ca < la;
      if (matchHeight) {
        w = ch * la;
        h = ch;
      } else {
        // A layer of zero width would divide by zero below.
        if (la == 0) return previous;
        w = cw;
        h = cw / la;
      }
      break;
    }
    case Stretch:
      w = cw;
      h = ch;
      break;
    case OneToOne:
      w = lw;
      h = lh;
      break;
    default:
      sized = false;
  }
  // An unknown mode reuses the previous size, which already contains the scale; scaling it again
  // would change it at each recompute.
  if (sized) {
    w *= in.xScale;
    h *= in.yScale;
  }
  rect.setWidth(w);
  rect.setHeight(h);
  const double x = in.xPos, y = in.yPos;
  switch (in.posMode) {
    case Offscreen:
      // A position of -1 or 1 puts the layer just outside the canvas. For a width of 200 on a
      // canvas of 1000, x = -1 gives -200, 0 gives 400 and 1 gives 1000.
      rect.moveTo(float((x + 1) * 0.5 * (double(w) + cw) - w),
                  float((y + 1) * 0.5 * (double(h) + ch) - h));
      break;
    case Centered:
      // The layer's centre runs from edge to edge: the same widths give -100, 400 and 900.
      rect.moveTo(float((x + 1) * 0.5 * cw - 0.5 * w), float((y + 1) * 0.5 * ch - 0.5 * h));
      break;
    case Onscreen:
      // The layer touches the edges from inside: the same widths give 0, 400 and 800.
      rect.moveTo(float((x + 1) * 0.5 * (double(cw) - w)), float((y + 1) * 0.5 * (double(ch) - h)));
      break;
    default:
      break;
  }
  return finite(rect) ? rect : previous;
}

QRectF LayerSizeController::calculateWindowActiveRect(const Inputs& in, const QRectF& canvasRect,
                                                      const QRectF& previous) {
  const float dw = float(in.displaySize.width()), dh = float(in.displaySize.height());
  const float cw = float(in.canvasSize.width()), ch = float(in.canvasSize.height());
  // Both are divisors below, in the aspect ratio and in the scale.
  if (cw == 0 || ch == 0) return previous;
  QRectF placement = previous;  // an unknown mode keeps it
  switch (in.canvasPresentationMode) {
    case 0:
    case 1: {
      if (dh == 0) return previous;
      const float da = dw / dh, ca = cw / ch;
      // Mode 0 shows the whole canvas, mode 1 covers the display. A 1600 x 800 canvas on a 1600 x
      // 1000 display is placed at 1600 x 800 with top 100 in mode 0, and at 2000 x 1000 with left
      // -200 in mode 1.
      const bool matchHeight = in.canvasPresentationMode == 0 ? da >= ca : da < ca;
      if (matchHeight) {
        placement = QRectF(0, 0, dh * ca, dh);
        placement.moveLeft((dw - float(placement.width())) / 2);
      } else {
        placement = QRectF(0, 0, dw, dw / ca);
        placement.moveTop((dh - float(placement.height())) / 2);
      }
      break;
    }
    case 2:
      placement = QRectF(0, 0, dw, dh);
      break;
    case 3:
      placement = QRectF((dw - cw) * 0.5f, (dh - ch) * 0.5f, cw, ch);
      break;
    default:
      break;
  }
  // Maps canvas units to display units. In the mode 1 case above sx is 2000 / 1600 = 1.25, so a
  // canvas x of 400 lands at 400 * 1.25 - 200 = 300.
  const float sx = float(placement.width()) / cw, sy = float(placement.height()) / ch;
  QRectF rect(sx * float(canvasRect.x()) + float(placement.x()),
              sy * float(canvasRect.y()) + float(placement.y()), sx * float(canvasRect.width()),
              sy * float(canvasRect.height()));
  // Centring can give half pixels. Only the corner is cut, towards zero (10.5 becomes 10, -10.5
  // becomes -10); the size stays.
  if (in.canvasPresentationMode == 3) rect.moveTo(std::trunc(rect.x()), std::trunc(rect.y()));
  return finite(rect) ? rect : previous;
}

// --- Life ---------------------------------------------------------------------------------------

LayerSizeController::LayerSizeController(Publish publish) : publish_(std::move(publish)) {
  if (const auto& maker = installedControlsMaker()) controls_ = maker(*this, lifetime_);
  // Waking: fit on with output computes and publishes once.
  if (controls_) {
    controls_->setToggle(LayerSizeControls::SizeModes, Fit, 1, true);
    controls_->setToggle(LayerSizeControls::PosModes, Offscreen, 1, false);
  } else {
    // With no toggle to report, a null sender runs the first calculation and publishes it.
    buttonUsed(nullptr);
  }
}

// The controls are destroyed here, while the members they may still reach through this controller
// exist.
LayerSizeController::~LayerSizeController() {
  prepareToBeDeleted();
  controls_.reset();
}

// Reaches only controllers made afterwards, since each asks for its controls once, in its
// constructor.
void LayerSizeController::setControlsMaker(
    std::function<std::unique_ptr<LayerSizeControls>(LayerSizeController&, Lifetime&)> maker) {
  installedControlsMaker() = std::move(maker);
}

QWidget* LayerSizeController::view() const { return controls_ ? controls_->view() : nullptr; }

QKSliderControl* LayerSizeController::xPosSlider() const {
  return controls_ ? controls_->slider(LayerSizeControls::XPos) : nullptr;
}

QKSliderControl* LayerSizeController::yPosSlider() const {
  return controls_ ? controls_->slider(LayerSizeControls::YPos) : nullptr;
}

QKSliderControl* LayerSizeController::xScaleSlider() const {
  return controls_ ? controls_->slider(LayerSizeControls::XScale) : nullptr;
}

QKSliderControl* LayerSizeController::yScaleSlider() const {
  return controls_ ? controls_->slider(LayerSizeControls::YScale) : nullptr;
}

QKButton* LayerSizeController::sizeButton(int mode) const {
  return controls_ && mode >= 0 && mode < 4 ? controls_->toggle(LayerSizeControls::SizeModes, mode)
                                            : nullptr;
}

QKButton* LayerSizeController::posButton(int mode) const {
  return controls_ && mode >= 0 && mode < 3 ? controls_->toggle(LayerSizeControls::PosModes, mode)
                                            : nullptr;
}

// May be called more than once; the destructor calls it again. The lifetime ends first, so an
// action arriving while the controls are taken down already finds the controller deleted.
void LayerSizeController::prepareToBeDeleted() {
  if (deleted()) return;
  lifetime_.end();
  if (controls_) controls_->prepareToBeDeleted();
}

// --- Actions ------------------------------------------------------------------------------------

void LayerSizeController::lock() {
  while (!controlLock_.try_lock()) std::this_thread::yield();
}

void LayerSizeController::sliderUsed(QKSliderCell& sender) {
  lock();
  const float value = sender.rangedValue();
  // A sender that is none of the four sliders changes no input, yet the rectangles are still
  // computed and published.
  switch (controls_ ? controls_->sliderOf(sender) : -1) {
    case LayerSizeControls::XPos:
      in_.xPos = value;
      break;
    case LayerSizeControls::YPos:
      in_.yPos = value;
      break;
    case LayerSizeControls::XScale:
      in_.xScale = value;
      break;
    case LayerSizeControls::YScale:
      in_.yScale = value;
      break;
    default:
      break;
  }
  calculateActiveRect();
  unlock();
  publish();
}

// Keeps exactly one toggle of the group on. Pressing Fill while Fit is on clears the other three
// and stores Fill; pressing Fill again would turn it off, so it is set back to 1 and the mode
// stays. The toggles are set without output because the caller holds the control lock, and a
// report back into `buttonUsed` would wait for it forever.
void LayerSizeController::radio(int group, int count, QKButtonCell& sender, int* mode) {
  const int index = controls_ ? controls_->toggleOf(group, sender) : -1;
  if (index < 0 || index >= count) return;
  if (sender.intValue() == 1) {
    for (int i = 0; i < count; ++i)
      if (i != index) controls_->setToggle(group, i, 0, false);
    *mode = index;
  } else {
    controls_->setToggle(group, index, 1, false);  // the one that was on stays on
  }
}

void LayerSizeController::buttonUsed(QKButtonCell* sender) {
  if (deleted()) return;  // the layer's recompute may come after
  lock();
  if (sender) {
    // The sender is offered to both groups; the one it does not belong to returns without a
    // change.
    radio(LayerSizeControls::SizeModes, 4, *sender, &in_.sizeMode);
    radio(LayerSizeControls::PosModes, 3, *sender, &in_.posMode);
    // A copy of the mode kept beside `in_`, so it has to be stored again wherever `in_.sizeMode`
    // changes.
    sizeMode_.store(in_.sizeMode);
  }
  calculateActiveRect();
  unlock();
  publish();
}

void LayerSizeController::setCanvasSize(QSizeF size) {
  lock();
  in_.canvasSize = size;
  calculateActiveRect();
  unlock();
  publish();
}

void LayerSizeController::setLayerSize(QSizeF size) {
  lock();
  in_.layerSize = size;
  calculateActiveRect();
  unlock();
  publish();
}

void LayerSizeController::setDisplaySize(QSizeF size) {
  lock();
  in_.displaySize = size;
  calculateActiveRect();
  unlock();
  publish();
}

void LayerSizeController::setCanvasPresentationMode(long mode) {
  lock();
  in_.canvasPresentationMode = mode;
  calculateActiveRect();
  unlock();
  publish();
}

// The caller holds the control lock. After deletion the rectangles stay at their last values, and
// a setter publishes those.
void LayerSizeController::calculateActiveRect() {
  if (deleted()) return;
  rects_.canvas = calculateCanvasActiveRect(in_, rects_.canvas);
  rects_.window = calculateWindowActiveRect(in_, rects_.canvas, rects_.window);
}

void LayerSizeController::publish() {
  if (!publish_) return;
  // Copied under the lock, then passed on without it, so the callback may call `inputs` or
  // `rects`. If another thread changed them in between, the newer pair is published.
  const Rects rects = this->rects();
  publish_(rects.canvas, rects.window);
}

int LayerSizeController::layerPosMode() const {
  // The lock is not recursive: this and the two getters below must not be called by code that
  // already holds it.
  std::lock_guard<std::mutex> lock(controlLock_);
  return in_.posMode;
}

LayerSizeController::Inputs LayerSizeController::inputs() const {
  std::lock_guard<std::mutex> lock(controlLock_);
  return in_;
}

LayerSizeController::Rects LayerSizeController::rects() const {
  std::lock_guard<std::mutex> lock(controlLock_);
  return rects_;
}

// --- Snapshot -----------------------------------------------------------------------------------

QVariantMap LayerSizeController::createSnapshot() const {
  QVariantMap snapshot;
  // Without controls the loop does not run, and the snapshot holds just the two modes.
  for (int slider = 0; slider < LayerSizeControls::kSliderCount && controls_; ++slider) {
    const QVariantMap own = controls_->sliderSnapshot(slider);
    if (!own.isEmpty()) snapshot.insert(QString::fromLatin1(kSliderKeys[slider]), own);
  }
  const Inputs in = inputs();
  snapshot.insert(QStringLiteral("layerSizeMode"), in.sizeMode);
  snapshot.insert(QStringLiteral("layerPosMode"), in.posMode);
  return snapshot;
}

void LayerSizeController::loadSnapshot(const QVariantMap& snapshot) {
  // Done before the lock is taken, since a slider that reports its new value comes in through
  // `sliderUsed`, which takes the lock itself.
  for (int slider = 0; slider < LayerSizeControls::kSliderCount && controls_; ++slider) {
    const QVariant own = snapshot.value(QString::fromLatin1(kSliderKeys[slider]));
    if (own.typeId() == QMetaType::QVariantMap) controls_->loadSliderSnapshot(slider, own.toMap());
  }
  lock();
  const auto restoreMode = [&](const char* key, int group, int count, int* mode) {
    const QVariant value = snapshot.value(QString::fromLatin1(key));
    bool ok = false;
    const int stored = value.toInt(&ok);
    // A missing or unreadable mode leaves the current one and its toggles alone.
    if (!value.isValid() || !ok) return;
    *mode = stored;
    // A number outside the group's range is still kept as the mode, but no toggle moves; the
    // calculation then holds on to the previous size or corner.
    if (stored < 0 || stored >= count || !controls_) return;
    for (int i = 0; i < count; ++i) controls_->setToggle(group, i, i == stored ? 1 : 0, false);
  };
  restoreMode("layerSizeMode", LayerSizeControls::SizeModes, 4, &in_.sizeMode);
  restoreMode("layerPosMode", LayerSizeControls::PosModes, 3, &in_.posMode);
  sizeMode_.store(in_.sizeMode);
  // The sliders' own values, whether or not they reported.
  if (controls_) {
    // Read back under the lock so that the single calculation below uses all four values together.
    in_.xPos = controls_->sliderValue(LayerSizeControls::XPos);
    in_.yPos = controls_->sliderValue(LayerSizeControls::YPos);
    in_.xScale = controls_->sliderValue(LayerSizeControls::XScale);
    in_.yScale = controls_->sliderValue(LayerSizeControls::YScale);
  }
  calculateActiveRect();
  unlock();
  publish();
}
