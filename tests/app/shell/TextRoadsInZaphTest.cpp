// Text that a project file cannot hold, brought in as a performer brings it:
// pasted into a sticky note, pasted as a layer's name in the layer list, and
// a slider learnt from a console whose address holds control characters.
// Each is cleaned as it enters (U+FFFD in place of each such character), the
// set saves, and it opens again as it was saved.
#include "app/compositor/Compositor.h"
#include "app/compositor/CompositorWindow.h"
#include "app/compositor/Layer.h"
#include "app/compositor/LayerListController.h"
#include "app/compositor/LayerListModel.h"
#include "app/compositor/LayerListOutlineView.h"
#include "app/plugins/manager/QKPluginManager.h"
#include "app/plugins/sliders/Sliders.h"
#include "app/plugins/sticky/Sticky.h"
#include "app/plugins/sticky/StickyTextView.h"
#include "app/shell/AppController.h"
#include "app/shell/PresetManager.h"
#include "app/shell/PresetRecords.h"
#include "framework/controls/QKSliderControl.h"
#include "framework/datasource/QKOSCManager.h"
#include "platform/foundation/Alert.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/UserDefaults.h"
#include "tests/app/shell/ProjectOpening.h"
#include "tests/platform/osc/OSCTestSupport.h"
#include "tests/support/RecordedAlerts.h"

#include <lo/lo.h>

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QTest>

namespace {

const QString kBad = QStringLiteral("\uFFFD");

// Whether `text` is somewhere in `value`, as a string or a key.
bool holdsText(const QVariant& value, const QString& text) {
  if (value.typeId() == QMetaType::QString) return value.toString() == text;
  if (value.typeId() == QMetaType::QVariantList) {
    for (const QVariant& item : value.toList())
      if (holdsText(item, text)) return true;
    return false;
  }
  if (value.typeId() == QMetaType::QVariantMap) {
    const QVariantMap map = value.toMap();
    for (auto it = map.constBegin(); it != map.constEnd(); ++it)
      if (it.key() == text || holdsText(it.value(), text)) return true;
  }
  return false;
}

}  // namespace

class TextRoads : public ProjectOpening {
 protected:
  void SetUp() override {
    ProjectOpening::SetUp();
    if (IsSkipped()) return;
    project = root + QStringLiteral("/Roads.zaph");
    UserDefaults::standard().setValue(QStringLiteral("startingPointTriggerPreset"), 1);
  }

  // "Update Preset and Save Project" into `project`, its first save taking
  // an "Everything" preset; answers what the file holds.
  QVariant saveTheSet() {
    if (presets->arrangedPresets().isEmpty()) presets->takeSnapshot(PresetRecords::kEverything);
    presets->setSavePath(project);
    Alert::clearRecorded();
    controller->menuItem(QStringLiteral("fileMenuSave"))->trigger();
    EXPECT_TRUE(Alert::recorded().empty()) << recordedAlerts();
    const PropertyList::Result saved = PropertyList::read(project);
    EXPECT_TRUE(saved.ok()) << saved.error.toStdString();
    return saved.value;
  }
  // Opened from the file and its first preset recalled, as at a gig.
  bool reopen() {
    Alert::clearRecorded();
    if (!open(project)) return false;
    clock.advance(1.0);
    MainThread::processUntil([] { return false; }, 0.3);
    return presets->savePath() == project && Alert::recorded().empty();
  }
  static void paste(QWidget* into, const QString& text) {
    QApplication::clipboard()->setText(text);
    QTest::keyClick(into, Qt::Key_V, Qt::ControlModifier);
  }

  QString project;
};

