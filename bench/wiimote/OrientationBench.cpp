// One accelerometer report of a Wii remote, from the driver's events (the
// three axes and the synchronisation) through the translator and the
// plug-in (raw accelerations, angles, shaping, five-report smoothing) to its
// three orientation sources, each pushing to one subscriber; beside a bare
// function computing the same three values and making three calls. The
// values are checked to agree first. Allocations on our side are counted
// (there must be none). A second benchmark times the stages of our side
// apart, per report, to show where its time goes beyond the bare one's.
//
//   build/bin/bench_wiimote
#include "app/plugins/wiimote/WiiMote.h"
#include "bench/AllocationCount.h"
#include "bench/Budget.h"
#include "bench/SideBySide.h"
#include "bench/WidgetBenchMain.h"
#include "framework/datasource/DSFloatInfrequent.h"
#include "framework/datasource/DataSourceController.h"
#include "framework/datasource/DataSourceTarget.h"
#include "framework/toolkit/LayoutRegistry.h"
#include "platform/wiiremote/WiiEventTranslator.h"

#include <benchmark/benchmark.h>
#include <linux/input-event-codes.h>

#include <array>
#include <cmath>
#include <functional>
#include <memory>
#include <vector>

namespace {

constexpr int kReports = 256;

struct Subscriber : DataSourceTarget {
  void updated(DataSource* source) { sum += source->value(); }
  double sum = 0;
};

// The bare baseline: the same arithmetic written out, a plain ring of five
// per axis, and three direct calls.
struct BareRemote {
  std::array<std::array<float, 5>, 3> ring{};
  std::array<int, 3> next{}, size{};
  double sums[3] = {};

  static float angle(float n, float d, bool roll) {
    float q = n / d;
    if (std::isnan(q)) q = 0;
    float a = std::atan(q);
    if (std::isnan(a)) a = 0;
    a /= 0.01745316111111111f;
    if (roll) return d >= 0 ? 90 - a : 270 - a;
    if (n >= 0) return d < 0 ? -a : 180 - a;
    return d >= 0 ? 180 - a : 360 - a;
  }
  float smooth(int axis, float v) {
    ring[axis][next[axis]] = v;
    next[axis] = (next[axis] + 1) % 5;
    if (size[axis] < 5) ++size[axis];
    float sum = 0;
    for (int i = 0; i < size[axis]; ++i) sum += ring[axis][i];
    return sum / float(size[axis]);
  }
  // A real call per value, as a push to a subscriber (unknown when compiling)
  // is one.
  __attribute__((noinline)) void deliver(int axis, float value) {
    benchmark::DoNotOptimize(axis);
    benchmark::DoNotOptimize(value);
    sums[axis] += value;
  }
  void report(int rx, int ry, int rz) {
    const float x = rx / 1000.0f + 0.5f, y = ry / 1000.0f + 0.5f, z = rz / 1000.0f + 0.5f;
    const float cx = 2 * (x - 0.5f), cy = 2 * (y - 0.5f), cz = 2 * (z - 0.5f);
    const auto shape = [](float a) {
      float v = a / 360.0f;
      if (v > 1) v -= 1;
      return v > 1 ? 1.0f : (v < 0 ? 0.0f : v);
    };
    deliver(0, smooth(0, shape(angle(cz, cy, false))));
    deliver(1, smooth(1, shape(angle(cz, cx, true))));
    deliver(2, smooth(2, shape(angle(cx, cy, false))));
  }
};

// A remote plug-in with its base set in a tree, one subscriber on each
// orientation source, and the readings of kReports reports.
struct Remote {
  DataSourceController tree{DataSourceController::TickThread::Manual};
  LayoutRegistry layouts;
  std::unique_ptr<WiiMote> wii;
  std::array<std::shared_ptr<Subscriber>, 3> subscribers;
  WiiEventTranslator translator;
  std::vector<WiiReport> reports;
  std::vector<std::array<int, 3>> readings;

