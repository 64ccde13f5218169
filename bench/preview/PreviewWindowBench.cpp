// The preview pass of two output frames with 4 preview windows at rate 2
// (so each draws once), each drawing one 1920x1080 source tap fitted into
// its 320x180 view and swapping, beside a bare GL loop that draws the same
// texture as the same quad into the same four windows with the same swaps.
// One glFinish per output frame on each side. Run under Xvfb.

#include "app/plugins/preview/PreviewView.h"
#include "app/plugins/preview/PreviewWindow.h"
#include "bench/PluginStage.h"
#include "bench/RenderThreadBench.h"
#include "framework/toolkit/QKWindowContentView.h"

#include <benchmark/benchmark.h>

namespace {

constexpr int kPreviews = 4;
constexpr int kRate = 2;
constexpr QSize kTapSize(1920, 1080);
constexpr QSize kViewSize(320, 180);

bench::TapViewerStage<PreviewWindow>* stage_ = nullptr;

// Output frames of the preview pass: every preview draws once.
void ourPass() {
  for (int frame = 0; frame < kRate; ++frame) stage_->previewPass();
}

// The same frames drawn by hand: on one of them each window gets the quad.
void barePass() {
  for (int frame = 0; frame < kRate; ++frame) {
    if (frame == kRate - 1)
      for (PreviewWindow* preview : stage_->viewers())
        bench::drawStretched(preview->previewView(), stage_->texture(), false);
    gl::RenderThread::instance().mainContext()->functions().glFinish();
  }
}

void BM_PreviewWindowPass(benchmark::State& state) {
  stage_->timeBesideBare(state, barePass, ourPass);
}

// Every 2nd frame (the first rate); the window is the view and its title
// strip and controls.
int run() {
  bench::TapViewerStage<PreviewWindow> stage(
      PreviewWindow::kTypeName, kPreviews, kTapSize, kViewSize, [](QKWindow& window, int i) {
        window.contentView()->moveWindowToHere(QRectF(20 + 340 * (i % 2), 20 + 240 * (i / 2),
                                                      kViewSize.width() + 6,
                                                      kViewSize.height() + 37));
        window.show();
      });
  stage_ = &stage;
  bench::runBenchmarksNamingRenderer();
  stage_ = nullptr;
  return 0;
}

}  // namespace

BENCHMARK(BM_PreviewWindowPass)->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) { return bench::withRenderThread(argc, argv, run); }
