// The behaviour chain windows: the chain list (new, rename, delete), chain
// drags between rows and windows, behaviour panels dragged between windows,
// the behaviour pop-up, window removal, the inspector showing a slider's
// chain, and what the palette looks like.
#include "BehaviorFixture.h"

#include "framework/behaviors/BehaviorChainDragData.h"
#include "framework/behaviors/BehaviorChainListController.h"
#include "framework/behaviors/BehaviorChainTableView.h"
#include "framework/behaviors/BehaviorChainWindow.h"
#include "framework/behaviors/BehaviorCreationController.h"
#include "framework/controls/QKButton.h"
#include "framework/controls/QKSliderControl.h"
#include "framework/controls/QKSliderInspector.h"
#include "framework/fx/FXChainDragDestBox.h"
#include "framework/fx/FXChainScrollView.h"
#include "framework/fx/FXObjectPanel.h"
#include "framework/fx/FXChainView.h"
#include "framework/toolkit/QKNSPopUpButton.h"
#include "framework/toolkit/QKPaletteWindow.h"
#include "framework/toolkit/QKWindowContentView.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/NotificationObservers.h"
#include "tests/support/LogCapture.h"
#include "tests/support/NotificationCounter.h"
#include "tests/support/Screenshot.h"
#include "framework/controls/ControlsNotifications.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QTest>
#include <QWindow>

#include <thread>

namespace {

using ChainPtr = BehaviorChainManager::ChainPtr;
using WindowPtr = BehaviorChainManager::WindowPtr;

// Drives the chain windows through real clicks, key presses, drops and model calls, then compares
// what the window, its list model and the chains report. The fixture opens one expanded window,
// and tests add more windows and fill them with named chains through the helpers. Work that is
// queued for the main thread runs only when a test lets it, so tests settle after input before
// they look at widgets. The name-editing fixtures build on this one and also check which chain
// files are left on disk by loading them into a fresh manager.
class BehaviorChainWindows : public BehaviorFixture {
 protected:
  BehaviorChainWindows() {
    chains().openANewWindow();
    first = chains().windowAt(0);
    first->window()->contentView()->expand();  // it starts collapsed at its default place
  }

  static void settle() {
    // The condition is never true, so this keeps processing main-thread work until the time limit
    // ends it.
    MainThread::processUntil([] { return false; }, 0.05);
  }

  // Each call opens one more window and returns the last in the list, so a second call in the same
  // test gives the third window.
  WindowPtr secondWindow() {
    chains().openANewWindow();
    return chains().windowAt(chains().chainListCount() - 1);
  }
  ChainPtr chainIn(BehaviorChainWindow& window, const QString& name,
                   const QStringList& behaviours = {}) {
    // The controller makes the chain under a default name and puts it in this window's list. The
    // name is set before the behaviours are loaded, so they are added to a chain that already has
    // its final name.
    ChainPtr chain = window.chainListController()->createNewChain();
    chain->setChainName(name);
    for (const QString& behaviour : behaviours) chain->loadEffectNamed(behaviour);
    return chain;
  }
  // Reads the window's own chains, whereas rowsOf asks the list model for its display text. Tests
  // that compare both catch a model that has fallen out of step with the window.
  static QStringList namesIn(const BehaviorChainWindow& window) {
    QStringList names;
    for (const ChainPtr& chain : window.chains()) names << chain->chainName();
    return names;
  }
  static QStringList rowsOf(BehaviorChainWindow& window) {
    QStringList rows;
    auto* model = window.chainListController();
    for (int row = 0; row < model->rowCount(); ++row)
      rows << model->data(model->index(row, 0), Qt::DisplayRole).toString();
    return rows;
  }
  std::unique_ptr<QMimeData> dragOf(BehaviorChainWindow& window, int row) {
    // The caller owns the mime data that writeRow returns, so it is wrapped here and lives as long
    // as the test's drag.
    return std::unique_ptr<QMimeData>(window.chainListController()->writeRow(row));
  }
  static void click(QKButton* button) {
    QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, button->rect().center());
    // Settling here lets whatever the click queued finish, so callers can check the result
    // straight away.
    settle();
  }

  WindowPtr first;
};

