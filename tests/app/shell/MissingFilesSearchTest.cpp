// Relinking by name over a fake search and a fake window: what 0, 1 and
// several matches do, the results sheet's buttons, stopping, and the rows
// the sheet shows.
#include "app/shell/MissingFilesSearch.h"
#include "framework/media/QKFile.h"
#include "tests/support/Screenshot.h"

#include <QDialog>
#include <QDir>
#include <QItemSelectionModel>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace {

using Files = MissingFilesSearch::Files;

// Stands in for everything the search flow talks to. The host and the engine are lambdas over the
// fixture's fields: they feed the flow its files and answers and record what it does. They capture
// the fixture itself, so a flow must not outlive it; each test keeps its flow as a local.
class MissingFilesSearchTest : public testing::Test {
 protected:
  // Files join the list in call order, which is also the order the tests expect them to be
  // searched in. The path under /gone/ is never looked up on disk here; whether a file counts as
  // missing is decided by found_ alone.
  std::shared_ptr<QKFile> missing(const QString& name) {
    auto file = std::make_shared<QKFile>(name, nullptr);
    file->setFullPath(QStringLiteral("/gone/") + name);
    files_.push_back(file);
    return file;
  }
  // Hits carry a null date. The incomplete flag marks a search that was cut short, whose hits may
  // not be all there are.
  FileSearch::Answer answer(const QString& name, QStringList paths, bool incomplete = false) {
    FileSearch::Answer a;
    a.name = name;
    for (const QString& path : paths) a.hits << FileSearch::Hit{path, QDateTime()};
    a.incomplete = incomplete;
    return a;
  }
  MissingFilesSearch::Host host() {
    MissingFilesSearch::Host host;
    host.missingFiles = [this] { return files_; };
    // A file is missing until its address is put in found_. Relinking does not put it there, so a
    // second run over the same list meets the same files again.
    host.isMissing = [this](const QKFile& file) { return !found_.count(&file); };
    // The snapshot holds the name so that relink can check it was given the snapshot of the very
    // file it relinks.
    host.snapshotOf = [](const QKFile& file) {
      return QVariantMap{{QStringLiteral("name"), file.name()}};
    };
    // The return type is spelled out because the lambda would otherwise return a copy, and the
    // flow's changes would never reach queue_, where the tests look for them.
    host.queue = [this]() -> Files& { return queue_; };
    host.relink = [this](const std::shared_ptr<QKFile>& file, const QVariantMap& snapshot,
                         const QString& path) {
      relinked_ << file->name() + QStringLiteral(" -> ") + path;
      EXPECT_EQ(snapshot.value(QStringLiteral("name")).toString(), file->name());
      // Runs after the relink is recorded and lets a test change the queue in the middle of the
      // flow's work, as a relink that takes other files along would.
      if (onRelink_) onRelink_(file);
    };
    host.update = [this] { ++updates_; };
    host.setStatus = [this](const QString& text) { status_ = text; };
    host.hideMissingCount = [] {};
    host.window = [] { return nullptr; };
    return host;
  }
  // A prepared answer is delivered before the search call returns, so a whole run can finish
  // inside the start call without an event loop. A name with no answer leaves its callback in
  // pending_ for the test to call later. The accept filter is ignored, so prepared hits reach the
  // flow unfiltered.
  MissingFilesSearch::EngineFactory engine() {
    return [this] {
      return MissingFilesSearch::Engine{
          [this](const QString& name, FileSearch::Accept, FileSearch::Done done) {
            // Noted before the answer is delivered: if the callback starts the next search at
            // once, the names still come out in order.
            searched_ << name;
            if (answers_.count(name))
              done(answers_[name]);
            else
              pending_ = std::move(done);
          },
          [this] { ++stops_; }};
    };
  }

  Files files_;
  // The flow's working list, filled by the flow when a search starts. It is separate from files_,
  // so emptying it does not change which files the next run finds missing.
  Files queue_;
  std::set<const QKFile*> found_;
  std::map<QString, FileSearch::Answer> answers_;
  // Holds one callback; a later search without an answer replaces it.
  FileSearch::Done pending_;
  std::function<void(const std::shared_ptr<QKFile>&)> onRelink_;
  QStringList searched_;
  QStringList relinked_;
  QString status_;
  int updates_ = 0;
  int stops_ = 0;
};

