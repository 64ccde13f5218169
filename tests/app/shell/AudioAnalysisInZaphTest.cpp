// The AudioAnalysis plug-in in ZAPH's process under a JACK dummy server:
// made from the Plugin Manager's type list, it analyses the default input,
// and a slider of a Sliders plug-in bound to one of its bands follows a
// tone a test client plays into the analysis stream, and comes back from
// samples no sound has. Every audio plug-in shares the one device registry
// ZAPH makes at start-up, whichever goes first, and the analysis follows a
// JACK server that quits and comes back.
#include "app/plugins/audioanalysis/AudioAnalysis.h"
#include "app/plugins/manager/QKPMPotentialListController.h"
#include "app/plugins/manager/QKPluginManager.h"
#include "app/plugins/sliders/Sliders.h"
#include "app/shell/AppController.h"
#include "framework/audio/QKAudioDeviceController.h"
#include "framework/audio/QKAudioDeviceThreadController.h"
#include "framework/controls/QKButton.h"
#include "framework/datasource/MIDIManager.h"
#include "framework/controls/QKSliderCell.h"
#include "framework/controls/QKSliderControl.h"
#include "framework/toolkit/QKNSTableView.h"
#include "framework/toolkit/QKPaletteWindow.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/UserDefaults.h"
#include "tests/support/JackServer.h"
#include "tests/support/JackToneClient.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QTest>

#include <algorithm>
#include <array>
#include <bit>
#include <chrono>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

AudioAnalysis* makeFromTheTypeList(QKPluginManager& manager) {
  manager.window()->show();
  if (!QTest::qWaitForWindowExposed(manager.window())) return nullptr;
  const int row =
      static_cast<int>(manager.sortedPluginClassKeys().indexOf(AudioAnalysis::kTypeName));
  if (row < 0) return nullptr;
  QKNSTableView* types = manager.potentialPluginsView();
  const QModelIndex index = manager.potentialListController()->index(row);
  types->scrollTo(index);
  const QPoint cell = types->visualRect(index).center();
  QTest::mouseClick(types->viewport(), Qt::LeftButton, {}, cell);
  QTest::mouseDClick(types->viewport(), Qt::LeftButton, {}, cell);
  return static_cast<AudioAnalysis*>(
      manager.findPluginNamed(AudioAnalysis::kTypeName + QStringLiteral(" 1")));
}

// The first slider of a new Sliders bank, following `band` of `analysis`.
QKSliderControl* sliderOnBand(QKPluginManager& manager, AudioAnalysis& analysis,
                              const QString& band) {
  auto* bank = static_cast<Sliders*>(manager.instantiatePluginType(Sliders::kTypeName));
  if (!bank || bank->sliderArray().isEmpty()) return nullptr;
  QKSliderControl* slider = bank->sliderArray().front();
  if (!slider->cell()->useThisSource(KeyPath{analysis.windowTitle(), band})) return nullptr;
  slider->cell()->setSyncFlag(true);
  return slider;
}

// The highest value each slider shows while the events run for `seconds`.
std::vector<float> highestOver(const std::vector<QKSliderControl*>& sliders, double seconds) {
  std::vector<float> most(sliders.size(), 0.0f);
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  MainThread::processUntil(
      [&] {
        for (std::size_t i = 0; i < sliders.size(); ++i)
          most[i] = std::max(most[i], sliders[i]->value());
        return std::chrono::steady_clock::now() >= end;
      },
      seconds + 1);
  return most;
}