TEST_F(BehaviorChainWindows, TheFirstWindowIsThePaletteAroundTheFirstList) {
  QKPaletteWindow* palette = first->window();
  ASSERT_NE(palette, nullptr);
  EXPECT_TRUE(palette->isVisible());
  EXPECT_EQ(palette->title(), "Behavior Chains");
  EXPECT_EQ(chains().mainWindow(), palette);
  EXPECT_EQ(first->paletteStackOrder(), 2);
  EXPECT_EQ(palette->windowType(), Qt::Window) << "the normal window level, not floating";
  auto second = secondWindow();
  EXPECT_EQ(second->windowTitle(), "Window 2");
  // The main window is not fixed to the first one: it follows the window opened last.
  EXPECT_EQ(chains().mainWindow(), second->window());
  // Recomputing the titles must leave the first window's title alone, even though another window
  // is now the main one.
  chains().updateWindowNames();
  EXPECT_EQ(first->windowTitle(), "Behavior Chains");
}

TEST_F(BehaviorChainWindows, PlusNamesTheFirstFreeNumberAndDeleteTakesTheRowAway) {
  click(first->addButton());
  click(first->addButton());
  EXPECT_EQ(rowsOf(*first), QStringList({"untitled 1", "untitled 2"}));
  EXPECT_EQ(first->visibleChain()->chainName(), "untitled 2");

  first->chainArrayTableView()->selectRow(0);
  click(first->removeButton());
  EXPECT_EQ(rowsOf(*first), QStringList({"untitled 2"}));
  // Deleting row 0 freed the number 1, so the next new chain is "untitled 1" again. It is still
  // appended, which is why it stands after "untitled 2".
  click(first->addButton());
  EXPECT_EQ(rowsOf(*first), QStringList({"untitled 2", "untitled 1"}));
}

TEST_F(BehaviorChainWindows, RenameRefusesAUsedNameAndOtherwiseTellsTheSlidersOnce) {
  ChainPtr a = chainIn(*first, "A");
  ChainPtr b = chainIn(*first, "B");
  QKSliderCell::Ptr slider = cell();
  slider->useThisBehavior(b);
  auto* model = first->chainListController();
  // The counter is made after the chains are named, so it counts only what the renames below post.
  NotificationCounter renamed(QString::fromLatin1(ControlsNotifications::SMBehaviorNameChange));
  // "A" belongs to the other row and the second try is an empty name. Both answer false, post
  // nothing and leave the rows as they were.
  EXPECT_FALSE(model->setData(model->index(1, 0), "A", Qt::EditRole));
  EXPECT_FALSE(model->setData(model->index(1, 0), "", Qt::EditRole));
  EXPECT_EQ(renamed.count(), 0);
  EXPECT_EQ(rowsOf(*first), QStringList({"A", "B"}));

  EXPECT_TRUE(model->setData(model->index(1, 0), "Wobble", Qt::EditRole));
  EXPECT_EQ(renamed.count(), 1);
  EXPECT_EQ(rowsOf(*first), QStringList({"A", "Wobble"}));
  // The slider refers to the chain object and not to its name, so it keeps the same chain and
  // simply reports the new name.
  EXPECT_EQ(slider->behaviorChain(), b);
  EXPECT_EQ(slider->behaviorName(), "Wobble");
}

// A set's chain name may hold a lone surrogate (binary sets carry any
// UTF-16), and such a name has the same file name as the one with U+FFFD in
// its place: the file system takes UTF-8 only. Renaming or deleting a chain
// in the list leaves its file alone while it is also the file of the new
// name or of another listed chain. Each case looks at the folder as a crash
// right after the edit would leave it.
struct SharedFileCase {
  // Used as the last part of the test's name, so it may hold only letters, digits and underscores.
  const char* what;
  bool usersOwnChain;   // "Strobe\uFFFD", made and saved before the set opens
  const char* newName;  // null: the set's chain is deleted
  // The chain names a fresh manager loads from the folder after the edit, in the order it lists
  // them.
  QStringList nextRun;
};

// GoogleTest finds this by its name and argument types and prints the label for a failed case
// instead of the struct's raw bytes.
void PrintTo(const SharedFileCase& c, std::ostream* os) { *os << c.what; }

// Edits names through the table's own line editor instead of calling setData, so the text also
// passes through whatever the editor and its delegate do with it.
class ChainNameEditing : public BehaviorChainWindows {
 protected:
  // The row's editor as a double-click opens it, its text selected.
  QLineEdit* openEditor(int row) {
    BehaviorChainTableView* view = first->chainArrayTableView();
    const QPoint cell = view->visualRect(view->model()->index(row, 0)).center();
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, cell);
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, cell);
    settle();
    // The editor is a child of the table's viewport and exists only while a row is being edited,
    // so this is null when the double-click opened none. Callers must check for that.
    auto* editor = view->viewport()->findChild<QLineEdit*>();
    if (editor) editor->selectAll();
    return editor;
  }
  // The name typed over the row's, then Return.
  void typeName(int row, const QString& name) {
    QLineEdit* editor = openEditor(row);
    // A failed ASSERT returns from this helper only; the calling test carries on and its own
    // checks run.
    ASSERT_NE(editor, nullptr);
    // keyClicks types Latin-1 only; a performer's keyboard gives any text.
    for (const QChar c : name)
      QTest::sendKeyEvent(QTest::Click, editor, Qt::Key_unknown, QString(c), Qt::NoModifier);
    QTest::keyClick(editor, Qt::Key_Return);
    settle();
  }
};