TEST_F(MissingFilesSearchTest, NoneOneAndSeveralMatches) {
  missing(QStringLiteral("a.mov"));
  missing(QStringLiteral("b.mov"));
  missing(QStringLiteral("c.mov"));
  answers_[QStringLiteral("a.mov")] = answer(QStringLiteral("a.mov"), {});
  answers_[QStringLiteral("b.mov")] =
      answer(QStringLiteral("b.mov"), {QStringLiteral("/new/b.mov")});
  answers_[QStringLiteral("c.mov")] =
      answer(QStringLiteral("c.mov"), {QStringLiteral("/x/c.mov"), QStringLiteral("/y/c.mov")});
  MissingFilesSearch flow(host(), engine());
  flow.startSpotlightSearchForAllMissingFiles();
  EXPECT_EQ(searched_, QStringList({"a.mov", "b.mov", "c.mov"}));
  EXPECT_EQ(relinked_, QStringList({"b.mov -> /new/b.mov"}));
  ASSERT_TRUE(flow.spotlightPanel()->isVisible()) << "several matches wait for the user";
  EXPECT_EQ(flow.spotlightTargetFileTextField()->text(), QStringLiteral("c.mov"));
  // The first row is selected without any user action, which is why the relink button below picks
  // /x/c.mov.
  EXPECT_EQ(flow.spotlightResultsTable()->selectionModel()->selectedRows().value(0).row(), 0);
  saveScreenshot(flow.spotlightPanel()->grab().toImage(), QStringLiteral("search-results-sheet"));

  flow.relinkWithSelectedFileButtonUsed();
  EXPECT_EQ(relinked_.last(), QStringLiteral("c.mov -> /x/c.mov"));
  EXPECT_FALSE(flow.spotlightPanel()->isVisible());
  EXPECT_TRUE(queue_.empty());
  // Two files were relinked but the window is refreshed once, when the queue runs empty.
  EXPECT_EQ(updates_, 1) << "the emptied queue refreshes the window";
  EXPECT_EQ(status_, QStringLiteral(" "));
}

// A search that relinks nothing leaves a line that says so; one that
// relinked a file ends with a blank line (the loader reports the rest).
TEST_F(MissingFilesSearchTest, ASearchThatFindsNothingSaysSo) {
  missing(QStringLiteral("a.mov"));
  missing(QStringLiteral("b.mov"));
  answers_[QStringLiteral("a.mov")] = answer(QStringLiteral("a.mov"), {});
  answers_[QStringLiteral("b.mov")] = answer(QStringLiteral("b.mov"), {});
  MissingFilesSearch flow(host(), engine());
  flow.startSpotlightSearchForAllMissingFiles();
  EXPECT_EQ(searched_, QStringList({"a.mov", "b.mov"}));
  EXPECT_TRUE(relinked_.isEmpty());
  EXPECT_EQ(status_, QStringLiteral("The search found none of the missing files"));

  // The file a.mov still has no match, so the second run relinks one of two files, which is enough
  // for the blank line.
  answers_[QStringLiteral("b.mov")] = answer(QStringLiteral("b.mov"), {QStringLiteral("/n/b.mov")});
  flow.startSpotlightSearchForAllMissingFiles();
  EXPECT_EQ(relinked_, QStringList({"b.mov -> /n/b.mov"}));
  EXPECT_EQ(status_, QStringLiteral(" ")) << "the count of the next search starts again";
}

