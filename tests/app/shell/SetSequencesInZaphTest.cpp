// The set's life over sequences of a performer's actions drawn from a fixed
// seed, through ZAPH's File menu, its Open and Save As panels, the loading
// panel's Cancel, the preset table and the questions it asks (each answered
// with a drawn button, the clock sometimes moving while it shows): File ▸
// Open of one of a few sets (one large enough that its clips still load),
// File ▸ New, Save, Save As under a new name or an existing one, Cancel of a
// load, a preset recalled, a preset taken with the preset window's "+ All"
// (a change of the set: the next New or Open asks whether to save it, and
// the answer drawn, Save, Don't Save or Cancel, is followed), and waits of
// 0 to 2.5 s between them. A model
// follows which set is the current one, its save path and the files the
// performer made. Before each action and at the end: the set shown is the
// one last opened or made new, with the performer's changes, never a
// mixture of two; every file the performer did not just save is as it was
// and none is gone; a file saved reads back as the set shown as it was
// saved; no question is left open, and none is asked that the actions do
// not ask. ZAPH_SET_SEQUENCES=<count> (and ZAPH_SET_SEQUENCES_SEED=<seed>)
// runs more sequences (tests/README.md).
#include "app/compositor/CompositorWindow.h"
#include "app/effects/LayerChainManager.h"
#include "app/mediabin/MBTOCController.h"
#include "app/shell/AppController.h"
#include "app/shell/PMTableDelegate.h"
#include "app/shell/PMTableView.h"
#include "app/shell/PresetManager.h"
#include "app/shell/PresetRecords.h"
#include "app/shell/ProjectLoadingPanel.h"
#include "framework/controls/QKButton.h"
#include "framework/toolkit/QKPaletteWindow.h"
#include "framework/media/QKFile.h"
#include "framework/media/QKPage.h"
#include "framework/media/QKPageController.h"
#include "platform/foundation/Alert.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/PropertyList.h"
#include "tests/app/shell/ProjectOpening.h"
#include "tests/app/shell/ShownQuestions.h"
#include "tests/support/FileBytes.h"
#include "tests/support/HangWatchdog.h"
#include "tests/support/HeldWorkers.h"
#include "tests/support/PropertyListMutator.h"
#include "tests/support/ScopedEnvironmentVariable.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMap>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <optional>
#include <random>
#include <thread>

namespace set_sequences {

constexpr int kSequencesInTheSuite = 16;
constexpr std::uint32_t kSeed = 20261216;

// A wait of up to 2.5 s, in one of two under half a second: most of ZAPH's
// delays are 0.5 s to 2 s, and what falls between them is what is looked for.
double drawnSeconds(std::mt19937& random) {
  const int bound = random() % 2 ? 500 : 2500;
  return double(random() % bound) / 1000.0;
}

// A set as the performer sees it: its presets by name, and each page of the
// bin by name with the clip of each cell ("-" a blank; the blanks ending a
// page left out).
struct SetView {
  QStringList presets;
  QStringList pages;
  bool operator==(const SetView&) const = default;
  std::string text() const {
    return ("presets [" + presets.join(", ") + "], pages [" + pages.join(" / ") + "]")
        .toStdString();
  }
};

QString pageLine(const QString& name, QStringList cells) {
  while (!cells.isEmpty() && cells.back() == QLatin1String("-")) cells.removeLast();
  return name + QStringLiteral(": ") + cells.join(QStringLiteral(", "));
}

SetView viewOfFile(const QString& path) {
  SetView view;
  const QVariantMap root = PropertyList::read(path).value.toMap();
  for (const QVariant& preset : root.value(QStringLiteral("presets")).toList())
    view.presets << PresetRecords::nameOf(preset);
  const QVariantMap setup = root.value(QStringLiteral("pageControllerSetup")).toMap();
  for (const QVariant& page : setup.value(QStringLiteral("pages")).toList()) {
    QStringList cells;
    for (const QVariant& cell : page.toMap().value(QKPage::kContentsKey).toList())
      cells << (cell.typeId() == QMetaType::QVariantMap
                    ? cell.toMap().value(QStringLiteral("fullPath")).toString()
                    : QStringLiteral("-"));
    view.pages << pageLine(page.toMap().value(QKPage::kNameKey).toString(), cells);
  }
  return view;
}

// Whether `shown` is `set` with some of its clips still to come.
bool partOf(const SetView& shown, const SetView& set) {
  if (shown.presets != set.presets || shown.pages.size() != set.pages.size()) return false;
  for (int p = 0; p < shown.pages.size(); ++p) {
    const QString name = set.pages[p].section(QStringLiteral(": "), 0, 0);
    if (shown.pages[p].section(QStringLiteral(": "), 0, 0) != name) return false;
    const QStringList cells =
        shown.pages[p].section(QStringLiteral(": "), 1).split(QStringLiteral(", "));
    const QStringList whole =
        set.pages[p].section(QStringLiteral(": "), 1).split(QStringLiteral(", "));
    for (int c = 0; c < cells.size(); ++c)
      if (cells[c] != QLatin1String("-") && !cells[c].isEmpty() && cells[c] != whole.value(c))
        return false;
  }
  return true;
}

// Every file under `folder`, by path, with its bytes; ZAPH's own (the
// defaults, the backups beside a project) left out.
QMap<QString, QByteArray> performersFiles(const QString& folder) {
  QMap<QString, QByteArray> files;
  QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString path = it.next();
    const QString name = QFileInfo(path).fileName();
    if (name == QLatin1String("defaults.plist") || name.contains(QLatin1Char('~'))) continue;
    files.insert(path, bytesOf(path));
  }
  return files;
}

