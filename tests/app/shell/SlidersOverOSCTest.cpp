// A Sliders plug-in in ZAPH's process: slider "1" learns an OSC address sent
// over loopback, and its value reaches a subscriber of ["Sliders 1", "1"] on
// the data-source tick; the plug-ins' snapshot, restored after they were all
// deleted, keeps the binding. A console's very first message to a bound
// address shows at once. Sliders that learnt any message a console may send
// come back as they were after File ▸ Save and File ▸ Open.
#include "app/plugins/manager/QKPluginManager.h"
#include "app/plugins/sliders/Sliders.h"
#include "app/shell/AppController.h"
#include "app/shell/PresetManager.h"
#include "framework/controls/QKSliderCell.h"
#include "framework/controls/QKSliderControl.h"
#include "framework/datasource/DataSourceController.h"
#include "framework/datasource/DataSourceTarget.h"
#include "framework/datasource/QKOSCManager.h"
#include "platform/foundation/Alert.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/UserDefaults.h"
#include "tests/app/shell/ProjectOpening.h"
#include "tests/platform/osc/OSCTestSupport.h"
#include "tests/support/LastValueTarget.h"
#include "tests/support/RecordedAlerts.h"
#include "tests/support/UnderSanitizer.h"

#include <lo/lo.h>

#include <gtest/gtest.h>

#include <QAction>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <utility>
#include <vector>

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

// Messages a console sends over loopback, generated from a fixed seed: the
// sliders of a bank learn their addresses (words, wide characters, control
// characters, long runs), then each address gets one argument of a type OSC
// carries, with values no fader has (NaN, infinities, denormals, huge and
// negative numbers, integers at their limits, strings, blobs, nil). After
// File ▸ Save and File ▸ Open every slider is bound as it was, shows the
// value it showed, and follows its address again.
namespace {

// An address a console may send to, drawn from `random`.
std::string consoleAddress(std::mt19937& random, int n) {
  static const char* const pieces[] = {"fader", "/", "é", "日本", "\a",  "\x1b[1m",
                                       "\x7f",  "#", " ", "*",    "{x}", "\xF0\x9F\x8E\xB5"};
  std::string address = "/peer" + std::to_string(n) + "/";
  const int count = int(random() % 5);
  for (int i = 0; i < count; ++i) address += pieces[random() % std::size(pieces)];
  if (random() % 4 == 0) address += std::string(2000, 'x');
  return address;
}

// One argument of any type OSC carries, with the values no fader has.
struct OSCArgument {
  std::string name;
  std::function<void(lo_message)> add;
};

std::vector<OSCArgument> oscArguments() {
  using F = std::numeric_limits<float>;
  using D = std::numeric_limits<double>;
  static const unsigned char bytes[] = {0, 1, 0xFF, 0x7F};
  return {
      {"float NaN", [](lo_message m) { lo_message_add_float(m, F::quiet_NaN()); }},
      {"float +inf", [](lo_message m) { lo_message_add_float(m, F::infinity()); }},
      {"float -inf", [](lo_message m) { lo_message_add_float(m, -F::infinity()); }},
      {"float denormal", [](lo_message m) { lo_message_add_float(m, F::denorm_min()); }},
      {"float largest", [](lo_message m) { lo_message_add_float(m, F::max()); }},
      {"float -1e30", [](lo_message m) { lo_message_add_float(m, -1e30f); }},
      {"double NaN", [](lo_message m) { lo_message_add_double(m, D::quiet_NaN()); }},
      {"double denormal", [](lo_message m) { lo_message_add_double(m, D::denorm_min()); }},
      {"double 1e300", [](lo_message m) { lo_message_add_double(m, 1e300); }},
      {"double 0.3", [](lo_message m) { lo_message_add_double(m, 0.3); }},
      {"int32 min", [](lo_message m) { lo_message_add_int32(m, INT32_MIN); }},
      {"int32 max", [](lo_message m) { lo_message_add_int32(m, INT32_MAX); }},
      {"int64 min", [](lo_message m) { lo_message_add_int64(m, INT64_MIN); }},
      {"int64 max", [](lo_message m) { lo_message_add_int64(m, INT64_MAX); }},
      {"string with controls", [](lo_message m) { lo_message_add_string(m, "a\a\x1b b"); }},
      {"empty string", [](lo_message m) { lo_message_add_string(m, ""); }},
      {"long string",
       [](lo_message m) { lo_message_add_string(m, std::string(4000, 's').c_str()); }},
      {"blob",
       [](lo_message m) {
         lo_blob blob = lo_blob_new(sizeof bytes, bytes);
         lo_message_add_blob(m, blob);
         lo_blob_free(blob);
       }},
      {"true", [](lo_message m) { lo_message_add_true(m); }},
      {"false", [](lo_message m) { lo_message_add_false(m); }},
      {"nil", [](lo_message m) { lo_message_add_nil(m); }},
      {"infinitum", [](lo_message m) { lo_message_add_infinitum(m); }},
  };
}

struct LearntSlider {
  KeyPath source;
  bool bound = false;
  float value = 0;
};

LearntSlider stateOf(const QKSliderControl& slider) {
  return {slider.syncArray(), slider.syncFlag(), slider.value()};
}

}  // namespace

