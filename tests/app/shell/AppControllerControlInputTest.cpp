/*
 * Runs a complete AppController against control input from outside, once with real endpoints and
 * once with messages handed straight to the input naming. Messages become nodes in the data-source
 * tree, and controls bind to those nodes by key path. What the controller should find at start-up,
 * meaning saved ports and the choice of MIDI system, has to be in place before it is constructed.
 * The tests reach its managers through the controller and end with applicationWillTerminate, which
 * closes the endpoints.
 */
#include "app/plugins/buttons/ButtonButton.h"
#include "app/plugins/buttons/Buttons.h"
#include "app/plugins/manager/QKPluginManager.h"
#include "app/plugins/sliders/Sliders.h"
#include "app/shell/AppController.h"

#include "framework/controls/QKButtonCell.h"
#include "framework/controls/QKButtonManager.h"
#include "framework/controls/QKSliderCell.h"
#include "framework/controls/QKSliderControl.h"
#include "framework/datasource/DSInputNaming.h"
#include "framework/datasource/DataSourceController.h"
#include "framework/datasource/HardwareLearn.h"
#include "framework/datasource/MIDIManager.h"
#include "framework/datasource/QKOSCManager.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/midi/QKMIDIMessage.h"
#include "tests/platform/osc/OSCTestSupport.h"
#include "tests/support/JackServer.h"
#include "tests/support/ScopedEnvironmentVariable.h"

#include <gtest/gtest.h>

TEST(AppControllerControlInput, OpensMIDIAndTheSavedOSCPortsAtStartAndClosesThemAtQuit) {
  JackServer jack;
  ASSERT_TRUE(jack.ready()) << jack.error().toStdString();
  // Set before the controller exists, because its MIDI endpoints are opened during construction.
  // The assertion above makes sure the JACK server is there to take them.
  ScopedEnvironmentVariable midiApi("ZAPH_MIDI_API", "jack");
  const int saved = UdpSocket::freePort();
  UserDefaults::standard().resetForTesting();
  // The controller reads its OSC ports from the defaults while starting, so the entry is written
  // first. The port is one that was free a moment ago, which keeps the test clear of fixed numbers
  // another program may be using.
  UserDefaults::standard().setValue(
      QStringLiteral("OSCInPortSnapshotArray"),
      QVariantList{QVariantMap{{QStringLiteral("port"), saved},
                               {QStringLiteral("portLabel"), QStringLiteral("ZAPH")}}});

  AppController controller;
  ASSERT_TRUE(controller.dataSourceController());
  EXPECT_EQ(controller.dataSourceController()->midiManager(), controller.midiManager());
  EXPECT_EQ(controller.dataSourceController()->oscManager(), controller.oscManager());
  MIDIManager* midi = controller.midiManagerObject();
  ASSERT_TRUE(midi->endpointsOpen());
  EXPECT_EQ(midi->virtualSource()->name(), QStringLiteral("To ZAPH"));
  EXPECT_TRUE(midi->virtualSource()->isOpen());
  EXPECT_TRUE(midi->virtualDest()->isOpen());
  const auto port = controller.oscManager()->findInputWithPort(saved);
  ASSERT_TRUE(port);
  EXPECT_TRUE(port->isOpen());

  OSCOutPort out(QStringLiteral("127.0.0.1"), saved, QStringLiteral("test"));
  OSCMessage message(QStringLiteral("/start"));
  message.addFloat(0.5f);
  out.sendThisMessage(message);
  // The message travels over a real UDP socket and is received in its own time, so the node is
  // polled for. It does not exist until the first message to /start arrives; 0.5 is exactly
  // representable, which allows the plain comparison.
  EXPECT_TRUE(waitFor([&] {
    auto node = controller.dataSourceController()->dataSourceForKeyArray(
        {QStringLiteral("OSC"), QStringLiteral("/start")});
    return node && node->value() == 0.5f;
  }));

  controller.applicationWillTerminate();
  EXPECT_FALSE(midi->endpointsOpen());
  EXPECT_FALSE(port->isOpen());
  EXPECT_EQ(controller.oscManager()->inPorts().size(),
            1u);  // still listed, so nothing is lost
}

