// A layer's opacity slider in ZAPH under a window manager (openbox), read
// off the screen as a performer sees it: while MIDI over a JACK server, OSC
// over loopback, another slider on the data-source tick or a behaviour chain
// moves it, the picture that shows the knob in its new place shows the new value's number
// too, while it is not the one the inspector shows.
#include "app/compositor/Compositor.h"
#include "app/compositor/Layer.h"
#include "app/plugins/manager/QKPluginManager.h"
#include "app/plugins/sliders/Sliders.h"
#include "app/shell/AppController.h"
#include "framework/behaviors/BehaviorChainManager.h"
#include "framework/controls/QKSliderCell.h"
#include "framework/controls/QKSliderControl.h"
#include "framework/controls/QKSliderManager.h"
#include "framework/controls/SliderPainter.h"
#include "framework/datasource/QKOSCManager.h"
#include "framework/media/QKFile.h"
#include "framework/media/QKFileLoader.h"
#include "framework/media/QKPage.h"
#include "framework/media/QKPageController.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/midi/SafeMidiOut.h"
#include "tests/platform/osc/OSCTestSupport.h"
#include "tests/app/shell/StillInTheBin.h"
#include "tests/support/JackServer.h"
#include "tests/support/ScopedEnvironmentVariable.h"
#include "tests/support/Screenshot.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/WindowManagerSession.h"

#include <QGuiApplication>
#include <QImage>
#include <QScreen>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <vector>

namespace {

// Where the knob of a picture of `cell`'s slider lies: the middle of the run
// of its head's colour across the middle row.
std::optional<int> knobIn(const QImage& picture, const QKSliderCell& cell) {
  const QColor head = SliderPainter::colorsFromLeaf(cell.getRelevantColorDict()).head;
  const int middle = picture.height() / 2;
  int first = -1, last = -1;
  for (int x = 0; x < picture.width(); ++x) {
    const QColor c = picture.pixelColor(x, middle);
    if (std::abs(c.red() - head.red()) + std::abs(c.green() - head.green()) +
            std::abs(c.blue() - head.blue()) >
        12)
      continue;
    if (first < 0) first = x;
    last = x;
  }
  if (first < 0) return std::nullopt;
  return (first + last) / 2;
}

QString twoDecimals(double value) { return QString::number(value, 'f', 2); }

class SliderNumbersUnderOpenboxJack : public testing::Test {
 protected:
  void SetUp() override {
    if (!TestEnvironment::hasDisplay()) GTEST_SKIP() << "the controller's render thread needs GL";
    wm_ = std::make_unique<WindowManagerSession>();
    if (!wm_->running()) GTEST_SKIP() << wm_->error().toStdString();
    ASSERT_EQ(QGuiApplication::screens().size(), 1) << "one screen, as a laptop has";
    ASSERT_TRUE(jack_.ready()) << jack_.error().toStdString();
    UserDefaults::standard().resetForTesting();
    controller_ = std::make_unique<AppController>();
    ASSERT_NO_FATAL_FAILURE(showLayer());
    slider_ = layer_->alphaSlider();
    ASSERT_TRUE(slider_);
    ASSERT_TRUE(MainThread::processUntil([&] { return slider_->isVisible(); }, 10.0));
    ASSERT_NO_FATAL_FAILURE(connectController());
  }
  void TearDown() override {
    if (controller_) {
      controller_->pluginManager()->deleteAllPlugins();
      controller_->compositorObject()->deleteAllLayers();
      layer_.reset();
      controller_->applicationWillTerminate();
      controller_.reset();
    }
    wm_.reset();
  }

  // A layer showing a still image from the media bin; its window shows its
  // opacity slider.
  void showLayer() {
    const std::shared_ptr<QKFile> file =
        stillInTheBin(*controller_, Qt::red, QStringLiteral("numbers"));
    ASSERT_TRUE(file);
    layer_ = controller_->compositorObject()->createNewLayer();
    layer_->unlockedTriggerFile(file);
  }

