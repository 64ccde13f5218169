// Many threads use the tree at once while it ticks: values are set,
// subscriptions come and go, nodes are created, moved and deleted, menus are
// built. Run under ThreadSanitizer (the tsan preset) to find races; in every
// build it checks that no value and no deletion notice is lost.
#include "framework/datasource/DSFloatFrequent.h"
#include "framework/datasource/DSFloatInfreqRepeat.h"
#include "framework/datasource/DSFloatInfrequent.h"
#include "framework/datasource/DataSourceController.h"
#include "framework/datasource/DataSourceHolder.h"
#include "framework/datasource/DataSourceMenus.h"
#include "tests/framework/datasource/DataSourceFakes.h"

#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <thread>

namespace {

// Also the last value each setter writes. A float holds whole numbers of this size exactly, so the
// final checks can compare for equality.
constexpr int kRounds = 4000;
// Kept small so that the churning threads often hit the same name at the same time.
constexpr int kChurnNames = 12;

// Remembers the highest value delivered; values written per node only grow,
// so the last one written is the highest.
class MaxTarget : public DataSourceTarget {
 public:
  // Deliveries may come from several threads at once, so the maximum is raised by compare and
  // swap. A failed exchange reloads seen: with 7 to store over 5, if another thread stores 9
  // first, seen becomes 9 and the loop ends without lowering it.
  void received(DataSource* source) {
    const float value = source->value();
    float seen = max_.load();
    while (value > seen && !max_.compare_exchange_weak(seen, value)) {
    }
    deliveries_.fetch_add(1);
  }
  // Counted rather than flagged, so a notice sent twice shows up as 2.
  void currentDataSourceDeletedUnderMe() override { deletions_.fetch_add(1); }
  float max() const { return max_.load(); }
  int deliveries() const { return deliveries_.load(); }
  int deletions() const { return deletions_.load(); }

 private:
  // Lower than the values written in this test, so a target that received nothing differs from one
  // that received 0.
  std::atomic<float> max_{-1.0f};
  std::atomic<int> deliveries_{0};
  std::atomic<int> deletions_{0};
};

// The number wraps around, so callers may pass k plus an offset: 12 gives n0 again.
KeyPath churnPath(int k) {
  return {kZaph, QStringLiteral("churn"), QStringLiteral("n%1").arg(k % kChurnNames)};
}

class DataSourceStress : public testing::Test {
 protected:
  // Runs before any thread starts. The holders go in before the nodes that are placed below them.
  DataSourceStress() {
    dsc.setDataSource(DataSourceHolder::createWithName("stable"), {kZaph, "stable"});
    dsc.setDataSource(DataSourceHolder::createWithName("churn"), {kZaph, "churn"});
    dsc.setDataSource(DataSourceHolder::createWithName("A"), {kZaph, "A"});
    dsc.setDataSource(DataSourceHolder::createWithName("B"), {kZaph, "B"});
    for (int i = 0; i < 8; ++i) {
      std::shared_ptr<DSFloatFrequent> node;
      // Even nodes wait for a tick to deliver and odd ones deliver on the setting thread, so both
      // ways run side by side.
      if (i % 2)
        node = DSFloatInfreqRepeat::createWithName(QStringLiteral("s%1").arg(i));
      else
        node = DSFloatFrequent::createWithName(QStringLiteral("s%1").arg(i));
      dsc.setDataSource(node, {kZaph, "stable", node->sourceName()});
      stable.push_back(node);
      // The path is read back from the placed node, so the subscription also relies on placement
      // having set it.
      stableTargets.push_back(subscribe(node->pathArray()));
    }
    mover = DSFloatFrequent::createWithName("mover");
    dsc.setDataSource(mover, {kZaph, "A", "mover"});
    moverTarget = subscribe({kZaph, "A", "mover"});
  }

  // Returns null when the controller refuses the subscription, so a caller that stores only
  // non-null results keeps just the targets that are really subscribed.
  std::shared_ptr<MaxTarget> subscribe(const KeyPath& path) {
    auto target = std::make_shared<MaxTarget>();
    return dsc.subscribeObject(target, &MaxTarget::received, path) ? target : nullptr;
  }

