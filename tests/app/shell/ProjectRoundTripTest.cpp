// A whole set in ZAPH's process: layers playing generated clips (one of
// them triggered from a media bin's cell), a Sliders plug-in with a bound
// slider, a behaviour chain, a bound preset button and two presets are
// saved; File New empties everything; the project's folder is moved and
// opened: the media are found beside the project, the first preset comes
// back a second after they are in, and the set is as it was. A project's
// live inputs come back with it, and an older project's folder tree opens
// as a page. Every fixed palette goes back to its place with an
// "Everything" preset, across a restart.
#include "app/capture/QKSGController.h"
#include "app/capture/QKSeqGrabber.h"
#include "app/compositor/CIFilterListController.h"
#include "app/compositor/Compositor.h"
#include "app/compositor/CompositorWindow.h"
#include "app/inspector/MediaInspector.h"
#include "app/plugins/clock/MasterClockUIController.h"
#include "app/compositor/Layer.h"
#include "app/mediabin/MBFileGridView.h"
#include "app/mediabin/MBGridGeometry.h"
#include "app/mediabin/MBLayerController.h"
#include "app/mediabin/MediaBin.h"
#include "app/plugins/manager/QKPluginManager.h"
#include "app/plugins/multiplexer/QKMultiplexerPlugin.h"
#include "app/plugins/sticky/Sticky.h"
#include "app/plugins/sticky/StickyTextView.h"
#include "app/plugins/sliders/Sliders.h"
#include "app/shell/AppController.h"
#include "app/shell/PresetManager.h"
#include "app/shell/PresetRecords.h"
#include "app/sources/MovieSource.h"
#include "framework/controls/QKLogSliderControl.h"
#include "tests/app/shell/ProjectOpening.h"
#include "app/compositor/VidSourceObject.h"
#include "framework/behaviors/BehaviorChainManager.h"
#include "framework/behaviors/BehaviorChainWindow.h"
#include "framework/controls/QKBMSMCoordinator.h"
#include "framework/controls/QKButton.h"
#include "framework/controls/QKButtonCell.h"
#include "framework/controls/QKSliderControl.h"
#include "framework/controls/QKSliderManager.h"
#include "framework/datasource/DataSourceController.h"
#include "framework/datasource/DataSourceTarget.h"
#include "framework/datasource/QKOSCManager.h"
#include "framework/media/QKFile.h"
#include "framework/media/QKFileLoader.h"
#include "framework/media/QKFolder.h"
#include "framework/media/QKPage.h"
#include "framework/media/QKPageController.h"
#include "framework/toolkit/QKPaletteWindow.h"
#include "framework/toolkit/QKWindow.h"
#include "framework/toolkit/QKWindowContentView.h"
#include "platform/foundation/Alert.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/NotificationObservers.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/UserDefaults.h"
#include "tests/platform/osc/OSCTestSupport.h"
#include "tests/support/CaptureTestSupport.h"
#include "tests/support/LastValueTarget.h"
#include "tests/support/LogCapture.h"
#include "tests/support/ManualDelayedCalls.h"
#include "tests/support/Screenshot.h"
#include "tests/support/TestClip.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/WindowDrag.h"
#include "app/compositor/CompositorNotifications.h"

#include <QApplication>
#include <QDir>
#include <QMainWindow>
#include <QScreen>
#include <QFileInfo>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>

