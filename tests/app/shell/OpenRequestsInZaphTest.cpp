// Opens and File New asked for in a row from ZAPH's File menu, as a
// performer who picked the wrong set asks: the last request wins, and an
// open overtaken while it waits for its delay is dropped whole (none of its
// clips, presets or save path is mixed into the set that follows), as are
// the clips of a set still loading.
#include "app/shell/AppController.h"
#include "app/shell/PresetManager.h"
#include "framework/media/QKFile.h"
#include "framework/media/QKFileLoader.h"
#include "framework/media/QKPage.h"
#include "framework/media/QKPageController.h"
#include "platform/foundation/MainThread.h"
#include "tests/app/shell/ProjectOpening.h"
#include "tests/support/GeneratedSet.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QDir>
#include <QFileDialog>

#include <functional>

class OpenRequests : public ProjectOpening {
 protected:
  QString writeSet(const QString& name) {
    return ProjectOpening::writeSet(name, smallClipSet(2, 1));
  }
  void fileNew() { controller->menuItem(QStringLiteral("fileMenuNew"))->trigger(); }
  void settle() { settleLoads(8); }
};

TEST_F(OpenRequests, TheLastRequestWinsAndAnEarlierOpenIsDroppedWhole) {
  const QString a = writeSet(QStringLiteral("A"));
  const QString b = writeSet(QStringLiteral("B"));
  ASSERT_FALSE(a.isEmpty());
  ASSERT_FALSE(b.isEmpty());
  const QStringList clipsOfA =
      GeneratedSet::clipPaths(QFileInfo(a).absolutePath(), smallClipSet(2, 1));

  struct Case {
    const char* name;
    std::function<void()> requests;
    QStringList clips;
    QString savePath;
    int presets;
  };
  const std::vector<Case> cases = {
      {"Open B, Open A half a second later",
       [&] {
         openFromTheFileMenu(b);
         clock.advance(0.5);
         openFromTheFileMenu(a);
       },
       clipsOfA, a, 1},
      {"Open B, File New a second later",
       [&] {
         openFromTheFileMenu(b);
         clock.advance(1.0);
         fileNew();
       },
       {},
       QString(),
       0},
      {"Open B, let it land, Open A while B's clips load",
       [&] {
         openFromTheFileMenu(b);
         clock.advance(2.0);
         openFromTheFileMenu(a);
       },
       clipsOfA, a, 1},
      {"Open B, let it land, File New while B's clips load",
       [&] {
         openFromTheFileMenu(b);
         clock.advance(2.0);
         fileNew();
       },
       {},
       QString(),
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fileNew();
    ASSERT_NO_FATAL_FAILURE(settle());
    ASSERT_TRUE(clipsInTheBin().isEmpty());
    c.requests();
    ASSERT_NO_FATAL_FAILURE(settle());
    EXPECT_EQ(clipsInTheBin(), c.clips);
    EXPECT_EQ(presets->savePath(), c.savePath);
    EXPECT_EQ(presets->arrangedPresets().size(), c.presets);
  }
}