TEST_F(MissingFilesSearchTest, SheetButtons) {
  const QStringList two = {QStringLiteral("/x/f.mov"), QStringLiteral("/y/f.mov")};
  // Both files get the same two hits, so each search stops at the sheet and waits for a button.
  for (const QString& name : {QStringLiteral("a.mov"), QStringLiteral("b.mov")}) {
    missing(name);
    answers_[name] = answer(name, two);
  }
  MissingFilesSearch flow(host(), engine());
  flow.startSpotlightSearchForAllMissingFiles();
  flow.spotlightResultsTable()->selectRow(1);
  // The signal is emitted by hand with row 1, the row just selected, so the second path is the one
  // expected.
  Q_EMIT flow.spotlightResultsTable()->doubleClicked(flow.resultsModel()->index(1, 0));
  EXPECT_EQ(relinked_, QStringList({"a.mov -> /y/f.mov"})) << "a double click relinks";
  ASSERT_TRUE(flow.spotlightPanel()->isVisible());
  EXPECT_EQ(flow.targetedFile()->name(), QStringLiteral("b.mov"));

  flow.spotlightResultsTable()->clearSelection();
  EXPECT_FALSE(flow.relinkButton()->isEnabled());
  // Calling the slot directly gets past the disabled button, so this checks the slot's own guard.
  // The sheet stays on b.mov for the skip that follows.
  flow.relinkWithSelectedFileButtonUsed();
  EXPECT_EQ(relinked_.size(), 1) << "nothing relinks to no path";

  // The skipped file was the last one, so the queue runs empty and the window is refreshed,
  // although b.mov was not relinked.
  flow.skipButtonUsed();
  EXPECT_TRUE(queue_.empty());
  EXPECT_EQ(updates_, 1);

  queue_.clear();
  // Set back so that the count covers the second run only. That run stops at a.mov again, because
  // found_ is still empty.
  updates_ = 0;
  flow.startSpotlightSearchForAllMissingFiles();
  const QString before = status_;
  flow.skipAllButtonUsed();
  EXPECT_TRUE(queue_.empty());
  EXPECT_FALSE(flow.spotlightPanel()->isVisible());
  EXPECT_EQ(status_, before) << "skip all keeps the status line";
  // Unlike a skip that empties the queue, skipping all does not refresh the window.
  EXPECT_EQ(updates_, 0);
}

TEST_F(MissingFilesSearchTest, HeadsThatNeedNoSearchArePassedOver) {
  auto found = missing(QStringLiteral("found.mov"));
  // The file stays in the missing list but no longer counts as missing, so it has to be dropped
  // when its turn comes.
  found_.insert(found.get());
  auto nameless = missing(QString());
  // The helper gave it the path /gone/, so the path is cleared too, leaving neither a name nor a
  // path to search by.
  nameless->setFullPath(QString());
  missing(QStringLiteral("b.mov"));
  // This is files_[3], which the callback below takes out of the queue while b.mov is being
  // relinked. It has no prepared answer, and a search for it would show up in searched_.
  missing(QStringLiteral("c.mov"));
  answers_[QStringLiteral("b.mov")] = answer(QStringLiteral("b.mov"), {QStringLiteral("/n/b.mov")});
  // Same-folder relinking takes c along with b.
  onRelink_ = [this](const std::shared_ptr<QKFile>&) { std::erase(queue_, files_[3]); };
  MissingFilesSearch flow(host(), engine());
  flow.startSpotlightSearchForAllMissingFiles();
  EXPECT_EQ(searched_, QStringList({"b.mov"}));
  EXPECT_EQ(relinked_, QStringList({"b.mov -> /n/b.mov"}));
  EXPECT_EQ(updates_, 1);

  queue_.clear();
  files_.clear();
  updates_ = 0;
  flow.startSpotlightSearchForAllMissingFiles();
  EXPECT_EQ(updates_, 1) << "an empty queue refreshes at once";
}

