/*
 * Builds the composite-mode lists and source-folder tables from small temporary files and compares
 * them with exact expected lists. The first tests feed filter names and folders to the list
 * builder, then turn such lists into a menu and a combo box, whose items must lead back to the
 * right entry. The later ones scan folders for source compositions, and finally run a whole
 * compositor, where awake() has to come before the lists are read.
 */
#include "app/effects/CompModeLists.h"
#include "app/effects/CompModePopUp.h"
#include "app/compositor/CompModeMenu.h"
#include "app/compositor/Compositor.h"
#include "app/compositor/SourceFolderTable.h"
#include "platform/foundation/NotificationCenter.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestEnvironment.h"
#include "app/compositor/CompositorNotifications.h"

#include <QComboBox>
#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace {

// ASSERT_TRUE returns only from this helper. A file that can't be opened marks the test as failed,
// but the caller goes on.
void touch(const QString& path, const QByteArray& bytes = "x") {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(bytes);
}

// The trailing slash lets callers append a file name directly.
QString folder(const QString& prefix) { return TestEnvironment::makeTempDir(prefix) + "/"; }

// A composition file publishing the inputs named.
QByteArray composition(const QStringList& inputs) {
  // Each key goes into the XML unescaped, so names must not hold characters such as & or <.
  QByteArray ports;
  for (const QString& key : inputs)
    ports += "<dict><key>key</key><string>" + key.toUtf8() + "</string></dict>";
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><dict>"
         "<key>rootPatch</key><dict><key>state</key><dict><key>publishedInputPorts</key><array>" +
         ports + "</array></dict></dict></dict></plist>";
}

TEST(CompModeLists, FiltersDividersBlendModesThenCompositionsSortedIgnoringCase) {
  LogCapture log;
  const QString app = folder("app"), user = folder("user");
  // Each name tests one rule: "qtz" and "QTZ" are both accepted, while the mixed-case "c.Qtz" and
  // the text file are left out, and bad.qtz is turned down by the validity function below.
  for (const char* name : {"b.qtz", "A.QTZ", "c.Qtz", "notes.txt", "bad.qtz"}) touch(app + name);
  touch(user + "b.qtz");  // the same name as the application's: a duplicate
  touch(user + "D.qtz");
  const auto valid = [](const QString& path) { return !path.endsWith("bad.qtz"); };
  const auto localized = [](const QString& name) { return "L-" + name; };

  const CompModeLists lists =
      CompModeLists::build({"CIAdditionCompositing", "CIMultiply"}, localized, {app, user}, valid);

  // The divider stands at the same index in all three lists, so one index finds an entry's human
  // name, identifier and kind: index 3 gives "OpenGL Add", "770:772" and the blend kind.
  const QString d = CompModeLists::kDivider;
  EXPECT_EQ(lists.humanNames,
            (QStringList{"L-CIAdditionCompositing", "L-CIMultiply", d, "OpenGL Add", "OpenGL Over",
                         d, "A.QTZ", "b.qtz", "D.qtz"}));
  EXPECT_EQ(lists.names, (QStringList{"CIAdditionCompositing", "CIMultiply", d, "770:772",
                                      "770:771", d, "A.QTZ", "b.qtz", "D.qtz"}));
  EXPECT_EQ(lists.tags,
            (QStringList{CompModeLists::kFilterKind, CompModeLists::kFilterKind, d,
                         CompModeLists::kBlendKind, CompModeLists::kBlendKind, d,
                         CompModeLists::kQCKind, CompModeLists::kQCKind, CompModeLists::kQCKind}));
  // The folder given first wins here: the application's b.qtz stays and the user's is only logged.
  // SourceFolderTable resolves the same clash the other way round.
  EXPECT_TRUE(log.contains("\t\terr: ignoring duplicate qcCompMode at:" + user + "b.qtz"));
}

