/*
 * Exercises the registry that binds frame sources to receivers by name. Taps are created without
 * naming a manager and are adopted by one that already exists. When a name has a source and a
 * receiver, both hold one shared stub: frames are set on the stub and the receiver reads them
 * back. Tests create, rename, rebind and remove taps and compare the manager's tables with what
 * the taps report. The lifetime tests at the end go without the fixture because they decide
 * themselves when a manager exists.
 */
#include "framework/render/QKBufferHolder.h"
#include "framework/taps/QKRTapStub.h"
#include "framework/taps/QKTapManager.h"
#include "platform/gl/TexturePool.h"
#include "tests/framework/taps/TapFixtures.h"
#include "tests/support/LogCapture.h"
#include "tests/support/NotificationCounter.h"
#include "platform/foundation/Log.h"
#include "framework/taps/TapsNotifications.h"
#include "framework/toolkit/RenameNotifications.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <thread>
#include <vector>

namespace {

// The manager's name for no selection. No source is filed under it, and a receiver that picks it
// gives up its stub. It has to be defined ahead of kSequences, which copies it during static
// initialization.
const QString kEmpty = QKTapManager::kEmptyDeselectedString;

gl::TextureHandle frame(QSize size = QSize(4, 4)) {
  return gl::TexturePool::shared().acquire(size);
}

// The sources and receivers of one test, by index, and the checks of the
// registry's invariant against them.
class Taps {
 public:
  explicit Taps(QKTapManager& manager) : manager_(manager) {}
  ~Taps() {
    // Removed sources are still in the map and get prepared a second time here, so
    // prepareToBeDeleted() has to bear being repeated.
    for (auto& [index, source] : sources_) source->prepareToBeDeleted();
    for (auto& [index, receiver] : receivers_) receiver->prepareToBeDeleted();
  }

  void source(int index, const QString& name) {
    // Reusing an index destroys the old layer before the old source, which was given a pointer to
    // it, so the old source has to be removed first.
    layers_[index] = std::make_unique<FakeLayer>(name);
    sources_[index] = QKSTap::create(layers_[index].get());
  }
  void receiver(int index, const QString& name) {
    // An index already in use is rebound rather than recreated, which lets a sequence move one
    // receiver between names.
    if (!receivers_.count(index)) receivers_[index] = QKRTap::create();
    receivers_[index]->useTapNamed(name);
  }
  // The source stays in the map, so that expectInvariant() goes on checking that it has no stub.
  void removeSource(int index) { sources_.at(index)->prepareToBeDeleted(); }
  void removeReceiver(int index) {
    receivers_.at(index)->prepareToBeDeleted();
    receivers_.erase(index);
  }
  void renameSource(int index, const QString& name) { sources_.at(index)->changeTapNameTo(name); }
  QKSTap& sourceAt(int index) { return *sources_.at(index); }
  QKRTap& receiverAt(int index) { return *receivers_.at(index); }

  // "name=source index" for every stub, sorted.
  QString stubs() const {
    QStringList entries;
    const auto table = manager_.rTapStubDict();
    for (auto it = table.cbegin(); it != table.cend(); ++it)
      entries << QStringLiteral("%1=%2").arg(it.key()).arg(indexOf(it.value()->sTap()));
    entries.sort();
    return entries.join(QLatin1Char(','));
  }

