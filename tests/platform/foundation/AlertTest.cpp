/*
 * Checks what Alert returns and records when nobody is there to press a button, and what a real
 * box displays. In headless mode show() answers with a button index and the alert can be read back
 * from a record shared by the whole process. The fixture therefore requires that mode and empties
 * the record before each test. One test leaves the mode to drive a real message box; the last two
 * cover calls from another thread and warnings posted for later.
 */
#include "platform/foundation/Alert.h"

#include "platform/foundation/MainThread.h"
#include "tests/support/ScopedEnvironmentVariable.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <gtest/gtest.h>

#include <optional>
#include <thread>

namespace {
class AlertTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure here keeps the test body from running, so no test goes on to open a box that
    // waits for a click.
    ASSERT_TRUE(Alert::headless()) << "the test environment answers alerts headless";
    Alert::clearRecorded();
  }
};
}  // namespace

TEST_F(AlertTest, HeadlessAlertsAnswerTheDefaultButtonAndAreRecorded) {
  struct Case {
    const char* name;
    QStringList buttons;
    int defaultButton;
    QStringList shown;
    int answer;
  };
  const QStringList yepNope{QStringLiteral("Yep"), QStringLiteral("Nope")};
  // An empty list is replaced by a single "Okay". A default outside the list, such as 5 or -1 with
  // two buttons, falls back to index 0.
  const std::vector<Case> cases = {
      {"no buttons gives Okay", {}, 0, {QStringLiteral("Okay")}, 0},
      {"second button", yepNope, 1, yepNope, 1},
      {"default out of range", yepNope, 5, yepNope, 0},
      {"negative default", yepNope, -1, yepNope, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case expects exactly one record, so those of the case before must go.
    Alert::clearRecorded();
    EXPECT_EQ(
        Alert::show(QStringLiteral("Title"), QStringLiteral("Message"), c.buttons, c.defaultButton),
        c.answer);
    const auto records = Alert::recorded();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].title, QStringLiteral("Title"));
    EXPECT_EQ(records[0].message, QStringLiteral("Message"));
    EXPECT_EQ(records[0].buttons, c.shown);
    EXPECT_EQ(records[0].answer, c.answer);
  }
}

// With a display the box asks its title as the question and explains it
// with the message below: the window title is not drawn everywhere.
TEST_F(AlertTest, AShownBoxAsksItsTitleAndExplainsWithItsMessage) {
  if (QGuiApplication::platformName() != QLatin1String("xcb")) GTEST_SKIP() << "needs a display";
  // Kept in an optional so that the override can end as soon as the box has closed, before the
  // results are checked.
  std::optional<ScopedEnvironmentVariable> shownBoxes(std::in_place, "ZAPH_HEADLESS_ALERTS");
  QString text, informative;
  QTimer poll;
  // show() blocks while the box is open, so this timer, fired by the box's own event loop, has to
  // read the texts and press the button.
  QObject::connect(&poll, &QTimer::timeout, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    // No box may be up yet at this tick; the next one, 20 ms later, looks again.
    if (!box) return;
    text = box->text();
    informative = box->informativeText();
    for (QAbstractButton* button : box->buttons())
      if (button->text() == QStringLiteral("Nope")) button->click();
  });
  poll.start(20);
  const int answer =
      Alert::show(QStringLiteral("Delete it?"), QStringLiteral("It cannot come back."),
                  {QStringLiteral("Yep"), QStringLiteral("Nope")});
  shownBoxes.reset();
  EXPECT_EQ(answer, 1);
  EXPECT_EQ(text, QStringLiteral("Delete it?"));
  EXPECT_EQ(informative, QStringLiteral("It cannot come back."));
}

TEST_F(AlertTest, AnAlertFromAnotherThreadDoesNotWaitForTheMainThread) {
  // -1 is no button's index, so it cannot pass for an answer. The join below makes reading it here
  // free of a race.
  int answer = -1;
  std::thread worker([&] {
    answer = Alert::show(QStringLiteral("Quit"), QStringLiteral("Are you sure you want to quit?"),
                         {QStringLiteral("Yep"), QStringLiteral("Nope")}, 1);
  });
  worker.join();  // the main thread runs no events meanwhile
  EXPECT_EQ(answer, 1);
}

TEST_F(AlertTest, PostedWarningsShowOnTheMainThreadLater) {
  Alert::postWarning(QStringLiteral("The file could not be read."));
  // Posting only queues the warning: nothing is recorded until the main thread processes its
  // events.
  EXPECT_TRUE(Alert::recorded().empty());
  // Runs those events for up to five seconds. It is an assertion because front() needs a record to
  // exist.
  ASSERT_TRUE(MainThread::processUntil([] { return !Alert::recorded().empty(); }, 5.0));
  const auto record = Alert::recorded().front();
  EXPECT_EQ(record.title, QStringLiteral("Warning!"));
  EXPECT_EQ(record.message, QStringLiteral("The file could not be read."));
  EXPECT_EQ(record.buttons, QStringList{QStringLiteral("Okay")});
}