// One question asked and the button that answered it.
struct Asked {
  QString text;
  QString answer;
};

// While it lives ZAPH's alerts and its panels' questions are message boxes
// on the screen, and each is answered with a button drawn from the
// sequence's generator, the clock moving first for a drawn time in one of
// two. A question whose text holds none of `expected` is declined and kept.
class DrawnAnswers {
 public:
  DrawnAnswers(std::mt19937& random, ManualDelayedCalls& clock, QStringList& story)
      : random_(random), clock_(clock), story_(story) {
    Alert::clearScriptedAnswers();
    QObject::connect(&timer_, &QTimer::timeout, [this] { look(); });
    timer_.start(20);
  }
  DrawnAnswers(const DrawnAnswers&) = delete;
  DrawnAnswers& operator=(const DrawnAnswers&) = delete;

  // The questions an action may ask; each answered is kept in `asked`.
  void expect(QStringList questions) {
    expected_ = std::move(questions);
    asked_.clear();
  }
  const std::vector<Asked>& asked() const { return asked_; }
  QStringList unexpected() const { return unexpected_; }

 private:
  void look() {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (answering_ || !box || !box->isVisible()) return;
    const QString text = box->text() + QLatin1Char(' ') + box->informativeText();
    bool known = false;
    for (const QString& question : expected_) known |= text.contains(question);
    if (!known) {
      unexpected_ << text;
      story_ << QStringLiteral("    unexpected: ") + text;
      box->reject();
      return;
    }
    answering_ = true;
    if (random_() % 2) {
      const double seconds = drawnSeconds(random_);
      story_ << QStringLiteral("    %1 s pass under: %2").arg(seconds).arg(box->text());
      clock_.advance(seconds);
    }
    answering_ = false;
    const QList<QAbstractButton*> buttons = box->buttons();
    QAbstractButton* button = buttons.value(int(random_() % buttons.size()));
    const QString answer = button->text().remove(QLatin1Char('&'));
    story_ << QStringLiteral("    asked: %1 → %2").arg(box->text(), answer);
    asked_.push_back({text, answer});
    button->click();
  }

  std::mt19937& random_;
  ManualDelayedCalls& clock_;
  QStringList& story_;
  QStringList expected_;
  std::vector<Asked> asked_;
  QStringList unexpected_;
  bool answering_ = false;
  ScopedEnvironmentVariable shownBoxes_{"ZAPH_HEADLESS_ALERTS"};  // real boxes, as on stage
  QTimer timer_;
};

const QString kNoPresets = QStringLiteral("contains no presets");
const QString kExists = QStringLiteral("already exists");
const QString kSaveChanges = QStringLiteral("Save changes to");

// What the performer expects: the set shown and its save path, an open
// waiting for its delay (the set as read when it was asked for), a
// cancelled load waiting to be emptied, and whether the set shown changed
// since it was opened, saved or made new.
struct Model {
  SetView shown;
  QString savePath;
  std::optional<SetView> opening;
  QString openingPath;
  bool emptying = false;
  bool changed = false;
};

}  // namespace set_sequences

namespace seq = set_sequences;

class SetSequences : public ProjectOpening {
 protected:
  void SetUp() override {
    ProjectOpening::SetUp();
    if (IsSkipped()) return;
    GeneratedSetSpec large = smallClipSet(48, 3);
    large.linkCopies = true;
    for (const auto& [name, spec] :
         {std::pair{"Small", smallClipSet(2, 1)}, std::pair{"Paged", smallClipSet(3, 2)},
          std::pair{"Large", large}}) {
      const QString set = writeSet(QLatin1String(name), spec);
      ASSERT_FALSE(set.isEmpty());
      sets << set;
    }
    original = seq::performersFiles(root);
  }

  // The set ZAPH shows now.
  seq::SetView shownSet() const {
    seq::SetView view;
    for (const QVariant& preset : presets->presetArray())
      view.presets << PresetRecords::nameOf(preset);
    for (const auto& page : controller->pageController()->pages()) {
      QStringList cells;
      for (const auto& file : page->contents())
        cells << (file ? file->fullPath() : QStringLiteral("-"));
      view.pages << seq::pageLine(page->name(), cells);
    }
    return view;
  }
  std::string story() const { return "\n" + story_.join(QLatin1Char('\n')).toStdString(); }