namespace {

using namespace PresetRecords;

// Values compared as the project file would hold them, readable on failure.
std::string asXml(const QVariant& value) {
  return PropertyList::toXml(PropertyList::normalized(value)).toStdString();
}

// `value` with `edit` applied to every map in it, deepest first.
QVariant withEveryMap(const QVariant& value, const std::function<void(QVariantMap&)>& edit) {
  if (value.typeId() == QMetaType::QVariantList) {
    QVariantList list;
    for (const QVariant& item : value.toList()) list << withEveryMap(item, edit);
    return list;
  }
  if (value.typeId() != QMetaType::QVariantMap) return value;
  QVariantMap map = value.toMap();
  for (auto it = map.begin(); it != map.end(); ++it) it.value() = withEveryMap(it.value(), edit);
  edit(map);
  return map;
}

// A plug-in made again takes a fresh ID from the compositor's counter.
QVariant withoutUniqueIDs(const QVariant& value) {
  return withEveryMap(value, [](QVariantMap& map) { map.remove(QStringLiteral("uniqueID")); });
}

// A clip's play head moves on between two snapshots, and a set brings a
// clip back where its file starts it, not where it stood at the save.
QVariant withoutPlayHeads(const QVariant& value) {
  return withEveryMap(value, [](QVariantMap& map) {
    if (map.value(QStringLiteral("sourceType")) != QStringLiteral("movieSource") ||
        !map.contains(QStringLiteral("timeSlider")))
      return;
    QVariantMap time = map.value(QStringLiteral("timeSlider")).toMap();
    time.remove(QStringLiteral("value"));
    map.insert(QStringLiteral("timeSlider"), time);
  });
}

QStringList layerNames(const Compositor& compositor) {
  QStringList names;
  for (const auto& layer : compositor.topLevelLayers()) names << layer->layerName();
  return names;
}

// The first page's files: name and whether the media are in.
QStringList pageFiles(QKPageController& pages) {
  QStringList files;
  for (const auto& file : pages.pages().front()->contents())
    if (file)
      files << file->name() + (file->validFile() ? QString() : QStringLiteral(" (missing)"));
  return files;
}

// The clip a layer plays, or null.
std::shared_ptr<QKFile> playedFile(const Layer& layer) {
  VidSourceObject* source = layer.currentSource();
  return source ? source->currentFile() : nullptr;
}

// Where the layer's time slider shows its clip, or -1 without a movie source.
float playHead(const Layer& layer) {
  const auto* movie = dynamic_cast<const MovieSource*>(layer.currentSource());
  return movie ? movie->timeSlider()->cell()->value() : -1.0f;
}

bool layerPlays(const Layer& layer, const QString& fileName) {
  return MainThread::processUntil(
      [&] {
        const auto file = playedFile(layer);
        return file && file->name() == fileName;
      },
      5.0);
}

// A performer's click on cell `index` of the bin's first page; the bin's
// queue gives the clip to `layerName`.
void clickBinCell(MediaBin& bin, int index, const QString& layerName) {
  bin.layerController()->makeThisLayerNext(layerName);
  MBFileGridView* grid = bin.gridView();
  const int columns = grid->numberOfColumns();
  const auto blocks = MBGridGeometry::layout(grid->pages(), grid->width(), grid->height(), columns,
                                             bin.listenerCount());
  ASSERT_FALSE(blocks.empty());
  const QRectF cell = MBGridGeometry::cellRect(blocks[0], index, grid->width(), columns);
  QTest::mouseClick(grid, Qt::LeftButton, {},
                    MBGridGeometry::toWidget(cell, grid->height()).center().toPoint());
}

MediaBin* onlyMediaBin(QKPluginManager& plugins) {
  MediaBin* found = nullptr;
  for (QKPlugin* plugin : plugins.pluginArray())
    if (auto* bin = dynamic_cast<MediaBin*>(plugin)) {
      if (found) return nullptr;
      found = bin;
    }
  return found;
}

TEST(ProjectRoundTrip, ASavedSetMovedAndOpenedComesBackWithItsFirstPreset) {
  if (!TestEnvironment::hasDisplay()) GTEST_SKIP() << "the controller's render thread needs GL";
  const QString root = TestEnvironment::makeTempDir(QStringLiteral("roundtrip"));
  UserDefaults::standard().resetForTesting();
  UserDefaults::standard().setFilePath(root + QStringLiteral("/defaults.plist"));
  UserDefaults::standard().setValue(QStringLiteral("startingPointTriggerPreset"), 1);
  Alert::clearRecorded();
  ManualDelayedCalls clock;  // outlives the preset manager, which cancels its calls on it
  AppController controller;
  PresetManager* presets = controller.presetManager();
  Compositor* compositor = controller.compositorObject();
  QKPluginManager* plugins = controller.pluginManager();
  QKPageController* pages = controller.pageController();
  QKFileLoader* loader = controller.fileLoaderObject();
  auto* chains =
      dynamic_cast<BehaviorChainManager*>(&controller.sliderManager()->behaviorChainManager());
  ASSERT_TRUE(presets && compositor && plugins && pages && loader && chains);
  presets->setDelayedCalls(&clock);

  // The project and its media in one folder.
  const QString set = root + QStringLiteral("/Set");
  QDir().mkpath(set + QStringLiteral("/media"));
  const QString project = set + QStringLiteral("/Gig.zaph");
  TestClipSpec shortClip;
  shortClip.frames = 12;
  ASSERT_EQ(TestClip::write(set + QStringLiteral("/media/one.mov"), shortClip), QString());
  ASSERT_EQ(TestClip::write(set + QStringLiteral("/media/two.mov"), TestClipSpec{}), QString());
  presets->setSavePath(project);
  loader->addTheseFilesToQueue(
      {set + QStringLiteral("/media/one.mov"), set + QStringLiteral("/media/two.mov")}, nullptr, 0,
      false);
  ASSERT_TRUE(MainThread::processUntil([&] { return !loader->loading(); }, 30));
  ASSERT_EQ(pageFiles(*pages), (QStringList{"one.mov", "two.mov"}));

  // Two layers, the first playing clip one.
  const std::shared_ptr<Layer> clips = compositor->createNewLayer();
  ASSERT_TRUE(clips && clips->setLayerName(QStringLiteral("Clips")));
  const std::shared_ptr<Layer> second = compositor->createNewLayer();
  ASSERT_TRUE(second);
  clips->unlockedTriggerFile(pages->pages().front()->contents()[0]);
  // A frame under way puts the trigger off to a later turn of the main loop.
  ASSERT_TRUE(MainThread::processUntil([&] { return !compositor->hasWorkWaitingForAFrame(); }, 20));
  const QString playing = clips->currentSourceAsString();
  ASSERT_EQ(playing, QStringLiteral("Movie"));
  // A media bin whose cell 1 plays clip two on the second layer.
  auto* bin = static_cast<MediaBin*>(plugins->instantiatePluginType(MediaBin::kTypeName));
  ASSERT_TRUE(bin && bin->window() && bin->gridView() && bin->layerController());
  bin->window()->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(bin->gridView()));
  const QString secondName = second->layerName();
  clickBinCell(*bin, 1, secondName);
  ASSERT_TRUE(layerPlays(*second, QStringLiteral("two.mov")));
  // A Sliders plug-in, slider 1 bound to OSC; a behaviour chain; the
  // preset window's trigger button bound to a MIDI note.
  auto* bank = static_cast<Sliders*>(plugins->instantiatePluginType(Sliders::kTypeName));
  ASSERT_NE(bank, nullptr);
  bank->sliderArray().front()->cell()->useThisSource(KeyPath{"OSC", "/fader"});
  bank->sliderArray().front()->setSyncFlag(true);
  // A multiplexer whose second input follows the OSC fader, and a note.
  auto* mux = static_cast<QKMultiplexerPlugin*>(
      plugins->instantiatePluginType(QKMultiplexerPlugin::kTypeName));
  ASSERT_NE(mux, nullptr);
  mux->inputs()[1]->setSliderSyncArray(KeyPath{"OSC", "/fader"});
  mux->switchToIndex(1);
  auto* sticky = static_cast<Sticky*>(plugins->instantiatePluginType(Sticky::kTypeName));
  ASSERT_NE(sticky, nullptr);
  sticky->stickyText()->setPlainText(QStringLiteral("drop the strobe at the bridge"));
  chains->loadSnapshot(QVariantList{QVariantMap{
      {"QKPMNameKey", "Gate"},
      {"snapshot", QVariantList{QVariantMap{{"fxNameString", "Threshold"},
                                            {"QKBypassButton", QVariantMap{{"buttonValue", 1}}},
                                            {"threshSlider", QVariantMap{{"value", 0.5}}}}}}}});
  const KeyPath note = {QStringLiteral("MIDI"), QStringLiteral("To ZAPH"), QStringLiteral("Ch 1"),
                        QStringLiteral("Note 60")};
  QKButton* trigger = presets->paletteButton(QStringLiteral("triggerButton"));
  trigger->cell()->useThisSource(note);
  trigger->cell()->setSyncFlag(true);

