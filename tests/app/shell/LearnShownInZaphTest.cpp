// What ZAPH's palettes show after a learn: the Slider/Button Inspector's
// field names the source a slider learnt (a MIDI controller through a JACK
// server, an OSC address over loopback) and its source pop-up, whose menu
// lists no input, never shows the source it had before; a multiplexer row
// that takes an OSC address shows it with one slash after "OSC".
#include "app/plugins/manager/QKPluginManager.h"
#include "app/plugins/multiplexer/MultiplexerTableModel.h"
#include "app/plugins/multiplexer/QKMultiplexerPlugin.h"
#include "app/plugins/sliders/Sliders.h"
#include "app/shell/AppController.h"
#include "framework/controls/DataSourceMenuMarks.h"
#include "framework/controls/QKBMSMCoordinator.h"
#include "framework/controls/QKButton.h"
#include "framework/controls/QKSMDSListController.h"
#include "framework/controls/QKSliderCell.h"
#include "framework/controls/QKSliderControl.h"
#include "framework/controls/QKSliderInspector.h"
#include "framework/datasource/DataSourceController.h"
#include "framework/datasource/QKOSCManager.h"
#include "framework/toolkit/FirstResponderTextField.h"
#include "framework/toolkit/QKNSPopUpButton.h"
#include "framework/toolkit/QKPaletteWindow.h"
#include "framework/toolkit/QKWindowContentView.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/midi/SafeMidiOut.h"
#include "tests/platform/osc/OSCTestSupport.h"
#include "tests/support/JackServer.h"
#include "tests/support/ScopedEnvironmentVariable.h"
#include "tests/support/TestEnvironment.h"

#include <QAction>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

const KeyPath kMouseX{QStringLiteral("Mouse"), QStringLiteral("X")};

// ZAPH with a Sliders plug-in whose first slider is bound to the mouse's X
// and selected, and the Slider/Button Inspector open on screen.
class LearnShown : public testing::Test {
 protected:
  void SetUp() override {
    if (!TestEnvironment::hasDisplay()) GTEST_SKIP() << "the palettes need a display";
    UserDefaults::standard().resetForTesting();
  }
  void TearDown() override {
    if (!controller) return;
    controller->pluginManager()->deleteAllPlugins();
    controller->applicationWillTerminate();
  }

  void start() {
    controller = std::make_unique<AppController>();
    auto* sliders = static_cast<Sliders*>(
        controller->pluginManager()->instantiatePluginType(Sliders::kTypeName));
    ASSERT_TRUE(sliders && !sliders->sliderArray().isEmpty());
    slider = sliders->sliderArray().front();
    QKPaletteWindow* window = controller->inspectorCoordinator()->window();
    if (!window->isVisible()) window->selectedInWindowMenu();
    window->contentView()->expand();
    inspector = controller->inspectorCoordinator()->sliderInspector();
    ASSERT_TRUE(slider->cell()->useThisSource(kMouseX));
    slider->cell()->setSyncFlag(true);
    slider->selectJustMe();
    settle();
    ASSERT_EQ(shownTitle(), QStringLiteral("X"));
  }

  QKNSPopUpButton* popUp() const { return inspector->sourceViewController()->sourcePopUpButton(); }
  // The menu indents its items; the pop-up shows the title without.
  QString shownTitle() const { return popUp()->titleOfSelectedItem().trimmed(); }
  // The title the pop-up shows for a source: its item's, or none when the
  // menu lists no item for it.
  QString titleFor(const KeyPath& path) const {
    const QAction* item = DataSourceMenuMarks::firstFor(popUp()->menu(), path);
    return item ? item->text().trimmed() : QString();
  }
  QString field() const {
    return inspector->sourceViewController()->dataSourceNameTextField()->text();
  }
  void click(QKButton* button) {
    QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, button->rect().center());
    settle();
  }
  static void settle() {
    MainThread::processUntil([] { return false; }, 0.2);
  }

  std::unique_ptr<AppController> controller;
  QKSliderControl* slider = nullptr;
  QKSliderInspector* inspector = nullptr;
};