  // The shown set is one the performer can be looking at now: the one
  // expected, or the set an open or an emptying was waiting to put in its
  // place; with `settled`, whole and with nothing waiting.
  void checkTheSetShown(bool settled) {
    const seq::SetView shown = shownSet();
    const QString path = presets->savePath();
    const auto is = [&](const seq::SetView& set) {
      return settled ? shown == set : (shown == set || seq::partOf(shown, set));
    };
    if (is(model.shown) && path == model.savePath &&
        !(settled && (model.opening || model.emptying)))
      return;
    if (model.opening && is(*model.opening) && path == model.openingPath) {
      model.shown = *model.opening;
      model.savePath = model.openingPath;
      model.opening.reset();
      model.changed = false;
      return;
    }
    if (model.emptying && !model.opening && shown == empty && path.isEmpty()) {
      model.shown = empty;
      model.savePath.clear();
      model.emptying = false;
      model.changed = false;
      return;
    }
    ADD_FAILURE() << "the set shown: " << shown.text() << " saved as " << path.toStdString()
                  << "\nexpected: " << model.shown.text() << " saved as "
                  << model.savePath.toStdString()
                  << (model.opening ? "\nor, opening: " + model.opening->text() : std::string())
                  << (model.emptying ? "\nor emptied" : "") << story();
    model.shown = shown;
    model.savePath = path;
    model.opening.reset();
    model.emptying = false;
  }
  // Every file the performer made is as it was, but `saved` which reads
  // back as `set`; no file appears but that one.
  void checkTheFiles(const QString& saved = {}, const seq::SetView& set = {}) {
    const QMap<QString, QByteArray> now = seq::performersFiles(root);
    for (auto it = files.cbegin(); it != files.cend(); ++it) {
      if (it.key() == saved) continue;
      EXPECT_TRUE(now.contains(it.key())) << it.key().toStdString() << " is gone" << story();
      EXPECT_TRUE(now.value(it.key()) == it.value())
          << it.key().toStdString() << " was written over" << story();
    }
    for (auto it = now.cbegin(); it != now.cend(); ++it)
      EXPECT_TRUE(files.contains(it.key()) || it.key() == saved)
          << it.key().toStdString() << " appeared" << story();
    if (!saved.isEmpty()) {
      EXPECT_EQ(seq::viewOfFile(saved).text(), set.text()) << saved.toStdString() << story();
      files.insert(saved, now.value(saved));
    }
  }
  void checkNoQuestionLeft(const seq::DrawnAnswers& answers) {
    EXPECT_TRUE(answers.unexpected().isEmpty()) << story();
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << story();
    for (QWidget* window : QApplication::topLevelWidgets()) {
      if (auto* box = qobject_cast<QMessageBox*>(window)) {
        EXPECT_FALSE(box->isVisible()) << box->text().toStdString() << story();
      }
    }
  }

