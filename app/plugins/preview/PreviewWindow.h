#pragma once

#include "platform/foundation/Lifetime.h"

#include "app/plugins/manager/PluginDeclarations.h"
#include "app/plugins/preview/TapViewerPlugin.h"
#include "framework/controls/QKButton.h"
#include "framework/toolkit/BlackTranslucentPanel.h"
#include "framework/toolkit/QKNSPopUpButton.h"
#include "framework/toolkit/QKPlugin.h"
#include "platform/foundation/NotificationObservers.h"

#include <QColor>
#include <QComboBox>
#include <QLineEdit>
#include <QPointF>
#include <QPointer>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

class DSFloatInfrequent;
class Layer;
class PluginWindowBuilder;
class PreviewView;
class QKRTap;
class QKRTapMenuController;
class QKSliderControl;
namespace gl {
class GLContext;
}

// The "PreviewWindow" plug-in: a small view of one tap (a layer's or an
// input's) drawn every 2nd, 4th or 8th output frame, fitted with or
// without its aspect. For a layer's tap it offers the layer's comp mode
// and opacity. The mouse over the view is published as [name, "X"],
// [name, "Y"] and [name, "Mouse"]; a drag over a movie layer jogs its speed
// (upper half) or scratches its time (lower half); every click and drag
// samples the colour under the mouse ("QKPrevWinClickColorNotification",
// user info {"color": QColor}, posted on the main thread).
//
// Threads: those of its tap viewer; what `draw` reads of the settings is
// atomic. The previewed layer is never owned: it is found again by the
// tap's name whenever it is used, and a drag holds it weakly, so a layer
// deleted mid-drag ends the drag. A layer showing its black frames, or no
// source, is previewed black.
class PreviewWindow : public TapViewerPlugin {
  Q_OBJECT
 public:
  ZAPH_PLUGIN_TYPE(PreviewWindow);              // kTypeName "PreviewWindow"
  static const QString kColorKey;               // "color"
  static const QSizeF kMinimumSize;             // of the window
  // The rate pop-up's items stand for 2, 4 and 8; 0 for any other index.
  static int rateForIndex(int index);

  void awakeFromNib() override;
  void prepareToBeDeleted() override;
  void setPluginName(const QString& name) override;

  // --- Controls (main thread) ---
  void tapMenuUsed() override;
  void rateMenuUsed(int index) override;
  void compButtonUsed(int index);
  void preserveAspectButtonUsed(bool on);
  void jogScratchButtonUsed(bool on);
  // Ignored for a ratio that is not a finite number above 0.
  void aspectRatioFieldUsed(double ratio);
  void matchPreviewedAspectUsed();
  void bringCurrentLayerToTopOfClosestBin();
  void openOptionsPanel() override;
  void closeOptionsPanel() override;

  // --- Mouse over the view (main thread; view points, y down) ---
  void viewMouseDown(QPointF point, QSizeF view, bool command);
  void viewMouseDragged(QPointF point, QSizeF view);
  void viewMouseUp();

  // The previewed layer, found by the tap's name; null for an input's tap.
  Layer* tapLayer() const;
  bool preserveAspectFlag() const { return preserveAspect_.load(); }
  bool jogScratchFlag() const { return jogScratch_; }
  double aspectRatio() const { return aspectRatio_; }
  bool trackingDrag() const { return trackingDrag_; }
  QComboBox* compMenuButton() const { return compMenuButton_; }
  QKSliderControl* opacitySlider() const { return opacitySlider_; }
  QKButton* bringLayerToTopButton() const { return bringLayerToTopButton_; }
  PreviewView* previewView() const { return view_; }

 private:
  static std::unique_ptr<QWidget> buildWindow(QObject* owner);
  void buildOptionsPanel(PluginWindowBuilder& builder);
  TapView* tapView() const override;
  void drawContent(gl::GLContext& context, QSize pixels) override;
  QVariantList ownComponents() const override;
  void loadComponent(const QVariantMap& component) override;
  void sampleColour(gl::GLContext& context, QSize pixels);
  bool collapsed() const override;
  void setSource(const QString& key, float value);
  void followLayer(Layer* layer);
  void endDrag();
  std::shared_ptr<Layer> clickedLayerInUse() const;
  bool tapShowsBlack() const;
  Compositor* compositor() const { return viewer_.compositor(); }

  std::shared_ptr<DSFloatInfrequent> xDS_, yDS_, clickDS_;
  PreviewView* view_ = nullptr;
  QPointer<QWidget> viewContainer_;
  QPointer<QKNSPopUpButton> tapButton_;
  QPointer<QComboBox> compMenuButton_;
  QKSliderControl* opacitySlider_ = nullptr;
  QPointer<QKButton> preserveAspectButton_;
  QPointer<QKButton> jogScratchButton_;
  QPointer<QKButton> bringLayerToTopButton_;
  QPointer<QKButton> optionsButton_;
  QPointer<QLineEdit> aspectRatioField_;
  QPointer<BlackTranslucentPanel> optionsPanel_;
  double aspectRatio_ = 4.0 / 3.0;
  bool jogScratch_ = true;
  QString tapName_;      // the chosen tap; empty for none
  QString linkedLayer_;  // the layer whose opacity and comp mode are linked

  // The drag.
  bool trackingDrag_ = false;
  bool clickedJog_ = false;
  bool wasPaused_ = false;
  float initialVal_ = 0.0f;
  QPointF clickedLoc_;
  std::weak_ptr<Layer> clickedLayer_;

  // Read on the render thread.
  std::atomic<bool> preserveAspect_{true};
  std::atomic<bool> postClickedColor_{false};
  std::atomic<float> glClickedX_{0.0f}, glClickedY_{0.0f};
  Lifetime lifetime_;
  NotificationObservers observers_;
};