TEST(CompModeLists, MenuHasSeparatorsTooltipsAndIdentifiersAsData) {
  CompModeLists lists;
  lists.append("Add", "CIAdditionCompositing", CompModeLists::kFilterKind);
  lists.appendDivider();
  lists.append("OpenGL Over", "770:771", CompModeLists::kBlendKind);
  const auto menu = CompModePopUp::makeMenu(lists);
  const QList<QAction*> items = menu->actions();
  ASSERT_EQ(items.size(), 3);
  EXPECT_TRUE(items[1]->isSeparator());
  EXPECT_EQ(items[2]->text(), "OpenGL Over");
  EXPECT_EQ(items[2]->toolTip(), CompModeLists::kBlendKind);
  // A menu item carries identifier and kind together, so its receiver needs no index into the
  // lists.
  EXPECT_EQ(items[2]->data().toStringList(), (QStringList{"770:771", CompModeLists::kBlendKind}));
}

// The layer list's comp column and the layer panel choose by the index in
// the lists, which the separators must not shift.
TEST(CompModeLists, PopUpHasSeparatorsAndListIndicesAsData) {
  CompModeLists lists;
  lists.append("Add", "CIAdditionCompositing", CompModeLists::kFilterKind);
  lists.appendDivider();
  lists.append("OpenGL Over", "770:771", CompModeLists::kBlendKind);
  QComboBox box;
  CompModePopUp::fillPopUp(lists, box);
  ASSERT_EQ(box.count(), 3);
  EXPECT_EQ(box.itemText(0), "Add");
  EXPECT_EQ(box.itemData(0).toInt(), 0);
  EXPECT_FALSE(box.itemData(1).isValid());  // the separator
  EXPECT_EQ(box.itemText(2), "OpenGL Over");
  // The separator uses up index 1, so the entry after it has 2, its index in the lists.
  EXPECT_EQ(box.itemData(2).toInt(), 2);
}

TEST(SourceFolderTable, UserFolderWinsAndImageMenuStartsWithTheBuiltInPlayer) {
  LogCapture log;
  const QString app = folder("app"), user = folder("user");
  touch(app + "Plain.qtz", composition({"imageFileInput"}));
  touch(app + "shared.qtz", composition({"imageFileInput"}));
  // The extra port does no harm: a composition qualifies as long as the required key is among its
  // inputs.
  touch(user + "shared.qtz", composition({"imageFileInput", "other"}));
  // "FileInput" alone doesn't count as the image input, so this file is logged and left out, just
  // like the unreadable one.
  touch(user + "NoInput.qtz", composition({"FileInput"}));
  touch(user + "broken.qtz", "not a property list");

  const SourceFolderTable images =
      SourceFolderTable::scan(SourceFolderTable::imageSources(), {app, user});
  // A later folder replaces the path of an earlier one, yet the title appears only once in the
  // menu.
  EXPECT_EQ(images.paths.value("shared.qtz"), user + "shared.qtz");
  EXPECT_EQ(images.menuTitles, (QStringList{"<Built-In Player>", "Plain.qtz", "shared.qtz"}));
  EXPECT_TRUE(log.contains("\t\terror- qtz named NoInput.qtz had no imageInput"));
  EXPECT_TRUE(log.contains("\t\terror- qtz named broken.qtz had no imageInput"));

  const SourceFolderTable texts =
      SourceFolderTable::scan(SourceFolderTable::textSources(), {folder("empty")});
  // Text sources have no built-in entry, so an empty folder gives an empty menu, whereas image
  // sources keep their player even with no folder at all.
  EXPECT_TRUE(texts.menuTitles.isEmpty());
  EXPECT_EQ(SourceFolderTable::scan(SourceFolderTable::imageSources(), {}).menuTitles,
            QStringList{"<Built-In Player>"});
}

