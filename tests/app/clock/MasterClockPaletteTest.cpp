#include "ClockFixture.h"

#include "app/plugins/clock/MasterClockMeasureDial.h"
#include "app/plugins/clock/MasterClockUIController.h"
#include "app/plugins/clock/NudgeSlider.h"
#include "app/shell/AppController.h"
#include "app/shell/AppWindowMenuController.h"
#include "framework/controls/QKButton.h"
#include "framework/toolkit/QKNSTextLabel.h"
#include "framework/toolkit/QKPaletteWindow.h"
#include "framework/toolkit/QKWindowContentView.h"
#include "framework/toolkit/TitleBarOnlyCollapsedLevelView.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/NotificationCenter.h"
#include "tests/support/PaintCounter.h"
#include "tests/support/DrawnTexts.h"
#include "tests/support/Screenshot.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/WholeTitles.h"
#include "framework/toolkit/PaletteNotifications.h"
#include "platform/foundation/AppNotifications.h"

#include <QAction>
#include <QPaintEvent>
#include <QScreen>
#include <QLineEdit>
#include <QTest>

#include <functional>
#include <thread>

#include <gtest/gtest.h>

namespace {

// The palette over a clock on fake time.
class ClockPaletteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!TestEnvironment::hasDisplay()) GTEST_SKIP() << "the palette is a real window";
    palette_ = std::make_unique<MasterClockUIController>(&f_.clock);
    palette_->awakeFromNib();
    f_.clock.setView(palette_.get());
  }
  void TearDown() override { palette_.reset(); }

  void type(QLineEdit* field, const QString& text) {
    field->setText(text);
    palette_->textFieldUsed(field);
  }
  double shown(QLineEdit* field) const { return MasterClockUIController::fieldValue(field); }

  ClockFixture f_;
  std::unique_ptr<MasterClockUIController> palette_;
};

struct FieldCase {
  const char* name;
  QString beats;
  bool typeMeasures;  // into the measures-per-minute field, else beats per minute
  QString typed;
  double duration;
  double bpm, mpm;
};

class ClockPaletteFieldTest : public ClockPaletteTest,
                              public ::testing::WithParamInterface<FieldCase> {};

TEST_P(ClockPaletteFieldTest, TypedTempoSetsTheDurationAndTheOtherField) {
  const FieldCase& c = GetParam();
  type(palette_->beatsPerMeasureField(), c.beats);
  type(c.typeMeasures ? palette_->measuresPerMinuteField() : palette_->beatsPerMinuteField(),
       c.typed);
  EXPECT_DOUBLE_EQ(f_.clock.measureDurationExact(), c.duration);
  EXPECT_DOUBLE_EQ(shown(palette_->beatsPerMinuteField()), c.bpm);
  EXPECT_DOUBLE_EQ(shown(palette_->measuresPerMinuteField()), c.mpm);
}

