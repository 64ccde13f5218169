// One frame of a composition plug-in: its `draw` as the compositor calls it
// (the composition rendered at 320 x 240 into the plug-in's buffer, its
// number output stored for the data-source tick and its image output handed
// to its tap) beside the composition runtime alone rendering the same
// composition into a framebuffer of that size and reading the same two
// outputs. Both run on the render thread and end with glFinish; the
// composition is a shader filling the image and a number splitter. Run under
// Xvfb:
//
//   bash scripts/with-xvfb.sh build/bin/bench_qcplugin
#include "app/plugins/composition/QKGenericQCPlugin.h"
#include "bench/PluginStage.h"
#include "bench/RenderThreadBench.h"
#include "framework/datasource/DataSource.h"
#include "framework/datasource/DataSourceController.h"
#include "platform/composition/CompositionDocument.h"
#include "platform/composition/QCRenderer.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/PropertyList.h"
#include "platform/gl/GLContext.h"
#include "platform/gl/RenderTarget.h"
#include "platform/gl/RenderThread.h"
#include "platform/gl/TexturePool.h"
#include "tests/support/ShaderComposition.h"

#include <QDir>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>

namespace {

constexpr QSize kSize(320, 240);
const QString kFile = QStringLiteral("Level.qtz");

struct Bench {
  bench::PluginStage stage;
  QKGenericQCPlugin* plugin = nullptr;
  // The bare side (render thread).
  std::shared_ptr<composition::QCRenderer> renderer;
  gl::RenderTarget target;
  gl::TextureHandle buffer;
  std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
};
Bench* bench_ = nullptr;

// A number output "level" and an image output "frame" filled by a shader.
QString writeComposition(const QString& folder) {
  const auto splitter = compositionSplitter;
  const auto port = [](const QString& key) { return publishedPort(key, "output"); };
  const QVariantList nodes{
      splitter("level", "QCNumberPort", 0.7), splitter("frame", "QCGLImagePort", {}),
      QVariantMap{
          {"key", "wave"},
          {"class", "QCGLSLShader"},
          {"state",
           QVariantMap{{"fragmentSource",
                        "vec4 shaderMain() { return vec4(texCoord.x, texCoord.y, 0.5, 1.0); "
                        "}"}}}}};
  const QVariantList connections{QVariantMap{{"sourceNode", "wave"},
                                             {"sourcePort", "outputImage"},
                                             {"destinationNode", "frame"},
                                             {"destinationPort", "input"}}};
  const QVariantMap state{{"nodes", nodes},
                          {"connections", connections},
                          {"publishedInputPorts", QVariantList{}},
                          {"publishedOutputPorts", QVariantList{port("level"), port("frame")}}};
  QDir().mkpath(folder);
  const QString path = folder + QLatin1Char('/') + kFile;
  const QString error =
      PropertyList::write(QVariantMap{{"rootPatch", QVariantMap{{"state", state}}}}, path);
  if (!error.isEmpty()) std::fprintf(stderr, "%s\n", qPrintable(error));
  return path;
}

void finish() { gl::GLContext::current()->functions().glFinish(); }

void ourFrame() { bench_->stage.previewPass(); }

void bareFrame() {
  Bench& b = *bench_;
  b.target.bind(b.buffer);
  b.target.clear(QVector4D(0, 0, 0, 1));
  const double time =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - b.start).count();
  b.renderer->renderAtTime(time);
  benchmark::DoNotOptimize(b.renderer->valueForOutputKey(QStringLiteral("level")));
  gl::TextureHandle image = b.renderer->imageForOutputKey(QStringLiteral("frame"));
  benchmark::DoNotOptimize(image);
  b.target.detach();
  finish();
}

void BM_CompositionPluginFrame(benchmark::State& state) {
  const long before = bench_->plugin->drawCount();
  const bench::SideBySideSeconds own = bench::sideBySideOnRenderThread(state, ourFrame, bareFrame);
  bench::reportBesideBare(state, "plugin", own.first, own.second);
  state.counters["draws_per_frame"] =
      double(bench_->plugin->drawCount() - before) / double(state.iterations());
}

bool setUp(Bench& state, const QString& path) {
  state.plugin = state.stage.add<QKGenericQCPlugin>(kFile);
  if (!state.plugin || !state.plugin->contextHolder()) {
    std::fprintf(stderr, "no composition plug-in\n");
    return false;
  }
  const auto document = composition::CompositionDocument::load(path);
  gl::RenderThread::instance().invokeAndWait([&] {
    state.renderer = document ? composition::QCRenderer::create(document) : nullptr;
    state.buffer = gl::TexturePool::shared().acquire(kSize);
  });
  if (!state.renderer) {
    std::fprintf(stderr, "the runtime did not take the composition\n");
    return false;
  }
  // Both sides warmed up; the plug-in's outputs are where they should be.
  for (int i = 0; i < 3; ++i) {
    bench::onRenderThread(ourFrame);
    bench::onRenderThread(bareFrame);
  }
  state.stage.dsc().threadProc();
  auto level = state.stage.dsc().dataSourceForKeyArray({"Level.qtz 1", "level"});
  std::fprintf(stderr, "published level %.3f, runtime level %.3f\n",
               level ? double(level->value()) : -1.0,
               state.renderer->valueForOutputKey(QStringLiteral("level")).toDouble());
  return true;
}

}  // namespace

BENCHMARK(BM_CompositionPluginFrame)->UseManualTime()->MinTime(2.0)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  // The composition goes into a "plugins" folder of a home of our own.
  QTemporaryDir home;
  qputenv("XDG_DATA_HOME", home.path().toUtf8());
  qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/config")).toUtf8());
  return bench::withRenderThread(argc, argv, [] {
    const QString path = writeComposition(Paths::userDataDir() + QStringLiteral("/plugins"));
    Bench state;
    bench_ = &state;
    const bool built = setUp(state, path);
    if (built) bench::runBenchmarksNamingRenderer();
    gl::RenderThread::instance().invokeAndWait([&] {
      state.renderer.reset();
      state.buffer.reset();
    });
    bench_ = nullptr;
    return built ? 0 : 1;
  });
}
