#pragma once

#include "platform/foundation/Lifetime.h"

#include <QRectF>
#include <QSizeF>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <mutex>

class LayerSizeControls;
class QKButton;
class QKButtonCell;
class QKSliderCell;
class QKSliderControl;
class QWidget;

// Where a layer lies on the canvas and in the output view: the size and
// position panel (four sliders, four size-mode and three position-mode
// buttons, one of each group on) and the two rectangles computed from it
// and from the canvas, layer and display sizes and the canvas presentation
// mode. Every change recomputes both rectangles and publishes them (the
// canvas rectangle first), after the lock is let go. The panel is a widget,
// `LayerSizeView`, reached as `LayerSizeControls` and made by the maker it
// installs; a controller made while none is installed has no panel and
// keeps its inputs at their defaults but for the sizes set.
//
// Threads: the controls' actions come on the main thread or on the thread
// of a data source that moves them; the size setters on the main thread.
// `controlLock` guards the inputs and the computation and is taken by
// spinning; nothing run under it makes a control act (the other buttons of
// a group are set without output). `layerSizeMode` is an atomic the frame
// reads.
class LayerSizeController {
 public:
  enum SizeMode { Fit = 0, Fill = 1, Stretch = 2, OneToOne = 3 };
  enum PosMode { Offscreen = 0, Centered = 1, Onscreen = 2 };

  // The slider ranges: position -1..1, scale 0..8, so the snap points (0.5
  // of the position travel, 0.25 and 0.125 of the scale travel) fall on 0,
  // 2 and 1.
  static constexpr float kPositionMin = -1.0f, kPositionMax = 1.0f;
  static constexpr float kScaleMin = 0.0f, kScaleMax = 8.0f;

  struct Inputs {
    QSizeF canvasSize{640, 480};
    QSizeF layerSize{640, 480};
    QSizeF displaySize{320, 240};
    long canvasPresentationMode = 2;
    float xPos = 0, yPos = 0, xScale = 1, yScale = 1;
    int sizeMode = Fit;
    int posMode = Offscreen;
  };
  struct Rects {
    QRectF canvas;
    QRectF window;
  };
  // Called with the canvas and window rectangles.
  using Publish =
      std::function<void(const QRectF& canvasActiveRect, const QRectF& windowActiveRect)>;

  // The arithmetic. A mode outside its range, a zero divisor or a result
  // that is not finite keeps that part of `previous`.
  static QRectF calculateCanvasActiveRect(const Inputs& in, const QRectF& previous);
  static QRectF calculateWindowActiveRect(const Inputs& in, const QRectF& canvasRect,
                                          const QRectF& previous);

  // The maker of every controller's panel from now on (`LayerSizeView`
  // installs its own as the program loads).
  static void setControlsMaker(
      std::function<std::unique_ptr<LayerSizeControls>(LayerSizeController&, Lifetime&)> maker);

  // Builds the panel (the "Layer" interface) with its controls, then wakes:
  // fit on (computing and publishing once), offscreen on.
  explicit LayerSizeController(Publish publish);
  ~LayerSizeController();
  LayerSizeController(const LayerSizeController&) = delete;
  LayerSizeController& operator=(const LayerSizeController&) = delete;

  // The panel; owned by the controller until someone takes it into a
  // window (the controller deletes it in either case).
  QWidget* view() const;

  void sliderUsed(QKSliderCell& sender);
  // `sender` null only recomputes and publishes.
  void buttonUsed(QKButtonCell* sender);
  void setCanvasSize(QSizeF size);
  void setLayerSize(QSizeF size);
  void setDisplaySize(QSizeF size);
  void setCanvasPresentationMode(long mode);
  int layerSizeMode() const { return sizeMode_.load(); }
  int layerPosMode() const;
  Inputs inputs() const;
  Rects rects() const;

  QVariantMap createSnapshot() const;
  // Restores, then recomputes and publishes once at its end.
  void loadSnapshot(const QVariantMap& snapshot);
  // Ends the controller's lifetime and detaches all eleven controls;
  // afterwards nothing is computed or published by the controls.
  void prepareToBeDeleted();
  bool deleted() const { return lifetime_.ended(); }

  QKSliderControl* xPosSlider() const;
  QKSliderControl* yPosSlider() const;
  QKSliderControl* xScaleSlider() const;
  QKSliderControl* yScaleSlider() const;
  QKButton* sizeButton(int mode) const;
  QKButton* posButton(int mode) const;

 private:
  void lock();
  void unlock() { controlLock_.unlock(); }
  // Under the lock.
  void calculateActiveRect();
  void publish();
  void radio(int group, int count, QKButtonCell& sender, int* mode);

  Publish publish_;
  // The controls' actions reach the controller under it, in turn; ended as
  // the controller is deleted.
  Lifetime lifetime_{Lifetime::Calls::TakeTurns};
  // The panel (null: no maker installed).
  std::unique_ptr<LayerSizeControls> controls_;

  mutable std::mutex controlLock_;
  Inputs in_;  // under controlLock_
  Rects rects_;
  std::atomic<int> sizeMode_{Fit};
};