TEST(Compositor, WorkingFormatIs16BitOnlyWhenEveryVendorIsNvidiaOrAti) {
  LogCapture log;
  // An empty vendor list gives 8 bits, and a single unrecognised vendor is enough to do so next to
  // a recognised one.
  const struct {
    QStringList vendors;
    bool eightBit;
  } cases[] = {
      {{}, true},
      {{"NVIDIA Corporation"}, false},
      {{"ATI Technologies Inc."}, false},
      {{"NVIDIA Corporation", "Mesa"}, true},
      {{"nvidia"}, true},  // the test is case-sensitive
  };
  for (const auto& c : cases)
    EXPECT_EQ(Compositor::eightBitForVendors(c.vendors), c.eightBit)
        << c.vendors.join(",").toStdString();
  EXPECT_TRUE(log.contains("\t\t3rd-party GPU: Mesa"));
}

TEST(Compositor, ListsAndTablesComeFromTheApplicationAndUserFolders) {
  const QString app = folder("app"), user = folder("user");
  QDir().mkpath(app + "qcCompModes");
  QDir().mkpath(user + "qcCompModes");
  QDir().mkpath(app + "qcImageSources");
  touch(app + "qcCompModes/Crossfade.qtz");
  touch(user + "qcCompModes/Mine.qtz");
  touch(app + "qcImageSources/Still.qtz", composition({"imageFileInput"}));
  Compositor::Environment environment;
  environment.applicationFolder = app;
  // The user folder is passed without its trailing slash and the application folder with it, so
  // both spellings must work.
  environment.userFolder = user.chopped(1);
  environment.compositeFilterNames = {"CISourceOverCompositing"};
  environment.gpuVendors = {"NVIDIA"};

  Compositor compositor(nullptr, environment);
  // Made before awake(), when the lists are not built yet, so the menu has to catch up once they
  // are.
  const CompModeMenu menu(compositor);
  int posts = 0;
  NotificationCenter::defaultCenter().addObserver(
      &posts, QString::fromLatin1(CompositorNotifications::CompModesChanged), &compositor,
      [&](const Notification&) { ++posts; });
  compositor.awake();
  // The callback holds a reference to the local counter, so it is removed before the counter goes
  // out of scope.
  NotificationCenter::defaultCenter().removeObserver(&posts);

  EXPECT_EQ(posts, 1);
  // Five entries come before the compositions: one filter, a divider, two OpenGL blends and
  // another divider.
  EXPECT_EQ(compositor.compFilterNameArray().mid(5), (QStringList{"Crossfade.qtz", "Mine.qtz"}));
  EXPECT_EQ(menu.menu()->actions().size(), compositor.compFilterNameArray().size());
  EXPECT_EQ(compositor.imageSourcesNames(), (QStringList{"<Built-In Player>", "Still.qtz"}));
  EXPECT_FALSE(compositor.workingFormatIs8Bit());
  std::vector<QString> classes;
  for (const auto& [name, factory] : compositor.sourceClassDict()) classes.push_back(name);
  EXPECT_EQ(classes.size(), Compositor::sourceClassNames().size());
  EXPECT_EQ(compositor.getUniqueID(), 0);
  compositor.uniqueIDRecovered(41);
  // A recovered identifier moves the counter past itself: after 41 the next one is 42, so new
  // identifiers don't collide with restored ones.
  EXPECT_EQ(compositor.getUniqueID(), 42);
}

// The program's own composites are registered before the lists are built.
TEST(Compositor, CompModesOfferTheBuiltInComposites) {
  Compositor::Environment environment = Compositor::Environment::fromSystem();
  // With an empty application folder and no user folder, no composition file can supply the names
  // checked below.
  environment.applicationFolder = folder("empty");
  environment.userFolder.clear();
  Compositor compositor(nullptr, environment);
  compositor.awake();
  const QStringList names = compositor.compFilterNameArray();
  for (const char* name : {"AddModulus", "Luma", "SourceAtop_QK"})
    EXPECT_TRUE(names.contains(QLatin1String(name))) << name;
  // These are registered names that must not be offered as ways to composite.
  for (const char* name : {"QKZoom", "ChromaMask", "Crop_QK", "RGB_Trails"})
    EXPECT_FALSE(names.contains(QLatin1String(name))) << name;
  EXPECT_TRUE(compositor.compFilterHumanNameArray().contains("Source Atop-QK"));
}

}  // namespace
