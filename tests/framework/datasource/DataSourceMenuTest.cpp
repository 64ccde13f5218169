/*
 * Checks which nodes of a tree the menus offer, in what order and nesting, and that a chosen item
 * leads back to its node. Each test places nodes through the fixture, asks dsc.menus() for a menu
 * or for the flat list, and compares shape(), which turns the items into short strings. The last
 * test passes the menu data through DataSourceMenuAdapter and checks the resulting QMenu. The
 * start-up tree already holds Mouse with X and Y, which is why many tests drop the first three
 * items with mid(3).
 */
#include "framework/datasource/DSColorHolder.h"
#include "framework/datasource/DSFloatFrequent.h"
#include "framework/datasource/DSFloatInfrequent.h"
#include "framework/datasource/DSPointHolder.h"
#include "framework/datasource/DataSourceController.h"
#include "framework/datasource/DataSourceHolder.h"
#include "framework/datasource/DataSourceMenuAdapter.h"
#include "framework/datasource/DataSourceMenus.h"
#include "tests/framework/datasource/DataSourceFakes.h"

#include <QAction>
#include <QMenu>
#include <gtest/gtest.h>

#include <memory>

namespace {

// "title" for an enabled item, "(title)" for a disabled one, "title>" for a
// submenu.
QStringList shape(const DataSourceMenuItems& items) {
  // The indent is what trimming takes off the title, so the parentheses go around the name alone:
  // "    empty" has nine characters, its name five, and the remaining four spaces stay in front,
  // giving "    (empty)".
  QStringList lines;
  for (const auto& item : items) {
    const QString name = item.title.trimmed();
    const QString indent = item.title.left(item.title.size() - name.size());
    QString line = item.enabled ? item.title : QStringLiteral("%1(%2)").arg(indent, name);
    if (item.submenu) line += QLatin1Char('>');
    lines.append(line);
  }
  return lines;
}

class DataSourceMenus : public testing::Test {
 protected:
  // ASSERT_TRUE returns from this helper only. The test carries on after a failure, which is still
  // recorded.
  void holderAt(const KeyPath& path) {
    ASSERT_TRUE(dsc.setDataSource(DataSourceHolder::createWithName(path.last()), path));
  }
  // The type is chosen apart from the class: the object is a DSFloatInfrequent even when its type
  // says FloatFrequent. That lets a test vary the type alone and see how the menus react.
  void leafAt(const KeyPath& path, int32_t type = DSType::FloatFrequent) {
    ASSERT_TRUE(dsc.setDataSource(DSFloatInfrequent::createWithName(path.last(), type), path));
  }
  void colorAt(const KeyPath& path) {
    ASSERT_TRUE(dsc.setDataSource(DSColorHolder::createWithName(path.last()), path));
  }

