// The grab of an offscreen web view, which runs on the main thread:
//   ours: QKWebView::render of a 640 x 480 page (the grab, the picture in
//         ARGB32 premultiplied and kept as the shared last picture);
//   bare: QWidget::grab() of the same view.
// And the main thread's CPU time per second while a render thread asks for
// the picture of a still page at 60 frames a second:
//   every_frame: a grab on the main thread for every frame (coalesced);
//   ours:        QKWebView::render from the render thread.
// Run under Xvfb (scripts/with-xvfb.sh).

#include "bench/SideBySide.h"
#include "bench/WidgetBenchMain.h"
#include "framework/media/QKWebView.h"
#include "platform/foundation/MainThread.h"
#include "platform/web/WebEngineSetup.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <thread>

namespace {

// A page with text, a gradient and boxes, filling the view.
const QByteArray kPage =
    "<!doctype html><html><head><style>"
    "html,body{margin:0;height:100%;font:16px sans-serif;"
    "background:linear-gradient(135deg,#203060,#c04080)}"
    ".box{display:inline-block;width:140px;height:90px;margin:12px;border-radius:8px;"
    "background:rgba(255,255,255,.3);color:#fff;padding:8px}"
    "</style></head><body>"
    "<div class=box>one</div><div class=box>two</div><div class=box>three</div>"
    "<div class=box>four</div><div class=box>five</div><div class=box>six</div>"
    "<h1 style='color:#fff;margin:12px'>Offscreen page</h1></body></html>";

bool loadPage(QKWebView& view, const QString& path) {
  bool ended = false;
  QObject::connect(&view, &WebView::loadEnded, [&ended](const WebLoadOutcome&) { ended = true; });
  if (!view.loadAddress(QUrl::fromLocalFile(path))) return false;
  if (!MainThread::processUntil([&] { return ended; }, 30.0)) return false;
  // Until the page has drawn (the first pictures can be blank).
  return MainThread::processUntil(
      [&] {
        const QImage picture = view.grabPicture();
        return picture.pixelColor(4, 470) != QColor(Qt::white);
      },
      30.0);
}

// The page written into `dir` and shown, drawn, in `view`; false, the
// state told why, when it cannot be.
bool showPage(QKWebView& view, const QTemporaryDir& dir, benchmark::State& state) {
  const QString path = dir.path() + QStringLiteral("/page.html");
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly) || file.write(kPage) != kPage.size()) {
    state.SkipWithError("cannot write the page");
    return false;
  }
  file.close();
  view.resize(640, 480);
  view.show();
  if (!loadPage(view, path)) {
    state.SkipWithError("the page did not load");
    return false;
  }
  return true;
}

void BM_RenderBesideBareGrab(benchmark::State& state) {
  QTemporaryDir dir;
  QKWebView view;
  if (!showPage(view, dir, state)) return;
  const bench::SideBySideSeconds total = bench::sideBySide(
      state, [&] { benchmark::DoNotOptimize(view.grab()); },
      [&] { benchmark::DoNotOptimize(view.render()); });
  const double n = double(state.iterations());
  state.counters["bare_us"] = total.first / n * 1e6;
  state.counters["ours_us"] = total.second / n * 1e6;
  state.counters["ours_vs_bare"] = total.second / total.first;
}
BENCHMARK(BM_RenderBesideBareGrab)->UseManualTime()->Unit(benchmark::kMicrosecond)->MinTime(2.0);

double mainThreadCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

struct SecondOfFrames {
  double mainCpu = 0;
  int grabs = 0;
};

// One second of the main thread's events while another thread calls
// `frame` 60 times a second.
SecondOfFrames secondOfFrames(QKWebView& view, const std::function<void()>& frame) {
  std::atomic<bool> running{true};
  std::thread ticker([&] {
    auto next = std::chrono::steady_clock::now();
    while (running.load()) {
      frame();
      next += std::chrono::microseconds(16667);
      std::this_thread::sleep_until(next);
    }
  });
  const int grabs = view.grabCount();
  const double start = mainThreadCpuSeconds();
  QEventLoop loop;  // as the application's: it sleeps until an event comes
  QTimer::singleShot(1000, &loop, &QEventLoop::quit);
  loop.exec();
  SecondOfFrames second{mainThreadCpuSeconds() - start, view.grabCount() - grabs};
  running.store(false);
  ticker.join();
  MainThread::processUntil([] { return false; }, 0.05);  // what the ticker left
  return second;
}

void BM_StillPageMainThreadCpu(benchmark::State& state) {
  QTemporaryDir dir;
  QKWebView view;
  if (!showPage(view, dir, state)) return;
  MainThread::processUntil([] { return false; }, 1.0);  // the last pieces drawn
  int key = 0;
  SecondOfFrames everyFrame;
  SecondOfFrames ours;
  bool everyFrameLeads = true;
  for (auto _ : state) {
    const auto before = [&] {
      const SecondOfFrames s =
          secondOfFrames(view, [&] { MainThread::coalesce(&key, [&view] { view.render(); }); });
      everyFrame.mainCpu += s.mainCpu;
      everyFrame.grabs += s.grabs;
    };
    const auto after = [&] {
      const SecondOfFrames s = secondOfFrames(view, [&view] { view.render(); });
      ours.mainCpu += s.mainCpu;
      ours.grabs += s.grabs;
    };
    if (everyFrameLeads) {
      before();
      after();
    } else {
      after();
      before();
    }
    everyFrameLeads = !everyFrameLeads;
    state.SetIterationTime(2.0);
  }
  const double n = double(state.iterations());
  double load = -1;
  getloadavg(&load, 1);
  state.counters["every_frame_main_cpu_ms_per_s"] = everyFrame.mainCpu / n * 1e3;
  state.counters["every_frame_grabs_per_s"] = everyFrame.grabs / n;
  state.counters["ours_main_cpu_ms_per_s"] = ours.mainCpu / n * 1e3;
  state.counters["ours_grabs_per_s"] = ours.grabs / n;
  state.counters["load"] = load;
}
BENCHMARK(BM_StillPageMainThreadCpu)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  WebEngineSetup::beforeApplication();
  // Pages draw through GL: the X display (Xvfb), not the offscreen platform.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsSet("DISPLAY"))
    qputenv("QT_QPA_PLATFORM", "xcb");
  return bench::runWithWidgets(argc, argv);
}