  // Two presets: everything, then the layers alone (with one layer fewer).
  presets->takeSnapshot(kEverything);
  compositor->deleteThisLayer(second.get());
  presets->takeSnapshot(kLayers);
  const QVariantList presetsBefore = presets->arrangedPresets();
  ASSERT_EQ(presetsBefore.size(), 2);
  presets->selectRow(0);
  presets->triggerPresetClicked();
  // A frame under way puts the recall off to a later turn of the main loop.
  ASSERT_TRUE(MainThread::processUntil([&] { return !compositor->hasWorkWaitingForAFrame(); }, 20));
  // The clip plays on to the save, as on a machine slow to save: its play
  // head stands wherever it is by then.
  Layer* recalled = compositor->findLayerByName(QStringLiteral("Clips"));
  ASSERT_NE(recalled, nullptr);
  ASSERT_TRUE(MainThread::processUntil([&] { return playHead(*recalled) > 0.0f; }, 20));
  const QVariantMap layersBefore = compositor->createSnapshot();
  const QVariantList pluginsBefore = plugins->createSnapshot();
  const QVariantList chainsBefore = chains->createSnapshot();
  const QStringList namesBefore = layerNames(*compositor);
  presets->saveButtonUsed();
  ASSERT_TRUE(QFileInfo(project).isFile());