TEST_F(TextRoads, APastedNoteKeepsItsLinesAndSaves) {
  auto* note =
      static_cast<Sticky*>(controller->pluginManager()->instantiatePluginType(Sticky::kTypeName));
  ASSERT_NE(note, nullptr);
  const QString name = note->windowTitle();
  StickyTextView* view = note->stickyText();
  ASSERT_NE(view, nullptr);
  // From a terminal: a bell, a colour escape and a broken pair.
  paste(view, QStringLiteral("Cue\a one\n\tfade \x1b[1m") + QChar(0xD800) + QStringLiteral("\n"));
  const QString cleaned = QStringLiteral("Cue") + kBad + QStringLiteral(" one\n\tfade ") + kBad +
                          QStringLiteral("[1m") + kBad + QStringLiteral("\n");
  EXPECT_EQ(view->toPlainText(), cleaned);

  EXPECT_TRUE(holdsText(saveTheSet(), cleaned));
  ASSERT_TRUE(reopen()) << recordedAlerts();
  auto* back = qobject_cast<Sticky*>(controller->pluginManager()->findPluginNamed(name));
  ASSERT_NE(back, nullptr);
  ASSERT_NE(back->stickyText(), nullptr);
  EXPECT_EQ(back->stickyText()->toPlainText(), cleaned);
}

TEST_F(TextRoads, ALayerNamePastedInTheLayerListSaves) {
  ASSERT_NE(controller->compositorObject()->createNewLayer(), nullptr);
  LayerListController* list = controller->compositorWindow()->layerList();
  list->update();
  LayerListOutlineView* outline = list->outlineView();
  const QModelIndex row = list->model()->index(0, 0);
  outline->edit(row);
  auto* editor = outline->findChild<QLineEdit*>();
  ASSERT_NE(editor, nullptr);
  editor->selectAll();
  paste(editor, QStringLiteral("Front\a"));
  QTest::keyClick(editor, Qt::Key_Return);
  const QString cleaned = QStringLiteral("Front") + kBad;
  // The delegate commits the edit from the event loop.
  EXPECT_TRUE(MainThread::processUntil(
      [&] { return controller->compositorObject()->findLayerByName(cleaned) != nullptr; }, 5))
      << Log::escaped(controller->compositorObject()->topLevelLayers().front()->layerName())
             .toStdString();

  EXPECT_TRUE(holdsText(saveTheSet(), cleaned));
  ASSERT_TRUE(reopen()) << recordedAlerts();
  EXPECT_TRUE(MainThread::processUntil(
      [&] { return controller->compositorObject()->findLayerByName(cleaned) != nullptr; }, 10));
}

// The console is a plain liblo sender; the address's control characters
// reach ZAPH as they were sent, every time.
TEST_F(TextRoads, ASliderLearntFromAnAddressWithControlCharactersSavesAndStillFollows) {
  std::shared_ptr<OSCInPort> in =
      controller->oscManager()->createNewInputForPort(UdpSocket::freePort());
  ASSERT_TRUE(in && in->isOpen());
  const char* address = "/fader\a\x1b";
  const auto send = [&](float value) {
    lo_address console = lo_address_new("127.0.0.1", QByteArray::number(in->port()).constData());
    ASSERT_GE(lo_send(console, address, "f", value), 0);
    lo_address_free(console);
  };
  auto* bank =
      static_cast<Sliders*>(controller->pluginManager()->instantiatePluginType(Sliders::kTypeName));
  ASSERT_NE(bank, nullptr);
  const QString name = bank->windowTitle();
  QKSliderControl* slider = bank->sliderArray().front();
  slider->startOSCDetect();
  send(0.5f);
  ASSERT_TRUE(MainThread::processUntil([&] { return slider->syncFlag(); }, 5.0));
  const QString cleaned = QStringLiteral("/fader") + kBad + kBad;
  EXPECT_EQ(slider->syncArray(), (KeyPath{QStringLiteral("OSC"), cleaned}));

  EXPECT_TRUE(holdsText(saveTheSet(), cleaned));
  ASSERT_TRUE(reopen()) << recordedAlerts();
  auto* back = qobject_cast<Sliders*>(controller->pluginManager()->findPluginNamed(name));
  ASSERT_NE(back, nullptr);
  QKSliderControl* again = back->sliderArray().front();
  EXPECT_EQ(again->syncArray(), (KeyPath{QStringLiteral("OSC"), cleaned}));
  send(0.25f);
  EXPECT_TRUE(MainThread::processUntil([&] { return again->value() == 0.25f; }, 5.0))
      << "the slider follows the console after the set is opened again: " << again->value();
}