  void connectController() {
    const int toZaph = JackServer::portIndex(midiOut_, ":To ZAPH");
    ASSERT_GE(toZaph, 0);
    midiOut_.openPort(static_cast<unsigned>(toZaph), "out");
  }
  void sendControl(unsigned char controller, unsigned char value) {
    const std::vector<unsigned char> message = {0xB0, controller, value};
    midiOut_.sendMessage(&message);
  }

  QImage grabSlider() const {
    const QPoint at = slider_->mapToGlobal(QPoint(0, 0));
    return QGuiApplication::primaryScreen()
        ->grabWindow(0, at.x(), at.y(), slider_->width(), slider_->height())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
  }

  // Moves the slider through `move` (again until it shows: a new JACK
  // connection takes a moment, a new binding brings its source's value
  // first), and answers the first picture that shows the knob at `knob`.
  QImage afterTheKnobReaches(int knob, const std::function<void()>& move, double seconds = 30.0) {
    QImage now;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
      move();
      if (MainThread::processUntil(
              [&] {
                now = grabSlider();
                return knobIn(now, *slider_->cell()) == knob;
              },
              0.5))
        return now;
    }
    return {};
  }

  // The opacity slider as it looks at `value`: a slider made as the layer
  // makes it, bound as it is (to an address nobody sends), drawn off the
  // screen.
  QImage drawnAt(float value) const {
    std::unique_ptr<QKSliderControl> alike(
        QKSliderControl::createWithFrame(QRectF(QPointF(0, 0), slider_->size()), nullptr));
    alike->setSliderName(slider_->cell()->sliderName());
    alike->cell()->useThisSource(KeyPath{QStringLiteral("OSC"), QStringLiteral("/nobody")});
    alike->cell()->setSyncFlag(true);
    alike->resize(slider_->size());
    alike->cell()->setValue(value, false);
    // The range written last writes the number again, whatever came before.
    alike->setMinRange(0.0f);
    alike->setMaxRange(1.0f);
    QImage picture = alike->grab().toImage().convertToFormat(QImage::Format_RGB32);
    alike->prepareToBeDeleted();
    return picture;
  }

  std::unique_ptr<WindowManagerSession> wm_;
  JackServer jack_{{}, true};
  ScopedEnvironmentVariable midiApi_{"ZAPH_MIDI_API", "jack"};
  std::unique_ptr<AppController> controller_;
  std::shared_ptr<Layer> layer_;
  QKSliderControl* slider_ = nullptr;
  SafeMidiOut midiOut_{RtMidi::UNIX_JACK, "controller"};
};

// A source that moves the opacity slider, and the values it sends.
struct NumberCase {
  const char* name;
  std::vector<float> values;
};

void PrintTo(const NumberCase& c, std::ostream* out) { *out << c.name; }