  // File New, then the folder moves.
  presets->newFileMenuUsed();
  EXPECT_TRUE(compositor->topLevelLayers().empty());
  EXPECT_TRUE(plugins->pluginArray().isEmpty());
  EXPECT_TRUE(presets->presetArray().isEmpty());
  EXPECT_TRUE(pageFiles(*pages).isEmpty());
  trigger->cell()->setSyncFlag(false);
  trigger->cell()->useThisSource({QStringLiteral("Mouse"), QStringLiteral("X")});
  const QString moved = root + QStringLiteral("/Moved");
  ASSERT_TRUE(QDir().rename(set, moved));
  const QString movedProject = moved + QStringLiteral("/Gig.zaph");

  // Open: 2.0 s after File New the project loads; its media come in
  // through the loader, found beside the project. The trigger bound to the
  // mouse changed the new set: the performer lets it go.
  Alert::scriptAnswers({QStringLiteral("Don't Save")});
  presets->loadDidEnd(true, movedProject);
  ASSERT_TRUE(MainThread::processUntil([&] { return !presets->readingProject(); }, 30));
  clock.advance(2.0);
  EXPECT_EQ(presets->savePath(), movedProject);
  ASSERT_TRUE(MainThread::processUntil(
      [&] { return !loader->loading() && !presets->loadingProject(); }, 30));
  Alert::clearScriptedAnswers();
  Alert::clearRecorded();
  EXPECT_EQ(pageFiles(*pages), (QStringList{"one.mov", "two.mov"}));
  EXPECT_TRUE(presets->missingFileArray().empty());
  EXPECT_TRUE(pages->pages().front()->contents()[0]->fullPath().startsWith(moved));
  EXPECT_EQ(asXml(presets->arrangedPresets()), asXml(presetsBefore));
  EXPECT_EQ(asXml(chains->createSnapshot()), asXml(chainsBefore));
  EXPECT_EQ(trigger->cell()->syncArray(), note) << "the button's binding came back";
  EXPECT_TRUE(trigger->triggerOnMain());

