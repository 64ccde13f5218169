// The preview pass of one output frame with 4 aux displays at rate 1, each
// drawing one 1920x1080 source tap stretched into its 640x360 view and
// swapping, beside a bare GL loop that draws the same texture as the same
// quad into the same four windows with the same swaps. One glFinish per frame
// on each side. Run under Xvfb.

#include "app/plugins/auxdisplay/AuxDisplay.h"
#include "bench/PluginStage.h"
#include "bench/RenderThreadBench.h"

#include <benchmark/benchmark.h>

namespace {

constexpr int kDisplays = 4;
constexpr QSize kTapSize(1920, 1080);
constexpr QSize kViewSize(640, 360);

bench::TapViewerStage<AuxDisplay>* stage_ = nullptr;

void ourPass() { stage_->previewPass(); }

void barePass() {
  for (AuxDisplay* display : stage_->viewers())
    bench::drawStretched(display->previewView(), stage_->texture(), true);
  gl::RenderThread::instance().mainContext()->functions().glFinish();
}

void BM_AuxDisplayPreviewPass(benchmark::State& state) {
  stage_->timeBesideBare(state, barePass, ourPass);
}

int run() {
  bench::TapViewerStage<AuxDisplay> stage(
      AuxDisplay::kTypeName, kDisplays, kTapSize, kViewSize, [](QKWindow& window, int i) {
        window.setFrame(QRectF(20 + 660 * (i % 2), 20 + 400 * (i / 2), 646, 380));
      });
  stage_ = &stage;
  bench::runBenchmarksNamingRenderer();
  stage_ = nullptr;
  return 0;
}

}  // namespace

BENCHMARK(BM_AuxDisplayPreviewPass)->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) { return bench::withRenderThread(argc, argv, run); }
