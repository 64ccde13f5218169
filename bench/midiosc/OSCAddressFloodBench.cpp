// A peer sending ever new OSC addresses: each one the tree lacks makes a
// source. Two measures, each with its conditions in its name:
//
// - BM_OSC_FloodThenLiveAddress: over loopback into one of our input ports
//   (the default limit of new addresses per port, 10,000, or the largest,
//   1,000,000, which makes every one), 50,000 distinct addresses sent at
//   25,000 a second, then one message to a live control ("/fader/1",
//   subscribed). live_ms is the time from the live message's send to its
//   subscriber's action (60,000: it never came); sources_made how many flood
//   addresses became sources.
// - BM_OSC_NewAddressesIntoATreeOf/N: 2,000 addresses new to an "OSC" level
//   that already holds N, handed to the data-source controller (no port, so
//   no port's limit): the time per new address at each size.
#include "bench/midiosc/InputBenchSupport.h"
#include "framework/datasource/DSInputNaming.h"
#include "framework/datasource/DataSourceHolder.h"

#include <benchmark/benchmark.h>
#include <lo/lo.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kFlood = 50000;
constexpr double kFloodPerSecond = 25000.0;
constexpr float kLiveValue = 0.625f;

std::vector<char> floodPacket(int i) {
  return inputbench::packet(0.5f, QStringLiteral("/flood/%1").arg(i).toLatin1().constData());
}

// Notes when the live value reaches it.
class LiveSubscriber : public DataSourceTarget {
 public:
  void dataSourceUpdated(DataSource* source) {
    if (source->value() == kLiveValue && arrivedAt.load() == 0)
      arrivedAt.store(Clock::now().time_since_epoch().count());
  }
  std::atomic<Clock::rep> arrivedAt{0};
};

void waitUntil(Clock::time_point due) {
  for (auto now = Clock::now(); now < due; now = Clock::now()) {
    if (due - now > std::chrono::microseconds(200))
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    else
      std::this_thread::yield();
  }
}

int sourcesUnderOSC(DataSourceController& dsc) {
  const auto root = dsc.dataSourceForKeyArray({QStringLiteral("OSC")});
  const DataSourceHolder* holder = root ? root->asHolder() : nullptr;
  return holder ? static_cast<int>(holder->elementDictCount()) : 0;
}

void BM_OSC_FloodThenLiveAddress(benchmark::State& state) {
  std::vector<std::vector<char>> flood;
  flood.reserve(kFlood);
  for (int i = 0; i < kFlood; ++i) flood.push_back(floodPacket(i));
  const std::vector<char> live = inputbench::packet(kLiveValue);
  double liveTotal = 0, liveWorst = 0;
  int made = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto ours = std::make_unique<inputbench::OurInput>();
    if (state.range(0) > 0) ours->osc.setNewAddressLimit(static_cast<int>(state.range(0)));
    auto subscriber = std::make_shared<LiveSubscriber>();
    ours->dsc.subscribeObject(subscriber, &LiveSubscriber::dataSourceUpdated,
                              {QStringLiteral("OSC"), QStringLiteral("/fader/1")});
    if (!ours->port || !ours->port->isOpen()) {
      state.SkipWithError("no port");
      return;
    }
    const int before = sourcesUnderOSC(ours->dsc);
    state.ResumeTiming();

    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(ours->port->port()));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to);
    const auto start = Clock::now();
    for (int i = 0; i < kFlood; ++i) {
      waitUntil(start + std::chrono::duration_cast<Clock::duration>(
                            std::chrono::duration<double>(i / kFloodPerSecond)));
      ::send(fd, flood[i].data(), flood[i].size(), 0);
    }
    const auto sent = Clock::now();
    ::send(fd, live.data(), live.size(), 0);
    ::close(fd);
    const auto deadline = sent + std::chrono::seconds(60);
    while (subscriber->arrivedAt.load() == 0 && Clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    const Clock::rep arrived = subscriber->arrivedAt.load();
    const double ms = arrived ? std::chrono::duration<double, std::milli>(
                                    Clock::time_point(Clock::duration(arrived)) - sent)
                                    .count()
                              : 60000.0;

    state.PauseTiming();
    liveTotal += ms;
    liveWorst = std::max(liveWorst, ms);
    made = sourcesUnderOSC(ours->dsc) - before;
    ours.reset();
    state.ResumeTiming();
  }
  state.counters["live_ms"] = liveTotal / static_cast<double>(state.iterations());
  state.counters["live_worst_ms"] = liveWorst;
  state.counters["sources_made"] = made;
}
BENCHMARK(BM_OSC_FloodThenLiveAddress)
    ->Name("BM_OSC_FloodThenLiveAddress/50000_new_addresses_at_25000_per_s/limit(0_is_default)")
    ->Arg(0)
    ->Arg(1000000)
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_OSC_NewAddressesIntoATreeOf(benchmark::State& state) {
  constexpr int kNew = 2000;
  const int existing = static_cast<int>(state.range(0));
  int round = 0;
  double seconds = 0;
  for (auto _ : state) {
    state.PauseTiming();
    FakeInputApp app;
    DataSourceController dsc(DataSourceController::TickThread::Manual);
    app.dsc = &dsc;
    dsc.setAppController(&app);
    dsc.awakeFromNib();
    const auto send = [&dsc](const QString& address) {
      OSCMessage message(address);
      message.addFloat(0.5f);
      dsc.inputNaming().receivedOSCMessage(&message);
    };
    for (int i = 0; i < existing; ++i) send(QStringLiteral("/old/%1").arg(i));
    std::vector<QString> fresh;
    for (int i = 0; i < kNew; ++i) fresh.push_back(QStringLiteral("/new/%1/%2").arg(round).arg(i));
    ++round;
    state.ResumeTiming();
    const auto start = Clock::now();
    for (const QString& address : fresh) send(address);
    seconds += std::chrono::duration<double>(Clock::now() - start).count();
    state.PauseTiming();
    if (sourcesUnderOSC(dsc) != existing + kNew) state.SkipWithError("an address was not made");
    state.ResumeTiming();
  }
  const double handled = static_cast<double>(state.iterations() * kNew);
  state.counters["us_per_new_address"] = seconds * 1e6 / handled;
  state.counters["new_addresses_per_s"] = handled / seconds;
}
BENCHMARK(BM_OSC_NewAddressesIntoATreeOf)
    ->Arg(0)
    ->Arg(10000)
    ->Arg(20000)
    ->Arg(45000)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