// With one of the inspector's own learn buttons bound to a MIDI controller,
// a slider or button in MIDI detect ignores that controller and goes on
// detecting; the next controller binds it.
TEST(AppControllerControlInput, DetectingControlsIgnoreTheInspectorsOwnLearnButtonsPath) {
  UserDefaults::standard().resetForTesting();
  AppController controller;
  DataSourceController* dsc = controller.dataSourceController();
  QKPluginManager* plugins = controller.pluginManager();
  // The casts rely on each type name giving its own class. Both palettes are expected to come with
  // at least one control, and the cells taken from them below are valid until deleteAllPlugins.
  auto* sliders = static_cast<Sliders*>(plugins->instantiatePluginType(Sliders::kTypeName));
  auto* buttons = static_cast<Buttons*>(plugins->instantiatePluginType(Buttons::kTypeName));
  ASSERT_TRUE(sliders && !sliders->sliderArray().isEmpty());
  ASSERT_TRUE(buttons && !buttons->buttonArray().isEmpty());
  QKSliderCell* slider = sliders->sliderArray().front()->cell();
  QKButtonCell* button = buttons->buttonArray().front()->buttonCell();
  const KeyPath learnPath{QStringLiteral("MIDI"), QStringLiteral("ctrl [9] ch. 1")};
  const KeyPath otherPath{QStringLiteral("MIDI"), QStringLiteral("ctrl [10] ch. 1")};
  // A source must stand at the path before the learn button can bind to it.
  dsc->inputNaming().midiMsgReceived(QKMIDIMessage(0xB0, 1, 9, 1));

  for (const char* key :
       {"midiDetectButton", "keyDetectButton", "oscDetectButton", "hardwareLearnButton"}) {
    SCOPED_TRACE(key);
    std::shared_ptr<QKButtonCell> learn =
        controller.buttonManager()->paletteButton(QString::fromLatin1(key));
    ASSERT_NE(learn, nullptr);
    ASSERT_TRUE(learn->useThisSource(learnPath));
    learn->setSyncFlag(true);
    // While the learn button is synced to controller 9, that path is refused to anything
    // detecting, but controller 10 stays open. The last check in the loop sees path 9 open again
    // once the sync is off.
    EXPECT_FALSE(dsc->hardwareLearn().isThisDetectedSrcArraySafe(learnPath));
    EXPECT_TRUE(dsc->hardwareLearn().isThisDetectedSrcArraySafe(otherPath));

    // From the second pass on, both cells are still bound to controller 10 from the pass before.
    // Clearing the sync gives each learn button the same starting point.
    slider->setSyncFlag(false);
    button->setSyncFlag(false);
    slider->startMIDIDetect();
    button->startMIDIDetect();
    dsc->inputNaming().midiMsgReceived(
        QKMIDIMessage(0xB0, 1, 9, 1));  // too low to press the learn button
    EXPECT_TRUE(slider->detectingMIDI());
    // Flag and path are tested together: what must not happen is being synced to the learn
    // button's path. A path left over without the sync flag does no harm.
    EXPECT_FALSE(slider->syncFlag() && slider->syncArray() == learnPath);
    EXPECT_TRUE(button->detectingMIDI());
    EXPECT_FALSE(button->syncFlag() && button->syncArray() == learnPath);

    // A message from controller 10 is the first that detection may accept, so both controls bind
    // to it and both stop detecting.
    dsc->inputNaming().midiMsgReceived(QKMIDIMessage(0xB0, 1, 10, 100));
    EXPECT_FALSE(slider->detectingMIDI());
    EXPECT_TRUE(slider->syncFlag());
    EXPECT_EQ(slider->syncArray(), otherPath);
    EXPECT_FALSE(button->detectingMIDI());
    EXPECT_TRUE(button->syncFlag());
    EXPECT_EQ(button->syncArray(), otherPath);

    // Frees controller 9 before the next learn button takes it, so that every pass tests one
    // button alone.
    learn->setSyncFlag(false);
    EXPECT_TRUE(dsc->hardwareLearn().isThisDetectedSrcArraySafe(learnPath));
  }
  plugins->deleteAllPlugins();
  controller.applicationWillTerminate();
}