  // The clock and the main loop move on by `seconds`, a tenth at a time.
  void wait(double seconds) {
    for (double passed = 0; passed < seconds; passed += 0.1) {
      clock.advance(std::min(0.1, seconds - passed));
      MainThread::processUntil([] { return false; }, 0.01);
    }
  }
  // Each set opened or saved is set back as it was made, every other file
  // gone, ZAPH showing a new set.
  void startASequence() {
    // The last sequence's set goes, changed or not.
    Alert::scriptAnswers({QStringLiteral("Don't Save")});
    menu("fileMenuNew");
    Alert::clearScriptedAnswers();
    if (QFileDialog* panel = presets->saveAsPanel(); panel && panel->isVisible()) panel->reject();
    ASSERT_NO_FATAL_FAILURE(settleLoads(4));
    const QMap<QString, QByteArray> now = seq::performersFiles(root);
    for (auto it = now.cbegin(); it != now.cend(); ++it)
      if (!original.contains(it.key())) QFile::remove(it.key());
    for (auto it = original.cbegin(); it != original.cend(); ++it) {
      if (now.value(it.key()) == it.value()) continue;
      QFile file(it.key());
      ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
      file.write(it.value());
    }
    QDirIterator it(root, {QStringLiteral("*~*")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) QFile::remove(it.next());
    files = original;
    empty = shownSet();
    ASSERT_TRUE(empty.presets.isEmpty());
    model = seq::Model{empty, QString(), std::nullopt, QString(), false, false};
    story_.clear();
  }

  // The answer to "Save changes to …?" among the questions the last action
  // asked (nothing when it asked none), checked against whether the model's
  // set had changed.
  std::optional<QString> saveChangesAnswer(const seq::DrawnAnswers& answers, bool changed) {
    std::optional<QString> answer;
    for (const seq::Asked& asked : answers.asked())
      if (asked.text.contains(seq::kSaveChanges)) answer = asked.answer;
    EXPECT_EQ(answer.has_value(), changed) << story();
    return answer;
  }
  // What follows the answer: whether the set may be replaced. Save writes
  // the set shown to its file, or, for a set never saved, goes through the
  // Save As panel, and the set is replaced only once a file is written.
  bool goesOnAfter(std::mt19937& random, seq::DrawnAnswers& answers,
                   const std::optional<QString>& answer) {
    if (!answer || *answer == QLatin1String("Don't Save")) return true;
    if (*answer == QLatin1String("Cancel")) {
      checkTheFiles();
      return false;
    }
    if (!model.savePath.isEmpty()) {
      checkTheFiles(model.savePath, model.shown);
      model.changed = false;
      return true;
    }
    QFileDialog* panel = presets->saveAsPanel();
    EXPECT_TRUE(panel && panel->isVisible()) << story();
    if (!panel || !panel->isVisible()) return false;
    return answerThePanel(random, answers, panel);
  }
  // The set is changed unless something is still to come into it (an
  // open, an emptying, its clips, its first recall).
  bool settled() const {
    return !model.opening && !model.emptying && !presets->loadingProject() &&
           clock.pendingCount() == 0 && !controller->compositorObject()->hasWorkWaitingForAFrame();
  }

  // The performer's actions.
  void openOneOfTheSets(std::mt19937& random, seq::DrawnAnswers& answers) {
    QStringList candidates = sets;
    const QString kept = root + QStringLiteral("/Kept.zaph");
    if (QFile::exists(kept)) candidates << kept;
    const QString path = candidates.value(int(random() % candidates.size()));
    story_ << QStringLiteral("File ▸ Open ") + path.mid(root.size() + 1);
    const bool changed = model.changed;
    answers.expect({seq::kSaveChanges, seq::kExists});
    ASSERT_NO_FATAL_FAILURE(openFromTheFileMenu(path));
    MainThread::processUntil([] { return false; }, 0.05);
    if (!goesOnAfter(random, answers, saveChangesAnswer(answers, changed))) return;
    // What opens is the file as it stands after the answer: the set open
    // saved as it, or written to it by its Save, opens as written.
    model = seq::Model{empty, QString(), seq::viewOfFile(path), path, false, false};
  }
  void newSet(std::mt19937& random, seq::DrawnAnswers& answers) {
    story_ << QStringLiteral("File ▸ New");
    const bool changed = model.changed;
    answers.expect({seq::kSaveChanges, seq::kExists});
    menu("fileMenuNew");
    if (!goesOnAfter(random, answers, saveChangesAnswer(answers, changed))) return;
    model = seq::Model{empty, QString(), std::nullopt, QString(), false, false};
  }
  // The preset window's "+ All": a preset of everything, a change of the set.
  // Only in a set with a file: a new set's Save goes through the Save As
  // panel, which UnsavedChanges drives.
  // File ▸ Save As, the name typed into the panel's field as the performer
  // does, then Save: the set is saved under `typed` in the test's folder.
  void saveAsTyped(const QString& typed) {
    menu("fileMenuSaveAs");
    QFileDialog* panel = presets->saveAsPanel();
    ASSERT_TRUE(panel && panel->isVisible());
    auto* name = panel->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    ASSERT_NE(name, nullptr);
    panel->setDirectory(root);
    name->clear();
    QTest::keyClicks(name, typed);
    panel->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Save)->click();
    ASSERT_TRUE(MainThread::processUntil(
        [&] { return presets->savePath().endsWith(typed + QLatin1String(".zaph")); }, 5));
  }
  void takeAPreset() {
    if (!settled()) {
      story_ << QStringLiteral("(the set is still coming, or has no file: no preset taken)");
      return;
    }
    QKButton* all = nullptr;
    for (QKButton* button : presets->window()->findChildren<QKButton*>())
      if (button->title() == QLatin1String("+ All")) all = button;
    ASSERT_NE(all, nullptr);
    const int before = int(presets->presetArray().size());
    QTest::mouseClick(all, Qt::LeftButton);
    ASSERT_TRUE(
        MainThread::processUntil([&] { return presets->presetArray().size() == before + 1; }, 10))
        << story();
    const QString name = PresetRecords::nameOf(presets->presetArray().back());
    story_ << QStringLiteral("+ All: %1").arg(name);
    model.shown.presets << name;
    model.changed = true;
  }
  void cancelTheLoad() {
    ProjectLoadingPanel* panel = presets->loadingPanel();
    if (!panel || !panel->isVisible() || !presets->loadingProject()) {
      story_ << QStringLiteral("(nothing loading to cancel)");
      return;
    }
    story_ << QStringLiteral("Cancel in the loading panel");
    panel->cancelButton()->click();
    model.emptying = true;
  }
  void recallAPreset(std::mt19937& random) {
    const int rows = int(presets->arrangedPresets().size());
    if (rows == 0) {
      story_ << QStringLiteral("(no preset to recall)");
      return;
    }
    const int row = int(random() % rows);
    story_ << QStringLiteral("recall of preset row %1").arg(row);
    presets->tableView()->selectRow(row);
    presets->triggerPresetClicked();
    MainThread::processUntil([] { return false; }, 0.05);
  }
  // A save from the File menu: Save (either item), or Save As; its
  // questions answered, its panel given a name drawn or cancelled.
  void save(std::mt19937& random, seq::DrawnAnswers& answers, const char* item) {
    story_ << QStringLiteral("File ▸ %1").arg(QLatin1String(item));
    answers.expect({seq::kNoPresets, seq::kExists});
    const bool noPresets = model.shown.presets.isEmpty();
    const QString savePath = model.savePath;
    menu(item);
    bool firstPreset = false;
    bool declined = false;
    for (const seq::Asked& asked : answers.asked()) {
      if (!asked.text.contains(seq::kNoPresets)) continue;
      firstPreset = asked.answer == QLatin1String("Yes");
      declined = asked.answer == QLatin1String("Cancel");
    }
    EXPECT_EQ(answers.asked().size(), noPresets ? 1u : 0u) << story();
    if (firstPreset) model.shown.presets << QStringLiteral("First Preset");
    QFileDialog* panel = presets->saveAsPanel();
    const bool panelShown = panel && panel->isVisible();
    const bool saveAs = item == std::string("fileMenuSaveAs") || savePath.isEmpty();
    EXPECT_EQ(panelShown, saveAs && !declined) << story();
    if (!panelShown) {
      if (!declined) {
        model.savePath = savePath;
        checkTheFiles(savePath, model.shown);
        model.changed = false;
      } else {
        checkTheFiles();
      }
      return;
    }
    answerThePanel(random, answers, panel);
  }
  // Answers whether the set was saved.
  bool answerThePanel(std::mt19937& random, seq::DrawnAnswers& answers, QFileDialog* panel) {
    if (random() % 3 == 0) {
      const double seconds = seq::drawnSeconds(random);
      story_ << QStringLiteral("  %1 s pass under the panel").arg(seconds);
      clock.advance(seconds);
    }
    if (random() % 6 == 0) {
      story_ << QStringLiteral("  the panel's Cancel");
      panel->reject();
      checkTheFiles();
      return false;
    }
    // A new name, one with a dot of its own, or a set's own file.
    QStringList names = {root + QStringLiteral("/Kept"), root + QStringLiteral("/Kept.zaph"),
                         root + QStringLiteral("/Kept.v2")};
    for (const QString& set : sets) names << set << set.chopped(5);
    const QString typed = names.value(int(random() % names.size()));
    const QString target = PresetManager::verifiedPath(typed);
    const bool existed = QFile::exists(target);
    story_ << QStringLiteral("  typed %1%2")
                  .arg(typed.mid(root.size() + 1), existed ? " (there)" : "");
    answers.expect({seq::kExists});
    bool accepted = false;
    // The panel may outlive this answer (left open after a No, closed later
    // by New or Open): the watch goes with `accepted`.
    QObject watch;
    QObject::connect(panel, &QFileDialog::finished, &watch,
                     [&accepted](int result) { accepted = result == QDialog::Accepted; });
    panel->setDirectory(QFileInfo(typed).absolutePath());
    // Typed into the name field, as the performer does (the panel ignores
    // a name chosen for it while that field has the focus).
    auto* name = panel->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    EXPECT_NE(name, nullptr);
    if (!name) return false;
    name->clear();
    QTest::keyClicks(name, QFileInfo(typed).fileName());
    panel->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Save)->click();
    MainThread::processUntil([] { return false; }, 0.05);
    bool replaced = true;
    for (const seq::Asked& asked : answers.asked())
      replaced &= asked.answer == QLatin1String("Yes") || asked.answer == QLatin1String("Replace");
    EXPECT_EQ(answers.asked().empty(), !existed) << story();
    if (panel->isVisible()) {
      story_ << QStringLiteral("  the panel's Cancel, after No");
      panel->reject();
    }
    if (accepted && replaced) {
      model.savePath = target;
      checkTheFiles(target, model.shown);
      model.changed = false;
      return true;
    }
    checkTheFiles();
    return false;
  }

  QStringList sets;
  QMap<QString, QByteArray> original;
  QMap<QString, QByteArray> files;
  seq::SetView empty;
  seq::Model model;
  QStringList story_;
};

