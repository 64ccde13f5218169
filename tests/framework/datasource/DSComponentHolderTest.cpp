/*
 * Checks how component values are pulled from delegates and delivered to subscribers. A colour or
 * point holder placed in the controller's tree gets a child source for each component; a call of
 * threadProc is one tick, which asks the delegate for the values and hands them on. The tick
 * thread is manual, so tests decide when that happens. The built-in mouse source is read the same
 * way, but its position is sampled on the main thread while someone follows it, so some tests must
 * run the event loop before they tick. Pointer arithmetic and display identifiers are checked
 * without a controller.
 */
#include "framework/datasource/DSColorHolder.h"
#include "framework/datasource/DSFloatFrequent.h"
#include "framework/datasource/DSPointHolder.h"
#include "framework/datasource/DataSourceController.h"
#include "framework/datasource/QKDSBuiltIn.h"
#include "platform/threading/ReadGate.h"
#include "tests/framework/datasource/DataSourceFakes.h"

#include <QCursor>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QScreen>
#include <gtest/gtest.h>

#include <thread>

#include <atomic>
#include <functional>

namespace {

// A target too, so that it can be destroyed on the main thread.
class Swatch : public DSColorHolderDelegate, public DataSourceTarget {
 public:
  // The comma counts the call before the component is returned. The three getters share one
  // counter, so a full pull of the colour adds 3.
  float rValForColorHolder(DSColorHolder*) override { return ++calls, r; }
  float gValForColorHolder(DSColorHolder*) override { return ++calls, g; }
  float bValForColorHolder(DSColorHolder*) override { return ++calls, b; }
  float r = 0.1f, g = 0.2f, b = 0.3f;
  std::atomic<int> calls{0};
};

class ComponentHolders : public testing::Test {
 protected:
  // The target records a value at once when it subscribes, 0.0 for a component that has not been
  // pulled yet, and then one for each delivery.
  std::shared_ptr<RecordingTarget> subscribed(const KeyPath& path) {
    auto target = std::make_shared<RecordingTarget>();
    EXPECT_TRUE(dsc.subscribeObject(target, &RecordingTarget::received, path));
    return target;
  }
  // The holder is named after the last part of the path it is placed at. It has no delegate yet;
  // tests set one when they want values.
  std::shared_ptr<DSColorHolder> colorAt(const KeyPath& path) {
    const auto holder = DSColorHolder::createWithName(path.last());
    EXPECT_TRUE(dsc.setDataSource(holder, path));
    return holder;
  }