class SliderNumbersFollowUnderOpenboxJack : public SliderNumbersUnderOpenboxJack,
                                            public testing::WithParamInterface<NumberCase> {
 protected:
  // Binds the slider to the case's source and answers how to send a value.
  std::function<float(float)> source() {
    const std::string name = GetParam().name;
    QKSliderCell* cell = slider_->cell();
    const auto bind = [&](const KeyPath& path) {
      ASSERT_TRUE(cell->useThisSource(path));
      cell->setSyncFlag(true);
      ASSERT_TRUE(cell->syncFlag());
    };
    if (name == "MIDI") {
      bind(KeyPath{QStringLiteral("MIDI"), QStringLiteral("ctrl [7] ch. 1")});
      return [this](float v) {
        const int step = int(std::lround(v * 127.0f));
        sendControl(7, static_cast<unsigned char>(step));
        return step / 127.0f;
      };
    }
    if (name == "OSC" || name == "Chain") {
      oscIn_ = controller_->oscManager()->createNewInputForPort(UdpSocket::freePort());
      EXPECT_TRUE(oscIn_ && oscIn_->isOpen());
      bind(KeyPath{QStringLiteral("OSC"), QStringLiteral("/opacity")});
      const bool gated = name == "Chain";
      if (gated) useGate();
      return [this, gated](float v) {
        OSCOutPort out(QStringLiteral("127.0.0.1"), oscIn_->port(), QStringLiteral("console"));
        auto message = OSCMessage::createWithAddress(QStringLiteral("/opacity"));
        message->addFloat(v);
        EXPECT_TRUE(out.sendThisMessage(*message));
        if (!gated) return v;
        return v > 0.5f ? 1.0f : 0.0f;
      };
    }
    // Another slider, whose value the data-source tick hands on.
    auto* bank = static_cast<Sliders*>(
        controller_->pluginManager()->instantiatePluginType(Sliders::kTypeName));
    EXPECT_TRUE(bank && !bank->sliderArray().isEmpty());
    bind(KeyPath{bank->windowTitle(), QStringLiteral("1")});
    QKSliderCell* other = bank->sliderArray().front()->cell();
    return [other](float v) {
      other->setValue(v);
      return v;
    };
  }

  // The slider runs through a behaviour chain that opens fully above half
  // and shuts below.
  void useGate() {
    auto* chains =
        dynamic_cast<BehaviorChainManager*>(&controller_->sliderManager()->behaviorChainManager());
    ASSERT_NE(chains, nullptr);
    const QVariantMap threshold{{"fxNameString", "Threshold"},
                                {"QKBypassButton", QVariantMap{{"buttonValue", 1}}},
                                {"threshSlider", QVariantMap{{"value", 0.5}}}};
    chains->loadSnapshot(
        QVariantList{QVariantMap{{"QKPMNameKey", "Gate"}, {"snapshot", QVariantList{threshold}}}});
    slider_->cell()->useBehaviorNamed(QStringLiteral("Gate"));
    slider_->cell()->setBehaviorFlag(true);
    ASSERT_TRUE(slider_->cell()->behaviorChain());
  }

  std::shared_ptr<OSCInPort> oscIn_;
};

TEST_P(SliderNumbersFollowUnderOpenboxJack, ThePictureOfTheMovedKnobShowsItsNumber) {
  ASSERT_FALSE(slider_->cell()->selected()) << "another control is the inspected one";
  const std::function<float(float)> send = source();
  ASSERT_TRUE(send);
  for (float v : GetParam().values) {
    SCOPED_TRACE(testing::Message() << "value " << v);
    const float shownValue = send(v);
    const QImage expected = drawnAt(shownValue);
    const std::optional<int> knob = knobIn(expected, *slider_->cell());
    ASSERT_TRUE(knob.has_value());
    const QImage picture = afterTheKnobReaches(*knob, [&] { send(v); });
    ASSERT_FALSE(picture.isNull()) << "the knob never reached its place";
    if (picture != expected) {
      saveScreenshot(picture, QStringLiteral("opacity-shown-%1").arg(twoDecimals(shownValue)));
      saveScreenshot(expected, QStringLiteral("opacity-expected-%1").arg(twoDecimals(shownValue)));
    }
    EXPECT_TRUE(picture == expected)
        << "the slider's picture at " << twoDecimals(shownValue).toStdString()
        << " is not that of a slider at that value";
  }
}

INSTANTIATE_TEST_SUITE_P(Sources, SliderNumbersFollowUnderOpenboxJack,
                         testing::Values(NumberCase{"MIDI", {0.16f, 0.79f, 0.47f, 0.08f}},
                                         NumberCase{"OSC", {0.2f, 0.7f, 0.45f, 0.05f}},
                                         NumberCase{"Tick", {0.3f, 0.62f, 0.14f, 0.55f}},
                                         NumberCase{"Chain", {0.3f, 0.7f, 0.2f, 0.9f}}),
                         [](const testing::TestParamInfo<NumberCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