TEST_F(SetSequences, EverySequenceOfOpensSavesAndCancelsShowsTheSetAskedForAndKeepsEveryFile) {
  const int sequences =
      PropertyListMutator::environmentNumber("ZAPH_SET_SEQUENCES", seq::kSequencesInTheSuite);
  const std::uint32_t seed =
      std::uint32_t(PropertyListMutator::environmentNumber("ZAPH_SET_SEQUENCES_SEED", seq::kSeed));
  for (int n = 0; n < sequences; ++n) {
    SCOPED_TRACE(QStringLiteral("sequence %1 of seed %2").arg(n).arg(seed).toStdString());
    ASSERT_NO_FATAL_FAILURE(startASequence());
    HangWatchdog watchdog("sequence " + std::to_string(n) + " of seed " + std::to_string(seed), 240,
                          [this] { return story(); });
    std::mt19937 random(seed + std::uint32_t(n));
    seq::DrawnAnswers answers(random, clock, story_);
    const int actions = 6 + int(random() % 5);
    for (int a = 0; a < actions; ++a) {
      answers.expect({});
      switch (random() % 9) {
        case 0:
        case 1:
          ASSERT_NO_FATAL_FAILURE(openOneOfTheSets(random, answers));
          break;
        case 2:
          newSet(random, answers);
          break;
        case 3:
          ASSERT_NO_FATAL_FAILURE(save(
              random, answers, random() % 2 ? "fileMenuSave" : "fileMenuSaveWithoutPresetUpdate"));
          break;
        case 4:
          ASSERT_NO_FATAL_FAILURE(save(random, answers, "fileMenuSaveAs"));
          break;
        case 5:
          cancelTheLoad();
          break;
        case 6:
          recallAPreset(random);
          break;
        case 7:
          ASSERT_NO_FATAL_FAILURE(takeAPreset());
          break;
        default:
          break;
      }
      checkNoQuestionLeft(answers);
      checkTheFiles();
      const double seconds = seq::drawnSeconds(random);
      story_ << QStringLiteral("  %1 s").arg(seconds);
      wait(seconds);
      checkTheSetShown(false);
      if (HasFailure()) return;
    }
    ASSERT_NO_FATAL_FAILURE(settleLoads(4));
    checkTheSetShown(true);
    checkTheFiles();
    if (HasFailure()) return;
  }
}

namespace set_sequences {

// A question left on screen answered with a key or its close button, as the
// performer does.
enum class Gesture { Escape, Close, Return };

// Answers the first "Save changes to …?" box on screen with `gesture`: the
// box's default button and the button that answered are kept.
class KeyedAnswer {
 public:
  explicit KeyedAnswer(Gesture gesture) : gesture_(gesture) {
    Alert::clearScriptedAnswers();
    QObject::connect(&timer_, &QTimer::timeout, [this] { look(); });
    timer_.start(20);
  }
  bool asked() const { return asked_; }
  QString shownDefault() const { return shownDefault_; }

 private:
  void look() {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (asked_ || !box || !box->isVisible() || !box->text().contains(kSaveChanges)) return;
    asked_ = true;
    for (QAbstractButton* button : box->buttons())
      if (auto* push = qobject_cast<QPushButton*>(button); push && push->isDefault())
        shownDefault_ = push->text().remove(QLatin1Char('&'));
    switch (gesture_) {
      case Gesture::Escape:
        QTest::keyClick(box, Qt::Key_Escape);
        break;
      case Gesture::Return:
        QTest::keyClick(box, Qt::Key_Return);
        break;
      case Gesture::Close:
        box->close();  // what the window manager's close button sends
        break;
    }
    // A box the gesture left open is declined, so the test goes on.
    QTimer::singleShot(500, box, [box] {
      if (box->isVisible()) box->reject();
    });
  }