  Remote() : readings(kReports) {
    LayoutRegistry::setShared(&layouts);
    layouts.registerLayout(WiiMote::kTypeName, WiiMote::pluginClass().layout);
    wii = std::make_unique<WiiMote>(WiiMote::kTypeName, QStringLiteral("Remote"), 1);
    wii->window();  // installs the base set
    reports.reserve(8);
    for (int i = 0; i < kReports; ++i)
      readings[i] = {int(400 * std::sin(i * 0.1)), int(400 * std::cos(i * 0.07)),
                     int(300 * std::sin(i * 0.05 + 1))};
  }
  ~Remote() {
    wii->prepareToBeDeleted();
    wii.reset();
    LayoutRegistry::setShared(nullptr);
  }
  bool subscribe() {
    for (int i = 0; i < 3; ++i) {
      // Destroyed on the main thread, as the slider cells that the program binds to these are.
      subscribers[i] = DataSourceTarget::makeShared<Subscriber>();
      if (!tree.subscribeObject(subscribers[i], &Subscriber::updated, orientationPath(i)))
        return false;
    }
    return true;
  }
  static KeyPath orientationPath(int axis) {
    static const char* const axes[] = {"Pitch", "Roll", "Yaw"};
    return {"Remote", "WiiMote", "Orientation", axes[axis]};
  }
  void translate(const std::array<int, 3>& r) {
    reports.clear();
    translator.translate({WiiInputEvent::Accel, EV_ABS, ABS_RX, r[0]}, reports);
    translator.translate({WiiInputEvent::Accel, EV_ABS, ABS_RY, r[1]}, reports);
    translator.translate({WiiInputEvent::Accel, EV_ABS, ABS_RZ, r[2]}, reports);
    translator.translate({WiiInputEvent::Accel, EV_SYN, SYN_REPORT, 0}, reports);
  }
  void report(const std::array<int, 3>& r) {
    translate(r);
    for (const WiiReport& report : reports)
      wii->accelerationChanged(report.code, report.x, report.y, report.z, nullptr);
  }
};

void BM_AccelerometerReport(benchmark::State& state) {
  Remote remote;
  if (!remote.subscribe()) {
    state.SkipWithError("no orientation source to subscribe to");
    return;
  }
  auto& subscribers = remote.subscribers;
  const auto& readings = remote.readings;
  const auto ours = [&](const std::array<int, 3>& r) { remote.report(r); };
  BareRemote bare;
  // The same values, or the comparison is void.
  for (int i = 0; i < 5; ++i) {
    for (auto& s : subscribers) s->sum = 0;
    bare.sums[0] = bare.sums[1] = bare.sums[2] = 0;
    ours(readings[i]);
    bare.report(readings[i][0], readings[i][1], readings[i][2]);
    for (int axis = 0; axis < 3; ++axis)
      if (std::fabs(subscribers[axis]->sum - bare.sums[axis]) > 1e-6) {
        state.SkipWithError("ours and bare disagree");
        return;
      }
  }
  long allocations = 0;
  const bench::SideBySideSeconds seconds = bench::sideBySide(
      state,
      [&] {
        bench::startCountingAllocations();
        for (const auto& r : readings) ours(r);
        allocations += bench::stopCountingAllocations();
      },
      [&] {
        for (const auto& r : readings) bare.report(r[0], r[1], r[2]);
      });
  benchmark::DoNotOptimize(bare.sums);
  const double count = double(state.iterations()) * kReports;
  state.counters["bare_ns"] = seconds.second / count * 1e9;  // reference only
  bench::reportAgainstBudget(state, "report_us", seconds.first / count * 1e6, 2.0,
                             "one accelerometer report to its subscribers");
  state.counters["allocs"] = double(allocations);
}

// Our side's stages apart, in ns per report: the translator's four events
// (translate_ns), the angles, shaping and smoothing (maths_ns), the three
// raw acceleration sources, which have no subscriber (raw_ns), and the
// three orientation sources, each pushing to its subscriber (push_ns); the
// plug-in's whole handling of a translated report, which runs the last
// three together (plugin_ns); with the bare report (bare_ns) and two floors
// of a push: three calls each made through a weak reference to its target,
// locked for the call as a delivery to a plain target locks it (weak_ns),
// and three made after only a check that the reference has not expired
// (expired_ns).
void BM_ReportStages(benchmark::State& state) {
  Remote remote;
  if (!remote.subscribe()) {
    state.SkipWithError("no orientation source to subscribe to");
    return;
  }
  std::vector<std::array<float, 3>> accelerations, angles;
  WiiOrientation::Options options{};
  std::array<WiiOrientation::Smoother, 3> smoothers{};
  for (const auto& r : remote.readings) {
    remote.translate(r);
    const WiiReport& report = remote.reports.front();
    accelerations.push_back({report.x, report.y, report.z});
    angles.push_back(WiiOrientation::compute(report.x, report.y, report.z, options, &smoothers));
  }
  // Set as the plug-in sets its own leaves, whose kind it knows.
  std::array<std::shared_ptr<DSFloatInfrequent>, 3> raw, orientation;
  for (int axis = 0; axis < 3; ++axis) {
    raw[axis] = std::dynamic_pointer_cast<DSFloatInfrequent>(remote.tree.dataSourceForKeyArray(
        {"Remote", "WiiMote", "Accel.", QString(QChar('X' + axis))}));
    orientation[axis] = std::dynamic_pointer_cast<DSFloatInfrequent>(
        remote.tree.dataSourceForKeyArray(Remote::orientationPath(axis)));
    if (!raw[axis] || !orientation[axis]) {
      state.SkipWithError("the remote's leaves are not immediate float sources");
      return;
    }
  }
  using Deliver = std::function<void(Subscriber&, DataSource*)>;
  const Deliver deliver = [](Subscriber& s, DataSource* source) { s.updated(source); };
  std::array<std::weak_ptr<Subscriber>, 3> weak;
  for (int axis = 0; axis < 3; ++axis) weak[axis] = remote.subscribers[axis];
  BareRemote bare;
  double seconds[8] = {};
  for (auto _ : state) {
    double total = 0;
    const auto timed = [&](int stage, const auto& work) {
      const double s = bench::secondsOf(work);
      seconds[stage] += s;
      total += s;
    };
    timed(0, [&] {
      for (const auto& r : remote.readings) remote.translate(r);
    });
    timed(1, [&] {
      for (const auto& a : accelerations)
        benchmark::DoNotOptimize(WiiOrientation::compute(a[0], a[1], a[2], options, &smoothers));
    });
    timed(2, [&] {
      for (const auto& a : accelerations)
        for (int axis = 0; axis < 3; ++axis) raw[axis]->setNow(a[axis]);
    });
    timed(3, [&] {
      for (const auto& a : angles)
        for (int axis = 0; axis < 3; ++axis) orientation[axis]->setNow(a[axis]);
    });
    timed(4, [&] {
      for (const auto& r : remote.readings) bare.report(r[0], r[1], r[2]);
    });
    timed(6, [&] {
      for (const auto& a : accelerations)
        remote.wii->accelerationChanged(0, a[0], a[1], a[2], nullptr);
    });
    timed(5, [&] {
      for (int i = 0; i < kReports; ++i)
        for (int axis = 0; axis < 3; ++axis)
          if (const auto target = weak[axis].lock()) deliver(*target, orientation[axis].get());
    });
    timed(7, [&] {
      for (int i = 0; i < kReports; ++i)
        for (int axis = 0; axis < 3; ++axis)
          if (!weak[axis].expired()) deliver(*remote.subscribers[axis], orientation[axis].get());
    });
    state.SetIterationTime(total);
  }
  benchmark::DoNotOptimize(bare.sums);
  const double count = double(state.iterations()) * kReports;
  const char* const names[] = {"translate_ns", "maths_ns", "raw_ns",    "push_ns",
                               "bare_ns",      "weak_ns",  "plugin_ns", "expired_ns"};
  for (int stage = 0; stage < 8; ++stage)
    state.counters[names[stage]] = seconds[stage] / count * 1e9;
}

}  // namespace

BENCHMARK(BM_AccelerometerReport)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReportStages)->UseManualTime()->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) { return bench::runWithWidgets(argc, argv); }