  // No test here calls threadProc, so a menu reflects just what the test has placed.
  DataSourceController dsc{DataSourceController::TickThread::Manual};
};

TEST_F(DataSourceMenus, TheStartUpTreeShowsOnlyTheMouse) {
  const DataSourceMenu menu = dsc.menus().getDataSourcesMenu();
  EXPECT_EQ(menu.title, "Data Sources");
  // ZAPH exists from the start as well but has nothing to offer yet, so it gets no heading.
  EXPECT_EQ(shape(menu.items), (QStringList{"(Mouse)", "    X", "    Y"}));
  EXPECT_EQ(menu.items[1].keyPath, (KeyPath{"Mouse", "X"}));
}

// Each node placed here has a different reason to stay out: an input root, the plain type, an
// unknown type, a holder with nothing in it, and an input holder below an ordinary root.
TEST_F(DataSourceMenus, InputRootsPlainAndUnknownTypesNeverShow) {
  leafAt({"MIDI", "note [60] ch. 1"}, DSType::FloatInfrequent);
  leafAt({kZaph, "plain"}, DSType::Plain);
  leafAt({kZaph, "odd"}, 42);
  holderAt({kZaph, "empty"});
  ASSERT_TRUE(dsc.setDataSource(DataSourceHolder::createWithName("Hidden", DSType::InputHolder),
                                {kZaph, "Hidden"}));
  // The leaf has a type that would show, so only the type of its parent keeps it out.
  leafAt({kZaph, "Hidden", "x"});
  EXPECT_EQ(shape(dsc.menus().getDataSourcesMenu().items),
            (QStringList{"(Mouse)", "    X", "    Y"}));
  // The flat list keeps an empty holder as a heading, where the menu drops it and then the ZAPH
  // heading too.
  EXPECT_EQ(shape(dsc.menus().getDataSourceMenuItemArray()),
            (QStringList{"(Mouse)", "    X", "    Y", "(ZAPH)", "    (empty)"}));
}

TEST_F(DataSourceMenus, FirstLevelsFlattenThenHoldersOpenSubmenus) {
  holderAt({kZaph, "a"});
  holderAt({kZaph, "a", "b"});
  leafAt({kZaph, "a", "b", "deep"});
  leafAt({kZaph, "a", "leaf"});
  leafAt({kZaph, "top"}, DSType::ButtonFloat);

  const DataSourceMenu menu = dsc.menus().getDataSourcesMenu();
  // Two levels are listed in place, four spaces per level. A holder on the second level becomes a
  // submenu.
  EXPECT_EQ(shape(menu.items),
            (QStringList{"(Mouse)", "    X", "    Y", "(ZAPH)", "    a>", "    top"}));
  // Index 4 follows Mouse, X, Y and the ZAPH heading.
  const auto& a = menu.items[4];
  EXPECT_EQ(a.keyPath, (KeyPath{kZaph, "a"}));
  EXPECT_EQ(a.submenu->title, "a");
  // The submenu starts again without indent and lists two levels of its own, so b is a heading
  // with deep below it rather than another submenu.
  EXPECT_EQ(shape(a.submenu->items), (QStringList{"(b)", "    deep", "leaf"}));
  EXPECT_EQ(a.submenu->items[1].toolTip, "ZAPH/a/b/deep");

  // The depth is the number of levels listed in place. With three, a turns into a heading and the
  // submenu moves down to b.
  EXPECT_EQ(shape(dsc.menus().getDataSourceMenuWithDepth(3).items),
            (QStringList{"(Mouse)", "    X", "    Y", "(ZAPH)", "    (a)", "        b>",
                         "        leaf", "    top"}));
}

// A holder of the wanted kind is one selectable item with no components below it, and a branch
// without such a holder is left out.
TEST_F(DataSourceMenus, ColourAndPointMenusOfferTheHoldersWhole) {
  holderAt({kZaph, "with"});
  colorAt({kZaph, "with", "swatch"});
  holderAt({kZaph, "without"});
  leafAt({kZaph, "without", "leaf"});
  ASSERT_TRUE(dsc.setDataSource(DSPointHolder::createWithName("pos"), {kZaph, "pos"}));

  const DataSourceMenu colors = dsc.menus().getColorDataSourcesMenu();
  EXPECT_EQ(shape(colors.items), (QStringList{"(ZAPH)", "    with>"}));
  EXPECT_EQ(shape(colors.items[1].submenu->items), QStringList{"swatch"});
  EXPECT_EQ(colors.items[1].submenu->items[0].keyPath, (KeyPath{kZaph, "with", "swatch"}));

  // Mouse is itself offered as a point, so it is enabled and shows no X or Y.
  EXPECT_EQ(shape(dsc.menus().getPointDataSourcesMenu().items),
            (QStringList{"Mouse", "(ZAPH)", "    pos"}));
}

TEST_F(DataSourceMenus, ColourComponentsSortByNameButListAsRGB) {
  colorAt({kZaph, "swatch"});
  // The menu sorts the components by name like other children, while the flat list below keeps
  // them in the order R, G, B.
  EXPECT_EQ(shape(dsc.menus().getDataSourceMenuWithDepth(3).items).mid(3),
            (QStringList{"(ZAPH)", "    (swatch)", "        B", "        G", "        R"}));
  EXPECT_EQ(shape(dsc.menus().getDataSourceMenuItemArray()).mid(3),
            (QStringList{"(ZAPH)", "    (swatch)", "        R", "        G", "        B"}));
}

TEST_F(DataSourceMenus, NamesSortCaseSensitivelyAndPathsKeepTheirSlashes) {
  // Placed out of order, so the sorted result cannot come from the order of insertion. Capitals
  // come before small letters, which puts Zeta ahead of alpha.
  for (const char* name : {"beta", "Zeta", "alpha", "Alpha"}) leafAt({kZaph, name});
  holderAt({kZaph, "osc"});
  leafAt({kZaph, "osc", "/fader/1"});
  const DataSourceMenuItems items = dsc.menus().getDataSourceMenuWithDepth(3).items;
  EXPECT_EQ(shape(items).mid(3), (QStringList{"(ZAPH)", "    Alpha", "    Zeta", "    alpha",
                                              "    beta", "    (osc)", "        /fader/1"}));
  const DataSourceMenuItem& fader = items.back();
  EXPECT_EQ(fader.toolTip, "ZAPH/osc/fader/1")
      << "shown as a file path is, one slash between names";
  // The key path keeps the leading slash that the tool tip merges into its separator. Without it
  // the lookup below would not find the node.
  EXPECT_EQ(fader.keyPath, (KeyPath{kZaph, "osc", "/fader/1"}));
  EXPECT_EQ(dsc.dataSourceForKeyArray(fader.keyPath)->sourceName(), "/fader/1");
}

TEST_F(DataSourceMenus, FlatHeadingsHaveNoToolTip) {
  holderAt({kZaph, "a"});
  leafAt({kZaph, "a", "b"});
  const DataSourceMenuItems items = dsc.menus().getDataSourceMenuItemArray();
  EXPECT_EQ(shape(items).mid(3), (QStringList{"(ZAPH)", "    (a)", "        b"}));
  // Item 4 is the heading a and item 5 its leaf b; only the leaf has a tool tip.
  EXPECT_TRUE(items[4].toolTip.isEmpty());
  EXPECT_EQ(items[5].toolTip, "ZAPH/a/b");
}

TEST_F(DataSourceMenus, FlatListItemsAllHaveThePlainTitleASDF) {
  holderAt({kZaph, "a"});
  leafAt({kZaph, "a", "b"});
  colorAt({kZaph, "swatch"});
  const DataSourceMenuItems flat = dsc.menus().getDataSourceMenuItemArray();
  ASSERT_EQ(shape(flat).mid(3), (QStringList{"(ZAPH)", "    (a)", "        b", "    (swatch)",
                                             "        R", "        G", "        B"}));
  // Headings carry the same fixed plain title as leaves, while items built for a nested menu leave
  // it empty.
  for (const DataSourceMenuItem& item : flat)
    EXPECT_EQ(item.plainTitle, "ASDF") << qPrintable(item.title);
  for (const DataSourceMenuItem& item : dsc.menus().getDataSourceMenuWithDepth(3).items)
    EXPECT_TRUE(item.plainTitle.isEmpty()) << qPrintable(item.title);
}

TEST_F(DataSourceMenus, TheWidgetCarriesEachItemsKeyPath) {
  holderAt({kZaph, "a"});
  holderAt({kZaph, "a", "osc"});
  leafAt({kZaph, "a", "osc", "/fader/1"});
  // The caller owns the returned menu, so the unique_ptr deletes it at the end of the test.
  std::unique_ptr<QMenu> menu(DataSourceMenuAdapter::createMenu(dsc.menus().getDataSourcesMenu()));
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(menu->title(), "Data Sources");
  const QList<QAction*> actions = menu->actions();
  QStringList texts;
  for (const QAction* action : actions) texts.append(action->text());
  // The widget texts have no parentheses, since shape() adds those. The disabled state shows in
  // isEnabled() instead.
  EXPECT_EQ(texts, (QStringList{"Mouse", "    X", "    Y", "ZAPH", "    a"}));
  EXPECT_FALSE(actions[0]->isEnabled());
  EXPECT_TRUE(actions[1]->isEnabled());
  EXPECT_EQ(DataSourceMenuAdapter::keyPathForAction(actions[1]), (KeyPath{"Mouse", "X"}));
  EXPECT_EQ(actions[1]->toolTip(), "Mouse/X");
  EXPECT_EQ(actions[1]->font().pointSizeF(), 9.0);

  QMenu* submenu = actions[4]->menu();
  ASSERT_NE(submenu, nullptr);
  const QList<QAction*> inner = submenu->actions();
  ASSERT_EQ(inner.size(), 2);
  // Entry 0 is the heading osc. The path of the leaf comes from the action itself, as its text
  // holds only an indented last name.
  EXPECT_EQ(DataSourceMenuAdapter::keyPathForAction(inner[1]),
            (KeyPath{kZaph, "a", "osc", "/fader/1"}));
  // A null action gives an empty path.
  EXPECT_TRUE(DataSourceMenuAdapter::keyPathForAction(nullptr).isEmpty());
}

}  // namespace
