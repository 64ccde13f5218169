// The stage of benchmarks that time plug-in windows the compositor draws:
// a compositor, and a plug-in manager with the built-in types over a host of
// its own with a hand-ticked data-source controller. Main thread; made and
// dropped inside bench::withRenderThread.

#pragma once

#include "app/compositor/Compositor.h"
#include "app/shell/BuiltInPluginTypes.h"
#include "app/plugins/manager/QKPluginManager.h"
#include "bench/RenderThreadBench.h"
#include "framework/datasource/AppControllerInterface.h"
#include "framework/datasource/DataSourceController.h"
#include "framework/taps/QKTapManager.h"
#include "framework/toolkit/LayoutRegistry.h"
#include "framework/taps/QKRTapMenuController.h"
#include "framework/taps/QKRTapStub.h"
#include "framework/toolkit/QKWindow.h"
#include "platform/gl/PresentingWindow.h"
#include "platform/gl/QuadShader.h"
#include "platform/gl/RenderThread.h"
#include "tests/framework/taps/TapFixtures.h"
#include "tests/support/GLTest.h"

#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

namespace bench {

class PluginStage : public AppControllerInterface {
 public:
  PluginStage() {
    LayoutRegistry::setShared(&layouts_);
    compositor_ = std::make_unique<Compositor>(std::make_unique<QKTapManager>(),
                                               Compositor::Environment{{"NVIDIA"}});
    compositor_->awake();
    manager_ = std::make_unique<QKPluginManager>(
        this, [this] { return ++ids_; }, BuiltInPluginTypes::entries());
  }
  ~PluginStage() override {
    manager_->deleteAllPlugins();
    manager_.reset();
    compositor_.reset();
    LayoutRegistry::setShared(nullptr);
  }
  PluginStage(const PluginStage&) = delete;
  PluginStage& operator=(const PluginStage&) = delete;

  MIDIManagerInterface* midiManager() override { return nullptr; }
  QKOSCManager* oscManager() override { return nullptr; }
  DataSourceController* dataSourceController() override { return &dsc_; }

  Compositor& compositor() { return *compositor_; }
  QKPluginManager& manager() { return *manager_; }
  DataSourceController& dsc() { return dsc_; }

  template <class Plugin>
  Plugin* add(const QString& type) {
    return qobject_cast<Plugin*>(manager_->instantiatePluginType(type));
  }

  // The preview pass of one output frame as the compositor runs it, ended
  // with glFinish (render thread).
  void previewPass() {
    compositor_->lockForRender();
    compositor_->drawPreviews();
    compositor_->unlockRender();
    gl::RenderThread::instance().mainContext()->functions().glFinish();
  }

 private:
  DataSourceController dsc_{DataSourceController::TickThread::Manual};
  LayoutRegistry layouts_;
  long ids_ = 0;
  std::unique_ptr<Compositor> compositor_;
  std::unique_ptr<QKPluginManager> manager_;
};

// Waits until the preview views of `plugins` are shown at `size` pixels;
// says so on stderr when they are not.
template <class Plugin>
bool waitForViews(const std::vector<Plugin*>& plugins, QSize size) {
  const bool shown = waitUntil([&] {
    for (Plugin* plugin : plugins)
      if (!plugin->previewView()->exposedForDrawing() || plugin->previewView()->pixelSize() != size)
        return false;
    return true;
  });
  if (!shown)
    std::fprintf(stderr, "views not at %dx%d: %dx%d\n", size.width(), size.height(),
                 plugins.front()->previewView()->pixelSize().width(),
                 plugins.front()->previewView()->pixelSize().height());
  return shown;
}

// The bare side's frame of one window: black, then `texture` stretched
// over it, blended over the black or not, and swapped (render thread).
inline void drawStretched(gl::PresentingWindow* window, const gl::TextureHandle& texture,
                          bool blended) {
  gl::GLContext* context = window->beginFrame();
  if (!context) return;
  context->functions().glClearColor(0, 0, 0, 1);
  context->functions().glClear(GL_COLOR_BUFFER_BIT);
  context->setBlend(gl::GLContext::Blend{blended, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA});
  gl::QuadShader::forCurrentContext()->drawUpright(
      texture, QRectF(QPointF(0, 0), QSizeF(window->pixelSize())));
  window->endFrame();
}

// A stage with `count` windows of the tap-showing plug-in `Plugin` (the
// preview window, the aux display), each showing an input's source tap
// "cam" (one solid texture of `tapSize`) on every frame its first rate lets
// through, placed by `place` (window, index); made once their views are
// shown at `viewSize`.
template <class Plugin>
class TapViewerStage : public PluginStage {
 public:
  TapViewerStage(const QString& type, int count, QSize tapSize, QSize viewSize,
                 const std::function<void(QKWindow&, int)>& place)
      : source_(InputTap::create(QStringLiteral("cam"))) {
    for (int i = 0; i < count; ++i) {
      auto* viewer = add<Plugin>(type);
      viewer->tapMenuController()->setLastSelectedName(QStringLiteral("cam"));
      viewer->tapMenuUsed();
      viewer->rateMenuUsed(0);
      place(*viewer->window(), i);
      viewers_.push_back(viewer);
    }
    waitForViews(viewers_, viewSize);
    // The tap's receiving end exists once a viewer has chosen it.
    gl::RenderThread::instance().invokeAndWait([&] {
      texture_ = GLTest::solidTexture(tapSize, QColor(40, 160, 220));
      source_->stub()->setTextureRef(texture_);
    });
  }
  ~TapViewerStage() override {
    manager().deleteAllPlugins();
    gl::RenderThread::instance().invokeAndWait([&] { texture_.reset(); });
    source_->prepareToBeDeleted();
  }

  const std::vector<Plugin*>& viewers() const { return viewers_; }
  const gl::TextureHandle& texture() const { return texture_; }

  // Times `bare` beside `ours` on the render thread and reports them, with
  // the first viewer's draws per pass ("flushes_per_pass").
  void timeBesideBare(benchmark::State& state, void (*bare)(), void (*ours)()) const {
    const long before = viewers_.front()->flushCount();
    const SideBySideSeconds own = sideBySideOnRenderThread(state, bare, ours);
    reportBesideBare(state, "ours", own.second, own.first);
    state.counters["flushes_per_pass"] =
        double(viewers_.front()->flushCount() - before) / double(state.iterations());
  }

 private:
  std::shared_ptr<InputTap> source_;
  std::vector<Plugin*> viewers_;
  gl::TextureHandle texture_;
};

}  // namespace bench