  Gesture gesture_;
  bool asked_ = false;
  QString shownDefault_;
  ScopedEnvironmentVariable shownBoxes_{"ZAPH_HEADLESS_ALERTS"};
  QTimer timer_;
};

}  // namespace set_sequences

// The set open changed (a preset taken), then its own file opened again
// from File ▸ Open or handed to the running program, the question answered
// each way. Save writes the file and the file as written opens; Don't Save
// opens the file as it was; Cancel keeps the set shown. Either way the set
// shown is then the file: New asks nothing (the set cancelled stays changed
// and is asked about).
TEST_F(SetSequences, TheSetOpenOpenedAgainIsItsFileAsItStandsAfterTheAnswer) {
  for (const char* answer : {"Save", "Don't Save", "Cancel"}) {
    for (const bool handed : {false, true}) {
      SCOPED_TRACE(std::string(answer) + (handed ? ", handed to the program" : ", File ▸ Open"));
      ASSERT_NO_FATAL_FAILURE(startASequence());
      const QString path = sets[0];
      const seq::SetView asRead = seq::viewOfFile(path);
      ASSERT_NO_FATAL_FAILURE(openFromTheFileMenu(path));
      ASSERT_NO_FATAL_FAILURE(settleLoads(4));
      ASSERT_NO_FATAL_FAILURE(takeAPreset());
      const seq::SetView changed = shownSet();
      ASSERT_NE(changed, asRead);
      {
        Questions questions({{seq::kSaveChanges, nullptr, QString::fromUtf8(answer)}});
        if (handed) {
          presets->replaceSetWithProject(path, 1.5, false);
          ASSERT_TRUE(readIn());
        } else {
          ASSERT_NO_FATAL_FAILURE(openFromTheFileMenu(path));
        }
        MainThread::processUntil([&] { return !presets->readingProject(); }, 10);
        ASSERT_NO_FATAL_FAILURE(settleLoads(4));
        EXPECT_TRUE(questions.allAnswered());
        EXPECT_TRUE(questions.unexpected().isEmpty())
            << questions.unexpected().join(" / ").toStdString();
      }
      const bool saved = answer == std::string("Save");
      const bool kept = answer == std::string("Cancel");
      EXPECT_EQ(seq::viewOfFile(path).text(), (saved ? changed : asRead).text());
      EXPECT_EQ(shownSet().text(), (saved || kept ? changed : asRead).text());
      EXPECT_EQ(presets->savePath(), path);
      Questions next(kept ? std::vector<Answer>{{seq::kSaveChanges, nullptr, "Cancel"}}
                          : std::vector<Answer>{});
      menu("fileMenuNew");
      MainThread::processUntil([] { return false; }, 0.2);
      EXPECT_TRUE(next.allAnswered());
      EXPECT_TRUE(next.unexpected().isEmpty()) << next.unexpected().join(" / ").toStdString();
    }
  }
}

// An untitled set saved as a file, New, a preset taken in the new set, then
// File ▸ Open: the preset taken is asked about.
TEST_F(SetSequences, AChangeAfterSaveAsAndNewIsAskedAboutAtTheNextOpen) {
  ASSERT_NO_FATAL_FAILURE(startASequence());
  ASSERT_NO_FATAL_FAILURE(takeAPreset());
  {
    Questions none({});
    ASSERT_NO_FATAL_FAILURE(saveAsTyped(QStringLiteral("Kept")));
    menu("fileMenuNew");
    MainThread::processUntil([] { return false; }, 0.2);
    EXPECT_TRUE(none.unexpected().isEmpty()) << none.unexpected().join(" / ").toStdString();
  }
  EXPECT_TRUE(presets->presetArray().isEmpty());
  ASSERT_NO_FATAL_FAILURE(takeAPreset());
  ASSERT_EQ(presets->presetArray().size(), 1) << story();
  Questions questions({{seq::kSaveChanges, nullptr, QStringLiteral("Cancel")}});
  ASSERT_NO_FATAL_FAILURE(openFromTheFileMenu(sets[1]));
  MainThread::processUntil([] { return false; }, 0.2);
  EXPECT_TRUE(questions.allAnswered()) << "the preset taken would go unasked";
  EXPECT_TRUE(questions.unexpected().isEmpty()) << questions.unexpected().join(" / ").toStdString();
  EXPECT_EQ(presets->presetArray().size(), 1);
}

