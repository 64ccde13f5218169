/*
 * Works the manager's palette window as a user would, with mouse and key events on its lists. The
 * fixture loads the palette and waits until it is on the screen; the tests then make plug-ins from
 * the type list and rename or delete them in the list of existing ones. The outcome is read back
 * from the manager's array and from the plug-ins' own windows.
 */
#include "app/plugins/manager/QKPMExistingListController.h"
#include "app/plugins/manager/QKPMPotentialListController.h"
#include "framework/toolkit/ActiveDeleteTableView.h"
#include "framework/toolkit/QKNSTableView.h"
#include "framework/toolkit/QKPaletteWindow.h"
#include "framework/toolkit/QKWindow.h"
#include "framework/toolkit/QKWindowContentView.h"
#include "platform/foundation/MainThread.h"
#include "tests/app/manager/ManagerFixture.h"
#include "tests/support/Screenshot.h"

#include <QItemSelectionModel>
#include <QScreen>
#include <QTest>

namespace {

class PaletteTest : public ManagerTest {
 protected:
  PaletteTest() {
    manager->awakeFromNib();
    // ASSERT_TRUE can't be used in a constructor, so a failed wait is only recorded and the test
    // body still runs.
    EXPECT_TRUE(QTest::qWaitForWindowExposed(manager->window()));
  }
  QModelIndex potentialRow(const QString& type) const {
    // A type's row is its place in the sorted keys; for an unknown type indexOf gives -1.
    const int row = static_cast<int>(manager->sortedPluginClassKeys().indexOf(type));
    return manager->potentialListController()->index(row);
  }
};

TEST_F(PaletteTest, ShowsTheTypesWithMediaBinSelectedAndADoubleClickMakesOne) {
  EXPECT_EQ(manager->window()->title(), QStringLiteral("Plugin Manager"));
  EXPECT_EQ(manager->paletteStackOrder(), 6);
  QKNSTableView* types = manager->potentialPluginsView();
  EXPECT_EQ(types->model()->rowCount(), 4);
  EXPECT_EQ(types->selectionModel()->selectedRows(), QModelIndexList{potentialRow("MediaBin")});

  const QRect cell = types->visualRect(potentialRow(QStringLiteral("Sliders")));
  // The events go to the viewport, because visualRect gives viewport coordinates.
  QTest::mouseClick(types->viewport(), Qt::LeftButton, {}, cell.center());
  QTest::mouseDClick(types->viewport(), Qt::LeftButton, {}, cell.center());
  ASSERT_EQ(names(), QStringList{"Sliders 1"});
  EXPECT_EQ(manager->existingPluginsView()->model()->rowCount(), 1);
}

// Plug-ins made one after another from the type list (every window of a
// kind opens on one spot) each open where no earlier one lies, and on the
// screen, however many there are.
TEST_F(PaletteTest, EachNewPluginWindowOpensOffTheEarlierOnesOnTheScreen) {
  QKNSTableView* types = manager->potentialPluginsView();
  const auto doubleClick = [&](const QString& type) {
    const QRect cell = types->visualRect(potentialRow(type));
    QTest::mouseClick(types->viewport(), Qt::LeftButton, {}, cell.center());
    QTest::mouseDClick(types->viewport(), Qt::LeftButton, {}, cell.center());
  };
  QList<QPoint> opened;
  const auto openedAt = [&](const QString& name) {
    QKPlugin* plugin = manager->findPluginNamed(name);
    // A lambda that returns a value can't use ASSERT_NE, so a missing plug-in is recorded and a
    // null point is returned.
    EXPECT_NE(plugin, nullptr) << name.toStdString();
    if (!plugin || !plugin->window()) return QPoint();
    QKWindow* window = plugin->window();
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(window->screen()->availableGeometry().contains(window->geometry()))
        << name.toStdString();
    return window->pos();
  };
  const QString made[] = {"Sliders 1", "Sliders 2", "Buttons 1", "Sliders 3", "Buttons 2"};
  for (const QString& name : made) {
    // The part before the space is the type: "Sliders 2" gives "Sliders". The number is left for
    // the manager's default naming to produce.
    doubleClick(name.section(QLatin1Char(' '), 0, 0));
    const QPoint at = openedAt(name);
    // Only equal top-left corners count as a clash; the windows may still overlap.
    EXPECT_FALSE(opened.contains(at)) << name.toStdString() << " on an earlier window's spot";
    opened << at;
  }
  // The condition never holds, so events simply run until the time is up.
  MainThread::processUntil([] { return false; }, 0.3);  // the windows' first paint
  saveScreenshot(types->screen()->grabWindow(0).toImage(),
                 QStringLiteral("plugin-windows-cascade"));
  // Buttons 1 and 2 exist already, so the numbers go on from 3. With the three Sliders this makes
  // 63 positions, all different.
  for (int i = 3; i <= 60; ++i) {
    make(QStringLiteral("Buttons"));
    const QPoint at = openedAt(QStringLiteral("Buttons %1").arg(i));
    EXPECT_FALSE(opened.contains(at)) << "Buttons " << i << " on an earlier window's spot";
    opened << at;
  }
}

TEST_F(PaletteTest, TheExistingListRenamesInPlaceAndDeletesByImageAndKey) {
  make(QStringLiteral("Buttons"));
  make(QStringLiteral("Buttons"));
  make(QStringLiteral("Sliders"));
  QKPMExistingListController* list = manager->existingListController();
  EXPECT_FALSE(list->setData(list->index(0), QStringLiteral("A/B"), Qt::EditRole));
  // "Pads" sorts after "Buttons 2", so the renamed plug-in moves from row 0 to row 1, where it is
  // looked for below.
  EXPECT_TRUE(list->setData(list->index(0), QStringLiteral("Pads"), Qt::EditRole));
  MainThread::processUntil([] { return false; }, 0.05);
  EXPECT_EQ(list->data(list->index(1), Qt::DisplayRole), QStringLiteral("Pads"));

  manager->window()->contentView()->expand();
  QImage picture = manager->window()->grab().toImage();
  EXPECT_FALSE(saveScreenshot(picture, QStringLiteral("plugin-manager")).isEmpty());

  // The delete image of an unselected row deletes that row.
  ActiveDeleteTableView* view = manager->existingPluginsView();
  // The rows are now Buttons 2, Pads and Sliders 1. With Sliders 1 selected, pressing the image of
  // row 0 must take Buttons 2 and leave the selected plug-in alone.
  view->selectRow(2);
  list->deleteRowPressed(0);
  EXPECT_EQ(names(), (QStringList{"Pads", "Sliders 1"}));
  // Row 1 is Sliders 1 by now. The key acts on the selection, unlike the image, which acts on its
  // own row.
  view->selectRow(1);
  view->setFocus();
  QTest::keyClick(view, Qt::Key_Backspace);
  EXPECT_EQ(names(), QStringList{"Pads"});
}

}  // namespace
