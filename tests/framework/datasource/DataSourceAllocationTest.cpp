// The tick walks thousands of nodes 45 times a second: a step must not
// allocate. Every allocation of this program is counted while a thread asks
// for it.
#include "framework/datasource/DSColorHolder.h"
#include "framework/datasource/DSFloatFrequent.h"
#include "framework/datasource/DSFloatInfrequent.h"
#include "framework/datasource/DataSourceController.h"
#include "framework/datasource/DataSourceHolder.h"
#include "tests/framework/datasource/DataSourceFakes.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace {
// Both variables are per thread, so allocations made by other threads while one thread is
// measuring never reach its count.
thread_local bool countingHere = false;
thread_local int allocationsHere = 0;

// The count goes up before malloc runs, so a request that fails is counted too. A size of 0 is
// raised to 1 because malloc(0) may return null, which would be taken here for exhausted memory.
void* allocate(std::size_t size) {
  if (countingHere) ++allocationsHere;
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
}  // namespace

// AddressSanitizer brings its own allocator and checks that what one
// allocator gives the other frees; the counting allocator stays out of its way.
#if !defined(__SANITIZE_ADDRESS__)
void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
// These forms must all end in free, since the memory came from malloc in allocate.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
#define ZAPH_COUNTS_ALLOCATIONS 1
#endif

namespace {

// The caller builds the std::function before the count is reset, so storing the callable is not
// charged to the work.
int allocationsDuring(const std::function<void()>& work) {
  allocationsHere = 0;
  countingHere = true;
  work();
  countingHere = false;
  return allocationsHere;
}

// Keeps a single running number instead of a list, so that receiving a value adds no allocation of
// its own to the count.
class Summing : public DataSourceTarget {
 public:
  void received(DataSource* source) { sum_.store(sum_.load() + source->value()); }
  float sum() const { return sum_.load(); }

 private:
  std::atomic<float> sum_{0.0f};
};

class CountingSwatch : public DSColorHolderDelegate {
 public:
  float rValForColorHolder(DSColorHolder*) override { return 0.1f; }
  float gValForColorHolder(DSColorHolder*) override { return 0.2f; }
  float bValForColorHolder(DSColorHolder*) override { return 0.3f; }
};

TEST(DataSourceAllocation, ATickAndAnImmediateSetAllocateNothing) {
#ifndef ZAPH_COUNTS_ALLOCATIONS
  GTEST_SKIP() << "allocations are not counted under AddressSanitizer";
#endif
  const QString zaph = QStringLiteral("ZAPH");
  DataSourceController dsc(DataSourceController::TickThread::Manual);
  std::vector<std::shared_ptr<DSFloatFrequent>> nodes;
  std::vector<std::shared_ptr<Summing>> targets;
  for (int h = 0; h < 4; ++h) {
    const QString holder = QStringLiteral("h%1").arg(h);
    ASSERT_TRUE(dsc.setDataSource(DataSourceHolder::createWithName(holder), {zaph, holder}));
    for (int n = 0; n < 8; ++n) {
      const QString name = QStringLiteral("n%1").arg(n);
      std::shared_ptr<DSFloatFrequent> node;
      // Odd nodes are the infrequent kind and even ones the frequent kind, so nodes[1] below is
      // infrequent and nodes[0] is frequent.
      if (n % 2)
        node = DSFloatInfrequent::createWithName(name);
      else
        node = DSFloatFrequent::createWithName(name);
      ASSERT_TRUE(dsc.setDataSource(node, {zaph, holder, name}));
      auto target = std::make_shared<Summing>();
      ASSERT_TRUE(dsc.subscribeObject(target, &Summing::received, {zaph, holder, name}));
      nodes.push_back(node);
      targets.push_back(target);
    }
  }
  const auto swatch = DSColorHolder::createWithName("swatch");
  ASSERT_TRUE(dsc.setDataSource(swatch, {zaph, "swatch"}));
  const auto delegate = std::make_shared<CountingSwatch>();
  swatch->setDelegate(delegate);
  const auto red = std::make_shared<Summing>();
  // The test places nothing at R itself; the node comes with the swatch.
  ASSERT_TRUE(dsc.subscribeObject(red, &Summing::received, {zaph, "swatch", "R"}));
  dsc.threadProc();  // first use of this thread's lock bookkeeping

  // Gives all 32 nodes (4 holders of 8) a new value, so the measured tick has deliveries to make.
  for (const auto& node : nodes) node->setValue(0.5f);
  EXPECT_EQ(allocationsDuring([&] { dsc.threadProc(); }), 0);
  // An infrequent node calls its subscribers inside setValue, so this measures the delivery path
  // that runs outside a tick.
  EXPECT_EQ(allocationsDuring([&] { nodes[1]->setValue(0.75f); }), 0);
  EXPECT_GT(red->sum(), 0.0f);
  // Zero allocations would also result from delivering nothing. This target follows h0/n0, which
  // was set to 0.5 just before the measured tick.
  EXPECT_GT(targets[0]->sum(), 0.0f);
  // Calls the operators directly because a compiler may drop a matching new and delete expression,
  // but not these calls.
  EXPECT_GT(allocationsDuring([] { ::operator delete(::operator new(16)); }), 0);  // it counts
}

}  // namespace