  DataSourceController dsc{DataSourceController::TickThread::Manual};
};

TEST_F(ComponentHolders, PlacingAColorHolderMakesItsChildrenOnce) {
  const auto holder = colorAt({kZaph, "swatch"});
  std::vector<std::shared_ptr<DataSource>> children;
  for (const char* name : {"R", "G", "B"}) {
    const auto child = dsc.dataSourceForKeyArray({kZaph, "swatch", name});
    ASSERT_NE(child, nullptr) << name;
    EXPECT_EQ(child->sourceType(), DSType::FloatFrequent);
    EXPECT_NE(child->setCall(), nullptr);
    children.push_back(child);
  }
  // The holder moves from below kZaph to the top level. The same child objects must be found at
  // the new path, and a count of 3 shows that the move made no second set.
  ASSERT_TRUE(dsc.changeNameFrom({kZaph, "swatch"}, {"Moved"}));
  EXPECT_EQ(holder->elementDictCount(), 3u);
  EXPECT_EQ(dsc.dataSourceForKeyArray({"Moved", "R"}), children[0]);
  EXPECT_EQ(dsc.dataSourceForKeyArray({"Moved", "B"}), children[2]);
}

TEST_F(ComponentHolders, WithoutADelegateNothingIsDelivered) {
  colorAt({kZaph, "swatch"});
  const auto target = subscribed({kZaph, "swatch", "R"});
  target->values();
  // The count at the subscription is taken as the base, so the test does not depend on how many
  // values subscribing delivers.
  const auto atSubscription = target->values().size();
  dsc.threadProc();
  dsc.threadProc();
  EXPECT_EQ(target->values().size(), atSubscription);
}

TEST_F(ComponentHolders, EveryComponentIsDeliveredEveryTickChangedOrNot) {
  const auto holder = colorAt({kZaph, "swatch"});
  const auto swatch = std::make_shared<Swatch>();
  holder->setDelegate(swatch);
  const auto r = subscribed({kZaph, "swatch", "R"});
  const auto g = subscribed({kZaph, "swatch", "G"});
  const auto b = subscribed({kZaph, "swatch", "B"});
  dsc.threadProc();
  dsc.threadProc();
  // The 0.0 comes from the subscription, which does not pull although the delegate is already set.
  // The two ticks then deliver 0.1 twice: an unchanged value is not held back.
  EXPECT_EQ(r->values(), (std::vector<float>{0.0f, 0.1f, 0.1f}));
  EXPECT_EQ(g->values(), (std::vector<float>{0.0f, 0.2f, 0.2f}));
  EXPECT_EQ(b->values(), (std::vector<float>{0.0f, 0.3f, 0.3f}));
}

// A delegate, plain or destroyed on the main thread, is held through each
// pull, and pulled no more once deleted or gone.
TEST_F(ComponentHolders, NoPullAfterDeletionOrOnceTheDelegateIsGone) {
  const std::pair<const char*, std::function<std::shared_ptr<Swatch>()>> kinds[] = {
      {"plain", [] { return std::make_shared<Swatch>(); }},
      {"main thread", [] { return DataSourceTarget::makeShared<Swatch>(); }}};
  for (const auto& [name, make] : kinds) {
    SCOPED_TRACE(name);
    // Both rounds use the same controller, so each kind gets names of its own.
    const QString deletedName = QStringLiteral("deleted-%1").arg(name);
    const QString keptName = QStringLiteral("kept-%1").arg(name);
    const auto deleted = colorAt({kZaph, deletedName});
    const auto kept = colorAt({kZaph, keptName});
    const auto swatch = make();
    deleted->setDelegate(swatch);
    dsc.threadProc();
    const int perTick = swatch->calls.load();
    EXPECT_EQ(perTick, 3);
    // Placing null removes the holder from the tree. The test still owns both the holder and the
    // delegate, so if the count stays at 3, it is the removal that ended the pulls.
    ASSERT_TRUE(dsc.setDataSource(nullptr, {kZaph, deletedName}));
    dsc.threadProc();
    EXPECT_EQ(swatch->calls.load(), perTick);

    auto gone = make();
    const std::weak_ptr<Swatch> watched = gone;
    kept->setDelegate(gone);
    const auto r = subscribed({kZaph, keptName, "R"});
    dsc.threadProc();
    EXPECT_EQ(r->values().back(), 0.1f);
    // The new value is a marker: a pull made after this point would deliver 0.5 instead of the 0.1
    // already recorded.
    gone->r = 0.5f;
    // This drops the test's own reference. Once the gate has collected, the weak pointer must have
    // expired, which shows that the holder does not keep its delegate alive.
    gone.reset();
    ReadGate::collect();
    EXPECT_TRUE(watched.expired());
    dsc.threadProc();  // the holder does not call a delegate that went away
    EXPECT_EQ(r->values().back(), 0.1f);
  }
}

// The two components have different values, so a mix-up of X and Y would show. Both are exact in
// binary and can be compared with EXPECT_EQ.
TEST_F(ComponentHolders, APointHolderPullsXAndY) {
  struct Pointer : DSPointHolderDelegate {
    float xValForPointHolder(DSPointHolder*) override { return 0.25f; }
    float yValForPointHolder(DSPointHolder*) override { return 0.75f; }
  };
  const auto holder = DSPointHolder::createWithName("pos");
  ASSERT_TRUE(dsc.setDataSource(holder, {kZaph, "pos"}));
  const auto pointer = std::make_shared<Pointer>();
  holder->setDelegate(pointer);
  const auto x = subscribed({kZaph, "pos", "X"});
  const auto y = subscribed({kZaph, "pos", "Y"});
  dsc.threadProc();
  EXPECT_EQ(x->values().back(), 0.25f);
  EXPECT_EQ(y->values().back(), 0.75f);
  EXPECT_EQ(holder->elementDictCount(), 2u);
}

// The global position and the display have y growing downwards from the top; the normalized
// position has y growing upwards from the lower edge.
struct PointerCase {
  const char* name;
  QPointF global;
  QRectF mainDisplay;
  QPointF normalized;
};
// GoogleTest finds this function by its name and argument type and prints the case's name instead
// of its raw bytes.
void PrintTo(const PointerCase& c, std::ostream* os) { *os << c.name; }

class MousePosition : public testing::TestWithParam<PointerCase> {};

// For the display that starts at x 1024, x is (1280 - 1024) / 1024 = 0.25 and y is 1 - 300 / 600 =
// 0.5. Results are not clamped: 2880 / 1920 stays 1.5, which tells that the pointer is on another
// display. An empty display gives 0, 0 rather than a division by zero.
TEST_P(MousePosition, IsMeasuredFromTheMainDisplaysLowerLeftCorner) {
  const PointerCase& c = GetParam();
  const QPointF result = QKDSBuiltIn::normalizedPointer(c.global, c.mainDisplay);
  EXPECT_DOUBLE_EQ(result.x(), c.normalized.x());
  EXPECT_DOUBLE_EQ(result.y(), c.normalized.y());
}

INSTANTIATE_TEST_SUITE_P(
    Positions, MousePosition,
    testing::Values(
        PointerCase{"UpperRight", {1920, 0}, {0, 0, 1920, 1080}, {1.0, 1.0}},
        PointerCase{"LowerLeft", {0, 1080}, {0, 0, 1920, 1080}, {0.0, 0.0}},
        PointerCase{"Centre", {960, 540}, {0, 0, 1920, 1080}, {0.5, 0.5}},
        PointerCase{"MainDisplayNotAtTheOrigin", {1280, 300}, {1024, 0, 1024, 600}, {0.25, 0.5}},
        PointerCase{"AnotherDisplayFallsOutside", {2880, 540}, {0, 0, 1920, 1080}, {1.5, 0.5}},
        PointerCase{"NoDisplay", {100, 100}, {}, {0.0, 0.0}}),
    [](const testing::TestParamInfo<PointerCase>& info) { return std::string(info.param.name); });

TEST_F(ComponentHolders, TheMouseIsDeliveredEveryTick) {
  QKDSBuiltIn* mouse = dsc.builtInDataSources();
  ASSERT_NE(mouse, nullptr);
  const QRectF display = mouse->displayRect();
  // Without a display the normalized position is 0, 0 wherever the pointer is, so there would be
  // nothing to tell apart.
  if (display.isEmpty()) GTEST_SKIP() << "no screen";
  const auto x = subscribed({"Mouse", "X"});
  const auto y = subscribed({"Mouse", "Y"});
  // After the subscriptions, which sample the real pointer at once.
  mouse->setGlobalPointerPosition(QPointF(display.right(), display.top()));
  dsc.threadProc();
  dsc.threadProc();
  EXPECT_EQ(x->values(), (std::vector<float>{0.0f, 1.0f, 1.0f}));
  EXPECT_EQ(y->values(), (std::vector<float>{0.0f, 1.0f, 1.0f}));
}

// A change to how the identifier is computed breaks these cases. A monitor without a serial number
// still gets one, from its connector name.
TEST(MainDisplayIdentifier, IsTheSameInEveryRunAndTellsMonitorsAndConnectorsApart) {
  struct Case {
    const char* name;
    const char* serialNumber;
    std::uint32_t identifier;
  };
  // Fixed values: a per-process seeded hash would change them from run to run.
  const Case cases[] = {
      {"DP-1", "", 0x465cda03u},
      {"DP-1", "ABC123", 0x7521c256u},
      {"HDMI-1", "ABC123", 0x7f43a106u},
      // Where the name ends and the serial number begins matters.
      {"ab", "c", 0xa7b41edcu},
      {"a", "bc", 0x0a61d1bcu},
  };
  for (const Case& c : cases)
    EXPECT_EQ(QKDSBuiltIn::displayIdentifier(c.name, c.serialNumber), c.identifier)
        << c.name << " / " << c.serialNumber;
}

TEST_F(ComponentHolders, TheMouseSourceKeepsTheMainDisplayItWasMadeOn) {
  QKDSBuiltIn* mouse = dsc.builtInDataSources();
  ASSERT_NE(mouse, nullptr);
  const QScreen* screen = QGuiApplication::primaryScreen();
  if (!screen) {
    // 0 stands for no display, which is why a real screen's identifier is checked below to be
    // something else.
    EXPECT_EQ(mouse->mainDisplay(), 0u);
    EXPECT_TRUE(mouse->displayRect().isEmpty());
    return;
  }
  EXPECT_EQ(mouse->mainDisplay(),
            QKDSBuiltIn::displayIdentifier(screen->name(), screen->serialNumber()));
  EXPECT_NE(mouse->mainDisplay(), 0u);
  EXPECT_EQ(mouse->displayRect(), QRectF(screen->geometry()));
}

TEST_F(ComponentHolders, ThePointerIsSampledOnTheMainThreadByTheControllersTimer) {
  QKDSBuiltIn* mouse = dsc.builtInDataSources();
  const QRectF display = mouse->displayRect();
  if (display.isEmpty()) GTEST_SKIP() << "no screen";
  // Not the centre, where a new X server puts the pointer.
  const QPoint spot(static_cast<int>(display.left() + display.width() / 4),
                    static_cast<int>(display.top() + display.height() / 4));
  QCursor::setPos(spot);
  // Some platforms ignore setPos, so the position is read back before anything is expected of it.
  if (QCursor::pos() != spot) GTEST_SKIP() << "this platform does not move the pointer";
  // Taken from the spot itself, because the casts to int may have moved it a little off the exact
  // quarter.
  const QPointF expected = QKDSBuiltIn::normalizedPointer(spot, display);
  const auto x = subscribed({"Mouse", "X"});
  QElapsedTimer waited;
  waited.start();
  // The timer can fire only while this thread runs its event loop. Both sides come from the same
  // calculation, so exact comparison works, and the 5 seconds keep a failure from hanging.
  while (mouse->xValForPointHolder(nullptr) != static_cast<float>(expected.x()) &&
         waited.elapsed() < 5000)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  // Sampling only changes what the mouse source answers; it takes a tick to bring the value to the
  // subscriber.
  dsc.threadProc();
  EXPECT_FLOAT_EQ(x->values().back(), static_cast<float>(expected.x()));
  EXPECT_FLOAT_EQ(mouse->yValForPointHolder(nullptr), static_cast<float>(expected.y()));
}

// Reading the pointer is a round trip to the X server: it is read once a
// tick only while "Mouse" is followed. The first subscription starts the
// sampling at once (from another thread, on the main thread's next turn)
// and the last one gone stops it; with nobody following, no timer runs.
TEST_F(ComponentHolders, ThePointerIsReadOnlyWhileSomeoneFollowsTheMouse) {
  QKDSBuiltIn* mouse = dsc.builtInDataSources();
  const QRectF display = mouse->displayRect();
  if (display.isEmpty()) GTEST_SKIP() << "no screen";
  // The spots lie on one row, an eighth of the width apart. On a display 1920 wide starting at 0,
  // spot(2) is at x 480 and x(2) is 0.25, so each move gives a value of its own.
  const auto spot = [&](int eighths) {
    return QPoint(static_cast<int>(display.left() + display.width() * eighths / 8),
                  static_cast<int>(display.top() + display.height() / 3));
  };
  const auto x = [&](int eighths) {
    return static_cast<float>(QKDSBuiltIn::normalizedPointer(spot(eighths), display).x());
  };
  // Runs the event loop for the whole time, to give a timer that should not exist the chance to
  // show itself. The next helper stops as soon as its value is seen.
  const auto serve = [](int milliseconds) {
    QElapsedTimer served;
    served.start();
    while (served.elapsed() < milliseconds)
      QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  };
  const auto reaches = [&](float value) {
    QElapsedTimer waited;
    waited.start();
    while (mouse->xValForPointHolder(nullptr) != value && waited.elapsed() < 5000)
      QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return mouse->xValForPointHolder(nullptr) == value;
  };
  QCursor::setPos(spot(1));
  if (QCursor::pos() != spot(1)) GTEST_SKIP() << "this platform does not move the pointer";
  // One sample by hand sets a known value, x(1), since nothing else reads the pointer yet.
  mouse->samplePointer();

  EXPECT_FALSE(mouse->pointerFollowed());
  EXPECT_FALSE(mouse->samplingPointer()) << "a timer runs while nobody follows the mouse";
  QCursor::setPos(spot(2));
  serve(300);
  EXPECT_EQ(mouse->xValForPointHolder(nullptr), x(1)) << "read while nobody follows it";

  // Only Y is subscribed to, yet X is checked below: following either component has the whole
  // position sampled. No events are processed before the checks, so the first sample must be taken
  // within the subscription.
  const auto follower = subscribed({"Mouse", "Y"});
  EXPECT_TRUE(mouse->pointerFollowed());
  EXPECT_TRUE(mouse->samplingPointer()) << "the subscription did not start the sampling";
  EXPECT_EQ(mouse->xValForPointHolder(nullptr), x(2)) << "a new follower is not served at once";
  QCursor::setPos(spot(3));
  EXPECT_TRUE(reaches(x(3)));

  // The subscription is removed by target and path, so both must be the ones it was made with.
  dsc.unsubscribeObject(follower.get(), {"Mouse", "Y"});
  EXPECT_FALSE(mouse->pointerFollowed());
  EXPECT_FALSE(mouse->samplingPointer()) << "the last subscription gone left the sampling on";
  QCursor::setPos(spot(4));
  serve(300);
  EXPECT_EQ(mouse->xValForPointHolder(nullptr), x(3)) << "still read once nobody follows it";

  // A subscription made on another thread starts the sampling on the main
  // thread.
  std::shared_ptr<RecordingTarget> fromAnotherThread;
  // The main thread is blocked in join, so the subscription must not wait for it. Sampling can
  // start only when the event loop runs again in the next check, and then finds the pointer still
  // at spot(4).
  std::thread([&] { fromAnotherThread = subscribed({"Mouse", "X"}); }).join();
  EXPECT_TRUE(reaches(x(4)));
  EXPECT_TRUE(mouse->samplingPointer());
  dsc.unsubscribeObject(fromAnotherThread.get(), {"Mouse", "X"});
  EXPECT_FALSE(mouse->samplingPointer());
}

}  // namespace
