#pragma once

#include "app/compositor/FrameDrawer.h"
#include "app/plugins/preview/TapViewer.h"
#include "framework/toolkit/QKNSPopUpButton.h"
#include "framework/toolkit/QKPlugin.h"

#include <QPointer>
#include <QSize>

class TapView;
namespace gl {
class GLContext;
}

// A plug-in window showing one tap (the preview window, the aux display):
// its tap viewer, the draw the compositor calls after every frame, and the
// snapshot, whose "componentArray" holds the viewer's components and then
// the plug-in's own.
class TapViewerPlugin : public QKPlugin, public FrameDrawer {
 public:
  int rate() const { return viewer_.rate(); }
  QKRTap* rTap() const { return viewer_.rTap(); }
  QKRTapMenuController* tapMenuController() const { return viewer_.tapMenu(); }
  // Frames drawn, and frames skipped on a busy draw lock.
  long flushCount() const { return viewer_.flushCount(); }
  long skippedCount() const { return viewer_.skippedCount(); }
  std::mutex& drawLock() { return viewer_.drawLock(); }
  QKNSPopUpButton* rateButton() const { return rateButton_; }

  // The tap pop-up's action, the rate pop-up's, the options sheet.
  virtual void tapMenuUsed() = 0;
  virtual void rateMenuUsed(int index) = 0;
  virtual void openOptionsPanel() = 0;
  virtual void closeOptionsPanel() = 0;

  // Render thread: on the frames the rate lets through, unless the window is
  // collapsed, the view draws `drawContent`.
  void draw() final;

  QVariantMap createSnapshot() const override;
  void loadSnapshot(const QVariantMap& snapshot) override;

 protected:
  // `rates`: the rate pop-up's items (static).
  TapViewerPlugin(const QString& type, const QString& name, std::int32_t uniqueID,
                  std::span<const int> rates);

  // Render thread.
  virtual TapView* tapView() const = 0;
  virtual bool collapsed() const = 0;
  virtual void drawContent(gl::GLContext& context, QSize pixels) = 0;
  // Snapshot components of the plug-in's own, after the viewer's; a
  // component that is not the viewer's goes to `loadComponent`.
  virtual QVariantList ownComponents() const { return {}; }
  virtual void loadComponent(const QVariantMap&) {}
  // Main thread, once the window is built: the viewer takes its pop-ups.
  void awakeViewer(QKNSPopUpButton* tapButton, QKNSPopUpButton* rateButton);

  QPointer<QKNSPopUpButton> rateButton_;
  // Winds down in prepareToBeDeleted.
  TapViewer viewer_;
};