class PeerValues : public ProjectOpening {
 protected:
  void SetUp() override {
    ProjectOpening::SetUp();
    if (IsSkipped()) return;
    in = controller->oscManager()->createNewInputForPort(UdpSocket::freePort());
    ASSERT_TRUE(in && in->isOpen());
  }
  void send(const std::string& path, const std::function<void(lo_message)>& add) {
    lo_address console = lo_address_new("127.0.0.1", QByteArray::number(in->port()).constData());
    lo_message message = lo_message_new();
    add(message);
    EXPECT_GE(lo_send_message(console, path.c_str(), message), 0)
        << Log::escaped(QString::fromUtf8(path.c_str()).left(80)).toStdString();
    lo_message_free(message);
    lo_address_free(console);
  }
  void sendFloat(const std::string& path, float value) {
    send(path, [value](lo_message m) { lo_message_add_float(m, value); });
  }
  Sliders* bank() const {
    return qobject_cast<Sliders*>(controller->pluginManager()->findPluginNamed(bankName));
  }

  std::shared_ptr<OSCInPort> in;
  QString bankName;
};

TEST_F(PeerValues, SlidersLearntFromAnyMessageComeBackAsTheyWere) {
  const QString project = writeSet(QStringLiteral("Peers"), smallClipSet(1, 1));
  ASSERT_NO_FATAL_FAILURE(openFromTheFileMenu(project));
  ASSERT_NO_FATAL_FAILURE(settleLoads(4));
  auto* made =
      static_cast<Sliders*>(controller->pluginManager()->instantiatePluginType(Sliders::kTypeName));
  ASSERT_NE(made, nullptr);
  bankName = made->windowTitle();
  const QList<QKSliderControl*> sliders = made->sliderArray();
  ASSERT_FALSE(sliders.isEmpty());

  std::mt19937 random(20261216);
  // Every kind of argument, dealt over the sliders in an order of the seed's.
  std::vector<OSCArgument> kinds = oscArguments();
  std::shuffle(kinds.begin(), kinds.end(), random);
  std::vector<std::string> addresses;
  for (int i = 0; i < sliders.size(); ++i) {
    QKSliderControl* slider = sliders[i];
    const std::string address = consoleAddress(random, i);
    SCOPED_TRACE(QStringLiteral("slider %1 of %2 on %3")
                     .arg(i)
                     .arg(sliders.size())
                     .arg(Log::escaped(QString::fromUtf8(address.c_str()).left(80)))
                     .toStdString());
    slider->startOSCDetect();
    sendFloat(address, 0.5f);
    ASSERT_TRUE(MainThread::processUntil([&] { return slider->syncFlag(); }, 5.0));
    sendFloat(address, 0.5f);
    ASSERT_TRUE(MainThread::processUntil([&] { return slider->value() == 0.5f; }, 5.0));
    for (std::size_t k = std::size_t(i); k < kinds.size(); k += std::size_t(sliders.size())) {
      SCOPED_TRACE(kinds[k].name);
      send(address, kinds[k].add);
      MainThread::processUntil([] { return false; }, 0.05);
      EXPECT_TRUE(std::isfinite(slider->value()) && slider->value() >= 0 && slider->value() <= 1)
          << slider->value();
    }
    addresses.push_back(address);
  }
  std::vector<LearntSlider> before;
  for (QKSliderControl* slider : sliders) before.push_back(stateOf(*slider));

  ASSERT_NO_FATAL_FAILURE(saveThenOpenFromTheFileMenu(project));
  // The first preset's recall brings the bank back between frames.
  ASSERT_TRUE(MainThread::processUntil(
      [&] { return bank() && bank()->sliderArray().size() == sliders.size(); }, 10));
  const QList<QKSliderControl*> again = bank()->sliderArray();
  for (int i = 0; i < again.size(); ++i) {
    SCOPED_TRACE(QStringLiteral("slider %1 on %2")
                     .arg(i)
                     .arg(Log::escaped(QString::fromUtf8(addresses[i].c_str()).left(80)))
                     .toStdString());
    const LearntSlider back = stateOf(*again[i]);
    EXPECT_EQ(back.source, before[i].source);
    EXPECT_EQ(back.bound, before[i].bound);
    EXPECT_EQ(back.value, before[i].value);
    sendFloat(addresses[i], 0.25f);
    EXPECT_TRUE(MainThread::processUntil([&] { return again[i]->value() == 0.25f; }, 5.0))
        << "the slider follows its console after the set is opened again: " << again[i]->value();
  }
}