TEST_F(MissingFilesSearchTest, StoppingDropsTheAnswerAndACutSearchAsks) {
  missing(QStringLiteral("a.mov"));
  missing(QStringLiteral("b.mov"));
  MissingFilesSearch flow(host(), engine());
  QPushButton stop;
  flow.setStopButton(&stop);
  // No answers are prepared, so the search for a.mov stays open and the flow can be seen waiting.
  flow.startSpotlightSearchForAllMissingFiles();
  EXPECT_TRUE(flow.searching());
  EXPECT_TRUE(stop.isEnabled());
  EXPECT_EQ(status_, QStringLiteral("Searching for ... a.mov"));
  stop.click();
  EXPECT_FALSE(stop.isEnabled());
  EXPECT_GE(stops_, 1);
  EXPECT_TRUE(queue_.empty());
  // Delivers the answer after the stop, as an engine that was already finishing might. It has a
  // single match, which would have been relinked had the search not been stopped.
  pending_(answer(QStringLiteral("a.mov"), {QStringLiteral("/late/a.mov")}));
  EXPECT_TRUE(relinked_.isEmpty()) << "a stopped search's answer is dropped";

  // One hit from a complete search is relinked at once. The incomplete flag is the only difference
  // here, and it sends the same single hit to the sheet.
  answers_[QStringLiteral("a.mov")] =
      answer(QStringLiteral("a.mov"), {QStringLiteral("/only/a.mov")}, true);
  flow.startSpotlightSearchForAllMissingFiles();
  EXPECT_TRUE(relinked_.isEmpty()) << "a cut search never relinks unasked";
  EXPECT_TRUE(flow.spotlightPanel()->isVisible());
  EXPECT_TRUE(status_.contains(QStringLiteral("cut short")));
}

TEST_F(MissingFilesSearchTest, ResultRows) {
  SearchResultsModel model;
  const QString home = QDir::homePath();
  // The rows cover a path under the home folder without a date, and one outside it with a date and
  // two dots in its name. Only the last extension is dropped, so b.c.mov shows as b.c.
  model.setHits(
      {{home + QStringLiteral("/clips/intro.mov"), QDateTime()},
       {QStringLiteral("/media/stick/b.c.mov"), QDateTime(QDate(2024, 5, 1), QTime(12, 0))}});
  EXPECT_EQ(model.data(model.index(0, 0), Qt::DisplayRole).toString(),
            QStringLiteral("~/clips/intro"));
  EXPECT_EQ(model.data(model.index(1, 0), Qt::DisplayRole).toString(),
            QStringLiteral("/media/stick/b.c"));
  EXPECT_EQ(model.data(model.index(0, 0), Qt::ToolTipRole).toString(),
            home + QStringLiteral("/clips/intro.mov"));
  EXPECT_EQ(model.data(model.index(0, 1), Qt::DisplayRole).toString(), QString())
      << "no date shows empty";
  EXPECT_FALSE(model.data(model.index(1, 1), Qt::ToolTipRole).toString().isEmpty());
  const QString long_ = QStringLiteral("/media/stick/a/very/long/folder/name/clip");
  // The widths run from no room at all to more than enough. At each one the text is either the
  // whole path without its extension or a shortened one with dots.
  for (const float width : {0.0f, 5.0f, 400.0f, 2000.0f}) {
    const QString shown = model.shownPath(long_ + QStringLiteral(".mov"), width);
    // The three extra characters allow for the dots, so shortening may never add more than those.
    EXPECT_LE(shown.size(), long_.size() + 3) << width;
    if (shown != long_) {
      EXPECT_TRUE(shown.contains(QStringLiteral("..."))) << width;
    }
  }
  EXPECT_EQ(model.shownPath(long_ + QStringLiteral(".mov"), 2000.0f), long_);
}

TEST_F(MissingFilesSearchTest, NamesAndExclusions) {
  const struct {
    const char* path;
    bool excluded;
  } cases[] = {{"/m/a.eml", true}, {"/m/a.emlx", true}, {"/m/c.vcf", true}, {"/m/clip.mov", false}};
  for (const auto& c : cases)
    EXPECT_EQ(MissingFilesSearch::isMailOrContact(QString::fromLatin1(c.path)), c.excluded)
        << c.path;
  // An empty name, one with a slash and one with a null character are refused; on Unix no file
  // name can hold the last two.
  for (const QString& name : {QString(), QStringLiteral("a/b"), QStringLiteral("a") + QChar(0)})
    EXPECT_FALSE(MissingFilesSearch::searchableName(name));
  // Stars and question marks are legal in file names, so they must not rule a name out.
  EXPECT_TRUE(MissingFilesSearch::searchableName(QStringLiteral("a*b?.mov")));
}

}  // namespace