TEST(AudioAnalysisInZaph, ASliderBoundToABandMovesWithAToneOverJack) {
  JackServer jack;
  ASSERT_TRUE(jack.ready()) << jack.error().toStdString();
  UserDefaults::standard().resetForTesting();
  {
    AppController controller;
    QKPluginManager* manager = controller.pluginManager();
    AudioAnalysis* analysis = makeFromTheTypeList(*manager);
    ASSERT_NE(analysis, nullptr);
    ASSERT_FALSE(analysis->lastSelectedInputName().isEmpty()) << "no default input";
    analysis->engine().setNormalizeLevels(false);
    analysis->onOffToggle()->setIntValue(1, false);
    analysis->onOffToggleUsed();
    ASSERT_TRUE(analysis->engine().running());

    // The tone's band and one far below it, each on a slider of a bank.
    std::vector<QKSliderControl*> sliders;
    for (const char* band : {"band-2", "band-0"}) {
      sliders.push_back(sliderOnBand(*manager, *analysis, QString::fromLatin1(band)));
      ASSERT_NE(sliders.back(), nullptr) << band;
    }

    JackToneClient tone;
    ASSERT_TRUE(tone.ready());
    ASSERT_GT(tone.connectToOthers(), 0);
    tone.play();
    const std::vector<float> playing = highestOver(sliders, 1.5);
    EXPECT_GT(playing[0], 0.01f);
    EXPECT_GT(playing[0], 4 * playing[1]);

    // Silence brings the tone's slider down, the tone again brings it up.
    tone.silent = true;
    EXPECT_TRUE(
        MainThread::processUntil([&] { return sliders[0]->value() < playing[0] / 10; }, 3.0))
        << sliders[0]->value();
    tone.silent = false;
    EXPECT_TRUE(MainThread::processUntil([&] { return sliders[0]->value() > playing[0] / 2; }, 3.0))
        << sliders[0]->value();

    manager->deleteAllPlugins();
    controller.applicationWillTerminate();
  }
}

// What a broken synth or driver may send for a moment: samples no sound
// has (infinities, NaN, magnitudes far past full scale) beside harmless
// ones, then bursts of random bit patterns from a fixed seed. Each leaves
// the band free to fall with silence and rise with the tone again.
std::vector<std::pair<std::string, std::vector<float>>> glitches() {
  using Limits = std::numeric_limits<float>;
  std::vector<std::pair<std::string, std::vector<float>>> cases = {
      {"NaN", {Limits::quiet_NaN(), Limits::quiet_NaN()}},
      {"denormals", {Limits::denorm_min(), -Limits::denorm_min(), 1e-40f}},
      {"+inf", {Limits::infinity()}},
      {"-inf", {-Limits::infinity()}},
      {"largest", {Limits::max(), -Limits::max()}},
      {"1e30", {1e30f}},
  };
  std::mt19937 random(20261216);
  for (int n = 0; n < 3; ++n) {
    std::vector<float> burst(JackToneClient::kMaxGlitch);
    for (float& sample : burst) sample = std::bit_cast<float>(std::uint32_t(random()));
    cases.emplace_back("random bits " + std::to_string(n), std::move(burst));
  }
  return cases;
}

TEST(AudioAnalysisInZaph, ABandFallsAndRisesAgainAfterSamplesNoSoundHasOverJack) {
  JackServer jack;
  ASSERT_TRUE(jack.ready()) << jack.error().toStdString();
  UserDefaults::standard().resetForTesting();
  AppController controller;
  QKPluginManager* manager = controller.pluginManager();
  auto* analysis =
      static_cast<AudioAnalysis*>(manager->instantiatePluginType(AudioAnalysis::kTypeName));
  ASSERT_NE(analysis, nullptr);
  // A loud moment sets the normalised scale for a while by design: the
  // band's own level is what must come back.
  analysis->engine().setNormalizeLevels(false);
  analysis->onOffToggle()->setIntValue(1, false);
  analysis->onOffToggleUsed();
  ASSERT_TRUE(analysis->engine().running());
  QKSliderControl* slider = sliderOnBand(*manager, *analysis, QStringLiteral("band-2"));
  ASSERT_NE(slider, nullptr);
  JackToneClient tone;
  ASSERT_TRUE(tone.ready());
  ASSERT_GT(tone.connectToOthers(), 0);
  tone.play();
  const float playing = highestOver({slider}, 1.0).front();
  ASSERT_GT(playing, 0.01f);

  for (const auto& [name, samples] : glitches()) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(tone.glitch(samples));
    tone.silent = true;
    EXPECT_TRUE(MainThread::processUntil([&] { return slider->value() < playing / 10; }, 3.0))
        << slider->value();
    tone.play();
    EXPECT_TRUE(MainThread::processUntil([&] { return slider->value() > playing / 2; }, 3.0))
        << slider->value();
  }
  manager->deleteAllPlugins();
  controller.applicationWillTerminate();
}

QStringList menuItems(const QComboBox& menu) {
  QStringList items;
  for (int i = 0; i < menu.count(); ++i) items << menu.itemText(i);
  return items;
}