class ChainsSharingAFile : public ChainNameEditing,
                           public ::testing::WithParamInterface<SharedFileCase> {};

TEST_P(ChainsSharingAFile, RenameOrDeleteLeavesTheFileAnotherNameStillHas) {
  const SharedFileCase& c = GetParam();
  // The two names differ in memory but not on disk. U+D800 without its partner has no UTF-8 form
  // and is written as U+FFFD, so both chains belong to the same file, the name "Strobe" with
  // U+FFFD after it.
  const QString replacement = QStringLiteral("Strobe") + QChar(0xFFFD);
  const QString lone = QStringLiteral("Strobe") + QChar(0xD800);
  if (c.usersOwnChain) {
    chainIn(*first, replacement, {"Invert"});
    // Saving now puts the user's file in the folder before the set brings in the second chain with
    // the same file name.
    ASSERT_TRUE(chains().saveFXChainsToDisk());
  }
  // This separate manager only builds the set. The lone-surrogate name reaches the chains under
  // test through the snapshot, without being typed.
  BehaviorChainManager set;
  set.createNewChain()->setChainName(lone);
  set.findBehaviorChainNamed(lone)->loadEffectNamed("Invert");
  chains().loadSnapshot(set.createSnapshot());
  const int row = rowsOf(*first).indexOf(lone);
  ASSERT_GE(row, 0);

  if (c.newName) {
    typeName(row, QString::fromUtf8(c.newName));
    EXPECT_TRUE(rowsOf(*first).contains(QString::fromUtf8(c.newName)));
  } else {
    // No new name means the delete case, which goes through the table's Delete key as a user's
    // would.
    first->chainArrayTableView()->selectRow(row);
    QTest::keyClick(first->chainArrayTableView(), Qt::Key_Delete);
    settle();
  }
  // A manager that shares no memory with the one under test sees only the files. No save is called
  // after the edit, so the edit itself must have left the folder right.
  BehaviorChainManager nextRun;
  nextRun.loadFXChainsFromDisk();
  EXPECT_EQ(nextRun.chainNames(), c.nextRun);
  // A file set aside here would be the one that another name still needs. The list is also empty
  // when the folder does not exist.
  EXPECT_TRUE(QDir(chainFolder() + "/deleted").entryList(QDir::Files).isEmpty());
}

// In the first case old and new name share one file, so it must survive the rename. In the second
// the set's chain moves to "Other" and the user's file stays, giving two names. In the third the
// set's chain is deleted and the user's one name remains. The bytes EF BF BD are U+FFFD in UTF-8.
INSTANTIATE_TEST_SUITE_P(
    Names, ChainsSharingAFile,
    ::testing::Values(SharedFileCase{"renamedToTheNameItsFileHas",
                                     false,
                                     "Strobe\xEF\xBF\xBD",
                                     {QStringLiteral("Strobe") + QChar(0xFFFD)}},
                      SharedFileCase{"renamedAwayFromAChainOfTheUsers",
                                     true,
                                     "Other",
                                     {"Other", QStringLiteral("Strobe") + QChar(0xFFFD)}},
                      SharedFileCase{"deletedBesideAChainOfTheUsers",
                                     true,
                                     nullptr,
                                     {QStringLiteral("Strobe") + QChar(0xFFFD)}}),
    [](const ::testing::TestParamInfo<SharedFileCase>& info) { return info.param.what; });

// A new name whose file is another listed chain's is refused, as a name in
// use is: that chain's file stays as it was.
TEST_F(ChainNameEditing, ARenameOntoAnotherChainsFileIsRefused) {
  BehaviorChainManager set;
  set.createNewChain()->setChainName(QStringLiteral("Strobe") + QChar(0xD800));
  chains().loadSnapshot(set.createSnapshot());
  chainIn(*first, "Other", {"Invert"});
  // The set's chain is named with a lone surrogate, but its file carries U+FFFD in that place. It
  // has to be on disk already, since the test opens it without calling a save.
  const QString shared = chainFolder() + "/Strobe\xEF\xBF\xBD.sbc";
  QFile file(shared);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QByteArray before = file.readAll();
  file.close();

  // No listed chain has exactly this name, so a check of names alone would let it through. Only
  // comparing the file names shows the clash.
  typeName(rowsOf(*first).indexOf("Other"), QStringLiteral("Strobe") + QChar(0xFFFD));
  EXPECT_TRUE(rowsOf(*first).contains("Other"));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_TRUE(file.readAll() == before) << "the other chain's file was written";
  // A refused rename must stop before any file is moved aside, so not even the folder for replaced
  // files appears.
  EXPECT_FALSE(QFileInfo::exists(chainFolder() + "/replaced"));
}

