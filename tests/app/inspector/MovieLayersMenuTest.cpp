// The movie layers menu in a test host that records what it is told, over
// real layers (the movie kind is the real movie source).
#include "app/inspector/MovieLayersMenuController.h"
#include "app/inspector/MovieLayersMenuTarget.h"
#include "app/sources/MovieSource.h"
#include "app/sources/SourceFactories.h"
#include "framework/media/QKFile.h"
#include "framework/taps/QKRTapMenuController.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/NotificationCenter.h"
#include "tests/app/compositor/LayerFixture.h"
#include "tests/framework/media/MediaTestSupport.h"
#include "platform/foundation/AppNotifications.h"
#include "app/compositor/CompositorNotifications.h"

#include <QAction>
#include <QMenu>

#include <gtest/gtest.h>

#include <thread>

namespace {

// Checks the menu that picks a movie layer by name, either a fixed one or whichever was triggered
// last. Layers are created, renamed, grouped or deleted in a real compositor, triggers are posted
// as notifications, and the menu passes the resulting layer name, and sometimes the file, to a
// TestHost that records them. Posts from the main thread are handled before the post returns, so
// most checks follow directly; a restore and a post from another thread need the main thread's
// queue to run first.
const QString kMRT = QStringLiteral("Most Recently Triggered");

// The window that would place the menu: it keeps what it is told.
class TestHost : public MovieLayersMenuTarget {
 public:
  // No layer is recorded as the text nil, so being told of none differs from not being told at
  // all.
  void setLayerWithName(const std::optional<QString>& name) override {
    told.push_back(name ? *name : QStringLiteral("nil"));
    // Once false it stays false, so a single call from another thread is still visible at the end
    // of the test.
    onMainThread = onMainThread && MainThread::isMainThread();
  }
  // The menu asks this before handing over a file, and a test can switch it off to act as a target
  // that takes names only.
  bool answersUpdateInterfaceForFile() const override { return wantsFiles; }
  void updateInterfaceForFile(const std::shared_ptr<QKFile>& file) override {
    files.push_back(file);
  }
  QString last() const { return told.empty() ? QString() : told.back(); }

  std::vector<QString> told;
  std::vector<std::shared_ptr<QKFile>> files;
  bool wantsFiles = true;
  bool onMainThread = true;
};

class MovieLayersMenuTest : public ::testing::Test {
 protected:
  MovieLayersMenuTest() {
    // The real movie source is registered because the tests cast a layer's current source to
    // MovieSource.
    world.compositor->registerSourceFactory(VidSourceObject::kMovieSource,
                                            SourceFactories::make<MovieSource>());
    // The host is set first so that it also hears what the menu says while it is being set up,
    // such as the first nil.
    menu.setThingToSetLayer(&host);
    menu.awakeFromNib();
    menu.setCompositor(world.compositor.get());
  }
  // Runs while the host and the compositor that the menu was given still exist.
  ~MovieLayersMenuTest() override { menu.prepareToBeDeleted(); }

  std::shared_ptr<Layer> layer(const QString& source) {
    auto made = world.compositor->createNewLayer();
    made->useSourceNamed(source);
    return made;
  }
  QStringList titles() const {
    QStringList all;
    // Separators have no text of their own, so they get a marker that keeps their position visible
    // in the comparisons.
    for (QAction* item : menu.menu()->actions()) all << (item->isSeparator() ? "--" : item->text());
    return all;
  }
  // Triggers the item as a click would. It returns straight after, so the loop does not go on over
  // items that the menu may have rebuilt in response.
  void choose(const QString& title) {
    for (QAction* item : menu.menu()->actions())
      if (item->text() == title) return item->trigger();
    ADD_FAILURE() << "no item " << title.toStdString();
  }
  // What a layer posts when a file goes into it.
  static void trigger(Layer& layer, const std::shared_ptr<QKFile>& file) {
    // The layer is the poster and the file travels in the user info, so the menu learns which
    // layer was triggered from the poster.
    NotificationCenter::defaultCenter().post(
        QString::fromLatin1(CompositorNotifications::LayerTriggerFile), &layer,
        {{QStringLiteral("newFile"), QVariant::fromValue(file)}});
  }
  std::shared_ptr<QKFile> file() { return QKFile::createWithName(QStringLiteral("clip"), &files); }