  // Writes 1 … kRounds into its nodes (each node has one writer).
  void setter(int first, int step) {
    // With a step of 2, setter(0, 2) writes s0, s2, s4 and s6, and setter(1, 2) the odd ones. Two
    // writers on one node would break the growing order that MaxTarget relies on.
    for (int round = 1; round <= kRounds; ++round) {
      for (std::size_t i = static_cast<std::size_t>(first); i < stable.size();
           i += static_cast<std::size_t>(step))
        stable[i]->setValue(static_cast<float>(round));
      // Only the setter that starts at 0 writes to the mover, which keeps it to one writer as
      // well.
      if (first == 0) mover->setValue(static_cast<float>(round));
    }
  }

  // The seed makes the sequence of operations repeatable, though not how the threads interleave.
  // Results are mostly ignored, because another thread may have changed the same path first.
  void treeChurn(unsigned seed) {
    std::mt19937 random(seed);
    for (int round = 0; round < kRounds; ++round) {
      const int k = static_cast<int>(random() % kChurnNames);
      switch (random() % 5) {
        case 0:
          // The name x does not last: placement renames the node to the last part of its path.
          dsc.setDataSource(DSFloatInfreqRepeat::createWithName("x"), churnPath(k));
          break;
        case 1:
          dsc.setDataSource(nullptr, churnPath(k));
          break;
        case 2:
          // The offset is 1 to 3, which is never a multiple of the twelve names, so a node is not
          // renamed to its own path.
          dsc.changeNameFrom(churnPath(k), churnPath(k + 1 + static_cast<int>(random() % 3)));
          break;
        case 3: {
          const auto holder = DataSourceHolder::createWithName("h");
          // The leaf is tried only if the holder went in. The holder may already be replaced by
          // then, so the second result is not checked.
          if (dsc.setDataSource(holder, churnPath(k)))
            dsc.setDataSource(DSFloatFrequent::createWithName("leaf"), churnPath(k) << "leaf");
          break;
        }
        default:
          // Odd rounds move the mover from A to B and even rounds back. A move whose starting path
          // is empty at that moment fails and changes nothing.
          if (round % 2)
            dsc.changeNameFrom({kZaph, "A", "mover"}, {kZaph, "B", "mover"});
          else
            dsc.changeNameFrom({kZaph, "B", "mover"}, {kZaph, "A", "mover"});
      }
    }
  }

  void subscriberChurn(unsigned seed) {
    std::mt19937 random(seed);
    std::vector<std::shared_ptr<MaxTarget>> temporary;
    for (int round = 0; round < kRounds; ++round) {
      const int k = static_cast<int>(random() % kChurnNames);
      switch (random() % 4) {
        case 0:
          // Only accepted subscriptions are kept, because only those are owed a deletion notice.
          // The targets stay alive until the final count.
          if (auto target = subscribe(churnPath(k))) {
            std::lock_guard<std::mutex> lock(keptMutex);
            kept.push_back(target);
          }
          break;
        case 1:
          if (auto target = subscribe(stable[random() % stable.size()]->pathArray()))
            temporary.push_back(target);
          break;
        case 2:
          if (!temporary.empty()) {
            // Half unsubscribe, half just go away.
            if (random() % 2)
              for (const auto& node : stable)
                dsc.unsubscribeObject(temporary.back().get(), node->pathArray());
            temporary.pop_back();
          }
          break;
        default:
          // The shared pointer keeps the node alive for the call even if another thread deletes it
          // from the tree meanwhile.
          if (const auto node = dsc.dataSourceForKeyArray(churnPath(k)))
            node->setValue(static_cast<float>(round));
      }
    }
  }

