// The loader's page menus and the pop-ups that copy them and keep their
// choice.
#include "framework/media/MediaNotifications.h"
#include "framework/media/QKFolder.h"
#include "framework/media/QKFolderMediaBinListPopUpButtonCell.h"
#include "framework/media/QKNSFolderMediaBinListPopUpButton.h"
#include "framework/media/QKPageListMenu.h"
#include "tests/framework/media/FileLoaderFixture.h"
#include "tests/support/Screenshot.h"
#include "framework/toolkit/PaletteNotifications.h"
#include "platform/foundation/AppNotifications.h"
#include "framework/toolkit/RenameNotifications.h"

#include <QMenu>

namespace {

using PageMenus = FileLoaderFixture;

// Flattens a menu into one line, so that a single comparison covers order, titles, tags and
// enabled state: a page "Drums" with ID 5 reads "Drums:5", and a disabled item ends in " (off)".
// Indentation is left out and checked separately.
QString describe(const QKPageListMenu& menu) {
  QStringList items;
  for (const auto& item : menu.items())
    items.append(item.separator ? QStringLiteral("---")
                                : QStringLiteral("%1:%2%3")
                                      .arg(item.title)
                                      .arg(item.tag)
                                      .arg(item.enabled ? "" : " (off)"));
  return items.join(", ");
}

int plugin = 0;  // stands for a media bin plug-in object
// Not entered in host.binObjects, so the loader finds no media bin for it. Only the addresses of
// these two matter; their values are not read.
int otherPlugin = 0;

TEST_F(PageMenus, MenusListPagesByIDAndMediaBinsByTitle) {
  pages().firstPage()->setName("Drums");
  pages().addBlankPage();
  host.bins = {"Bin A"};
  loader->prepareFolderListMenu();
  loader->prepareFolderAndMediaBinListMenu();
  const QString p0 = QString::number(page(0)->uniqueFileId());
  const QString p1 = QString::number(page(1)->uniqueFileId());
  EXPECT_EQ(describe(loader->folderListMenu()), "Drums:" + p0 + ", Page 2:" + p1);
  // Pages carry their own ID as tag, while the fixed entries use negative ones: -2 for no choice,
  // -3 for the disabled headings and -1 for a media bin. As bins share -1, only the title tells
  // one from another.
  EXPECT_EQ(describe(loader->folderAndMediaBinListMenu()),
            "<none>:-2, ---, Follow media bin::-3 (off), Bin A:-1, ---, Page::-3 (off), Drums:" +
                p0 + ", Page 2:" + p1);

  // The indentation is held within 0 to 15, whatever depth the caller passes.
  const std::pair<int, int> depths[] = {{-1, 0}, {3, 3}, {20, 15}};
  for (const auto& [depth, indentation] : depths) {
    QKPageListMenu menu;
    loader->addPagesToMenu(&menu, depth);
    EXPECT_EQ(menu.items()[0].indentation, indentation) << depth;
  }
  loader->addPagesToMenu(nullptr, 0);  // nothing happens

  QKFolder root(&host.fakeCompositor, loader.get(), "root");
  auto sub = QKFolder::createWithParent(&root, "sub", &host.fakeCompositor, loader.get());
  root.addObject({nullptr, sub}, 0);
  QKPageListMenu folders;
  // The folder itself comes first and its subfolder one level deeper, so starting at 14 puts the
  // subfolder at 15, just inside the limit.
  loader->addFolder(root, &folders, 14);
  ASSERT_EQ(folders.items().size(), 2u);
  EXPECT_EQ(folders.items()[1].indentation, 15);
  EXPECT_EQ(folders.items()[1].tag, sub->uniqueFileId());
}

TEST_F(PageMenus, NotificationsRebuildTheMenusAndSayWhy) {
  host.binObjects = {{&plugin, "Bin A"}};
  struct Case {
    const char* name;
    QString notification;
    const void* object;
    QVariantMap userInfo;
    QVariantMap reason;  // empty: nothing posted
  };
  // Adding or renaming a plug-in counts only if it is a known media bin, but a deletion is
  // announced for other plug-ins too. The names travel in the user info because pop-ups need the
  // old one to find their choice again.
  const Case cases[] = {
      {"a media bin added",
       PaletteNotifications::PluginAdded,
       &plugin,
       {},
       {{"reason", "addedMediaBin"}, {"addedBinName", "Bin A"}}},
      {"another plug-in added", PaletteNotifications::PluginAdded, &otherPlugin, {}, {}},
      {"a plug-in deleted",
       PaletteNotifications::PluginDeleted,
       &otherPlugin,
       {},
       {{"reason", "deletedPlugin"}}},
      {"a media bin renamed",
       PaletteNotifications::PluginRenamed,
       &plugin,
       {{RenameNotifications::kOldNameKey, "Bin A"}, {RenameNotifications::kNewNameKey, "Bin B"}},
       {{"reason", "changePluginName"},
        {RenameNotifications::kOldNameKey, "Bin A"},
        {RenameNotifications::kNewNameKey, "Bin B"}}},
      {"another plug-in renamed",
       PaletteNotifications::PluginRenamed,
       &otherPlugin,
       {{RenameNotifications::kOldNameKey, "x"}, {RenameNotifications::kNewNameKey, "y"}},
       {}},
      {"pages changed",
       MediaNotifications::kPageListChanged,
       nullptr,
       {},
       {{"reason", "pagesChanged"}}},
      {"a project loaded",
       AppNotifications::PMRestoreEnd,
       nullptr,
       {},
       {{"reason", "loadedPreset"}}},
  };
  for (const Case& c : cases) {
    // A fresh counter in each round, so notes()[0] below belongs to this case's post alone.
    NotificationCounter updated(MediaNotifications::kFolderListMenuUpdated);
    NotificationCenter::defaultCenter().post(c.notification, const_cast<void*>(c.object),
                                             c.userInfo);
    ASSERT_EQ(updated.count(), c.reason.isEmpty() ? 0 : 1) << c.name;
    if (!c.reason.isEmpty()) {
      EXPECT_EQ(updated.notes()[0].userInfo, c.reason) << c.name;
      EXPECT_EQ(updated.notes()[0].object, loader.get()) << c.name;
    }
  }
  // A new page shows in both menus at once.
  pages().addBlankPage();
  EXPECT_EQ(loader->folderListMenu().items().size(), 2u);
  EXPECT_EQ(loader->folderAndMediaBinListMenu().items().back().title, "Page 2");
  // The end of a load rebuilds them and says nothing more.
  NotificationCounter updated(MediaNotifications::kFolderListMenuUpdated);
  // The path does not exist, so no file lands, yet the load still ends. Its update is told from
  // the ones above by its empty user info.
  loader->addTheseFilesToQueue({"/nonexistent"}, nullptr, -1, false);
  ASSERT_TRUE(finishLoad());
  ASSERT_EQ(updated.count(), 1);
  EXPECT_TRUE(updated.notes()[0].userInfo.isEmpty());
}

// The three pop-ups under test, driven and read together. The loader parameter is unnamed because
// they are not handed it: they find it by themselves, so it has to exist before they are built.
struct PopUps {
  explicit PopUps(QKFileLoader&) {
    pageButton.awakeFromNib();
    binButton.awakeFromNib();
    cell.awakeFromNib();
  }
  QKNSFolderListPopUpButton pageButton;
  QKNSFolderMediaBinListPopUpButton binButton;
  QKFolderMediaBinListPopUpButtonCell cell;