  // Only the recall, a second after the media, brings layers and plug-ins.
  EXPECT_TRUE(compositor->topLevelLayers().empty());
  clock.advance(0.99);
  EXPECT_TRUE(plugins->pluginArray().isEmpty());
  clock.advance(0.02);
  // A frame under way puts the recall off to a later turn of the main loop.
  ASSERT_TRUE(MainThread::processUntil([&] { return !compositor->hasWorkWaitingForAFrame(); }, 20));
  EXPECT_EQ(layerNames(*compositor), namesBefore);
  EXPECT_EQ(asXml(withoutPlayHeads(compositor->createSnapshot())),
            asXml(withoutPlayHeads(layersBefore)));
  EXPECT_EQ(asXml(withoutUniqueIDs(plugins->createSnapshot())),
            asXml(withoutUniqueIDs(pluginsBefore)));
  Layer* clipsAgain = compositor->findLayerByName(QStringLiteral("Clips"));
  ASSERT_NE(clipsAgain, nullptr);
  EXPECT_EQ(clipsAgain->currentSourceAsString(), playing);
  // The bin comes back over the first page, its cell 1 still holds clip
  // two, the second layer plays that very file, and a click on the cell
  // triggers it there again.
  MediaBin* binAgain = onlyMediaBin(*plugins);
  ASSERT_TRUE(binAgain && binAgain->window() && binAgain->gridView());
  EXPECT_EQ(binAgain->pageController(), pages);
  EXPECT_EQ(binAgain->currentPageId(), pages->pages().front()->uniqueFileId());
  const auto& cellsAgain = pages->pages().front()->contents();
  ASSERT_TRUE(cellsAgain.size() >= 2 && cellsAgain[1]);
  EXPECT_EQ(cellsAgain[1]->name(), QStringLiteral("two.mov"));
  Layer* deck = compositor->findLayerByName(secondName);
  ASSERT_NE(deck, nullptr);
  EXPECT_TRUE(layerPlays(*deck, QStringLiteral("two.mov")));
  EXPECT_EQ(playedFile(*deck), cellsAgain[1]) << "the layer plays the bin's cell, not a copy";
  std::atomic<long> retriggered{-1};
  NotificationObservers observers;
  observers.observe(
      QString::fromLatin1(CompositorNotifications::LayerTriggerFile), deck,
      [&](const Notification& n) {
        const auto file =
            n.userInfo.value(QStringLiteral("newFile")).value<std::shared_ptr<QKFile>>();
        retriggered.store(file ? file->uniqueFileId() : -1);
      });
  binAgain->window()->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(binAgain->gridView()));
  clickBinCell(*binAgain, 1, secondName);
  EXPECT_TRUE(MainThread::processUntil(
      [&] { return retriggered.load() == cellsAgain[1]->uniqueFileId(); }, 5.0));
  observers.clear();
  const QKMultiplexerPlugin* muxAgain = nullptr;
  const Sticky* stickyAgain = nullptr;
  for (QKPlugin* plugin : plugins->pluginArray()) {
    if (auto* m = dynamic_cast<QKMultiplexerPlugin*>(plugin)) muxAgain = m;
    if (auto* s = dynamic_cast<Sticky*>(plugin)) stickyAgain = s;
  }
  ASSERT_TRUE(muxAgain && stickyAgain);
  EXPECT_EQ(muxAgain->inputIndex(), 1);
  EXPECT_EQ(stickyAgain->stickyText()->toPlainText(), "drop the strobe at the bridge");

  // The slider follows its input again.
  auto in = controller.oscManager()->createNewInputForPort(UdpSocket::freePort());
  ASSERT_TRUE(in && in->isOpen());
  auto subscriber = std::make_shared<LastValueTarget>();
  ASSERT_TRUE(controller.dataSourceController()->subscribeObject(
      subscriber, &LastValueTarget::updated, {QStringLiteral("Sliders 1"), QStringLiteral("1")}));
  OSCOutPort out(QStringLiteral("127.0.0.1"), in->port(), QStringLiteral("console"));
  auto message = OSCMessage::createWithAddress(QStringLiteral("/fader"));
  message->addFloat(0.75f);
  ASSERT_TRUE(out.sendThisMessage(*message));
  EXPECT_TRUE(MainThread::processUntil([&] { return subscriber->value() == 0.75f; }, 5.0));

  // The second preset brings back one layer fewer.
  presets->nextAnyUsed();
  presets->triggerPresetClicked();
  // A frame under way puts the recall off to a later turn of the main loop.
  ASSERT_TRUE(MainThread::processUntil([&] { return !compositor->hasWorkWaitingForAFrame(); }, 20));
  EXPECT_EQ(layerNames(*compositor), QStringList{QStringLiteral("Clips")});
  EXPECT_TRUE(Alert::recorded().empty()) << Alert::recorded()[0].title.toStdString();
  presets->showWindow();
  presets->contentView()->moveWindowToDefaultLocation();
  QApplication::processEvents();
  // The preset window's bar is on the screen.
  const QRect bar = presets->window()->geometry();
  EXPECT_TRUE(QGuiApplication::primaryScreen()->geometry().contains(bar));
  saveScreenshot(QGuiApplication::primaryScreen()->grabWindow(0).toImage(),
                 QStringLiteral("zaph-screen"));
  saveScreenshot(presets->window()->grab().toImage(), QStringLiteral("preset-window-loaded"));
  trigger->cell()->setSyncFlag(false);
  controller.applicationWillTerminate();
}