// Three running analysis plug-ins from the Plugin Manager, deleted in every
// order: each one left keeps ZAPH's registry, its device, its analysis and
// its menus, which a device-list change refills.
TEST(AudioAnalysisInZaph, PluginsShareZaphsRegistryAndGoInAnyOrderOverJack) {
  JackServer jack;
  ASSERT_TRUE(jack.ready()) << jack.error().toStdString();
  UserDefaults::standard().resetForTesting();
  AppController controller;
  QKAudioDeviceThreadController* registry = controller.audioDeviceThreadController();
  ASSERT_NE(registry, nullptr) << "no registry made at start-up";
  const QStringList inputs = registry->inputDeviceDictionary().keys();
  const QStringList outputs = registry->outputDeviceDictionary().keys();
  ASSERT_FALSE(inputs.isEmpty());
  QKPluginManager* manager = controller.pluginManager();
  std::array<int, 3> order = {0, 1, 2};
  do {
    SCOPED_TRACE(::testing::Message() << order[0] << order[1] << order[2]);
    std::vector<AudioAnalysis*> plugins;
    for (int i = 0; i < 3; ++i) {
      auto* analysis =
          static_cast<AudioAnalysis*>(manager->instantiatePluginType(AudioAnalysis::kTypeName));
      ASSERT_NE(analysis, nullptr);
      EXPECT_EQ(analysis->audioDeviceThreadController(), registry);
      analysis->onOffToggle()->setIntValue(1, false);
      analysis->onOffToggleUsed();
      plugins.push_back(analysis);
    }
    QKAudioDeviceController* device = plugins.front()->audioSource();
    ASSERT_NE(device, nullptr) << "no default input";
    ASSERT_EQ(device->inputClientCount(), 3);
    std::vector<AudioAnalysis*> left = plugins;
    for (int gone : order) {
      manager->deletePlugins({plugins[std::size_t(gone)]});
      std::erase(left, plugins[std::size_t(gone)]);
      registry->audioDevicesDidChange();
      EXPECT_EQ(device->inputClientCount(), int(left.size()));
      for (AudioAnalysis* analysis : left) {
        EXPECT_EQ(analysis->audioDeviceThreadController(), registry);
        EXPECT_EQ(analysis->audioSource(), device);
        EXPECT_TRUE(analysis->engine().running());
        EXPECT_EQ(menuItems(*analysis->audioInputDevices()), inputs);
        EXPECT_EQ(menuItems(*analysis->audioOutputDevices()), outputs);
      }
    }
  } while (std::next_permutation(order.begin(), order.end()));
  controller.applicationWillTerminate();
}

// A JACK server that quits under a running analysis and comes back under
// the same name: ZAPH retires its device, then lists it again and the
// analysis resumes on its own, without a restart of ZAPH; MIDI, on the
// same server, goes and comes with it.
TEST(AudioAnalysisInZaph, AnalysisResumesWhenTheJackServerComesBackOverJack) {
  auto jack = std::make_unique<JackServer>();
  ASSERT_TRUE(jack->ready()) << jack->error().toStdString();
  UserDefaults::standard().resetForTesting();
  AppController controller;
  QKAudioDeviceThreadController* registry = controller.audioDeviceThreadController();
  ASSERT_NE(registry, nullptr);
  auto* analysis = static_cast<AudioAnalysis*>(
      controller.pluginManager()->instantiatePluginType(AudioAnalysis::kTypeName));
  ASSERT_NE(analysis, nullptr);
  analysis->onOffToggle()->setIntValue(1, false);
  analysis->onOffToggleUsed();
  ASSERT_TRUE(analysis->engine().running());
  const QString device = analysis->lastSelectedInputName();
  const QString serverName = jack->name();

  jack.reset();
  EXPECT_TRUE(MainThread::processUntil([&] { return !analysis->engine().running(); }, 8));
  EXPECT_EQ(analysis->audioSource(), nullptr);
  EXPECT_FALSE(registry->inputDeviceDictionary().contains(device));

  jack = std::make_unique<JackServer>(serverName);
  ASSERT_TRUE(jack->ready()) << jack->error().toStdString();
  EXPECT_TRUE(MainThread::processUntil([&] { return analysis->engine().running(); }, 8));
  EXPECT_TRUE(registry->inputDeviceDictionary().contains(device));
  EXPECT_NE(analysis->audioSource(), nullptr);
  // MIDI over the same server comes back too.
  EXPECT_TRUE(
      MainThread::processUntil([&] { return controller.midiManagerObject()->endpointsOpen(); }, 8));
  controller.pluginManager()->deleteAllPlugins();
  controller.applicationWillTerminate();
}

}  // namespace