// A name pasted with a control character is taken as its file holds it, so
// the list, the file and the next run agree and a second rename or delete
// finds the file.
TEST_F(ChainNameEditing, ANamePastedWithAControlCharacterIsTheNameItsFileHolds) {
  chainIn(*first, "Intro", {"Invert"});
  QLineEdit* editor = openEditor(0);
  ASSERT_NE(editor, nullptr);
  // The \a is the control character U+0007. Pasting brings it into the editor as part of the text.
  QApplication::clipboard()->setText(QStringLiteral("Outro\a"));
  // openEditor has selected the old text, so the paste replaces "Intro" instead of adding to it.
  QTest::keyClick(editor, Qt::Key_V, Qt::ControlModifier);
  QTest::keyClick(editor, Qt::Key_Return);
  settle();

  const QString cleaned = QStringLiteral("Outro") + QChar(0xFFFD);
  EXPECT_EQ(rowsOf(*first), QStringList{cleaned});
  BehaviorChainManager nextRun;
  nextRun.loadFXChainsFromDisk();
  EXPECT_EQ(nextRun.chainNames(), QStringList{cleaned});
  // Exactly one file is expected: the one under the old name must be gone, and the new one must
  // bear the cleaned name that the list shows.
  EXPECT_EQ(QDir(chainFolder()).entryList(QDir::Files), QStringList{cleaned + ".sbc"});
}

TEST_F(BehaviorChainWindows, TheDeleteKeyTellsTheSlidersWhileTheChainIsListedThenDetachesThem) {
  ChainPtr doomed = chainIn(*first, "doomed", {"Fall"});
  QKSliderCell::Ptr slider = cell();
  slider->useThisBehavior(doomed);
  slider->setBehaviorFlag(true);
  // Set from inside the notification, so it is true only if the chain was still in the window's
  // list when observers were told.
  bool listedWhenHeard = false;
  NotificationObservers watcher;
  watcher.observe(
      QString::fromLatin1(ControlsNotifications::SMBehaviorChainDeleted), nullptr,
      [&](const Notification&) { listedWhenHeard = namesIn(*first).contains("doomed"); });
  QWidget* view = FXChainView::of(*doomed).myView();
  // A QPointer turns null when its widget is destroyed. The test still holds the chain itself, so
  // a null here shows that the view goes with the delete and does not wait for the last reference.
  QPointer<QWidget> watchedView = view;
  first->chainArrayTableView()->selectRow(0);
  QTest::keyClick(first->chainArrayTableView(), Qt::Key_Delete);
  settle();
  EXPECT_TRUE(listedWhenHeard);
  EXPECT_EQ(slider->behaviorChain(), nullptr);
  EXPECT_TRUE(rowsOf(*first).isEmpty());
  EXPECT_TRUE(watchedView.isNull()) << "the view goes on the main thread, at deletion";
  EXPECT_EQ(first->myScrollView()->widget(), nullptr);
  // A pass on the tick may hold the last reference: letting go there touches
  // no widget.
  std::thread([last = std::move(doomed)]() mutable { last.reset(); }).join();
}

struct ReorderCase {
  const char* what;
  int from;
  // Counted in the list as it stands before the move: the chain goes in front of that row.
  // Dropping row 0 at row 2 of a, b, c puts a in front of c, giving b, a, c. Row 3, one past the
  // last, means the end.
  int dropRow;
  QStringList expected;
};