TEST_F(ProjectOpening, LiveInputsComeBackWithTheProject) {
  QKSGController* live = controller->SGController();
  ASSERT_NE(live, nullptr);
  ASSERT_TRUE(live->addInput(CaptureTestSupport::countingPattern(64, 48, 25)));
  const QVariantMap inputsBefore = live->createSnapshot();
  const QString project = root + QStringLiteral("/Live.zaph");
  presets->setSavePath(project);
  presets->saveButtonUsed();
  ASSERT_TRUE(QFileInfo(project).isFile());

  presets->newFileMenuUsed();
  EXPECT_TRUE(live->inputs().empty());
  ASSERT_TRUE(open(project));
  ASSERT_EQ(live->inputs().size(), 1u);
  EXPECT_EQ(asXml(live->createSnapshot()), asXml(inputsBefore));
  EXPECT_EQ(live->inputs()[0]->settings(), CaptureTestSupport::countingPattern(64, 48, 25));
  EXPECT_TRUE(live->inputs()[0]->running());
}

// An older project keeps its media as a folder tree ("appControllerSetup")
// and has no version: it opens (after the warning) with the tree's files on
// a page of its own, and the root folder empty.
TEST_F(ProjectOpening, AnOlderProjectsFolderTreeOpensAsAPage) {
  const QString clip = root + QStringLiteral("/clip.mov");
  ASSERT_EQ(TestClip::write(clip, TestClipSpec{}), QString());
  QKFileLoader* loader = controller->fileLoaderObject();
  loader->addTheseFilesToQueue({clip}, nullptr, 0, false);
  ASSERT_TRUE(MainThread::processUntil([&] { return !loader->loading(); }, 30));
  QKPageController* pages = controller->pageController();
  ASSERT_FALSE(pages->pages().empty());
  ASSERT_FALSE(pages->pages().front()->contents().empty());
  const QVariantMap fileSnapshot = pages->pages().front()->contents()[0]->createSnapshot();
  const QVariantMap folder{{QStringLiteral("name"), QStringLiteral("Old Bin")},
                           {QStringLiteral("uniqueFileId"), 9000},
                           {QStringLiteral("fullPath"), root},
                           {QStringLiteral("cellsAcross"), 8},
                           {QStringLiteral("cellsDown"), 1},
                           {QStringLiteral("contentArray"), QVariantList{fileSnapshot}},
                           {QStringLiteral("gridLayoutArray"), QVariantList{-1, 0}}};
  const QString project = root + QStringLiteral("/Old.zaph");
  ASSERT_EQ(PropertyList::write(QVariantMap{{QStringLiteral("presets"), QVariantList()},
                                            {QStringLiteral("appControllerSetup"), folder}},
                                project),
            QString());
  presets->newFileMenuUsed();
  Alert::scriptAnswers({QStringLiteral("OK")});

  ASSERT_TRUE(open(project));
  std::shared_ptr<QKPage> oldBin;
  for (const auto& page : pages->pages())
    if (page->name() == QStringLiteral("Old Bin")) oldBin = page;
  ASSERT_NE(oldBin, nullptr);
  ASSERT_EQ(oldBin->contents().size(), 2u);
  EXPECT_EQ(oldBin->contents()[0], nullptr);
  ASSERT_NE(oldBin->contents()[1], nullptr);
  EXPECT_EQ(oldBin->contents()[1]->name(), QStringLiteral("clip.mov"));
  EXPECT_TRUE(oldBin->contents()[1]->validFile());
  EXPECT_TRUE(controller->rootFolder()->contents().empty());
  Alert::clearScriptedAnswers();
}

