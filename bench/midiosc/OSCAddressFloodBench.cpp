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
// - BM_OSC_NewAddressesThroughAPortIntoATreeOf/N: 2,000 addresses new to an
//   "OSC" level that already holds N, sent by a liblo sender into one of our
//   input ports (its limit at the largest): the time per new address at
//   each size, beside the time per known address (the same 2,000 again) and
//   the machine's load; what a new address adds over a known one is held to
//   its budget.
#include "bench/midiosc/InputBenchSupport.h"
#include "framework/datasource/DSInputNaming.h"
#include "framework/datasource/DataSourceHolder.h"

#include <benchmark/benchmark.h>
#include <lo/lo.h>

#include "bench/Budget.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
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

// What a message costs, through a real liblo sender into our input port:
// the addresses sent in batches, each batch waited for until the OSC thread
// has handled all of it (`handledAll` with the count sent), so that no
// packet waits in the kernel long enough to be dropped. Answers the seconds
// per message.
double throughThePort(inputbench::OurInput& ours, const std::vector<QString>& addresses,
                      float value, const std::function<bool(int sent)>& handledAll) {
  constexpr int kBatch = 200;
  lo_address to = lo_address_new("127.0.0.1", QByteArray::number(ours.port->port()).constData());
  std::vector<QByteArray> paths;
  for (const QString& address : addresses) paths.push_back(address.toLatin1());
  const auto start = Clock::now();
  for (std::size_t first = 0; first < paths.size(); first += kBatch) {
    const std::size_t end = std::min(paths.size(), first + kBatch);
    for (std::size_t i = first; i < end; ++i) lo_send(to, paths[i].constData(), "f", value);
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    while (!handledAll(static_cast<int>(end)) && Clock::now() < deadline) std::this_thread::yield();
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  lo_address_free(to);
  return seconds / static_cast<double>(addresses.size());
}

double loadAverage() {
  double load = -1;
  return getloadavg(&load, 1) == 1 ? load : -1;
}

// 2,000 addresses new to an "OSC" level that already holds N, sent through
// a real liblo sender into one of our input ports (QKOSCManager, its limit
// at the largest), beside the same 2,000 sent again, now known: the time per
// new address at each size, and per known one as its peer.
void BM_OSC_NewAddressesThroughAPortIntoATreeOf(benchmark::State& state) {
  constexpr int kNew = 2000;
  constexpr double kBudgetMicroseconds = 10.0;
  const int existing = static_cast<int>(state.range(0));
  int round = 0;
  double fresh = 0, known = 0;
  for (auto _ : state) {
    state.PauseTiming();
    inputbench::OurInput ours;
    ours.osc.setNewAddressLimit(QKOSCManager::kMaxNewAddressLimit);
    if (!ours.port || !ours.port->isOpen()) {
      state.SkipWithError("no port");
      return;
    }
    for (int i = 0; i < existing; ++i) {
      OSCMessage message(QStringLiteral("/old/%1").arg(i));
      message.addFloat(0.5f);
      ours.dsc.inputNaming().receivedOSCMessage(&message);
    }
    // The port's thread and the sender warmed up, outside the figure.
    std::vector<QString> warming;
    for (int i = 0; i < 200; ++i)
      warming.push_back(QStringLiteral("/warm/%1/%2").arg(round).arg(i));
    const int cold = sourcesUnderOSC(ours.dsc);
    throughThePort(ours, warming, 0.5f,
                   [&](int sent) { return sourcesUnderOSC(ours.dsc) >= cold + sent; });
    const int before = sourcesUnderOSC(ours.dsc);
    std::vector<QString> addresses;
    for (int i = 0; i < kNew; ++i)
      addresses.push_back(QStringLiteral("/new/%1/%2").arg(round).arg(i));
    ++round;
    state.ResumeTiming();
    fresh += throughThePort(ours, addresses, 0.5f,
                            [&](int sent) { return sourcesUnderOSC(ours.dsc) >= before + sent; });
    state.PauseTiming();
    if (sourcesUnderOSC(ours.dsc) != before + kNew) state.SkipWithError("an address was not made");
    // The same addresses again, now known: a batch is handled once its last
    // message set its source (one socket, one thread: in order).
    std::vector<std::shared_ptr<DataSource>> nodes;
    for (const QString& address : addresses)
      nodes.push_back(ours.dsc.dataSourceForKeyArray({QStringLiteral("OSC"), address}));
    known += throughThePort(ours, addresses, 0.25f, [&](int sent) {
      const auto& last = nodes[static_cast<std::size_t>(sent) - 1];
      return !last || last->value() == 0.25f;
    });
    state.ResumeTiming();
  }
  const double iterations = static_cast<double>(state.iterations());
  state.counters["us_per_new_address"] = fresh * 1e6 / iterations;
  state.counters["us_per_known_address"] = known * 1e6 / iterations;
  state.counters["machine_load"] = loadAverage();
  // What a new address adds to a message that reaches a known one.
  bench::reportAgainstBudget(
      state, "us_new_over_known", (fresh - known) * 1e6 / iterations, kBudgetMicroseconds,
      QStringLiteral(
          "%1 addresses new to a level of %2, through a liblo sender into our input port")
          .arg(kNew)
          .arg(existing)
          .toStdString());
}
BENCHMARK(BM_OSC_NewAddressesThroughAPortIntoATreeOf)
    ->Arg(0)
    ->Arg(10000)
    ->Arg(25000)
    ->Arg(50000)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