  // A stub exactly while a name has a source and receivers; the source and
  // every receiver of the name share it; everyone else has none.
  void expectInvariant() const {
    const auto table = manager_.rTapStubDict();
    for (const auto& [index, source] : sources_) {
      const QString name = source->tapName();
      SCOPED_TRACE(("source " + name).toStdString());
      if (manager_.sTapNamed(name) != source.get()) {  // removed, displaced or nameless
        EXPECT_EQ(source->stub(), nullptr);
        continue;
      }
      const bool served = !manager_.rTapsForName(name).empty();
      EXPECT_EQ(served, table.contains(name));
      EXPECT_EQ(source->stub(), served ? table.value(name) : nullptr);
      if (served) {
        EXPECT_EQ(table.value(name)->sTap(), source.get());
      }
    }
    for (const auto& [index, receiver] : receivers_) {
      const QString name = receiver->lastSelectedTapName();
      const auto listed = manager_.rTapsForName(name);
      SCOPED_TRACE(("receiver of " + name).toStdString());
      EXPECT_EQ(QKTapManager::isValidTapName(name),
                std::count(listed.begin(), listed.end(), receiver.get()) == 1);
      // For a name without a stub, value() gives a null pointer, so this also checks that such a
      // receiver has none.
      EXPECT_EQ(receiver->stub(), table.value(name));
    }
    // The loops above start from the taps. This one starts from the table and finds stubs left
    // behind under names that no tap here still uses.
    for (auto it = table.cbegin(); it != table.cend(); ++it) {
      EXPECT_NE(manager_.sTapNamed(it.key()), nullptr) << it.key().toStdString();
      EXPECT_FALSE(manager_.rTapsForName(it.key()).empty()) << it.key().toStdString();
    }
  }

 private:
  // Finds the source by address. A detached stub, whose source is null, gives −1 and so shows up
  // as a text such as "A=-1", which no step expects.
  int indexOf(const QKSTap* tap) const {
    for (const auto& [index, source] : sources_)
      if (source.get() == tap) return index;
    return -1;
  }