TEST_F(BehaviorChainWindows, ChainDropsWithinAWindowReorder) {
  const std::vector<ReorderCase> cases = {
      {"row 0 above row 2", 0, 2, {"b", "a", "c"}},
      {"row 2 above row 0", 2, 0, {"c", "a", "b"}},
      {"row 1 onto itself", 1, 1, {"a", "b", "c"}},
      {"row 0 below the last row", 0, 3, {"b", "c", "a"}},
  };
  for (const ReorderCase& c : cases) {
    // Every case starts again from a, b, c, so the order one case leaves behind cannot affect the
    // next.
    for (const ChainPtr& chain : first->chains()) chains().deleteChain(chain);
    for (const char* name : {"a", "b", "c"}) chainIn(*first, name);
    // Writing the row also makes the list remember it as the dragged one, which the next check
    // reads.
    const auto data = dragOf(*first, c.from);
    auto* list = first->chainListController();
    EXPECT_EQ(list->draggingRow(), c.from);
    // Copy and move are both offered, and a drag of a chain from the list is answered as a move.
    EXPECT_EQ(list->validateDrop(data.get(), Qt::CopyAction | Qt::MoveAction), Qt::MoveAction);
    EXPECT_TRUE(list->acceptDrop(data.get(), first->chainArrayTableView(), c.dropRow,
                                 Qt::CopyAction | Qt::MoveAction))
        << c.what;
    EXPECT_EQ(namesIn(*first), c.expected) << c.what;
    EXPECT_EQ(rowsOf(*first), c.expected) << c.what;
  }
}

TEST_F(BehaviorChainWindows, AChainDroppedIntoAnotherWindowEndsLastThere) {
  ChainPtr moved = chainIn(*first, "moved", {"Fall"});
  auto second = secondWindow();
  chainIn(*second, "there");
  const auto data = dragOf(*first, 0);
  // The drop asks for row 0, but the row counts only within the source window. From another window
  // the chain is appended, so it lands at row 1 after "there".
  EXPECT_TRUE(second->chainListController()->acceptDrop(data.get(), first->chainArrayTableView(), 0,
                                                        Qt::CopyAction | Qt::MoveAction));
  EXPECT_EQ(namesIn(*second), QStringList({"there", "moved"}));
  EXPECT_TRUE(namesIn(*first).isEmpty());
  // The moved chain was the only one here, so the window must show nothing and let go of its view.
  // The same view then sits in the second window's scroll view.
  EXPECT_EQ(first->visibleChain(), nullptr);
  EXPECT_EQ(first->myScrollView()->widget(), nullptr);
  EXPECT_EQ(second->rowOfChain(moved.get()), 1);
  EXPECT_EQ(second->visibleChain(), moved);
  EXPECT_EQ(second->myScrollView()->widget(), FXChainView::of(*moved).myView());
  EXPECT_EQ(FXChainView::of(*moved).parentScrollView(), second->myScrollView());
  EXPECT_TRUE(moved->evaluateConsistently());
}

TEST_F(BehaviorChainWindows, ChainDropsThatMoveNothingAnswerNo) {
  ChainPtr a = chainIn(*first, "a");
  chainIn(*first, "b");
  QObject stranger;
  LogCapture log;
  struct Case {
    const char* what;
    QObject* source;
    // The source allows these actions. Copy must be among them for the drop to be taken, although
    // the result is a move.
    Qt::DropActions actions;
    bool deleteFirst;
  };
  const std::vector<Case> cases = {
      {"no copy in the mask", first->chainArrayTableView(), Qt::MoveAction, false},
      {"a foreign source", &stranger, Qt::CopyAction, false},
      {"no source (another process)", nullptr, Qt::CopyAction, false},
      {"the chain deleted mid-drag", first->chainArrayTableView(), Qt::CopyAction, true},
  };
  // The deleting case comes last because it takes "a" out of the list; the cases before it need
  // both rows. Afterwards row 0 is "b".
  for (const Case& c : cases) {
    // The drag is written before the deletion, so its data still refers to a chain that is gone by
    // the time of the drop.
    const auto data = dragOf(*first, 0);
    if (c.deleteFirst) chains().deleteChain(a);
    const QStringList before = namesIn(*first);
    // Row 2 is the end of the list, so an accepted drop of row 0 would turn a, b into b, a. An
    // unchanged order therefore shows that nothing moved.
    EXPECT_FALSE(first->chainListController()->acceptDrop(data.get(), c.source, 2, c.actions))
        << c.what;
    EXPECT_EQ(namesIn(*first), before) << c.what;
  }
  QMimeData foreign;
  foreign.setText("a");
  EXPECT_EQ(first->chainListController()->validateDrop(&foreign, Qt::CopyAction), Qt::IgnoreAction);
  // The temporary drag lives until the end of the whole statement, so the pointer stays valid
  // during the call.
  EXPECT_EQ(first->chainListController()->validateDrop(dragOf(*first, 0).get(), Qt::MoveAction),
            Qt::IgnoreAction);
  EXPECT_TRUE(log.lines().join('\n').contains("no relevant data in the draggingPasteboard"));
  EXPECT_TRUE(log.lines().join('\n').contains("unknown type of move"));
}

