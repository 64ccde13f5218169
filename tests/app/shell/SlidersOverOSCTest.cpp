// A Sliders plug-in in ZAPH's process: slider "1" learns an OSC address sent
// over loopback, and its value reaches a subscriber of ["Sliders 1", "1"] on
// the data-source tick; the plug-ins' snapshot, restored after they were all
// deleted, keeps the binding. A console's very first message to a bound
// address shows at once.
#include "app/plugins/manager/QKPluginManager.h"
#include "app/plugins/sliders/Sliders.h"
#include "app/shell/AppController.h"
#include "framework/controls/QKSliderCell.h"
#include "framework/controls/QKSliderControl.h"
#include "framework/datasource/DataSourceController.h"
#include "framework/datasource/DataSourceTarget.h"
#include "framework/datasource/QKOSCManager.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/UserDefaults.h"
#include "tests/platform/osc/OSCTestSupport.h"
#include "tests/support/LastValueTarget.h"
#include "tests/support/UnderSanitizer.h"

#include <lo/lo.h>

#include <gtest/gtest.h>

#include <chrono>
#include <utility>

namespace {

class SlidersOverOSC : public testing::Test {
 protected:
  SlidersOverOSC() {
    UserDefaults::standard().resetForTesting();
    in = controller.oscManager()->createNewInputForPort(UdpSocket::freePort());
  }

  void send(float value) {
    OSCOutPort out(QStringLiteral("127.0.0.1"), in->port(), QStringLiteral("console"));
    auto message = OSCMessage::createWithAddress(QStringLiteral("/fader"));
    message->addFloat(value);
    ASSERT_TRUE(out.sendThisMessage(*message));
  }
  std::shared_ptr<LastValueTarget> subscribe(const QString& slider = QStringLiteral("1")) {
    auto subscriber = std::make_shared<LastValueTarget>();
    EXPECT_TRUE(controller.dataSourceController()->subscribeObject(
        subscriber, &LastValueTarget::updated, {QStringLiteral("Sliders 1"), slider}));
    return subscriber;
  }
  bool reaches(LastValueTarget& subscriber, float value) {
    return MainThread::processUntil([&] { return subscriber.value() == value; }, 5.0);
  }

  AppController controller;
  std::shared_ptr<OSCInPort> in;
};

TEST_F(SlidersOverOSC, ALearntAddressReachesTheSliderSourceAndSurvivesARestore) {
  ASSERT_TRUE(in && in->isOpen());
  QKPluginManager* plugins = controller.pluginManager();
  auto* bank = static_cast<Sliders*>(plugins->instantiatePluginType(Sliders::kTypeName));
  ASSERT_NE(bank, nullptr);
  ASSERT_EQ(bank->windowTitle(), QStringLiteral("Sliders 1"));
  QKSliderControl* slider = bank->sliderArray().front();
  slider->startOSCDetect();
  send(0.5f);
  ASSERT_TRUE(MainThread::processUntil([&] { return slider->syncFlag(); }, 5.0));
  EXPECT_EQ(slider->syncArray(), (KeyPath{"OSC", "/fader"}));
  EXPECT_EQ(slider->cell()->syncText().string(), QStringLiteral("OSC/fader"))
      << "the address shows as it was typed, with no doubled slash";

  const auto subscriber = subscribe();
  send(0.625f);
  EXPECT_TRUE(reaches(*subscriber, 0.625f));

  const QVariantList snapshot = plugins->createSnapshot();
  plugins->deleteAllPlugins();
  plugins->loadSnapshot(snapshot);
  auto* restored = static_cast<Sliders*>(plugins->findPluginNamed(QStringLiteral("Sliders 1")));
  ASSERT_NE(restored, nullptr);
  EXPECT_EQ(restored->sliderArray().front()->syncArray(), (KeyPath{"OSC", "/fader"}));
  const auto again = subscribe();
  send(0.25f);
  EXPECT_TRUE(reaches(*again, 0.25f));
}

// The console is a plain liblo sender, as a performer's would be.
TEST_F(SlidersOverOSC, TheFirstMessageToAnAddressBoundBeforeAnyInputShowsWithinATickAndAFrame) {
  ASSERT_TRUE(in && in->isOpen());
  auto* bank =
      static_cast<Sliders*>(controller.pluginManager()->instantiatePluginType(Sliders::kTypeName));
  ASSERT_NE(bank, nullptr);
  QKSliderCell* slider = bank->sliderArray().front()->cell();
  const auto downstream = subscribe();
  // The address's node starts at 0: a first 0 must show as well as any other value.
  for (const auto& [address, value] : {std::pair{"/first/zero", 0.0f}, {"/first/high", 0.75f}}) {
    SCOPED_TRACE(address);
    // A stored binding: the slider is bound before the address was ever heard.
    slider->setSyncFlag(false);
    slider->useThisSource(KeyPath{QStringLiteral("OSC"), QString::fromLatin1(address)});
    slider->setSyncFlag(true);
    ASSERT_TRUE(slider->syncFlag());
    slider->setValue(0.5f);
    ASSERT_TRUE(reaches(*downstream, 0.5f));

    lo_address console = lo_address_new("127.0.0.1", QByteArray::number(in->port()).constData());
    const auto sent = std::chrono::steady_clock::now();
    ASSERT_GE(lo_send(console, address, "f", value), 0);
    lo_address_free(console);
    // Waited for off the event loop: the value travels on the OSC and tick
    // threads, and a busy main loop would only delay the look at it.
    const bool shown =
        waitFor([&] { return slider->value() == value && downstream->value() == value; }, 2.0);
    const auto took = std::chrono::steady_clock::now() - sent;
    EXPECT_TRUE(shown) << "slider " << slider->value() << ", its source " << downstream->value();
    if constexpr (!kUnderSanitizer) {
      EXPECT_LE(took, std::chrono::milliseconds(100));
    }
  }
}

}  // namespace