  // The chosen titles in a fixed order: page button, bin button, cell. Tests about media bins drop
  // the first with mid(1), and "-" stands for no selected item.
  QStringList chosen() const {
    const auto title = [](QAction* item) { return item ? item->text() : QStringLiteral("-"); };
    return {title(pageButton.selectedItem()), title(binButton.selectedItem()),
            title(cell.selectedItem())};
  }
  // The cell is driven through the actions of its own menu. Its loop does not stop at a match, so
  // with a shared tag such as -1 the last bin would win; use this for page IDs and chooseBin for
  // bins.
  void chooseTag(int tag) {
    pageButton.selectItemWithTag(tag);
    binButton.selectItemWithTag(tag);
    for (QAction* item : cell.localMenu()->actions())
      if (QKNSPopUpButton::tag(item) == tag) cell.selectItem(item);
  }
  // Goes by title, since the tag cannot tell bins apart. The page button is left alone because its
  // menu lists pages only.
  void chooseBin(const QString& title) {
    binButton.selectItemWithTitle(title);
    for (QAction* item : cell.localMenu()->actions())
      if (item->text() == title) cell.selectItem(item);
  }
};

TEST_F(PageMenus, PopUpsKeepTheirPageByIDAcrossARename) {
  pages().addBlankPage();
  PopUps popUps(*loader);
  EXPECT_EQ(popUps.pageButton.fileLoader(), loader.get()) << "found by notification";
  EXPECT_EQ(popUps.chosen(), QStringList({"Page 1", "<none>", "<none>"}))
      << "nothing chosen: the first item";
  popUps.chooseTag(int(page(1)->uniqueFileId()));
  page(1)->setName("Renamed");
  EXPECT_EQ(popUps.chosen(), QStringList({"Renamed", "Renamed", "Renamed"}));
  // The chosen page moves from index 1 to 0. A choice kept by index would now show the other page;
  // kept by ID, it follows.
  pages().movePageAtIndex(1, 0);
  EXPECT_EQ(popUps.chosen(), QStringList({"Renamed", "Renamed", "Renamed"}));
  EXPECT_EQ(popUps.pageButton.indexOfSelectedItem(), 0);

  popUps.pageButton.resize(160, 22);
  saveScreenshot(popUps.pageButton.grab().toImage(), "page-pop-up");

  // Index 0 is the chosen page since the move above, so its ID is gone from the rebuilt menus.
  pages().removePageAtIndex(0);
  EXPECT_EQ(popUps.chosen(), QStringList({"Page 1", "<none>", "<none>"}))
      << "a deleted page gives the first item";
}

TEST_F(PageMenus, MediaBinPopUpsFollowARenamedBinAndFallBackWhenItGoes) {
  host.bins = {"Bin A", "Bin C"};
  host.binObjects = {{&plugin, "Bin A"}};
  // Setting host.bins tells nobody; this post makes the loader rebuild its menus, so that the
  // pop-ups built next have "Bin A" to choose.
  NotificationCenter::defaultCenter().post(PaletteNotifications::PluginAdded, &plugin);
  PopUps popUps(*loader);
  popUps.chooseBin("Bin A");
  // The new list has to be in place before the post, which rebuilds the menus from it at once.
  // "Bin C" stays as a second item with tag -1, so a choice restored by tag alone could land on
  // the wrong bin.
  host.bins = {"Bin B", "Bin C"};
  NotificationCenter::defaultCenter().post(
      PaletteNotifications::PluginRenamed, &plugin,
      {{RenameNotifications::kOldNameKey, "Bin A"}, {RenameNotifications::kNewNameKey, "Bin B"}});
  EXPECT_EQ(popUps.chosen().mid(1), QStringList({"Bin B", "Bin B"}));
  EXPECT_EQ(popUps.binButton.lastSelectedTag(), -1);

  host.bins = {"Bin C"};
  NotificationCenter::defaultCenter().post(PaletteNotifications::PluginDeleted, &plugin);
  EXPECT_EQ(popUps.chosen().mid(1), QStringList({"<none>", "<none>"}));
  // The remembered name is cleared too, not just the shown item.
  EXPECT_TRUE(popUps.binButton.lastSelectedName().isEmpty());
}

}  // namespace