TEST_F(LearnShown, AMIDIControllerLearntThroughJackLeavesNoOldSourceInThePopUp) {
  JackServer jack;
  ASSERT_TRUE(jack.ready()) << jack.error().toStdString();
  ScopedEnvironmentVariable midiApi("ZAPH_MIDI_API", "jack");
  start();
  SafeMidiOut out(RtMidi::UNIX_JACK, "controller");
  int toZaph = -1;
  for (unsigned i = 0; i < out.getPortCount(); ++i)
    if (out.getPortName(i).ends_with(":To ZAPH")) toZaph = static_cast<int>(i);
  ASSERT_GE(toZaph, 0);
  out.openPort(static_cast<unsigned>(toZaph), "out");

  click(inspector->midiDetectButton());
  ASSERT_TRUE(slider->cell()->detectingMIDI());
  const KeyPath learnt{QStringLiteral("MIDI"), QStringLiteral("ctrl [21] ch. 1")};
  // The port connection takes a moment: the controller moves until learnt.
  const std::vector<unsigned char> low = {0xB0, 21, 10}, high = {0xB0, 21, 120};
  bool bound = false;
  for (int i = 0; i < 50 && !bound; ++i) {
    out.sendMessage(i % 2 ? &low : &high);
    bound = MainThread::processUntil([&] { return slider->cell()->syncArray() == learnt; }, 0.2);
  }
  ASSERT_TRUE(bound);
  settle();
  // The inputs' roots are kept out of the source menus: the pop-up selects
  // no item, never the one of the source it had before ("X"), and the field
  // names the source.
  EXPECT_EQ(titleFor(learnt), QString());
  EXPECT_EQ(shownTitle(), QString());
  EXPECT_EQ(field(), QStringLiteral("MIDI/ctrl [21] ch. 1"));
}

TEST_F(LearnShown, AnOSCAddressLearntOverLoopbackLeavesNoOldSourceInThePopUp) {
  start();
  const auto in = controller->oscManager()->createNewInputForPort(UdpSocket::freePort());
  ASSERT_TRUE(in && in->isOpen());
  OSCOutPort out(QStringLiteral("127.0.0.1"), in->port(), QStringLiteral("console"));

  click(inspector->oscDetectButton());
  ASSERT_TRUE(slider->cell()->detectingOSC());
  auto message = OSCMessage::createWithAddress(QStringLiteral("/vj/fader1"));
  message->addFloat(0.4f);
  ASSERT_TRUE(out.sendThisMessage(*message));
  ASSERT_TRUE(MainThread::processUntil(
      [&] {
        return slider->cell()->syncArray() == KeyPath({"OSC", "/vj/fader1"});
      },
      5.0));
  settle();
  EXPECT_EQ(field(), QStringLiteral("OSC/vj/fader1"));
  EXPECT_EQ(shownTitle(), QString()) << "X: the source it had before";
}

TEST_F(LearnShown, AMultiplexerRowOnAnOSCAddressShowsOneSlash) {
  start();
  const auto in = controller->oscManager()->createNewInputForPort(UdpSocket::freePort());
  ASSERT_TRUE(in && in->isOpen());
  OSCOutPort out(QStringLiteral("127.0.0.1"), in->port(), QStringLiteral("console"));
  auto* m = static_cast<QKMultiplexerPlugin*>(
      controller->pluginManager()->instantiatePluginType(QKMultiplexerPlugin::kTypeName));
  ASSERT_NE(m, nullptr);
  const KeyPath mux{QStringLiteral("OSC"), QStringLiteral("/vj/mux")};
  auto message = OSCMessage::createWithAddress(mux.last());
  message->addFloat(1.0f);
  ASSERT_TRUE(out.sendThisMessage(*message));
  ASSERT_TRUE(MainThread::processUntil(
      [&] { return controller->dataSourceController()->dataSourceForKeyArray(mux) != nullptr; },
      5.0));
  // The row takes the address as its source and learns it as its shortcut.
  m->inputs()[0]->setSliderSyncArray(mux);
  m->detectShortcutForItemAtIndex(0);
  ASSERT_TRUE(out.sendThisMessage(*message));
  ASSERT_TRUE(MainThread::processUntil([&] { return m->inputs()[0]->shortcutActive(); }, 5.0));
  m->dataSourcesChangedNotification();
  settle();
  const QAbstractItemModel* model = m->tableModel();
  ASSERT_NE(model, nullptr);
  const QString source = model->index(0, QKMultiplexerPlugin::SourceColumn).data().toString();
  const QString shortcut = model->index(0, QKMultiplexerPlugin::ShortcutColumn).data().toString();
  // The inputs' roots ("Key", "MIDI", "OSC") are kept out of the source
  // menus, and the column shows a source only as its menu item: nothing
  // here, never a path of its own.
  EXPECT_EQ(source, QString());
  EXPECT_EQ(shortcut, QStringLiteral("OSC: /vj/mux"));
}

}  // namespace