  LayerWorld world;
  FakeCompositor files;
  TestHost host;
  MovieLayersMenuController menu;
};

TEST_F(MovieLayersMenuTest, ListsMovieLayersOnlyGroupsSearchedDepthFirst) {
  EXPECT_EQ(titles(), QStringList({kMRT, "--"}));
  EXPECT_EQ(host.last(), QStringLiteral("nil")) << "no layer yet";

  auto grouped = layer(Layer::kMovie);
  auto composition = layer(Layer::kQCPatch);
  auto stopped = layer(Layer::kMovie);
  // An ejected layer must still be listed: the menu goes by the kind of source, not by whether a
  // movie is loaded.
  static_cast<MovieSource*>(stopped->currentSource())->eject();
  world.compositor->groupLayers({grouped.get()});
  const QString groupedName = grouped->layerName();
  // The grouped layer is found inside its group, and the composition layer made between the two is
  // left out.
  EXPECT_EQ(menu.allQTLayers(), QStringList({stopped->layerName(), groupedName}));
  EXPECT_EQ(titles(), QStringList({kMRT, "--", stopped->layerName(), groupedName}));
  EXPECT_FALSE(titles().contains(composition->layerName()));

  composition->useSourceNamed(Layer::kMovie);  // a change of source rebuilds
  EXPECT_TRUE(menu.allQTLayers().contains(composition->layerName()));
}

TEST_F(MovieLayersMenuTest, TriggersInBothModes) {
  auto movie = layer(Layer::kMovie);
  auto other = layer(Layer::kMovie);
  auto composition = layer(Layer::kQCPatch);
  auto clip = file();

  // "Most Recently Triggered": the target follows the trigger, then the file.
  host.told.clear();
  trigger(*movie, clip);
  EXPECT_EQ(host.told, std::vector<QString>({movie->layerName()}));
  ASSERT_EQ(host.files.size(), 1u);
  EXPECT_EQ(host.files.front(), clip);
  trigger(*composition, clip);
  EXPECT_EQ(host.told.size(), 1u) << "a composition layer tells nothing";
  // From here the target refuses files: the name of the other layer still arrives, but the file
  // count stays at 1.
  host.wantsFiles = false;
  trigger(*other, clip);
  EXPECT_EQ(host.last(), other->layerName());
  EXPECT_EQ(host.files.size(), 1u) << "only a target that answers gets the file";

  // A fixed layer: triggers only move the remembered layer.
  choose(movie->layerName());
  EXPECT_EQ(host.last(), movie->layerName());
  host.told.clear();
  trigger(*other, clip);
  EXPECT_TRUE(host.told.empty());
  choose(kMRT);
  // Going back to this item reports the remembered layer at once, without waiting for another
  // trigger.
  EXPECT_EQ(host.last(), other->layerName());
}

// A rename is treated differently in the two modes: a layer chosen by hand stays selected under
// its new name, while a remembered trigger is dropped.
TEST_F(MovieLayersMenuTest, RenameAndDelete) {
  auto chosen = layer(Layer::kMovie);
  auto recent = layer(Layer::kMovie);
  choose(chosen->layerName());
  ASSERT_TRUE(chosen->setLayerName(QStringLiteral("Intro")));
  EXPECT_EQ(menu.titleOfSelectedItem(), QStringLiteral("Intro")) << "kept under its new name";
  EXPECT_EQ(host.last(), QStringLiteral("Intro"));

  choose(kMRT);
  trigger(*recent, file());
  EXPECT_EQ(host.last(), recent->layerName());
  ASSERT_TRUE(recent->setLayerName(QStringLiteral("Renamed")));
  EXPECT_EQ(menu.mostRecentlyTriggeredLayer(), std::nullopt) << "a renamed trigger is forgotten";
  EXPECT_EQ(host.last(), QStringLiteral("nil"));

  choose(QStringLiteral("Intro"));
  // The compositor deletes whatever the layer list has selected, so the selection is set up here
  // first.
  world.list.selection = {chosen.get()};
  world.compositor->deleteSelectedLayers();
  // Deleting the chosen layer leaves nothing selected; the menu does not fall back to the most
  // recently triggered one.
  EXPECT_EQ(menu.selectedItem(), nullptr);
  EXPECT_EQ(menu.lastSelectedItemName(), std::nullopt);
  EXPECT_EQ(host.last(), QStringLiteral("nil"));
  EXPECT_EQ(titles(), QStringList({kMRT, "--", QStringLiteral("Renamed")}));
}

TEST_F(MovieLayersMenuTest, RestoreRebuildsAHundredthOfASecondAfterItsEnd) {
  auto& center = NotificationCenter::defaultCenter();
  center.post(QString::fromLatin1(AppNotifications::PMRestoreStart), nullptr);
  auto restored = layer(Layer::kMovie);
  EXPECT_FALSE(menu.allQTLayers().contains(restored->layerName())) << "not followed meanwhile";
  // The 7 is not a layer name, so it must be ignored on loading. The snapshot taken below has no
  // entry for that key.
  menu.loadSnapshot({{MovieLayersMenuController::kLastSelectedItemNameKey, restored->layerName()},
                     {MovieLayersMenuController::kMostRecentlyTriggeredLayerKey, 7}});
  center.post(QString::fromLatin1(AppNotifications::PMRestoreEnd), nullptr);
  EXPECT_TRUE(menu.allQTLayers().isEmpty()) << "the rebuild waits for the restored layers";
  // The rebuild comes from the main thread's queue, so the test runs the queue until the layer
  // shows up, for at most one second.
  EXPECT_TRUE(MainThread::processUntil(
      [&] { return menu.allQTLayers().contains(restored->layerName()); }, 1.0));
  EXPECT_EQ(menu.titleOfSelectedItem(), restored->layerName());
  EXPECT_EQ(host.last(), restored->layerName());
  EXPECT_EQ(
      menu.createSnapshot(),
      QVariantMap({{MovieLayersMenuController::kLastSelectedItemNameKey, restored->layerName()}}));

  auto later = layer(Layer::kMovie);  // followed again, once
  // A count of one, unlike contains, would also catch a layer listed twice.
  EXPECT_EQ(menu.allQTLayers().count(later->layerName()), 1);
}

TEST_F(MovieLayersMenuTest, ANotificationFromAnotherThreadIsHandledOnTheMainThread) {
  auto movie = layer(Layer::kMovie);
  // Emptied so that the wait below ends on this trigger and not on an earlier message.
  host.told.clear();
  auto clip = file();
  // The main thread is blocked in join and runs no queued calls, so the post must return without
  // waiting for it. The menu's reaction follows in processUntil.
  std::thread([&] { trigger(*movie, clip); }).join();
  EXPECT_TRUE(MainThread::processUntil([&] { return !host.told.empty(); }, 1.0));
  EXPECT_EQ(host.last(), movie->layerName());
  EXPECT_EQ(host.files.size(), 1u);
  EXPECT_TRUE(host.onMainThread);
}

}  // namespace