  // Asks for input nodes by path under MIDI and subscribes under OSC in every sixteenth round, 250
  // times in all. The targets are released when the function returns, while other threads may
  // still be ticking and setting.
  void input(unsigned seed) {
    std::mt19937 random(seed);
    std::vector<std::shared_ptr<MaxTarget>> targets;
    for (int round = 0; round < kRounds; ++round) {
      const QString name = QStringLiteral("ctrl [%1] ch. 1").arg(random() % 8);
      if (const auto node = dsc.inputSourceForKeyArray({"MIDI", name}))
        node->setValue(static_cast<float>(random() % 128) / 127.0f);
      if (round % 16 == 0)
        if (auto target = subscribe({"OSC", QStringLiteral("/fader/%1").arg(random() % 8)}))
          targets.push_back(target);
    }
  }

  void reader() {
    // A tenth of the rounds, since each one walks the tree several times. The results are dropped:
    // reading during changes is the point.
    for (int round = 0; round < kRounds / 10; ++round) {
      (void)dsc.menus().getDataSourcesMenu();
      (void)dsc.menus().getDataSourceMenuItemArray();
      (void)dsc.description();
      (void)dsc.dataSourceForKeyArray(churnPath(round));
    }
  }

  // Ticks come only from the threadProc calls in the test. Declared first, the controller is
  // destroyed after the nodes and targets below.
  DataSourceController dsc{DataSourceController::TickThread::Manual};
  std::vector<std::shared_ptr<DSFloatFrequent>> stable;
  std::vector<std::shared_ptr<MaxTarget>> stableTargets;
  std::shared_ptr<DSFloatFrequent> mover;
  std::shared_ptr<MaxTarget> moverTarget;
  // Guards kept while two subscriber threads append; the test reads the list after joining them.
  std::mutex keptMutex;
  std::vector<std::shared_ptr<MaxTarget>> kept;
};

TEST_F(DataSourceStress, NoValueOrDeletionNoticeIsLostWhileEverythingChanges) {
  LogCapture quiet;  // moves of nodes that others moved or deleted first are logged
  std::atomic<bool> done{false};
  std::thread ticker([&] {
    while (!done.load()) dsc.threadProc();
  });
  std::vector<std::thread> workers;
  workers.emplace_back([&] { setter(0, 2); });
  workers.emplace_back([&] { setter(1, 2); });
  workers.emplace_back([&] { treeChurn(1); });
  workers.emplace_back([&] { treeChurn(2); });
  workers.emplace_back([&] { subscriberChurn(3); });
  workers.emplace_back([&] { subscriberChurn(4); });
  workers.emplace_back([&] { input(5); });
  workers.emplace_back([&] { reader(); });
  for (auto& worker : workers) worker.join();
  // Set only after the workers are joined, so ticks go on through all of their changes, and the
  // last threadProc below runs alone.
  done.store(true);
  ticker.join();
  dsc.threadProc();  // delivers what the last frequent sets left pending

  for (std::size_t i = 0; i < stable.size(); ++i) {
    ASSERT_NE(stableTargets[i], nullptr);
    EXPECT_EQ(stableTargets[i]->max(), static_cast<float>(kRounds)) << "node " << i;
  }
  // The node moved back and forth all along kept its subscriber.
  ASSERT_NE(moverTarget, nullptr);
  EXPECT_EQ(moverTarget->max(), static_cast<float>(kRounds));
  // A move must not reach subscribers as a deletion.
  EXPECT_EQ(moverTarget->deletions(), 0);
  EXPECT_TRUE(dsc.dataSourceForKeyArray({kZaph, "A", "mover"}) == mover ||
              dsc.dataSourceForKeyArray({kZaph, "B", "mover"}) == mover);

  // Every subscription made under "churn" hears of its node's deletion
  // exactly once.
  ASSERT_TRUE(dsc.setDataSource(nullptr, {kZaph, "churn"}));
  // Some of these nodes were deleted during the churn and the rest went with the holder just now.
  // Either way the count must be 1: 0 is a lost notice, 2 a repeated one.
  for (const auto& target : kept) EXPECT_EQ(target->deletions(), 1);
  // Without this the loop above would also pass if no subscription had been made.
  EXPECT_FALSE(kept.empty());
}

}  // namespace