  QKTapManager& manager_;
  // Declared before the sources so as to be destroyed after them, since the sources were created
  // with plain pointers to these layers.
  std::map<int, std::unique_ptr<FakeLayer>> layers_;
  std::map<int, std::shared_ptr<QKSTap>> sources_;
  std::map<int, std::shared_ptr<QKRTap>> receivers_;
};

enum class Op { Source, Receiver, RemoveSource, RemoveReceiver, RenameSource };

struct Step {
  Op op;
  int index;
  QString name;
  QString stubs;  // expected after the step
};

struct Sequence {
  const char* label;
  std::vector<Step> steps;
};

// GoogleTest finds this by argument-dependent lookup and prints the label in place of the raw
// bytes of the struct.
void PrintTo(const Sequence& sequence, std::ostream* os) { *os << sequence.label; }

// Receivers move along when their source is renamed, so after A becomes B a new receiver of A
// finds nothing and the text stays "B=0". Renaming to kEmpty leaves the binding as it was. The
// latest source to take a name wins, by creation or by rename. A displaced one may then be renamed
// or removed without touching the winner, as in DuplicateSource, where "A=1" outlasts both steps
// on source 0.
const Sequence kSequences[] = {
    {"ReceiverBeforeSource",
     {{Op::Receiver, 0, "A", ""}, {Op::Source, 0, "A", "A=0"}, {Op::Receiver, 1, "A", "A=0"}}},
    {"LastReceiverLeaves",
     {{Op::Source, 0, "A", ""},
      {Op::Receiver, 0, "A", "A=0"},
      {Op::Receiver, 1, "A", "A=0"},
      {Op::RemoveReceiver, 0, {}, "A=0"},
      {Op::Receiver, 1, kEmpty, ""},
      {Op::Receiver, 1, "A", "A=0"}}},
    {"SourceDeletedAndRecreated",
     {{Op::Source, 0, "A", ""},
      {Op::Receiver, 0, "A", "A=0"},
      {Op::Receiver, 1, "A", "A=0"},
      {Op::RemoveSource, 0, {}, ""},
      {Op::Source, 1, "A", "A=1"}}},
    {"MovingBetweenNames",
     {{Op::Source, 0, "A", ""},
      {Op::Source, 1, "B", ""},
      {Op::Receiver, 0, "A", "A=0"},
      {Op::Receiver, 0, "B", "B=1"},
      {Op::Receiver, 0, "B", "B=1"},
      {Op::Receiver, 0, "", ""},
      {Op::Receiver, 0, "A", "A=0"}}},
    {"RenameWithReceivers",
     {{Op::Source, 0, "A", ""},
      {Op::Receiver, 0, "A", "A=0"},
      {Op::RenameSource, 0, "B", "B=0"},
      {Op::Receiver, 1, "A", "B=0"},
      {Op::RenameSource, 0, "B", "B=0"},
      {Op::RenameSource, 0, kEmpty, "B=0"}}},
    {"RenameOntoATakenName",
     {{Op::Source, 0, "A", ""},
      {Op::Source, 1, "B", ""},
      {Op::Receiver, 0, "A", "A=0"},
      {Op::Receiver, 1, "B", "A=0,B=1"},
      {Op::RenameSource, 0, "B", "B=0"},
      {Op::RemoveSource, 1, {}, "B=0"}}},
    {"DuplicateSource",
     {{Op::Source, 0, "A", ""},
      {Op::Receiver, 0, "A", "A=0"},
      {Op::Source, 1, "A", "A=1"},
      {Op::RenameSource, 0, "C", "A=1"},
      {Op::RemoveSource, 0, {}, "A=1"},
      {Op::RemoveSource, 1, {}, ""}}},
};

class TapSequenceTest : public testing::TestWithParam<Sequence> {};

// Each sequence gets a fresh manager, made before the taps, which are thus destroyed while it
// still exists. Text and invariant are checked after each step, so a wrong state that a later step
// would repair is still caught.
TEST_P(TapSequenceTest, KeepsOneSharedStubExactlyWhileANameHasBothSides) {
  QKTapManager manager;
  LogCapture log;
  Taps taps(manager);
  int number = 0;
  for (const Step& step : GetParam().steps) {
    SCOPED_TRACE("step " + std::to_string(++number));
    switch (step.op) {
      case Op::Source:
        taps.source(step.index, step.name);
        break;
      case Op::Receiver:
        taps.receiver(step.index, step.name);
        break;
      case Op::RemoveSource:
        taps.removeSource(step.index);
        break;
      case Op::RemoveReceiver:
        taps.removeReceiver(step.index);
        break;
      case Op::RenameSource:
        taps.renameSource(step.index, step.name);
        break;
    }
    EXPECT_EQ(taps.stubs().toStdString(), step.stubs.toStdString());
    taps.expectInvariant();
  }
}

// The label becomes part of the test's name, so labels have to be unique and made of letters,
// digits or underscores.
INSTANTIATE_TEST_SUITE_P(Sequences, TapSequenceTest, testing::ValuesIn(kSequences),
                         [](const auto& info) { return std::string(info.param.label); });

class TapManagerTest : public testing::Test {
 protected:
  QKTapManager manager;
  Taps taps{manager};
};

TEST_F(TapManagerTest, RebindingToTheSameNameKeepsTheStubAndANewReceiverGetsAFreshOne) {
  taps.source(0, "A");
  taps.receiver(0, "A");
  // Holding the stub also keeps its address from being reused, without which the later comparison
  // with a new stub would prove nothing.
  const auto first = taps.receiverAt(0).stub();
  taps.receiver(0, "A");
  EXPECT_EQ(taps.receiverAt(0).stub(), first);
  taps.removeReceiver(0);
  taps.receiver(1, "A");
  EXPECT_NE(taps.receiverAt(1).stub(), nullptr);
  EXPECT_NE(taps.receiverAt(1).stub(), first);
  EXPECT_EQ(first->sTap(), nullptr);  // the dropped stub is detached
}

TEST_F(TapManagerTest, ADisplacedSourceIsDetachedAndLogged) {
  LogCapture log;
  taps.source(0, "A");
  taps.receiver(0, "A");
  // Kept to show that the old stub is cut off from its source: the name's receiver gets a new
  // stub, not the old one pointed at the new source.
  const auto firstStub = taps.sourceAt(0).stub();
  taps.source(1, "A");
  EXPECT_EQ(taps.sourceAt(0).stub(), nullptr);
  EXPECT_EQ(firstStub->sTap(), nullptr);
  EXPECT_EQ(manager.sTapNamed("A"), &taps.sourceAt(1));
  EXPECT_EQ(log.lines().filter("a second tap source named A").size(), 1);
  // Removing or renaming the displaced one posts nothing.
  NotificationCounter reloads(QString::fromLatin1(TapsNotifications::TapReloadSTapList));
  taps.renameSource(0, "C");
  taps.removeSource(0);
  EXPECT_EQ(reloads.count(), 0);
  EXPECT_EQ(manager.sTapKeyArray(), QStringList{"A"});
}

// The line about a displaced source is written while a frame may want the
// manager's lock for its tap pass: a console that takes its time with the
// line (a terminal paused, a pipe nobody drains) keeps no frame waiting.
TEST_F(TapManagerTest, LoggingADisplacedSourceKeepsNoFrameWaiting) {
  struct Case {
    const char* name;
    std::function<void(Taps&)> displace;
    int winner;  // the source filed under "A" after it
  };
  const std::vector<Case> cases = {
      {"a second source of the name appears", [](Taps& t) { t.source(2, "A"); }, 2},
      {"a source is renamed to a name in use", [](Taps& t) { t.renameSource(1, "A"); }, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Taps own(manager);
    own.source(0, "A");
    own.receiver(0, "A");
    own.source(1, "B");
    std::promise<void> writing;
    std::promise<bool> frameTook;
    std::shared_future<bool> took = frameTook.get_future().share();
    // The sink runs inside the displacement. It signals that the line is being written, then
    // stalls until the other thread reports or five seconds pass. A second matching line would
    // make set_value() throw, so a case must log exactly one.
    const Log::Sink before = Log::setSink([&writing, took](const QString& line) {
      if (!line.contains(QStringLiteral("a second tap source"))) return;
      writing.set_value();
      took.wait_for(std::chrono::seconds(5));  // the console is slow meanwhile
    });
    // Plays the frame: it waits until the sink is at work and tries the lock at that moment. If
    // the line were written under the lock, try_lock() would fail and false would reach the check
    // below.
    std::thread frame([&] {
      writing.get_future().wait();
      // What the tap pass takes, only tried here so that the test cannot hang.
      const bool free = manager.link()->mutex.try_lock();
      if (free) manager.link()->mutex.unlock();
      frameTook.set_value(free);
    });
    c.displace(own);
    frame.join();
    // The sink refers to locals of this loop, so the earlier one is put back before they go.
    Log::setSink(before);
    EXPECT_TRUE(took.get()) << "the frame's tap pass waited for the log line";
    EXPECT_EQ(manager.sTapNamed("A"), &own.sourceAt(c.winner));
  }
}

// Two managers alive (two compositors in one process): the one that took
// a tap last keeps it, and the other forgets it, so that a tap gone since
// is never touched through the first manager's tables when it goes.
TEST_F(TapManagerTest, ATapTakenByALaterManagerIsForgottenByTheEarlierOne) {
  // Made after the fixture's manager, so it ends up with the taps below, although Taps still does
  // its lookups in the earlier one. Both taps are removed while it lives; the last check then
  // reads the earlier manager's table, which must hold no trace of them.
  auto later = std::make_unique<QKTapManager>();
  taps.source(0, "A");
  taps.receiver(0, "A");
  EXPECT_EQ(taps.sourceAt(0).tapManager(), later.get());
  EXPECT_TRUE(manager.sTapKeyArray().isEmpty());
  EXPECT_TRUE(manager.rTapsForName("A").empty());
  EXPECT_EQ(later->sTapKeyArray(), QStringList{"A"});
  EXPECT_EQ(later->rTapsForName("A").size(), 1u);
  taps.removeSource(0);
  taps.removeReceiver(0);
  later.reset();
  EXPECT_TRUE(manager.rTapStubDict().isEmpty());
}

TEST_F(TapManagerTest, SourcesWithoutAValidNameAreNeverFiled) {
  LogCapture log;
  NotificationCounter reloads(QString::fromLatin1(TapsNotifications::TapReloadSTapList));
  for (const QString& name : {QString(), kEmpty}) {
    taps.source(0, name);
    taps.receiver(0, name);
    taps.removeSource(0);
  }
  EXPECT_TRUE(manager.sTapKeyArray().isEmpty());
  EXPECT_TRUE(manager.rTapsForName(kEmpty).empty());
  EXPECT_EQ(reloads.count(), 0);
  EXPECT_EQ(log.lines().filter("is not listed").size(), 2);
}

TEST_F(TapManagerTest, ReloadsCarryTheChange) {
  NotificationCounter reloads(QString::fromLatin1(TapsNotifications::TapReloadSTapList));
  taps.source(0, "A");
  taps.renameSource(0, "B");
  taps.removeSource(0);
  // One note per change, in order. The deletion carries B, the name at that moment, not the A the
  // source was created with.
  const std::vector<QVariantMap> expected = {
      {{"reason", "createTap"}, {"createdTapName", "A"}},
      {{"reason", "changeName"},
       {RenameNotifications::kOldNameKey, "A"},
       {RenameNotifications::kNewNameKey, "B"}},
      {{"reason", "deleteTap"}, {"deletedTapName", "B"}},
  };
  ASSERT_EQ(reloads.count(), 3);
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(reloads.notes()[i].userInfo, expected[i]) << i;
    EXPECT_EQ(reloads.notes()[i].object, &manager);
  }
}

// Aux is listed before Camera though created after it, and Inner (index 1) before Back (index 2).
// The second member of an item is the layer's depth, and the third is true for layers and false
// for inputs. An empty item heads each menu and remains when the taps are gone.
TEST_F(TapManagerTest, MenusListInputsFirstThenLayersInLayerOrderIndentedByDepth) {
  FakeLayer back("Back", 2, 0);
  FakeLayer inner("Inner", 1, 2);
  auto backTap = QKSTap::create(&back);
  auto innerTap = QKSTap::create(&inner);
  auto camera = InputTap::create("Camera");
  auto movie = InputTap::create("Aux");
  const QKTapMenuItem none;
  const QKTapMenuItem aux{"Aux", 0, false};
  const QKTapMenuItem cam{"Camera", 0, false};
  const QKTapMenuItem in{"Inner", 2, true};
  const QKTapMenuItem bk{"Back", 0, true};
  EXPECT_EQ(manager.sortedSTapMenu(), (QKTapManager::Menu{none, aux, cam, in, bk}));
  EXPECT_EQ(manager.sortedLayerSTapMenu(), (QKTapManager::Menu{none, in, bk}));
  EXPECT_EQ(manager.sortedInputSTapMenu(), (QKTapManager::Menu{none, aux, cam}));
  EXPECT_EQ(manager.sTapKeyArraySortedByIndex(), (QStringList{"Aux", "Camera", "Inner", "Back"}));
  EXPECT_EQ(manager.layerForSTapNamed("Inner"), &inner);
  EXPECT_EQ(manager.layerForSTapNamed("Camera"), nullptr);
  for (auto* tap : {backTap.get(), innerTap.get(), static_cast<QKSTap*>(camera.get()),
                    static_cast<QKSTap*>(movie.get())})
    tap->prepareToBeDeleted();
  EXPECT_EQ(manager.sortedSTapMenu(), QKTapManager::Menu{none});
}

TEST_F(TapManagerTest, StubsComeDeepestFirst) {
  FakeLayer top("Top", 0, 0);
  FakeLayer deep("Deep", 1, 3);
  FakeLayer mid("Mid", 2, 1);
  std::vector<std::shared_ptr<QKSTap>> sources;
  std::vector<std::shared_ptr<QKRTap>> receivers;
  for (FakeLayer* layer : {&top, &deep, &mid}) {
    sources.push_back(QKSTap::create(layer));
    receivers.push_back(QKRTap::create());
    receivers.back()->useTapNamed(layer->layerName());
  }
  // The order is read under the manager's lock. QKTapManager has lock() and unlock() of its own,
  // as std::lock_guard requires.
  const auto passOrder = [&] {
    std::lock_guard<QKTapManager> lock(manager);
    QStringList order;
    for (const auto& stub : manager.stubsDeepestFirst()) order << stub->sTap()->tapName();
    return order;
  };
  EXPECT_EQ(passOrder(), (QStringList{"Deep", "Mid", "Top"}));
  // Setting the depth sends no notice, so the next call has to take depths anew: Top 5, Deep 3,
  // Mid 1.
  top.setDepth(5);
  EXPECT_EQ(passOrder(), (QStringList{"Top", "Deep", "Mid"}));
  // Index 1 is the one receiver of Deep, so its stub leaves the order until the name is picked
  // again.
  receivers[1]->useTapNamed(kEmpty);
  EXPECT_EQ(passOrder(), (QStringList{"Top", "Mid"}));
  receivers[1]->useTapNamed("Deep");
  EXPECT_EQ(passOrder(), (QStringList{"Top", "Deep", "Mid"}));
  for (auto& tap : sources) tap->prepareToBeDeleted();
  for (auto& tap : receivers) tap->prepareToBeDeleted();
}

TEST_F(TapManagerTest, SizeUpdatesFollowBoundsChangesAndEveryBufferFrame) {
  taps.source(0, "A");
  CountingDelegate first;
  CountingDelegate second;
  taps.receiver(0, "A");
  taps.receiver(1, "A");
  taps.receiverAt(0).setDelegate(&first);
  taps.receiverAt(1).setDelegate(&second);
  const auto stub = taps.sourceAt(0).stub();
  const auto buffer = QKBufferHolder::create(QSizeF(8, 8));
  struct Case {
    const char* what;
    std::function<void()> act;
    int updates;  // each receiver's count after it
  };
  // A texture frame reports a size update when it is the first or follows boundsChanged(), which
  // by itself reports nothing. Both buffer frames report, even with the same buffer, and a null
  // buffer does not. So the counts run 1, 1, 1, 2, 2, 3, 4, 4.
  const Case cases[] = {
      {"first frame", [&] { stub->setTextureRef(frame()); }, 1},
      {"next frame", [&] { stub->setTextureRef(frame()); }, 1},
      {"bounds changed", [&] { taps.sourceAt(0).boundsChanged(); }, 1},
      {"frame after it", [&] { stub->setTextureRef(frame()); }, 2},
      {"and the next", [&] { stub->setTextureRef(frame()); }, 2},
      {"buffer frame", [&] { stub->setTextureRefFromOpenGLBufferRef(buffer); }, 3},
      {"another buffer frame", [&] { stub->setTextureRefFromOpenGLBufferRef(buffer); }, 4},
      {"no buffer", [&] { stub->setTextureRefFromOpenGLBufferRef(nullptr); }, 4},
  };
  for (const Case& c : cases) {
    c.act();
    EXPECT_EQ(first.updates.load(), c.updates) << c.what;
    EXPECT_EQ(second.updates.load(), c.updates) << c.what;
  }
  // The null buffer also cleared the frame. The next buffer raises both counts to 5; after
  // receiver 0 is gone, one more update takes the second to 6.
  EXPECT_TRUE(taps.receiverAt(0).getTextureRef().isNull());
  stub->setTextureRefFromOpenGLBufferRef(buffer);
  EXPECT_TRUE(taps.receiverAt(1).getTextureRef().sameTexture(buffer->bufferRef()));
  taps.receiverAt(0).prepareToBeDeleted();
  stub->boundsChanged();
  stub->setTextureRef(frame());
  EXPECT_EQ(first.updates.load(), 5);  // gone: not told any more
  EXPECT_EQ(second.updates.load(), 6);
}

TEST_F(TapManagerTest, AFrameHandedOutOutlivesItsStub) {
  taps.source(0, "A");
  taps.receiver(0, "A");
  auto stub = taps.sourceAt(0).stub();
  const gl::TextureHandle given = frame(QSize(6, 5));
  stub->setTextureRef(given);
  // This handle keeps the texture by itself: the receiver goes, the stub gets another frame, the
  // stub goes, and the held texture is unchanged.
  const gl::TextureHandle held = taps.receiverAt(0).getTextureRef();
  taps.removeReceiver(0);  // the manager drops the stub
  EXPECT_EQ(taps.sourceAt(0).stub(), nullptr);
  stub->setTextureRef(frame());  // a producer still holding it
  stub.reset();
  EXPECT_TRUE(held.sameTexture(given));
  EXPECT_EQ(held.size(), QSize(6, 5));
}

TEST_F(TapManagerTest, RectangleFramesAreRefused) {
  LogCapture log;
  Log::resetLimits();
  taps.source(0, "A");
  taps.receiver(0, "A");
  taps.sourceAt(0).stub()->setTextureRef(
      gl::TexturePool::shared().acquire(QSize(4, 4), gl::TextureTarget::Rectangle));
  EXPECT_TRUE(taps.receiverAt(0).getTextureRef().isNull());
  EXPECT_TRUE(log.contains("must be a 2D texture"));
}

TEST_F(TapManagerTest, SourceSizeComesFromTheBoundSource) {
  auto camera = InputTap::create("Camera");
  taps.receiver(0, "Camera");
  EXPECT_EQ(taps.receiverAt(0).sourceSize(), QSizeF(320, 240));
  taps.source(0, "Layer");
  taps.receiver(0, "Layer");
  EXPECT_EQ(taps.receiverAt(0).sourceSize(), QSizeF(64, 48));
  taps.receiver(0, "Nothing");
  EXPECT_EQ(taps.receiverAt(0).sourceSize(), QSizeF(0, 0));
  EXPECT_TRUE(taps.receiverAt(0).getTextureRef().isNull());
  camera->prepareToBeDeleted();
}

TEST(TapManagerLifetimeTest, TapsOutlivingTheManagerFindItGone) {
  auto manager = std::make_unique<QKTapManager>();
  FakeLayer layer("A");
  auto source = QKSTap::create(&layer);
  auto receiver = QKRTap::create();
  receiver->useTapNamed("A");
  const auto stub = receiver->stub();
  ASSERT_NE(stub, nullptr);
  // Destroying the manager has to clear the links held by the receiver and the stub. The calls
  // after it must then work without a registry, and renaming still changes the source's own name.
  manager.reset();
  EXPECT_EQ(receiver->tapManager(), nullptr);
  EXPECT_EQ(receiver->stub(), nullptr);
  EXPECT_EQ(stub->sTap(), nullptr);
  stub->setTextureRef(frame());
  receiver->useTapNamed("B");
  source->changeTapNameTo("C");
  EXPECT_EQ(source->tapName(), "C");
  receiver->prepareToBeDeleted();
  source->prepareToBeDeleted();
}

// Uses no fixture, as that would bring a manager. With NDEBUG the failed check is logged and
// creation goes on. Otherwise it ends the process, so the call runs in a child process whose error
// output is matched.
TEST(TapManagerLifetimeTest, ATapWithoutAManagerIsAFailedCheck) {
#ifdef NDEBUG
  LogCapture log;
  auto receiver = QKRTap::create();
  EXPECT_TRUE(log.contains("no tap manager adopted a tap"));
  receiver->prepareToBeDeleted();
#else
  EXPECT_DEATH(QKRTap::create(), "no tap manager");
#endif
}

TEST(TapManagerLifetimeTest, AReceiverNotPreparedPreparesItself) {
  QKTapManager manager;
  LogCapture log;
  FakeLayer layer("A");
  auto source = QKSTap::create(&layer);
  auto receiver = QKRTap::create();
  receiver->useTapNamed("A");
  // Drops the last reference without prepareToBeDeleted(), so the destructor has to unregister the
  // receiver. It can run here only as long as the manager holds no owning pointer to it.
  receiver.reset();
  EXPECT_TRUE(manager.rTapsForName("A").empty());
  EXPECT_EQ(source->stub(), nullptr);
  EXPECT_TRUE(log.contains("wasn't prepped for deletion"));
  source->prepareToBeDeleted();
}

}  // namespace