TEST_F(BehaviorChainWindows, AFallPanelDraggedToAnotherWindowsChainRunsThereOnTheTick) {
  ChainPtr source = chainIn(*first, "source", {"Fall"});
  auto second = secondWindow();
  ChainPtr target = chainIn(*second, "target");
  QKSliderCell::Ptr onSource = cell(0.5f);
  onSource->useThisBehavior(source);
  onSource->setBehaviorFlag(true);
  QKSliderCell::Ptr onTarget = cell(0.5f);
  onTarget->useThisBehavior(target);
  onTarget->setBehaviorFlag(true);
  EXPECT_TRUE(source->evaluateConsistently());
  // A chain without behaviours has nothing to run on each tick; this answer must swap between the
  // two chains once the panel has moved.
  EXPECT_FALSE(target->evaluateConsistently());

  const auto fall = source->findEffectNamed("Fall");
  auto* panel = qobject_cast<FXObjectPanel*>(fall->myPanel());
  ASSERT_NE(panel, nullptr);
  QMimeData data;
  // Only the type is set, with no content. The panel being moved is handed to performDrop as the
  // drag's source.
  data.setData(FXChainManager::mimeTypeFor(chains().chainFXPboardType()), QByteArray());
  FXChainDragDestBox* box = FXChainView::of(*target).backgroundBox();
  // The position comes from the move, since performDrop takes none, so the move has to come first.
  // One pixel above the bottom edge is below any panels.
  ASSERT_TRUE(box->dragMovedTo(&data, QPointF(10, box->height() - 1)));
  ASSERT_TRUE(box->performDrop(&data, panel, Qt::CopyAction | Qt::MoveAction));
  EXPECT_EQ(source->count(), 0);
  EXPECT_EQ(target->count(), 1);
  EXPECT_FALSE(source->evaluateConsistently());
  EXPECT_TRUE(target->evaluateConsistently());

  // Over manual ticks the target's slider falls, the source's stands.
  onSource->setValue(0.5f);
  onTarget->setValue(0.5f);
  // Fall halves the value on each pass here: 0.5 becomes 0.25 and then 0.125. The source's slider
  // still uses its chain, now empty, and so stays at 0.5.
  for (float expected : {0.25f, 0.125f}) {
    sliderManager_->evaluateContinuousBehaviors();
    EXPECT_FLOAT_EQ(onTarget->value(), expected);
    EXPECT_FLOAT_EQ(onSource->value(), 0.5f);
  }
}

TEST_F(BehaviorChainWindows, ThePopUpListsTheNineteenSortedAndAddsToTheVisibleChain) {
  BehaviorCreationController* creation = first->creationListController();
  const QStringList names = creation->creationArray();
  // The pop-up's menu must hold one item for each name, so adding a behaviour to the program
  // changes this number and the one below.
  ASSERT_EQ(names.size(), 19);
  EXPECT_EQ(names.front(), "AverageWith");
  EXPECT_EQ(names.back(), "Trianglize");
  QMenu* menu = creation->potentialBehaviorsMenu()->menu();
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(menu->title(), "creationMenu");
  ASSERT_EQ(menu->actions().size(), 19);
  QAction* fall = nullptr;
  for (QAction* item : menu->actions())
    if (item->text() == "Fall") fall = item;
  ASSERT_NE(fall, nullptr);

  fall->trigger();  // nothing is visible yet: nothing happens
  EXPECT_TRUE(chains().chainNames().isEmpty());
  ChainPtr chain = chainIn(*first, "shown");
  fall->trigger();
  fall->trigger();
  settle();
  // The same behaviour may be added twice. Both triggers after the chain was shown count, and the
  // one before it left nothing behind.
  EXPECT_EQ(chain->count(), 2);
  EXPECT_EQ(chain->findEffectNamed("Fall")->myName(), "Fall");
  EXPECT_TRUE(chain->evaluateConsistently());
}