// While the large set comes in (its clips still loading), a page of the bin
// renamed, a clip dropped on the bin, a chain preset saved: each is a change
// of the set read, asked about at New once the set is in.
TEST_F(SetSequences, AChangeMadeWhileTheSetComesInIsAskedAbout) {
  const QString clip = QDir(root + QStringLiteral("/Small/media"))
                           .entryInfoList(QDir::Files, QDir::Name)
                           .value(0)
                           .absoluteFilePath();
  ASSERT_FALSE(clip.isEmpty());
  for (const char* change : {"none", "page renamed", "clip dropped", "chain preset saved"}) {
    SCOPED_TRACE(change);
    ASSERT_NO_FATAL_FAILURE(startASequence());
    ASSERT_NO_FATAL_FAILURE(openFromTheFileMenu(sets[2]));
    {
      HeldWorkers held;
      clock.advance(2.0);
      ASSERT_TRUE(MainThread::processUntil([&] { return presets->loadingProject(); }, 10));
      ASSERT_TRUE(presets->setComingIn());
      if (change == std::string("page renamed") || change == std::string("clip dropped")) {
        MediaBin* bin = showAMediaBin();
        ASSERT_NE(bin, nullptr);
        if (change == std::string("page renamed")) {
          MBTOCController* toc = bin->tocController();
          EXPECT_TRUE(toc->setData(toc->index(0, MBTOCController::kPageNameColumn),
                                   QStringLiteral("Renamed"), Qt::EditRole));
        } else {
          ASSERT_NO_FATAL_FAILURE(dropOnTheBin(bin, {QUrl::fromLocalFile(clip)}, 0));
        }
      } else if (change == std::string("chain preset saved")) {
        EXPECT_TRUE(controller->layerChainManager()->savePreset(QStringLiteral("Saved Meanwhile"),
                                                                QVariantList()));
      }
    }
    ASSERT_NO_FATAL_FAILURE(settleLoads(4));
    ASSERT_TRUE(MainThread::processUntil([&] { return !presets->setComingIn(); }, 10));
    const bool changed = change != std::string("none");
    Questions questions(changed ? std::vector<Answer>{{seq::kSaveChanges, nullptr, "Cancel"}}
                                : std::vector<Answer>{});
    menu("fileMenuNew");
    MainThread::processUntil([] { return false; }, 0.2);
    EXPECT_TRUE(questions.allAnswered()) << "the change would go unasked";
    EXPECT_TRUE(questions.unexpected().isEmpty())
        << questions.unexpected().join(" / ").toStdString();
    EXPECT_EQ(presets->savePath().isEmpty(), !changed);
  }
  controller->layerChainManager()->deletePreset(QStringLiteral("Saved Meanwhile"));
}

// A set with a plug-in (a media bin), opened (its first recall makes the
// plug-in anew) and saved each way, or only recalled: nothing changed, and
// New asks nothing, also at once after a recall.
TEST_F(SetSequences, ASetSavedOrRecalledWithNothingChangedIsNotAskedAbout) {
  ASSERT_NO_FATAL_FAILURE(startASequence());
  ASSERT_NO_FATAL_FAILURE(openFromTheFileMenu(sets[0]));
  ASSERT_NO_FATAL_FAILURE(settleLoads(4));
  ASSERT_NE(showAMediaBin(), nullptr);
  menu("fileMenuSave");  // the preset updated with its plug-in, and saved
  const QString withAPlugin = sets[0];
  for (const char* step :
       {"fileMenuSaveAs", "fileMenuSaveWithoutPresetUpdate", "fileMenuSave", "recall", "none"}) {
    SCOPED_TRACE(step);
    Alert::scriptAnswers({QStringLiteral("Don't Save")});
    menu("fileMenuNew");
    Alert::clearScriptedAnswers();
    ASSERT_NO_FATAL_FAILURE(openFromTheFileMenu(withAPlugin));
    ASSERT_NO_FATAL_FAILURE(settleLoads(4));
    ASSERT_TRUE(MainThread::processUntil([&] { return !presets->setComingIn(); }, 10));
    if (step == std::string("fileMenuSaveAs")) {
      ASSERT_NO_FATAL_FAILURE(saveAsTyped(QStringLiteral("Saved As")));
    } else if (step == std::string("recall")) {
      presets->tableView()->selectRow(0);
      presets->triggerPresetClicked();
      MainThread::processUntil([] { return false; }, 0.05);
    } else if (step != std::string("none")) {
      menu(step);
    }
    Questions none({});
    menu("fileMenuNew");
    MainThread::processUntil([] { return false; }, 0.2);
    EXPECT_TRUE(none.unexpected().isEmpty()) << none.unexpected().join(" / ").toStdString();
    EXPECT_TRUE(presets->savePath().isEmpty());
  }
}

// On the real "Save changes to …?" box: Escape and the window's close button
// cancel (nothing written, the set kept); Return answers the default, Save,
// which shows as the default.
TEST_F(SetSequences, EscapeAndTheCloseButtonCancelTheQuestionAndReturnSaves) {
  const QString path = sets[0];
  for (const seq::Gesture gesture :
       {seq::Gesture::Escape, seq::Gesture::Close, seq::Gesture::Return}) {
    SCOPED_TRACE(int(gesture));
    ASSERT_NO_FATAL_FAILURE(startASequence());
    ASSERT_NO_FATAL_FAILURE(openFromTheFileMenu(path));
    ASSERT_NO_FATAL_FAILURE(settleLoads(4));
    ASSERT_NO_FATAL_FAILURE(takeAPreset());
    const seq::SetView changed = shownSet();
    const QByteArray before = bytesOf(path);
    seq::KeyedAnswer answer(gesture);
    menu("fileMenuNew");
    MainThread::processUntil([] { return false; }, 0.2);
    ASSERT_TRUE(answer.asked());
    EXPECT_EQ(answer.shownDefault(), QStringLiteral("Save"));
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    if (gesture == seq::Gesture::Return) {
      EXPECT_EQ(seq::viewOfFile(path).text(), changed.text());
      EXPECT_TRUE(presets->presetArray().isEmpty()) << "New went on after the save";
    } else {
      EXPECT_TRUE(bytesOf(path) == before) << "the file was written";
      EXPECT_EQ(shownSet().text(), changed.text()) << "the set was let go";
      EXPECT_EQ(presets->savePath(), path);
    }
  }
}

