#pragma once

#include "platform/foundation/Lifetime.h"

#include "app/plugins/auxdisplay/AuxDisplayQKWinContentView.h"
#include "app/plugins/auxdisplay/AuxDisplayView.h"
#include "app/plugins/manager/GatherablePlugin.h"
#include "app/plugins/manager/PluginDeclarations.h"
#include "app/plugins/preview/TapViewerPlugin.h"
#include "framework/toolkit/BlackTranslucentPanel.h"
#include "framework/toolkit/QKNSPopUpButton.h"
#include "framework/toolkit/QKPlugin.h"

#include <QCheckBox>
#include <QPointer>
#include <QRectF>
#include <QSizeF>

#include <memory>
#include <mutex>

class PluginWindowBuilder;

// The "AuxDisplay" plug-in: an extra output showing one source tap (a
// layer's or an input's), stretched over its view on every 1st, 2nd, 4th or
// 8th frame the compositor renders, and that can be stretched over a second
// screen. Double-click the view for its options (source, rate, fullscreen).
//
// Threads: those of its tap viewer; `draw` also reads the collapse state
// from an atomic.
class AuxDisplay : public TapViewerPlugin, public GatherablePlugin {
  Q_OBJECT
 public:
  ZAPH_PLUGIN_TYPE(AuxDisplay);      // kTypeName "AuxDisplay"
  static const QSizeF kMinimumSize;  // of the window
  // Rates by the rate pop-up's index.
  static int rateForIndex(int index);

  void awakeFromNib() override;
  void prepareToBeDeleted() override;

  void tapMenuUsed() override;
  // The rate pop-up's choice; an index outside 0–3 changes nothing.
  void rateMenuUsed(int index) override;
  // 1 fills the one secondary screen the window touches; 0 goes back.
  void goFullscreen(int value);
  void gatherToWindowLocation(const QRectF& frame) override;
  void openOptionsPanel() override;
  void closeOptionsPanel() override;

  QKNSPopUpButton* button() const { return sourceButton_; }
  QCheckBox* fullscreenToggle() const { return fullscreenToggle_; }
  AuxDisplayView* previewView() const { return view_; }
  BlackTranslucentPanel* optionsPanel() const { return optionsPanel_; }
  QRectF preFullscreenWinFrame() const { return preFullscreenWinFrame_; }

 private:
  static std::unique_ptr<QWidget> buildWindow(QObject* owner);
  void buildOptionsPanel(PluginWindowBuilder& builder);
  TapView* tapView() const override { return view_; }
  bool collapsed() const override;
  void drawContent(gl::GLContext& context, QSize pixels) override;

  QPointer<AuxDisplayQKWinContentView> contentView_;
  AuxDisplayView* view_ = nullptr;  // owned by its container in the window
  QPointer<BlackTranslucentPanel> optionsPanel_;
  QPointer<QKNSPopUpButton> sourceButton_;
  QPointer<QCheckBox> fullscreenToggle_;
  QRectF preFullscreenWinFrame_;
  Lifetime lifetime_;
};