// A project whose preset indices lie outside any table (the largest and
// smallest 64-bit numbers, a real past them, a fraction) opens with each
// such preset placed as one without an index, in file order, each logged
// with the file's name.
TEST_F(ProjectOpening, PresetIndicesOutsideTheTableArePlacedInFileOrder) {
  const QString project = QStringLiteral(ZAPH_FIXTURES_DIR "/preset-indices-out-of-range.zaph");
  LogCapture log;
  ASSERT_TRUE(open(project));
  QStringList names;
  for (int position : PresetRecords::arrangedOrder(presets->presetArray()))
    names << PresetRecords::nameOf(presets->presetArray()[position]);
  EXPECT_EQ(names,
            (QStringList{"largest", "after largest", "smallest", "far real", "fraction", "last"}));
  const QStringList refused = log.lines().filter(QStringLiteral("has the index"));
  EXPECT_EQ(refused.size(), 4) << log.lines().join(u'\n').toStdString();
  for (const QString& line : refused) EXPECT_TRUE(line.contains(project)) << line.toStdString();
}

// The nine fixed palettes, by their window-position key.
std::vector<std::pair<QString, QKPaletteWindow*>> fixedPalettes(AppController& app) {
  auto* chains = dynamic_cast<BehaviorChainManager*>(&app.sliderManager()->behaviorChainManager());
  const auto chainWindow = chains ? chains->windowAt(0) : nullptr;
  return {
      {"pluginManager", app.pluginManager()->window()},
      {"masterClock", app.clockPalette()->window()},
      {"buttonSliderInspector", app.inspectorCoordinator()->window()},
      {"behaviorChainManager", chainWindow ? chainWindow->window() : nullptr},
      {"compositor", app.compositorWindow()->window()},
      {"presetManager", app.presetManager()->window()},
      {"fxPalette", CIFilterListController::of(*app.compositorObject())->window()},
      {"mediaInspector", app.mediaInspector()->window()},
      {"SGController", app.SGController()->window()},
  };
}

// Shows each palette and drags it by its title bar by `by` (a little more
// for each palette); answers where each one is then.
QMap<QString, QRect> showAndDragEach(AppController& app, QPoint by) {
  dynamic_cast<BehaviorChainManager*>(&app.sliderManager()->behaviorChainManager())
      ->openANewWindow();
  QMap<QString, QRect> places;
  int step = 0;
  for (const auto& [key, window] : fixedPalettes(app)) {
    EXPECT_NE(window, nullptr) << key.toStdString();
    if (!window) continue;
    if (!window->isVisible()) window->selectedInWindowMenu();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(window)) << key.toStdString();
    const QRect before = window->geometry();
    dragInWindow(window, QPoint(window->width() / 2, 6), by + QPoint(7, 5) * step++);
    EXPECT_NE(window->geometry().topLeft(), before.topLeft()) << key.toStdString();
  }
  for (const auto& [key, window] : fixedPalettes(app))
    if (window) places.insert(key, window->geometry());
  return places;
}

TEST_F(ProjectOpening, EveryPaletteGoesBackToItsPlaceAfterARestart) {
  const QMap<QString, QRect> saved = showAndDragEach(*controller, QPoint(60, 40));
  presets->takeSnapshot(kEverything);
  const QString project = root + QStringLiteral("/Places.zaph");
  presets->setSavePath(project);
  presets->saveButtonUsed();
  ASSERT_TRUE(QFileInfo(project).isFile());

  // Restart; the palettes are moved elsewhere before the project opens and
  // its first preset is recalled.
  controller->applicationWillTerminate();
  controller.reset();
  controller = std::make_unique<AppController>();
  presets = controller->presetManager();
  presets->setDelayedCalls(&clock);
  const QMap<QString, QRect> moved = showAndDragEach(*controller, QPoint(-50, 70));
  UserDefaults::standard().setValue(QStringLiteral("startingPointTriggerPreset"), 1);
  ASSERT_TRUE(open(project));
  clock.advance(1.01);
  // A frame under way puts the recall off to a later turn of the main loop.
  ASSERT_TRUE(MainThread::processUntil(
      [&] { return !controller->compositorObject()->hasWorkWaitingForAFrame(); }, 20));
  for (const auto& [key, window] : fixedPalettes(*controller)) {
    ASSERT_NE(window, nullptr) << key.toStdString();
    EXPECT_NE(moved.value(key), saved.value(key)) << key.toStdString();
    EXPECT_EQ(window->geometry(), saved.value(key)) << key.toStdString();
    EXPECT_TRUE(window->isVisible()) << key.toStdString();
  }
}

}  // namespace