// A frame under way on a thread of its own, holding the render lock as the
// output's frame does until released or, a main thread waiting for it
// never releasing it, for ten seconds (noted as given up).
class FrameHeldUntilReleased {
 public:
  explicit FrameHeldUntilReleased(Compositor& compositor) {
    thread_ = std::thread([this, &compositor] {
      const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      std::unique_ptr<Compositor::FrameLock> locks;
      while (!locks && std::chrono::steady_clock::now() < until) {
        locks = compositor.tryLockForFrame(nullptr);
        if (!locks) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      held_ = locks != nullptr;
      while (locks && !released_ && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      gaveUp_ = locks && !released_;
      over_ = true;
    });
    while (!held_ && !over_) std::this_thread::yield();
  }
  ~FrameHeldUntilReleased() { release(); }
  bool held() const { return held_ && !over_; }
  bool gaveUp() const { return gaveUp_; }
  void release() {
    released_ = true;
    if (thread_.joinable()) thread_.join();
  }

 private:
  std::atomic<bool> held_{false}, released_{false}, gaveUp_{false}, over_{false};
  std::thread thread_;
};

// A set of two presets (one layer, two layers), saved; the first recalled
// while a frame is under way, so the recall waits for its end, and New or
// Quit at once. The main loop goes on turning while the frame lasts and
// nothing is asked meanwhile; once the frame is over the recall lands, then
// the set is compared: unchanged (taken afresh from the layers before the
// recall it would differ), New goes on without a question; changed (a
// preset taken after the save), the question comes once, after the recall.
TEST_F(SetSequences, TheQuestionWaitsForARecallWaitingForAFrameWithoutHoldingTheMainLoop) {
  struct Case {
    const char* name;
    bool changed;
    const char* item;
    std::vector<Answer> answers;
    bool newFollows;
  };
  const Case cases[] = {
      {"unchanged, New", false, "fileMenuNew", {}, true},
      {"changed, New, Don't Save",
       true,
       "fileMenuNew",
       {{QStringLiteral("Save changes"), nullptr, QStringLiteral("Don't Save")}},
       true},
      {"changed, Quit, Cancel",
       true,
       "quit",
       {{QStringLiteral("Save changes"), nullptr, QStringLiteral("Cancel")}},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NO_FATAL_FAILURE(startASequence());
    ASSERT_NO_FATAL_FAILURE(openFromTheFileMenu(sets[0]));
    ASSERT_NO_FATAL_FAILURE(settleLoads(4));
    Compositor* compositor = controller->compositorObject();
    const size_t layers = compositor->topLevelLayers().size();
    QTest::mouseClick(controller->compositorWindow()->newLayerButton(), Qt::LeftButton);
    ASSERT_TRUE(MainThread::processUntil(
        [&] { return compositor->topLevelLayers().size() == layers + 1; }, 20));
    ASSERT_NO_FATAL_FAILURE(takeAPreset());
    menu("fileMenuSave");
    if (c.changed) ASSERT_NO_FATAL_FAILURE(takeAPreset());
    const int presetsBefore = int(presets->presetArray().size());
    bool turned = false;
    Questions questions(c.answers);
    {
      FrameHeldUntilReleased frame(*compositor);
      ASSERT_TRUE(frame.held()) << "no frame could take the render lock";
      const int first = int(presets->tableDelegate()->arranged().indexOf(0));
      presets->tableView()->selectRow(first);
      presets->triggerPresetClicked();
      EXPECT_TRUE(compositor->hasWorkWaitingForAFrame()) << "the recall did not wait";
      if (QString::fromLatin1(c.item) == QLatin1String("quit"))
        EXPECT_EQ(controller->applicationShouldTerminate(), AppController::TerminateReply::Cancel);
      else
        menu(c.item);
      EXPECT_TRUE(frame.held()) << "the main thread waited for the frame";
      bool timerFired = false;
      QTimer::singleShot(10, [&] { timerFired = true; });
      turned = MainThread::processUntil([&] { return timerFired; }, 5.0);
      MainThread::processUntil([] { return false; }, 0.2);
      EXPECT_TRUE(presets->setQuestionWaiting());
      EXPECT_EQ(int(presets->presetArray().size()), presetsBefore)
          << "the set went before the frame";
      EXPECT_TRUE(questions.unexpected().isEmpty() && !(c.changed && questions.allAnswered()))
          << "asked during the frame: " << questions.unexpected().join(" / ").toStdString();
      frame.release();
      EXPECT_FALSE(frame.gaveUp()) << "the frame was waited for";
    }
    EXPECT_TRUE(turned) << "the main loop stood still while the question waited";
    EXPECT_TRUE(MainThread::processUntil(
        [&] { return questions.allAnswered() && !presets->setQuestionWaiting(); }, 10));
    MainThread::processUntil([] { return false; }, 0.3);
    EXPECT_TRUE(questions.allAnswered());
    EXPECT_TRUE(questions.unexpected().isEmpty())
        << questions.unexpected().join(" / ").toStdString();
    if (c.newFollows) {
      EXPECT_TRUE(presets->presetArray().isEmpty()) << "New did not follow";
      EXPECT_TRUE(presets->savePath().isEmpty());
    } else {
      EXPECT_EQ(int(presets->presetArray().size()), presetsBefore) << "the set was let go";
      EXPECT_FALSE(presets->savePath().isEmpty());
    }
  }
}