INSTANTIATE_TEST_SUITE_P(
    Fields, ClockPaletteFieldTest,
    ::testing::Values(FieldCase{"Bpm120FourBeats", "4", false, "120", 2.0, 120, 30},
                      FieldCase{"Mpm30ThreeBeats", "3", true, "30", 2.0, 90, 30},
                      FieldCase{"ZeroStops", "4", false, "0", -1.0, 0, 0},
                      FieldCase{"NegativeStops", "4", true, "-5", -1.0, 0, 0},
                      FieldCase{"TextStops", "4", false, "fast", -1.0, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ClockPaletteTest, BeatsAndSubdivisionsAreRaisedToTheirLeastAndCappedInFieldAndClock) {
  int particulars = 0;
  NotificationCenter::defaultCenter().addObserver(
      &particulars, QString::fromLatin1(MasterClock::kUpdateParticularsNotification), nullptr,
      [&](const Notification&) { ++particulars; });
  const struct {
    QLineEdit* field;
    QString typed;
    int expected;
    std::function<int()> inClock;
  } cases[] = {
      {palette_->beatsPerMeasureField(), "1", 2, [&] { return f_.clock.beatsPerMeasure(); }},
      {palette_->beatsPerMeasureField(), "100000", MasterClock::kMaxBeats,
       [&] { return f_.clock.beatsPerMeasure(); }},
      {palette_->subdivisionsField(), "0", 1, [&] { return f_.clock.quantizedSubdivisions(); }},
      {palette_->subdivisionsField(), "3", 3, [&] { return f_.clock.quantizedSubdivisions(); }},
  };
  for (const auto& c : cases) {
    type(c.field, c.typed);
    EXPECT_EQ(c.field->text(), QString::number(c.expected)) << c.typed.toStdString();
    EXPECT_EQ(c.inClock(), c.expected) << c.typed.toStdString();
  }
  NotificationCenter::defaultCenter().removeObserver(&particulars);
  EXPECT_EQ(particulars, 4);
  EXPECT_DOUBLE_EQ(f_.clock.measureDurationExact(), 4.0);  // the duration stays
}

// Held at +0.25 for a second (33 firings of the 0.03 s repeat) at a 4 s
// measure: about 0.5 s shorter. Release springs back; the tempo stays bent.
TEST_F(ClockPaletteTest, TheNudgeBendsTheTempoWhileHeldAndSpringsBack) {
  NudgeSlider* nudge = palette_->nudgeSlider();
  nudge->knobPressed();
  EXPECT_TRUE(nudge->repeating());
  nudge->setFloatValue(0.25);
  for (int i = 0; i < 33; ++i) nudge->repeatFired();
  const double bent = 4.0 - 33 * 0.015625;
  EXPECT_NEAR(f_.clock.measureDurationExact(), bent, 1e-9);
  EXPECT_NEAR(shown(palette_->beatsPerMinuteField()), 60.0 / bent * 4, 1e-9);
  nudge->knobReleased();
  EXPECT_EQ(nudge->floatValue(), 0.0);
  nudge->repeatFired();  // the timer's last firing: a nudge of 0, then it stops
  EXPECT_FALSE(nudge->repeating());
  EXPECT_NEAR(f_.clock.measureDurationExact(), bent - 0.015625, 1e-9);

  nudge->knobPressed();  // held at the centre: nothing moves
  for (int i = 0; i < 10; ++i) nudge->repeatFired();
  nudge->knobReleased();
  EXPECT_NEAR(f_.clock.measureDurationExact(), bent - 0.015625, 1e-9);
}

TEST_F(ClockPaletteTest, TheButtonsTapRestartAndMarkTheDownbeat) {
  f_.run(1.0);
  palette_->restartClockButton()->bang();
  MainThread::processUntil([] { return false; }, 0.05);  // actions run on the main thread
  EXPECT_EQ(f_.clock.measuresElapsed(), 0);
  EXPECT_DOUBLE_EQ(f_.clock.lastDownbeat(), f_.time);

  for (int i = 0; i < 4; ++i) {  // taps 0.5 s apart: 120 BPM at 4 beats
    palette_->tapBeatUsed();
    f_.time += 0.5;
  }
  EXPECT_NEAR(f_.clock.measureDurationExact(), 2.0, 1e-9);
  EXPECT_NEAR(shown(palette_->beatsPerMinuteField()), 120, 1e-9);
  EXPECT_NEAR(shown(palette_->measuresPerMinuteField()), 30, 1e-9);

  f_.time += 0.3;
  palette_->downbeatButtonUsed();
  EXPECT_DOUBLE_EQ(f_.clock.lastDownbeat(), f_.time);
}

TEST_F(ClockPaletteTest, TheMidiSwitchAndTheShortcutSnapshotReachTheClock) {
  palette_->listenForMIDIClockButton()->setIntValue(1, false);
  palette_->buttonUsed();
  EXPECT_TRUE(f_.clock.listenForMIDIClock());
  QVariantMap snapshot;
  f_.clock.putPaletteSnapInDict(snapshot);
  for (const char* key : {"downbeatButton", "beatTapButton", "measureTapButton",
                          "restartClockButton", "listenForMIDIClock"})
    EXPECT_TRUE(snapshot.contains(key)) << key;
  snapshot.insert("listenForMIDIClock", false);
  f_.clock.matchThisPaletteShortcutSnapshot(snapshot);
  EXPECT_FALSE(f_.clock.listenForMIDIClock());
  EXPECT_EQ(palette_->listenForMIDIClockButton()->intValue(), 0);
}

TEST_F(ClockPaletteTest, ARestoreOrADeletedPluginClosesTheOptionsSheet) {
  for (const char* name : {AppNotifications::PMRestoreStart, PaletteNotifications::PluginDeleted}) {
    palette_->openOptionsPanel();
    EXPECT_TRUE(palette_->optionsPanelOpen());
    NotificationCenter::defaultCenter().post(QString::fromLatin1(name));
    EXPECT_FALSE(palette_->optionsPanelOpen()) << name;
  }
}

// The MIDI thread's estimate is stored and shown once on the main thread,
// and applied while the clock runs free.
TEST_F(ClockPaletteTest, AnEstimatedTempoFromAnotherThreadIsShownAndApplied) {
  std::thread([&] {
    palette_->setDisplayBPM(100.0f);
    palette_->setDisplayBPM(90.0f);
  }).join();
  ASSERT_TRUE(MainThread::processUntil(
      [&] { return shown(palette_->beatsPerMinuteField()) == 90.0; }, 3.0));
  EXPECT_NEAR(f_.clock.measureDurationExact(), 60.0 / 90 * 4, 1e-6);
}

// The clock feeds the dial and the strip only while the palette shows.
TEST_F(ClockPaletteTest, TheTickFeedsTheDialAndTheStripWhileThePaletteShows) {
  ASSERT_TRUE(palette_->clockWindowVisible());
  f_.run(1.0);
  EXPECT_NEAR(palette_->levelView()->val(), 0.25, 0.01);
  palette_->window()->hide();
  EXPECT_FALSE(palette_->clockWindowVisible());
  f_.run(1.0);
  EXPECT_NEAR(palette_->levelView()->val(), 0.25, 0.01);
  EXPECT_EQ(palette_->paletteStackOrder(), 7);
}

void settle() {
  MainThread::processUntil([] { return false; }, 0.1);
}

struct CollapseCase {
  const char* name;
  bool byStoredFrame;  // as a restore or the start-up frame does, else the title bar's toggle
};

class ClockPaletteCollapseTest : public ClockPaletteTest,
                                 public ::testing::WithParamInterface<CollapseCase> {
 protected:
  void setCollapsed(bool collapsed) {
    QKWindowContentView* content = palette_->window()->contentView();
    if (!GetParam().byStoredFrame) {
      collapsed ? content->collapse() : content->expand();
    } else {
      content->loadSnapshot(collapsed ? collapsedFrame_ : expandedFrame_);
    }
    settle();
  }
  void SetUp() override {
    ClockPaletteTest::SetUp();
    if (IsSkipped()) return;
    QKWindowContentView* content = palette_->window()->contentView();
    content->expand();
    expandedFrame_ = content->createSnapshot();
    content->collapse();
    collapsedFrame_ = content->createSnapshot();
    content->expand();
    settle();
  }
  QVariantMap expandedFrame_, collapsedFrame_;
};

// The ticks keep the meter of a collapsed palette moving, but the hidden dial
// asks the main thread for nothing; expanded, the dial turns again.
TEST_P(ClockPaletteCollapseTest, TheHiddenDialAsksForNoRepaintAndTurnsOnceShown) {
  MasterClockMeasureDial* dial = palette_->dial();
  PaintCounter dialPaints(dial);
  setCollapsed(true);
  f_.run(0.5);
  EXPECT_FALSE(dial->repaintPending());
  EXPECT_TRUE(palette_->levelView()->repaintPending());
  settle();

  setCollapsed(false);
  const int paintsBefore = dialPaints.paints;
  f_.run(0.5);
  EXPECT_TRUE(dial->repaintPending());
  ASSERT_TRUE(MainThread::processUntil([&] { return dialPaints.paints > paintsBefore; }, 3.0));
  EXPECT_FALSE(dial->repaintPending());
}

INSTANTIATE_TEST_SUITE_P(Collapse, ClockPaletteCollapseTest,
                         ::testing::Values(CollapseCase{"ByTheTitleBar", false},
                                           CollapseCase{"ByAStoredFrame", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// Keeps the region of every paint a widget receives.
class PaintRegions : public QObject {
 public:
  explicit PaintRegions(QWidget* widget) { widget->installEventFilter(this); }
  QVector<QRect> regions;  // bounding rectangles, one per paint

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint)
      regions.push_back(static_cast<QPaintEvent*>(event)->region().boundingRect());
    return false;
  }
};

// Collapsed, the strip follows every clock tick, but each tick sends the
// window server only the pixels the bar moved over (at 60 beats per minute
// about one column of the 138), never the whole strip; a tick that leaves
// the bar on its pixels repaints nothing. Expanded, the strip is off and the
// ticks repaint it not at all.
TEST_P(ClockPaletteCollapseTest, TheStripRepaintsOnlyThePixelsTheBarMovesOver) {
  TitleBarOnlyCollapsedLevelView* strip = palette_->levelView();
  setCollapsed(true);
  ASSERT_TRUE(strip->active());
  f_.run(1.0);
  settle();
  PaintRegions paints(strip);
  for (int tick = 0; tick < 20; ++tick) {
    f_.run(MasterClock::kTickInterval);
    settle();
  }
  ASSERT_GE(paints.regions.size(), 15);
  for (const QRect& region : paints.regions) {
    EXPECT_LE(region.width(), 2) << region.x();
    EXPECT_EQ(region.top(), 1);
    EXPECT_EQ(region.height(), 9);
  }
  QWidget* window = palette_->window();
  const QImage onScreen = window->screen()->grabWindow(window->winId()).toImage();
  saveScreenshot(onScreen, QStringLiteral("clock-palette-collapsed-on-screen"));
  const QImage shown = onScreen.copy(QRect(strip->mapTo(window, QPoint()), strip->size()));
  EXPECT_EQ(shown, strip->grab().toImage().convertToFormat(shown.format()));

  // A measure of ten minutes: a tick moves the bar a hundred-and-fiftieth of
  // a pixel.
  f_.clock.setMeasureDuration(600.0);
  f_.run(MasterClock::kTickInterval);
  settle();
  paints.regions.clear();
  f_.run(MasterClock::kTickInterval);
  EXPECT_TRUE(strip->repaintPending());
  settle();
  EXPECT_TRUE(paints.regions.isEmpty());

  setCollapsed(false);
  ASSERT_FALSE(strip->active());
  paints.regions.clear();
  f_.clock.setMeasureDuration(4.0);
  for (int tick = 0; tick < 10; ++tick) {
    f_.run(MasterClock::kTickInterval);
    settle();
  }
  EXPECT_TRUE(paints.regions.isEmpty());
}

// ZAPH starts with the palette collapsed: the running clock moves the title-bar
// meter, and only the meter asks the main thread for repaints.
TEST(ClockPaletteInZaph, StartsCollapsedWithOnlyTheMeterRepainting) {
  if (!TestEnvironment::hasDisplay()) GTEST_SKIP() << "the palette is a real window";
  AppController controller;
  MasterClockUIController* palette = controller.clockPalette();
  ASSERT_TRUE(palette);
  ASSERT_TRUE(palette->window()->contentView()->collapsed());
  ASSERT_TRUE(palette->clockWindowVisible());
  settle();
  // The main thread looks away for several clock ticks: what they asked of it waits.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_TRUE(palette->levelView()->repaintPending());
  EXPECT_FALSE(palette->dial()->repaintPending());
  controller.applicationWillTerminate();
}

TEST(ClockPaletteInZaph, ShowsAtStartUpInTheWindowMenuWithItsDialTurning) {
  if (!TestEnvironment::hasDisplay()) GTEST_SKIP() << "the palette is a real window";
  AppController controller;
  MasterClockUIController* palette = controller.clockPalette();
  ASSERT_TRUE(palette);
  EXPECT_TRUE(palette->window()->isVisible());
  EXPECT_EQ(palette->window()->title(), "Clock");
  QStringList titles;
  for (QAction* entry : controller.appWindowMenuController()->paletteEntries())
    titles << entry->text();
  EXPECT_TRUE(titles.contains("Clock")) << titles.join(", ").toStdString();
  MasterClock* clock = controller.masterClockObject();
  const double start = palette->dial()->lastPosition();
  ASSERT_TRUE(MainThread::processUntil(
      [&] {
        return palette->dial()->lastPosition() != start && clock->measurePositionExact() > 0.2;
      },
      5.0));
  saveScreenshot(palette->window()->grab().toImage(), "clock-palette-collapsed");
  palette->window()->contentView()->expand();  // palettes start collapsed
  MainThread::processUntil([] { return false; }, 0.3);
  saveScreenshot(palette->window()->grab().toImage(), "clock-palette");
  palette->openOptionsPanel();
  MainThread::processUntil([] { return false; }, 0.1);
  saveScreenshot(palette->window()->grab().toImage(), "clock-palette-options");
  palette->closeOptionsPanel();
  controller.applicationWillTerminate();
}

}  // namespace

namespace {

// The counter reads whole beside the disc at every length a show reaches
// (measures into the thousands, sixteen beats and subdivisions), never under
// it: the disc keeps its whole height while the measures have two digits,
// then gives way.
TEST_F(ClockPaletteTest, TheCounterLiesClearOfTheDisc) {
  QKPaletteWindow* window = palette_->window();
  window->show();
  window->contentView()->expand();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
  MasterClockMeasureDial* dial = palette_->dial();
  struct Count {
    long measure, beat, subdivision;
    bool wholeDisc;
  };
  for (const Count& count : {Count{1, 1, 1, true}, Count{99, 4, 4, true}, Count{123, 4, 4, false},
                             Count{1234, 16, 16, false}}) {
    const QString counter =
        MasterClockMeasureDial::counterText(count.measure, count.beat, count.subdivision);
    SCOPED_TRACE(counter.toStdString());
    dial->setCurrentPosition(0.25, count.measure, count.beat, count.subdivision);
    QRectF drawn;
    for (const DrawnTexts::Text& text : DrawnTexts::of(dial)) drawn |= text.box;
    const QRectF disc = dial->dialRect();
    EXPECT_GE(drawn.width(), counter.size() * 4) << "the counter is drawn";
    EXPECT_FALSE(drawn.intersects(disc))
        << "counter to " << drawn.right() << ", disc from " << disc.left();
    EXPECT_TRUE(QRectF(dial->rect()).contains(disc));
    if (count.wholeDisc) {
      EXPECT_EQ(disc.height(), dial->height());
    }
  }
  dial->setCurrentPosition(0.25, 123, 4, 4);
  saveScreenshot(window->grab().toImage(), QStringLiteral("clock-palette-counter"));
}

// Every title whole at the shipped font, inside the palette's body, and so
// on screen: the text drawn clear of each button's visible edges.
TEST_F(ClockPaletteTest, EveryControlShowsItsWholeTitle) {
  QKPaletteWindow* window = palette_->window();
  window->show();
  window->contentView()->expand();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
  const QStringList cuts = WholeTitles::cutIn(window);
  EXPECT_TRUE(cuts.isEmpty()) << cuts.join(QStringLiteral("\n")).toStdString();

  const QImage picture = window->grab().toImage().convertToFormat(QImage::Format_RGB32);
  saveScreenshot(picture, QStringLiteral("clock-palette-titles"));
  for (QKButton* button :
       {palette_->tapBeatButton(), palette_->tapMeasureButton(), palette_->downBeatButton(),
        palette_->restartClockButton(), palette_->optionsButton()}) {
    SCOPED_TRACE(button->cell()->title().toStdString());
    const QRect whole(button->mapTo(window, QPoint(0, 0)), button->size());
    EXPECT_EQ(WholeTitles::shownRect(button, window), whole) << "the body shows all of it";
    // Inside the outline, the text (black on the white of a button that is
    // off) keeps a margin on every side.
    const QRect inside = WholeTitles::shownRect(button, window).adjusted(2, 2, -2, -2);
    const QRect ink = WholeTitles::inkIn(picture, inside, Qt::black);
    ASSERT_FALSE(ink.isEmpty()) << "the title is drawn";
    EXPECT_GT(ink.left(), inside.left());
    EXPECT_LT(ink.right(), inside.right());
  }
}

}  // namespace

namespace {

// The nudge's title reads whole beside its slider, never under it: at a
// theme's larger label font, and in a palette made wider, where the slider
// takes the width.
TEST_F(ClockPaletteTest, TheNudgeTitleLiesClearOfItsSlider) {
  QKPaletteWindow* window = palette_->window();
  window->show();
  window->contentView()->expand();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
  QKNSTextLabel* label = palette_->nudgeLabel();
  NudgeSlider* slider = palette_->nudgeSlider();
  const struct {
    const char* name;
    std::function<void()> change;
  } changes[] = {
      {"as built", [] {}},
      {"a larger label font",
       [&] {
         QFont font = label->font();
         if (font.pixelSize() > 0)
           font.setPixelSize(font.pixelSize() * 8 / 5);
         else
           font.setPointSizeF(font.pointSizeF() * 1.6);
         label->setFont(font);  // as a theme's label font is given
       }},
      {"a wider palette", [&] { window->resize(window->width() + 80, window->height()); }},
  };
  for (const auto& [name, change] : changes) {
    SCOPED_TRACE(name);
    change();
    MainThread::processUntil([] { return false; }, 0.05);
    const QRectF title =
        DrawnTexts::boxOf(DrawnTexts::of(label), QStringLiteral("Nudge")).translated(label->pos());
    ASSERT_FALSE(title.isEmpty()) << "the title is drawn";
    EXPECT_FALSE(title.intersects(QRectF(slider->geometry())))
        << "title from " << title.left() << ", slider to " << slider->geometry().right();
    EXPECT_TRUE(QRectF(label->geometry()).contains(title)) << "the title is whole";
    EXPECT_LE(label->geometry().right(), label->parentWidget()->width()) << "inside the palette";
    saveScreenshot(window->grab().toImage(), QStringLiteral("clock-nudge-%1").arg(name));
  }
  EXPECT_GT(slider->width(), 60) << "the slider takes the wider palette's width";
}

}  // namespace