TEST_F(BehaviorChainWindows, ARemovedWindowHandsItsChainsToTheFirstAndTheLastStays) {
  chainIn(*first, "one");
  auto second = secondWindow();
  chainIn(*second, "two");
  chainIn(*second, "three");
  // The helper opens one more window each time, so this is the third.
  auto third = secondWindow();
  EXPECT_EQ(third->windowTitle(), "Window 3");
  // The chains keep their order and go after the first window's own. The third window moves up one
  // place, which changes its title from "Window 3" to "Window 2".
  EXPECT_TRUE(chains().removeBehaviorChainWindow(second.get()));
  EXPECT_EQ(namesIn(*first), QStringList({"one", "two", "three"}));
  EXPECT_EQ(third->windowTitle(), "Window 2");
  EXPECT_EQ(chains().chainListCount(), 2);
  EXPECT_FALSE(chains().removeBehaviorChainWindow(nullptr));
  // The first window can go as well. The next one takes its place, its chains and its title, so
  // closing is refused only when a single window is left.
  EXPECT_TRUE(chains().removeBehaviorChainWindow(first.get()));
  EXPECT_EQ(namesIn(*third), QStringList({"one", "two", "three"}));
  EXPECT_EQ(third->windowTitle(), "Behavior Chains");
  EXPECT_FALSE(chains().removeBehaviorChainWindow(third.get()));
  EXPECT_EQ(chains().chainListCount(), 1);
}

TEST_F(BehaviorChainWindows, LookupsAndDisplaySeeEveryWindow) {
  chainIn(*first, "A");
  auto second = secondWindow();
  ChainPtr b = chainIn(*second, "B");
  chainIn(*second, "C");
  EXPECT_EQ(sliderManager_->findBehaviorChainNamed("B"), b);
  QKSliderCell::Ptr slider = cell();
  sliderManager_->selectOnlyThisSlider(slider.get());
  // The lookup by name has to reach the second window, as the first holds only "A".
  sliderManager_->selectedSlidersUseThisBehavior(sliderManager_->findBehaviorChainNamed("B"));
  EXPECT_EQ(slider->behaviorChain(), b);
  chains().displayChainNamed("B");
  EXPECT_EQ(second->visibleChain(), b);
  // Showing a chain by name also selects its row in the window that holds it; B is row 0 there,
  // before C.
  EXPECT_EQ(second->chainListController()->selectedRow(), 0);
}

TEST_F(BehaviorChainWindows, TheInspectorShowsASlidersChainButNotForAParameterSlider) {
  ChainPtr a = chainIn(*first, "A", {"Threshold"});
  ChainPtr b = chainIn(*first, "B");
  QKSliderInspector inspector;
  inspector.setSliderManager(sliderManager_.get());
  QWidget elsewhere;
  // The control belongs to its parent widget and is destroyed with it, so nothing deletes it here.
  auto* control = new QKSliderControl(&elsewhere);
  control->setFrame(QRect(10, 10, 200, 20));
  control->cell()->useThisBehavior(b);
  first->selectChain(a);
  sliderManager_->selectOnlyThisSlider(control->cell());
  // Called directly, so the check need not wait for the update to be scheduled.
  inspector.updatingOnMainThread();
  EXPECT_EQ(first->visibleChain(), b);

  first->selectChain(a);
  auto* parameter =
      a->findEffectNamed("Threshold")->myPanel()->findChild<QKSliderControl*>("threshSlider");
  ASSERT_NE(parameter, nullptr);
  // This slider sits inside a panel of chain A. If selecting it brought up chain B, the panel
  // being worked on would vanish from view, so A has to stay visible even though the slider has a
  // chain of its own.
  parameter->cell()->useThisBehavior(b);
  sliderManager_->selectOnlyThisSlider(parameter->cell());
  inspector.updatingOnMainThread();
  EXPECT_EQ(first->visibleChain(), a);
}

