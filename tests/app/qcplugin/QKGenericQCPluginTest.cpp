// Compositions from the "plugins" folder played as plug-ins: which files
// become types, making, naming and renaming them, the refresh button, the
// snapshot, the video-input warning, the frames and their end, and the
// outputs reaching the data-source tree, a slider and a tap receiver.
#include "tests/app/qcplugin/QCPluginFixture.h"

#include "framework/controls/QKButton.h"
#include "framework/controls/QKSliderControl.h"
#include "framework/datasource/DataSource.h"
#include "framework/params/QCAttributeLoader.h"
#include "framework/params/QCFormLoader.h"
#include "framework/params/QCSliderElement.h"
#include "framework/params/QKQCGLAttrPubBuffContext.h"
#include "framework/params/QKQCScrollView.h"
#include "framework/render/DeferredReleaseArrays.h"
#include "framework/taps/QKRTap.h"
#include "framework/toolkit/PaletteNotifications.h"
#include "framework/toolkit/QKWindow.h"
#include "platform/foundation/NotificationObservers.h"
#include "platform/gl/RenderThread.h"
#include "tests/support/LogCapture.h"
#include "tests/support/Screenshot.h"

#include <QFile>
#include <QTest>

#include <atomic>
#include <thread>

namespace {

// The ASSERT returns from this helper alone, so after a failed open the test goes on without the
// file. The QFile goes out of scope at the end, which flushes and closes it, so the bytes can be
// read back as soon as this returns.
void writeBytes(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(bytes);
}

// Gives the panel element at index as a slider element. The result is empty when the index lies
// past the end or the element there is of another kind, so a test asserts it before dereferencing.
// The index has to be zero or more.
std::shared_ptr<QCSliderElement> sliderElement(const QKGenericQCPlugin& plugin, int index) {
  const auto& elements = plugin.contextHolder()->attributeLoader()->elementArray();
  if (index >= int(elements.size())) return {};
  return std::dynamic_pointer_cast<QCSliderElement>(elements[size_t(index)]);
}

// Each file goes through two checks: the static test on its path, then the manager's registry.
// Text that parses as nothing and a property list whose root is an array are both refused. A
// dictionary is enough even without a rootPatch key, as Dict.qtz holds just a category.
TEST_F(QCPluginTest, OnlyAPropertyListDictionaryIsAType) {
  const QString folder = userPluginsFolder();
  const struct {
    const char* file;
    QByteArray bytes;
    bool valid;
  } cases[] = {
      {"Text.qtz", "not a property list at all", false},
      {"Array.qtz",
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><array>"
       "<string>rootPatch</string></array></plist>\n",
       false},
      {"Dict.qtz",
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
       "<key>category</key><string>Test</string></dict></plist>\n",
       true},
  };
  for (const auto& c : cases) {
    writeBytes(folder + "/" + c.file, c.bytes);
    EXPECT_EQ(QKGenericQCPlugin::isValidQCPluginAtPath(folder + "/" + c.file), c.valid) << c.file;
  }
  // The files were written after the fixture made its manager, so the folder has to be listed
  // again before the registry can know them.
  manager->reloadPluginClasses();
  for (const auto& c : cases) EXPECT_EQ(manager->registry().contains(c.file), c.valid) << c.file;
}

// The type is registered while the file exists and the file is then removed, so the manager is
// asked for a type it still lists but can no longer load. The failure has to come back as null
// with a log line, leaving no half-made plug-in in the array and raising no alert.
TEST_F(QCPluginTest, AFileGoneSinceTheListingMakesNothing) {
  const QString path = writePluginComposition("Gone.qtz", {});
  manager->reloadPluginClasses();
  ASSERT_TRUE(QFile::remove(path));
  LogCapture log;
  EXPECT_EQ(manager->instantiatePluginType("Gone.qtz"), nullptr);
  EXPECT_TRUE(log.lines().contains("\t\terror: newPlugin is nil"))
      << log.lines().join("|").toStdString();
  EXPECT_TRUE(manager->pluginArray().isEmpty());
  EXPECT_TRUE(Alert::recorded().empty());
}

TEST_F(QCPluginTest, TheTypeIsTheFileNameAndThePaletteIsAnnounced) {
  QStringList announced;
  NotificationObservers observers;
  // The observer stands before the plug-in is made, because the announcement comes during make.
  // The list it appends to is declared first, so it is destroyed last and outlives the callback
  // that refers to it.
  observers.observe(
      QString::fromLatin1(PaletteNotifications::AddPluginWindow), nullptr,
      [&](const Notification& n) { announced << static_cast<QKWindow*>(n.object)->title(); });
  QKGenericQCPlugin* plugin = make("Glow.qtz", {{"amount"}});
  ASSERT_NE(plugin, nullptr);
  EXPECT_EQ(plugin->name(), "Glow.qtz");
  EXPECT_EQ(plugin->windowTitle(), "Glow.qtz 1");
  EXPECT_TRUE(manager->sortedPluginClassKeys().contains("Glow.qtz"));
  // Comparing the whole list shows two things at once: the window already had its numbered title
  // when it was announced, and it was announced exactly once.
  EXPECT_EQ(announced, QStringList{"Glow.qtz 1"});
  ASSERT_TRUE(plugin->contextHolder());
  EXPECT_EQ(plugin->contextHolder()->size(), QSizeF(320, 240));
  EXPECT_EQ(plugin->contextHolder()->publisherCatName(), "Glow.qtz 1");
  EXPECT_EQ(inputKeys(*plugin), QStringList{"amount"});
  EXPECT_EQ(plugin->scrollView()->documentView(), plugin->contextHolder()->attributeLoader());
  EXPECT_TRUE(Alert::recorded().empty());
  // The number belongs to the instance, not to the type: a second plug-in from the same file keeps
  // the name Glow.qtz and counts on to 2.
  EXPECT_EQ(manager->instantiatePluginType("Glow.qtz")->windowTitle(), "Glow.qtz 2");
}

// The window title is the first key of the published sources and the part before the colon in the
// tap's name. A rename therefore has to move both: level from "Glow.qtz 1" to "Halo", and the tap
// to "Halo:frame".
TEST_F(QCPluginTest, RenamingMovesThePublishedSourcesAndTheTap) {
  QKGenericQCPlugin* plugin = make("Glow.qtz");
  ASSERT_NE(plugin, nullptr);
  frame();
  EXPECT_NEAR(valueAt({"Glow.qtz 1", "level"}), 0.7f, 1e-4f);
  ASSERT_TRUE(manager->renamePlugin(plugin, "Halo"));
  // Looked up before the next frame is drawn, so it is the rename itself that must drop the old
  // branch, not the next publishing.
  EXPECT_FALSE(dsc.dataSourceForKeyArray({"Glow.qtz 1"}));
  frame();
  EXPECT_NEAR(valueAt({"Halo", "level"}), 0.7f, 1e-4f);
  bool listed = false;
  for (const QKTapMenuItem& item : compositor->tapManager()->sortedSTapMenu())
    listed |= item.tapName == QLatin1String("Halo:frame");
  EXPECT_TRUE(listed);
}

// Editing the file on disk changes nothing by itself. The panel keeps its one input until the
// refresh button is pressed, and then shows both.
TEST_F(QCPluginTest, RefreshReadsTheEditedFile) {
  QKGenericQCPlugin* plugin = make("Glow.qtz", {{"amount"}});
  ASSERT_NE(plugin, nullptr);
  plugin->window();
  writePluginComposition("Glow.qtz", {{"amount", "gain"}});
  EXPECT_EQ(inputKeys(*plugin), QStringList{"amount"});
  // One full click, down and up. The panel is looked at after settle, which lets work queued on
  // the main thread run first.
  plugin->refreshButton()->setIntValue(1, true);
  plugin->refreshButton()->setIntValue(0, true);
  settle();
  EXPECT_EQ(inputKeys(*plugin), QStringList({"amount", "gain"}));
  // Compares pointers after the reload: the scroll view must show the loader the context holds
  // now, not one left from before the refresh.
  EXPECT_EQ(plugin->scrollView()->documentView(), plugin->contextHolder()->attributeLoader());
  EXPECT_TRUE(Alert::recorded().empty());
}

// The general part under superSnap is there for both files. The panel's own key is left out when
// the composition has no inputs, so code reading a snapshot has to expect it to be missing.
TEST_F(QCPluginTest, TheSnapshotHoldsThePanelOnlyWhenThereIsOne) {
  const struct {
    const char* file;
    QStringList inputs;
    bool panel;
  } cases[] = {{"Plain.qtz", {}, false}, {"Knob.qtz", {"amount"}, true}};
  for (const auto& c : cases) {
    QKGenericQCPlugin* plugin = make(c.file, {c.inputs});
    ASSERT_NE(plugin, nullptr);
    const QVariantMap snapshot = plugin->createSnapshot();
    const QVariantMap super = snapshot.value("superSnap").toMap();
    EXPECT_EQ(super.value("name"), c.file);
    EXPECT_EQ(super.value("windowTitle"), QString(c.file) + " 1");
    EXPECT_EQ(snapshot.contains("QCAttributeSnapshot"), c.panel) << c.file;
  }
}

TEST_F(QCPluginTest, APanelValueComesBackFromTheSnapshotAndAPresetMakesThePluginAgain) {
  QKGenericQCPlugin* plugin = make("Knob.qtz", {{"amount"}});
  ASSERT_NE(plugin, nullptr);
  ASSERT_TRUE(sliderElement(*plugin, 0));
  sliderElement(*plugin, 0)->slider()->setValue(0.75f, true);
  const QVariantMap snapshot = plugin->createSnapshot();
  // Moved away from 0.75 after the snapshot was taken, so finding 0.75 again proves that loading
  // put it back.
  sliderElement(*plugin, 0)->slider()->setValue(0.1f, true);
  plugin->loadSnapshot(snapshot);
  EXPECT_FLOAT_EQ(sliderElement(*plugin, 0)->slider()->value(), 0.75f);

  // A snapshot without a panel leaves the panel as it is.
  plugin->loadSnapshot({{"superSnap", snapshot.value("superSnap")}});
  EXPECT_FLOAT_EQ(sliderElement(*plugin, 0)->slider()->value(), 0.75f);

  // Through the manager's part of a preset.
  const QVariantList preset = manager->createSnapshot();
  // The plugin pointer must not be used from here on. What the preset brings back is fetched from
  // the manager's array as a new object, with its title and with the 0.75 the slider held when the
  // preset was taken.
  manager->deleteAllPlugins();
  manager->loadSnapshot(preset);
  ASSERT_EQ(manager->pluginArray().size(), 1);
  auto* restored = qobject_cast<QKGenericQCPlugin*>(manager->pluginArray().front());
  ASSERT_NE(restored, nullptr);
  EXPECT_EQ(restored->windowTitle(), "Knob.qtz 1");
  EXPECT_FLOAT_EQ(sliderElement(*restored, 0)->slider()->value(), 0.75f);
}

// A composition that wants video input still gives a plug-in, but one without a composition: its
// "amount" input does not appear in the panel either. The user is told once, by an alert with a
// single button.
TEST_F(QCPluginTest, AVideoInputLeavesAnEmptyPanelAndOneWarning) {
  // The answer is scripted before make, since the warning is raised while the plug-in is being
  // made.
  Alert::scriptAnswers({"Okay"});
  QKGenericQCPlugin* plugin = make("Camera.qtz", {{"amount"}, true, true});
  ASSERT_NE(plugin, nullptr);
  EXPECT_FALSE(plugin->contextHolder()->composition());
  EXPECT_TRUE(inputKeys(*plugin).isEmpty());
  const auto alerts = Alert::recorded();
  // Asserted rather than expected, because the lines below index the first alert.
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_EQ(alerts[0].title, "Hang on a second....");
  EXPECT_EQ(alerts[0].buttons, QStringList{"Okay"});
  EXPECT_TRUE(alerts[0].message.contains("composition")) << alerts[0].message.toStdString();
  EXPECT_TRUE(alerts[0].message.contains("video input"));
  EXPECT_FALSE(alerts[0].message.contains("Quartz"));
  frame();  // nothing to play, nothing breaks
  // The frame is counted although there was no composition to play, so drawCount tells that the
  // plug-in was asked to draw, not that it produced a picture.
  EXPECT_EQ(plugin->drawCount(), 1);

  // Hidden behind fullscreen output: no warning, the plug-in all the same.
  Alert::clearRecorded();
  // Set after the first warning was recorded and cleared, so the empty list below speaks for the
  // second plug-in alone.
  compositor->setModalHiddenTest([] { return true; });
  EXPECT_NE(manager->instantiatePluginType("Camera.qtz"), nullptr);
  EXPECT_TRUE(Alert::recorded().empty());
}

TEST_F(QCPluginTest, TheWarningFromAnotherThreadIsQueuedNotAwaited) {
  QKGenericQCPlugin* plugin = make("Glow.qtz");
  ASSERT_NE(plugin, nullptr);
  Alert::scriptAnswers({"Okay"});
  // Set by the caller once the warning call has returned. The main thread polls it for at most 200
  // times 10 ms, about two seconds, and sleeps in between without running events.
  std::atomic<bool> returned{false};
  std::thread caller([&] {
    plugin->openVideoInputQCWarning();
    returned = true;
  });
  // The main thread runs no event meanwhile: a caller waiting for it would
  // still be waiting.
  for (int i = 0; i < 200 && !returned; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(returned);
  // Nothing is recorded yet: the request has been handed over, but the alert itself waits for the
  // main thread, which first runs its events in settle.
  EXPECT_TRUE(Alert::recorded().empty());
  // Comes before join on purpose. Should the caller be waiting for the main thread after all, it
  // gets its turn here, and the test fails on the flag above instead of hanging in join.
  settle();
  caller.join();
  ASSERT_EQ(Alert::recorded().size(), 1u);
  EXPECT_EQ(Alert::recorded()[0].buttons, QStringList{"Okay"});
}

TEST_F(QCPluginTest, NoFrameAfterPrepareToBeDeletedAndTheContextGoesAfterTheFrame) {
  QKGenericQCPlugin* plugin = make("Glow.qtz");
  ASSERT_NE(plugin, nullptr);
  // A weak pointer, so that the test does not keep the context alive itself and can see when the
  // last owner lets go.
  std::weak_ptr<QKQCGLAttrPubBuffContext> context = plugin->contextHolder();
  // The store is shared by the whole process and may already hold something, so the test counts
  // from this number and not from zero.
  const std::size_t pending = DeferredReleaseArrays::shared().pendingRenderers();

  // Frames run back to back on the render thread while the plug-in goes.
  std::atomic<bool> running{true};
  std::atomic<int> frames{0};
  // Draws one frame under the compositor's render lock and then posts itself again. Posting,
  // instead of looping inside one task, leaves room between frames for other work sent to the
  // render thread. The lambda refers to the loop variable itself, so that variable has to outlive
  // the last pass.
  std::function<void()> loop = [&] {
    compositor->lockForRender();
    compositor->drawPreviews();
    compositor->unlockRender();
    frames.fetch_add(1);
    if (running) gl::RenderThread::instance().post(loop);
  };
  // The loop ends on every way out of the test, a failed assertion too,
  // before the locals it reads go.
  struct StopLoop {
    std::atomic<bool>& running;
    ~StopLoop() {
      running = false;
      gl::RenderThread::instance().invokeAndWait([] {});
    }
  } stopLoop{running};
  gl::RenderThread::instance().post(loop);
  // Waits for more than three drawn frames, so the plug-in is known to be in use on the render
  // thread when it is told to go.
  ASSERT_TRUE(MainThread::processUntil([&] { return plugin->drawCount() > 3; }, 5.0));
  plugin->prepareToBeDeleted();
  // Read after prepareToBeDeleted has returned, from which point the count must stand still even
  // though the render thread keeps drawing frames.
  const long drawn = plugin->drawCount();
  EXPECT_FALSE(context.expired()) << "held for the render thread to let go";
  EXPECT_EQ(DeferredReleaseArrays::shared().pendingRenderers(), pending + 1);
  const int framesAtDeletion = frames.load();
  // More than five further frames must finish before the count is compared. Without them an
  // unchanged count could just mean that nothing had been drawn since.
  ASSERT_TRUE(MainThread::processUntil([&] { return frames.load() > framesAtDeletion + 5; }, 5.0));
  EXPECT_EQ(plugin->drawCount(), drawn);
  running = false;
  // The purge runs on the render thread, where the context has to be let go. The weak pointer
  // expires after it, which shows the deferred store was the last owner, while the plug-in object
  // itself stays until deleteAllPlugins.
  onRenderThread([] { DeferredReleaseArrays::shared().purgeRenderers(); });
  EXPECT_TRUE(context.expired());
  manager->deleteAllPlugins();
}

TEST_F(QCPluginTest, OutputsReachTheTreeASliderAndATapReceiver) {
  QKGenericQCPlugin* plugin = make("Glow.qtz");
  ASSERT_NE(plugin, nullptr);
  auto receiver = QKRTap::create();
  // A tap is named by the plug-in's window title, a colon and the output's key.
  receiver->useTapNamed("Glow.qtz 1:frame");
  QKSliderControl slider;
  ASSERT_TRUE(slider.useThisSource(KeyPath{"Glow.qtz 1", "level"}));
  slider.setSyncFlag(true);
  // A frame is drawn on every try, because the value takes the path from composition to tree to
  // slider and need not arrive in one go. The slider is allowed a wider difference, 1e-3 against
  // 1e-4 in the tree.
  ASSERT_TRUE(MainThread::processUntil(
      [&] {
        frame();
        return std::abs(valueAt({"Glow.qtz 1", "level"}) - 0.7f) < 1e-4f &&
               std::abs(slider.value() - 0.7f) < 1e-3f;
      },
      5.0))
      << valueAt({"Glow.qtz 1", "level"}) << " slider " << slider.value();
  QImage received;
  // The texture belongs to the GL context, so it is fetched and read back on the render thread.
  // The image stays null if the tap had nothing to give, which the assertion below catches.
  onRenderThread([&] {
    if (gl::TextureHandle texture = receiver->getTextureRef()) received = read(texture);
  });
  ASSERT_FALSE(received.isNull());
  EXPECT_EQ(received.size(), QSize(320, 240));
  // The middle of the 320 by 240 picture, well away from any edge.
  EXPECT_TRUE(near(received.pixelColor(160, 120), Qt::green));
  slider.setSyncFlag(false);
  receiver->prepareToBeDeleted();
}

// A Designer form with one slider. Its key property names the input it controls, and stdset="0"
// has Designer's format treat that as a dynamic property instead of calling a setter. The 260 by
// 60 geometry is what the test expects as the panel's native size.
const char kForm[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<ui version="4.0">
 <class>Panel</class>
 <widget class="QWidget" name="Panel">
  <property name="geometry"><rect><x>0</x><y>0</y><width>260</width><height>60</height></rect></property>
  <widget class="QKSliderControl" name="amountSlider">
   <property name="geometry"><rect><x>10</x><y>20</y><width>240</width><height>20</height></rect></property>
   <property name="key" stdset="0"><string>amount</string></property>
  </widget>
 </widget>
 <customwidgets>
  <customwidget><class>QKSliderControl</class><extends>QWidget</extends><header>QKSliderControl.h</header></customwidget>
 </customwidgets>
</ui>
)";

TEST_F(QCPluginTest, AFormBesideTheCompositionLaysOutThePanel) {
  if (!QCFormLoader::available()) GTEST_SKIP() << "this build reads no Designer forms";
  // The form is found by its name, Knob.ui beside Knob.qtz, and is written first so that it is
  // there when the plug-in builds its panel.
  writeBytes(userPluginsFolder() + "/Knob.ui", kForm);
  QKGenericQCPlugin* plugin = make("Knob.qtz", {{"amount"}});
  ASSERT_NE(plugin, nullptr);
  QCAttributeLoader* loader = plugin->contextHolder()->attributeLoader();
  ASSERT_TRUE(loader->topNibView());
  EXPECT_EQ(loader->topNibViewNativeSize(), QSizeF(260, 60));
  ASSERT_EQ(inputKeys(*plugin), QStringList{"amount"});
  EXPECT_TRUE(qobject_cast<QKSliderControl*>(loader->elementArray()[0]->view()));
}

// A form's toggle, titled by the form, and a slider it names.
const char kSwitchForm[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<ui version="4.0">
 <class>Panel</class>
 <widget class="QWidget" name="Panel">
  <property name="geometry"><rect><x>0</x><y>0</y><width>260</width><height>70</height></rect></property>
  <widget class="QKButton" name="blackoutButton">
   <property name="geometry"><rect><x>10</x><y>8</y><width>140</width><height>24</height></rect></property>
   <property name="key"><string>blackout</string></property>
   <property name="title"><string>Blackout</string></property>
   <property name="title2"><string>Lights out</string></property>
   <property name="buttonType"><number>1</number></property>
  </widget>
  <widget class="QKSliderControl" name="amountSlider">
   <property name="geometry"><rect><x>10</x><y>40</y><width>240</width><height>20</height></rect></property>
   <property name="key" stdset="0"><string>amount</string></property>
   <property name="sliderName" stdset="0"><string>Glow amount</string></property>
  </widget>
 </widget>
 <customwidgets>
  <customwidget><class>QKButton</class><extends>QWidget</extends><header>QKButton.h</header></customwidget>
  <customwidget><class>QKSliderControl</class><extends>QWidget</extends><header>QKSliderControl.h</header></customwidget>
 </customwidgets>
</ui>
)";

// The form's button is the composition's on/off switch: each click in the
// palette flips the input, as a button of a generated panel does.
TEST_F(QCPluginTest, AFormsToggleSwitchesTheInputAndItsControlsKeepWhatTheFormGaveThem) {
  if (!QCFormLoader::available()) GTEST_SKIP() << "this build reads no Designer forms";
  writeBytes(userPluginsFolder() + "/Switch.ui", kSwitchForm);
  CompositionSpec spec{{"amount"}};
  spec.switches = {"blackout"};
  QKGenericQCPlugin* plugin = make("Switch.qtz", spec);
  ASSERT_NE(plugin, nullptr);
  QCAttributeLoader* loader = plugin->contextHolder()->attributeLoader();
  ASSERT_TRUE(loader->topNibView());
  // The order is the composition's, slider input first, although the form places the button first.
  // It is asserted because the two controls are then picked by position.
  ASSERT_EQ(inputKeys(*plugin), QStringList({"amount", "blackout"}));
  auto* slider = qobject_cast<QKSliderControl*>(loader->elementArray()[0]->view());
  auto* button = qobject_cast<QKButton*>(loader->elementArray()[1]->view());
  ASSERT_TRUE(slider && button);
  // The titles come from the form and not from the input keys: "Glow amount" instead of amount,
  // and both button titles as written there. Binding the controls to their inputs must not
  // overwrite them.
  EXPECT_EQ(slider->sliderName(), "Glow amount");
  EXPECT_EQ(button->title(), "Blackout");
  EXPECT_EQ(button->title2(), "Lights out");
  EXPECT_EQ(button->buttonType(), 1);

  QKWindow* window = plugin->window();
  window->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
  // Read from what the composition publishes, so a click passes only if it got through to the
  // input; the button's own value is checked separately.
  const KeyPath state{"Switch.qtz 1", "blackoutState"};
  auto settlesAt = [&](float expected) {
    return MainThread::processUntil(
        [&] {
          frame();
          return valueAt(state) == expected;
        },
        5.0);
  };
  // Waits for the resting state first, so that the 1 after the first click is a real change. The
  // clicks then go 0 to 1 and back to 0.
  ASSERT_TRUE(settlesAt(0.0f)) << valueAt(state);
  for (float expected : {1.0f, 0.0f}) {
    QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
    EXPECT_EQ(button->intValue(), int(expected));
    EXPECT_TRUE(settlesAt(expected)) << "after a click, " << valueAt(state);
  }
  saveScreenshot(window->grab().toImage(), "composition-form-toggle");
}

TEST_F(QCPluginTest, ThePaletteShowsThePanel) {
  QKGenericQCPlugin* plugin = make("Glow.qtz", {{"amount", "gain", "speed"}});
  ASSERT_NE(plugin, nullptr);
  QKWindow* window = plugin->window();
  window->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
  // Gives the panel a moment to be laid out and painted before its visibility is checked and the
  // picture is taken.
  settle(0.2);
  EXPECT_TRUE(plugin->scrollView()->isVisible());
  EXPECT_TRUE(
      plugin->contextHolder()->attributeLoader()->elementArray().front()->view()->isVisible());
  EXPECT_FALSE(saveScreenshot(window->grab().toImage(), "composition-plugin-palette").isEmpty());
}

}  // namespace