TEST_F(BehaviorChainWindows, ThePaletteShowsTheListAndTheVisibleChainsPanels) {
  chainIn(*first, "first");
  ChainPtr shown = chainIn(*first, "second", {"Invert", "Scale"});
  chainIn(*first, "third");
  first->selectChain(shown);
  auto* folded = qobject_cast<FXObjectPanel*>(shown->findEffectNamed("Scale")->myPanel());
  ASSERT_NE(folded, nullptr);
  folded->setCollapsedFlag(true);  // what a click on its triangle does
  shown->findEffectNamed("Scale")->collapse();
  QKPaletteWindow* palette = first->window();
  // Folding changes the panels' layout, so pending work must finish before the picture is taken
  // and positions are read.
  settle();
  const QImage picture = palette->grab().toImage();
  ASSERT_FALSE(saveScreenshot(picture, "behavior-chains").isEmpty());

  // The selected row is highlighted: its colour differs from another row's.
  auto* table = first->chainArrayTableView();
  const QRect selectedRow = table->visualRect(first->chainListController()->index(1, 0));
  const QRect otherRow = table->visualRect(first->chainListController()->index(2, 0));
  // Picture and palette share coordinates, so every point is mapped to the palette. Three pixels
  // in from the right edge is meant to hit the row's background beyond its short name, not a
  // letter.
  const QPoint inSelected =
      table->viewport()->mapTo(palette, QPoint(selectedRow.right() - 3, selectedRow.center().y()));
  const QPoint inOther =
      table->viewport()->mapTo(palette, QPoint(otherRow.right() - 3, otherRow.center().y()));
  EXPECT_NE(picture.pixelColor(inSelected), picture.pixelColor(inOther));

  // Two panels in the scroll view, the folded one shorter, each with a title
  // strip unlike the empty area under them.
  auto* invert = qobject_cast<FXObjectPanel*>(shown->findEffectNamed("Invert")->myPanel());
  ASSERT_NE(invert, nullptr);
  EXPECT_TRUE(invert->isVisible());
  EXPECT_TRUE(folded->isVisible());
  EXPECT_LT(folded->height(), invert->height());
  // Four pixels below a panel's top edge lies within its title strip, whether the panel is folded
  // or open.
  const QPoint invertTitle = invert->mapTo(palette, QPoint(invert->width() / 2, 4));
  const QPoint foldedTitle = folded->mapTo(palette, QPoint(folded->width() / 2, 4));
  const QWidget* viewport = first->myScrollView()->viewport();
  const QPoint empty =
      viewport->mapTo(palette, QPoint(viewport->width() / 2, viewport->height() - 3));
  EXPECT_NE(picture.pixelColor(invertTitle), picture.pixelColor(empty));
  EXPECT_NE(picture.pixelColor(foldedTitle), picture.pixelColor(empty));
}

// However the palette grows (a drag on its corner, the window system, a
// restored frame), everything under the title bar is painted: no band of
// stale or black pixels under the panes.
TEST_F(BehaviorChainWindows, AnEnlargedPaletteIsPaintedToItsNewBottom) {
  chainIn(*first, "shown", {"Invert"});
  QKPaletteWindow* palette = first->window();
  settle();
  // Taken before the resize, because the probes below need to know where the old bottom edge was.
  const QSize original = palette->size();
  ASSERT_FALSE(saveScreenshot(palette->grab().toImage(), "behavior-chains-first").isEmpty());

  palette->resize(360, 300);
  settle();
  const QImage picture = palette->grab().toImage();
  ASSERT_FALSE(saveScreenshot(picture, "behavior-chains-enlarged").isEmpty());
  // The probes need one picture pixel for each widget unit; on a scaled display this stops the
  // test before they read wrong places.
  ASSERT_EQ(picture.size(), QSize(360, 300));
  // Just inside the border: along the new bottom edge, down both sides, and
  // across the old bottom edge.
  const QRgb fill = palette->contentView()->backgroundColor().rgb();
  // The points lie four or five pixels inside the new 360 by 300 frame. The last two are four
  // pixels below the old bottom edge, where a band that was never repainted would begin.
  for (const QPoint probe : {QPoint(4, 250), QPoint(180, 295), QPoint(356, 250),
                             QPoint(4, original.height() + 4), QPoint(356, original.height() + 4)})
    EXPECT_EQ(picture.pixel(probe), fill) << probe.x() << "," << probe.y();
}

// A press on the resize corner reaches the palette through its children, as
// the window system delivers it, and a drag from there enlarges it.
TEST_F(BehaviorChainWindows, ThePaletteGrowsFromItsResizeCorner) {
  QKPaletteWindow* palette = first->window();
  settle();
  // The corner point and the expected end size are worked out from this start size, so a different
  // one must stop the test here.
  ASSERT_EQ(palette->size(), QSize(260, 193));
  const int chainAreaBefore = first->myScrollView()->height();
  const QPoint corner(250, 183);
  QWindow* handle = palette->windowHandle();
  // The events go to the native window and not to a widget, so Qt itself picks the child under the
  // pointer, ten pixels in from the bottom right corner.
  QTest::mousePress(handle, Qt::LeftButton, Qt::NoModifier, corner);
  QTest::mouseMove(handle, corner + QPoint(50, 60));
  // Size follows the distance from the press, not the sum of the moves: 260 + 100 by 193 + 110
  // gives 360 by 303. Adding both moves up would give 410 by 363.
  QTest::mouseMove(handle, corner + QPoint(100, 110));
  QTest::mouseRelease(handle, Qt::LeftButton, Qt::NoModifier, corner + QPoint(100, 110));
  settle();
  EXPECT_EQ(palette->size(), QSize(360, 303));
  // All 110 pixels of new height go to the chain area, so the rest of the palette keeps its
  // height.
  EXPECT_EQ(first->myScrollView()->height(), chainAreaBefore + 110) << "the chain area grows";
}

}  // namespace
