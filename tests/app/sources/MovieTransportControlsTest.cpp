/*
 * Drives the movie transport's speed, time and scratch sliders with synthetic mouse events and
 * checks their geometry, their colours and their effect on a clip. The scratch tests put a fake
 * pointer and a fake movie behind the strip: press and drag set the fake pointer's x, the strip's
 * cell turns that into times, and the fakes log the calls that come back. Test body and strip work
 * on the same two fakes, so a test that swaps them does so before building the strip. The last
 * tests use the system pointer and a loaded clip in the movie panel.
 */
#include "app/compositor/LayerPanel.h"
#include "app/sources/MovieSourceScratchView.h"
#include "app/sources/MovieSourceSpeedSliderControl.h"
#include "app/sources/MovieSourceTimeSliderControl.h"
#include "framework/controls/ControlAppearance.h"
#include "framework/controls/SliderColorDict.h"
#include "platform/display/PointerControl.h"
#include "tests/app/sources/MovieSourceFixture.h"
#include "tests/framework/controls/SliderViewFixture.h"
#include "tests/support/Screenshot.h"

#include <QCursor>
#include <QGuiApplication>
#include <QPointer>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// Compares channel by channel and ignores alpha. The default tolerance of 3 lets a channel of 100
// match 97 to 103, so small rounding in the painting does not fail a pixel check.
bool near(QRgb pixel, const QColor& color, int tolerance = 3) {
  return std::abs(qRed(pixel) - color.red()) <= tolerance &&
         std::abs(qGreen(pixel) - color.green()) <= tolerance &&
         std::abs(qBlue(pixel) - color.blue()) <= tolerance;
}

// Expected colours come from the built-in dictionary through a leaf lookup, so the pixel tests
// follow a change of palette instead of repeating literal values.
SliderPainter::Colors builtInColors(bool selected, bool sync, bool learn) {
  return SliderPainter::colorsFromLeaf(
      ControlAppearance::leaf(SliderColorDict::builtIn(), selected, sync, learn));
}

// Uses EXPECT throughout, so one wrong rectangle reports each side that differs. The 1e-3 absorbs
// the rounding of fractions such as 20 / 3.
void expectRect(const QRectF& actual, const QRectF& expected) {
  EXPECT_NEAR(actual.x(), expected.x(), 1e-3) << "x";
  EXPECT_NEAR(actual.y(), expected.y(), 1e-3) << "y";
  EXPECT_NEAR(actual.width(), expected.width(), 1e-3) << "width";
  EXPECT_NEAR(actual.height(), expected.height(), 1e-3) << "height";
}

void expectPolygon(const QPolygonF& actual, const std::vector<QPointF>& expected) {
  // An ASSERT because the loop indexes actual by expected's length and would read past the end of
  // a shorter polygon. It leaves only this helper; the calling test runs on.
  ASSERT_EQ(actual.size(), qsizetype(expected.size()));
  // Points are matched in order, so the same outline begun at another corner fails.
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_NEAR(actual[qsizetype(i)].x(), expected[i].x(), 1e-3) << "point " << i;
    EXPECT_NEAR(actual[qsizetype(i)].y(), expected[i].y(), 1e-3) << "point " << i;
  }
}

// The main display of 1000 x 500 pixels; a move takes unless told not to.
class FakePointer : public PointerControl {
 public:
  QSize mainDisplayPixels() const override { return {1000, 500}; }
  QPoint position() const override { return pos; }
  // With movable false a caller can learn beforehand that moves are impossible; with refuseMoves
  // it finds out only when moveTo returns false.
  bool canMove() const override { return movable; }
  bool moveTo(QPoint pixel) override {
    // Logged before the refusal check, so moves holds attempts, including those that left pos
    // unchanged.
    moves.push_back(pixel);
    if (!movable || refuseMoves) return false;
    pos = pixel;
    return true;
  }
  void hide() override {
    // Counts changes from shown to hidden, not calls: two hides in a row add one. show counts the
    // same way, which lets a test prove that the pointer came back exactly once.
    if (!isHidden) ++hides;
    isHidden = true;
  }
  void show() override {
    if (isHidden) ++shows;
    isHidden = false;
  }
  bool hidden() const override { return isHidden; }

  QPoint pos{500, 300};
  bool movable = true;
  bool refuseMoves = false;
  bool isHidden = false;
  int hides = 0;
  int shows = 0;
  std::vector<QPoint> moves;
};

// A movie source as the strip sees it: a clip at `time` seconds (none
// below 0) kept inside 0 .. 10 s.
class FakeMovie : public MovieScratchTarget {
 public:
  int pauseToggleValue() const override { return pauseValue; }
  void setPauseToggleValue(int value) override {
    pauseValue = value;
    pauseSets.push_back(value);
  }
  float lastMovieTime() const override { return time; }
  void setTimeMainThread(float seconds) override {
    // The raw request is stored before the clamp, so a test can see -0.04 asked for while time
    // reads 0. With time below 0 the request is still logged but time stays as it is.
    times.push_back(seconds);
    if (time >= 0.0f) time = std::clamp(seconds, 0.0f, 10.0f);
  }
  float speedSliderValue() const override { return speed; }
  // Logged without changing speed, so the value written back at the end can be compared with the
  // one the strip could read at the start.
  void setSpeedMainThread(float value) override { speedSets.push_back(value); }

  int pauseValue = 1;
  float time = 4.0f;
  float speed = 1.5f;
  std::vector<int> pauseSets;
  std::vector<float> times;
  std::vector<float> speedSets;
};

// The three controls in a window with the real slider manager.
class TransportControls : public SliderViewFixture, public ::testing::Test {
 protected:
  // Builds a strip wired to whatever movie and pointer hold at this moment; assigning new fakes
  // afterwards does not rewire it. Both are set before any event, so the scratch acts on the fakes
  // from the first press.
  MovieSourceScratchView* strip(const QRect& geometry = {10, 10, 176, 24}) {
    auto* view = new MovieSourceScratchView;
    control(geometry, view);
    view->scratchCell()->setScratchTarget(movie);
    view->scratchCell()->setPointerControl(pointer);
    return view;
  }

  // A press, drags and a release with the pointer at these display x's.
  void press(QWidget* view, int x) {
    // The event position stays at {100, 12} in every call. Only the fake pointer's x changes, so a
    // clip that moves proves the scratch reads the pointer and not the event.
    pointer->pos.setX(x);
    mouse(view, QEvent::MouseButtonPress, {100, 12});
  }
  void drag(QWidget* view, int x) {
    pointer->pos.setX(x);
    mouse(view, QEvent::MouseMove, {100, 12});
  }
  // Leaves pos where the last drag put it, so a pointer that ends elsewhere was moved by the
  // strip.
  void release(QWidget* view) { mouse(view, QEvent::MouseButtonRelease, {100, 12}); }

  std::shared_ptr<FakeMovie> movie = std::make_shared<FakeMovie>();
  std::shared_ptr<FakePointer> pointer = std::make_shared<FakePointer>();
};

// --- Layout -----------------------------------------------------------------------------

TEST_F(TransportControls, MarkerAndBarOfTheThreeKindsByFillValue) {
  // 200 x 20, value 0.5: the marker column trunc(0.5 x 199) = 99.
  QKSliderControl* base = control({0, 0, 200, 20});
  QKSliderControl* speed = control({0, 30, 200, 20}, new MovieSourceSpeedSliderControl);
  QKSliderControl* time = control({0, 60, 200, 20}, new MovieSourceTimeSliderControl);
  // The square is as wide as the row is high, 20, and starts a third of that to the left of column
  // 99: 99 - 6.67 = 92.33.
  const double timeX = 99.0 - 20.0 / 3.0;
  struct Case {
    const char* name;
    QKSliderControl* slider;
    float fill;
    QRectF head;
    QRectF bar;
  };
  // A bar spans fill to value. Fill 0.25 of 200 points is 50, so "below" covers 50 to 100; "above"
  // starts at the marker's middle, 97 + 2.5 = 99.5, or timeX + 10 for the square. When both are
  // equal, base and time give an empty rectangle, but speed keeps a zero-width bar at 100, which
  // still tells its arrow where to stand.
  const Case cases[] = {
      {"base below", base, 0.25f, {97, 0, 5, 20}, {50, 0, 50, 20}},
      {"base equal", base, 0.5f, {97, 0, 5, 20}, {}},
      {"base above", base, 0.75f, {97, 0, 5, 20}, {99.5, 0, 50, 20}},
      {"speed below", speed, 0.25f, {97, 0, 5, 20}, {50, 0, 50, 20}},
      {"speed equal", speed, 0.5f, {97, 0, 5, 20}, {100, 0, 0, 20}},
      {"speed above", speed, 0.75f, {97, 0, 5, 20}, {99.5, 0, 50, 20}},
      {"time below", time, 0.25f, {timeX, 0, 20, 20}, {50, 0, 50, 20}},
      {"time equal", time, 0.5f, {timeX, 0, 20, 20}, {}},
      {"time above", time, 0.75f, {timeX, 0, 20, 20}, {timeX + 10.0, 0, 50, 20}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.slider->setFillValue(c.fill);
    c.slider->setValue(0.5f);
    expectRect(c.slider->sliderHead(), c.head);
    expectRect(c.slider->sliderBG(), c.bar);
  }
}

TEST_F(TransportControls, ThePlayHeadIsGrabbedOverItsSquare) {
  auto* time = static_cast<MovieSourceTimeSliderControl*>(
      control({0, 0, 200, 20}, new MovieSourceTimeSliderControl));
  time->setValue(0.5f);
  // 12 points right of the value is inside the square (the head, dragged
  // relatively) and does not make the value jump.
  mouse(time, QEvent::MouseButtonPress, at(time, 105.0, 10.0));
  // At 105 the press is outside a five-point marker, 97 to 102, but inside the square, 92.33 to
  // 112.33. Treated as a press on the track it would have changed the value.
  EXPECT_FLOAT_EQ(time->value(), 0.5f);
  mouse(time, QEvent::MouseMove, at(time, 115.0, 10.0));
  mouse(time, QEvent::MouseButtonRelease, at(time, 115.0, 10.0));
  // The drag counts relative to where the head was grabbed: 115 - 105 = 10 of 200 points adds
  // 0.05, giving 0.55 and not the 0.575 under the mouse.
  EXPECT_NEAR(time->value(), 0.5f + 10.0f / 200.0f, 1e-4);
}

// --- Shapes -----------------------------------------------------------------------------

TEST(MovieTransportShapes, ArrowsPointTheWayTheClipRunsAndAreAtLeastSevenLong) {
  struct Case {
    const char* name;
    QRectF bar;
    float value, fill;
    std::vector<QPointF> shape;
  };
  // The side follows value against fill. With value above, the tip sits beyond the bar's right
  // edge, 150 + 7 = 157; below, it is left of the bar, 60 - 7 = 53. Equal values give a diamond,
  // 93 to 107, around the zero-width bar at 100.
  const Case cases[] = {
      {"right", {100, 0, 50, 20}, 0.75f, 0.5f, {{150, 20}, {157, 10}, {150, 0}}},
      {"left", {60, 0, 40, 20}, 0.3f, 0.5f, {{60, 20}, {53, 10}, {60, 0}}},
      {"both ways", {100, 0, 0, 20}, 0.5f, 0.5f, {{100, 20}, {93, 10}, {100, 0}, {107, 10}}},
      {"tall bar", {100, 0, 50, 40}, 0.75f, 0.5f, {{150, 40}, {160, 20}, {150, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    expectPolygon(MovieSourceSpeedSliderCell::arrow(c.bar, c.value, c.fill), c.shape);
  }
  // The length fits a quarter of the height with a floor of 7: 20 gives 5 and 27.9 gives 6.975,
  // both raised to 7, while 40 gives 10.
  EXPECT_DOUBLE_EQ(MovieSourceSpeedSliderCell::arrowLength(20), 7.0);
  EXPECT_DOUBLE_EQ(MovieSourceSpeedSliderCell::arrowLength(27.9), 7.0);
  EXPECT_DOUBLE_EQ(MovieSourceSpeedSliderCell::arrowLength(40), 10.0);
}

TEST(MovieTransportShapes, PlayHeadIsAtLeastSevenEachSideOfItsLine) {
  // Value 0.5 of 200 puts the line at 100. A fifth of the height 20 is only 4, so the half width
  // is raised to 7 and the triangle runs from 93 to 107.
  expectPolygon(MovieSourceTimeSliderCell::playHead({0, 0, 200, 20}, {0, 0, 200, 20}, 0.5f),
                {{93, 20}, {107, 20}, {100, 13}});
  // The line is placed in the first rectangle: 12 + 0.25 x 188 = 59. A fifth of the height 60 is
  // 12, above the floor of 7, so the corners are at 47 and 71 and the tip 12 lower, at 48.
  expectPolygon(MovieSourceTimeSliderCell::playHead({12, 0, 188, 60}, {0, 0, 200, 60}, 0.25f),
                {{47, 60}, {71, 60}, {59, 48}});
}

// --- Pixels -----------------------------------------------------------------------------

TEST_F(TransportControls, PlayHeadAndArrowTakeTheLearnGreenWhenBound) {
  auto* time = control({0, 0, 200, 20}, new MovieSourceTimeSliderControl);
  auto* speed = control({0, 30, 200, 20}, new MovieSourceSpeedSliderControl);
  time->setValue(0.5f);
  speed->setFillValue(0.5f);
  speed->setValue(0.75f);
  const auto plain = builtInColors(false, false, false);
  QImage t = picture(time);
  // The shape tests put this triangle at y 13 to 20, yet it is sampled at row 1: the cell's y runs
  // upwards, while image rows count down from the top.
  EXPECT_TRUE(near(t.pixel(100, 1), plain.head)) << "the triangle at the top";
  EXPECT_TRUE(near(t.pixel(100, 12), plain.head)) << "the line across";
  EXPECT_TRUE(near(t.pixel(130, 12), plain.frame)) << "the bare track";
  QImage s = picture(speed);
  // Fill 0.5 and value 0.75 give a bar from 100 to 150 and an arrow up to 157, so 125 samples the
  // bar, 152 the arrow and 170 the track beyond both.
  EXPECT_TRUE(near(s.pixel(125, 10), plain.fill)) << "the bar";
  EXPECT_TRUE(near(s.pixel(152, 10), plain.fill)) << "the arrow continues the bar";
  EXPECT_TRUE(near(s.pixel(170, 10), plain.frame));

  bind(time, {"ZAPH", "time"}, 0.5f);
  bind(speed, {"ZAPH", "speed"}, 0.75f);
  manager.setHardwareLearnMode(true);
  const QColor green = SliderPainter::learnHeadColor();
  // Binding alone is not enough for this colour; learn mode has to be on as well. The same points
  // are sampled as before, so only the colour may differ.
  EXPECT_TRUE(near(picture(time).pixel(100, 1), green));
  EXPECT_TRUE(near(picture(time).pixel(100, 12), green));
  EXPECT_TRUE(near(picture(speed).pixel(152, 10), green));
  manager.setHardwareLearnMode(false);
}

TEST_F(TransportControls, UnsyncedStripIsHatchedAndASyncedOneIsASlider) {
  MovieSourceScratchView* view = strip({0, 0, 176, 24});
  const auto colors = builtInColors(false, false, false);
  QImage hatched = picture(view);
  // The 90 columns from 80 to 169 cross about 15 lines. The limits of 12 and 35 leave room for
  // lines one or two pixels wide, and blended edge pixels may count as neither line nor ground.
  int lines = 0;
  int ground = 0;
  for (int x = 80; x < 170; ++x) {  // right of the name
    const QRgb pixel = hatched.pixel(x, 12);
    lines += near(pixel, colors.fill) ? 1 : 0;
    ground += near(pixel, colors.frame) ? 1 : 0;
  }
  // A line every 6 points across the row, the frame colour between.
  EXPECT_GE(lines, 12);
  EXPECT_LE(lines, 35);
  EXPECT_GE(ground, 50);

  bind(view, {"ZAPH", "scratch"}, 0.5f);
  QImage slider = picture(view);
  // Read after the bind, because the head is looked up on the strip as it is now drawn, with
  // colours from the cell's current dictionary.
  const QRectF head = view->sliderHead();
  EXPECT_TRUE(near(slider.pixel(int(head.center().x()), 12),
                   SliderPainter::colorsFromLeaf(view->cell()->getRelevantColorDict()).head));
  EXPECT_FALSE(near(slider.pixel(int(head.center().x()), 12), colors.fill));
}

// --- The scratch ------------------------------------------------------------------------

TEST_F(TransportControls, HundredPointsMoveTheClipOneSecond) {
  MovieSourceScratchView* view = strip();
  press(view, 500);
  EXPECT_EQ(movie->pauseSets, std::vector<int>{0});
  EXPECT_TRUE(pointer->isHidden);
  drag(view, 600);
  EXPECT_FLOAT_EQ(movie->time, 5.0f);
  // Distance is measured from the press and not from the previous drag: 4 + (450 - 500) / 100 =
  // 3.5, whatever the detour to 600 did.
  drag(view, 450);
  EXPECT_FLOAT_EQ(movie->time, 3.5f);
  drag(view, 50 + 46);  // 4.04 s left of the start: kept at 0 by the source
  EXPECT_NEAR(movie->times.back(), -0.04f, 1e-5);
  EXPECT_FLOAT_EQ(movie->time, 0.0f);
  release(view);
}

TEST_F(TransportControls, ALongDragRecentresNearEachEdgeWithoutJumpingBack) {
  MovieSourceScratchView* view = strip();
  press(view, 500);
  drag(view, 900);  // +4 s
  // 4 + (900 - 500) / 100 = 8, still inside the clip's 10 seconds, so the clamp hides no error in
  // the steps that follow.
  EXPECT_FLOAT_EQ(movie->time, 8.0f);
  drag(view, 960);  // within 45 of the right edge: back to the middle
  ASSERT_EQ(pointer->moves.size(), 1u);
  // Only x goes to the middle of the 1000-pixel display. The y stays at 300, though the middle of
  // the height would be 250.
  EXPECT_EQ(pointer->moves.back(), QPoint(500, 300));
  // The event that triggers the re-centring sets no time; taken as a drag, 960 would have given
  // 8.6.
  EXPECT_FLOAT_EQ(movie->time, 8.0f);
  const size_t timesBefore = movie->times.size();
  drag(view, 500);  // the move's own event is skipped
  EXPECT_EQ(movie->times.size(), timesBefore);
  drag(view, 550);  // on from where the clip stood
  // After the move the origin is x 500 at 8 seconds, so 550 gives 8.5. Had the old origin stayed,
  // the clip would have jumped back to 4.5.
  EXPECT_FLOAT_EQ(movie->time, 8.5f);

  drag(view, 100);  // -4 s
  EXPECT_FLOAT_EQ(movie->time, 4.0f);
  drag(view, 45);  // the left edge
  ASSERT_EQ(pointer->moves.size(), 2u);
  EXPECT_EQ(pointer->moves.back(), QPoint(500, 300));
  EXPECT_FLOAT_EQ(movie->time, 4.0f);
  drag(view, 500);
  drag(view, 400);
  EXPECT_FLOAT_EQ(movie->time, 3.0f);
  release(view);
}

TEST_F(TransportControls, ReleaseRestoresSpeedPauseStateAndPointer) {
  struct Case {
    const char* name;
    int pausedBefore;  // the toggle: 1 playing, 0 paused
  };
  for (const Case& c : {Case{"playing", 1}, Case{"paused", 0}}) {
    SCOPED_TRACE(c.name);
    // Fresh fakes in each round keep the logs of one case out of the next, and they have to exist
    // before strip() wires them in.
    movie = std::make_shared<FakeMovie>();
    pointer = std::make_shared<FakePointer>();
    movie->pauseValue = c.pausedBefore;
    MovieSourceScratchView* view = strip();
    pointer->pos = {420, 210};
    press(view, 420);
    drag(view, 700);
    release(view);
    // The press writes 0 even when the clip is already paused, so the paused case logs {0, 0}. The
    // release writes back the state found at the press, not a fixed 1.
    EXPECT_EQ(movie->pauseSets, (std::vector<int>{0, c.pausedBefore}));
    EXPECT_EQ(movie->speedSets, std::vector<float>{1.5f});
    // The pointer returns to where it was pressed, not to x 700 where the drag ended, and y
    // returns with it.
    EXPECT_EQ(pointer->moves.back(), QPoint(420, 210));
    EXPECT_FALSE(pointer->isHidden);
    EXPECT_FALSE(view->scratchCell()->trackingOnDrag());
    delete view;
  }
}

TEST_F(TransportControls, AScratchThatLosesTheMouseEndsOnceWhicheverWay) {
  window->show();
  enum class Loss { Deactivated, Hidden, Deleted, Retired };
  struct Case {
    const char* name;
    Loss loss;
  };
  const Case cases[] = {{"window deactivated", Loss::Deactivated},
                        {"strip hidden", Loss::Hidden},
                        {"strip deleted", Loss::Deleted},
                        {"strip retired", Loss::Retired}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    movie = std::make_shared<FakeMovie>();
    pointer = std::make_shared<FakePointer>();
    // A QPointer turns null when the strip is destroyed, which lets the check further down skip
    // the late events for the deleted case.
    QPointer<MovieSourceScratchView> view = strip();
    press(view, 500);
    drag(view, 650);
    ASSERT_TRUE(pointer->isHidden);
    switch (c.loss) {
      case Loss::Deactivated: {
        QEvent deactivate(QEvent::WindowDeactivate);
        // Sent to the window and not to the strip, so the strip has to notice its window's
        // deactivation by itself.
        QApplication::sendEvent(window.get(), &deactivate);
        break;
      }
      case Loss::Hidden:
        view->hide();
        break;
      case Loss::Deleted:
        delete view.data();
        break;
      case Loss::Retired:
        view->prepareToBeDeleted();
        break;
    }
    // Each way of losing the mouse must restore as much as a release does: pause state, speed, and
    // the pointer's place and visibility.
    EXPECT_EQ(movie->pauseSets, (std::vector<int>{0, 1}));
    EXPECT_EQ(movie->speedSets.size(), 1u);
    EXPECT_FALSE(pointer->isHidden);
    EXPECT_EQ(pointer->shows, 1);
    EXPECT_EQ(pointer->moves.back(), QPoint(500, 300));
    if (view) {
      release(view);  // a late release changes nothing more
      drag(view, 700);
      delete view.data();
    }
    EXPECT_EQ(movie->pauseSets.size(), 2u);
    EXPECT_EQ(movie->speedSets.size(), 1u);
    // 4 + 1.5 = 5.5 from the drag to 650. The late drag to 700 would have given 6.0 had the
    // scratch still been running.
    EXPECT_FLOAT_EQ(movie->time, 5.5f);
  }
}

TEST_F(TransportControls, WithoutAFileOnlyPauseAndPointerChange) {
  movie->time = -1.0f;
  MovieSourceScratchView* view = strip();
  press(view, 500);
  drag(view, 700);
  drag(view, 980);
  drag(view, 500);
  drag(view, 300);
  release(view);
  // The fake logs a request before looking at its own time, so an empty list means that the strip
  // never asked for one.
  EXPECT_TRUE(movie->times.empty());
  EXPECT_EQ(movie->pauseSets, (std::vector<int>{0, 1}));
  EXPECT_EQ(pointer->hides, 1);
  EXPECT_FALSE(pointer->isHidden);
}

TEST_F(TransportControls, WhereTheMoveDoesNotTakeTheScratchGoesOnVisibly) {
  struct Case {
    const char* name;
    bool movable;  // the platform lets us move the pointer at all
    int hidesExpected;
  };
  // Where canMove is false the pointer is never hidden. Where only the attempt fails it is hidden
  // at the press and shown again at the first refused re-centring, hence one hide.
  for (const Case& c : {Case{"cannot move", false, 0}, Case{"move refused", true, 1}}) {
    SCOPED_TRACE(c.name);
    movie = std::make_shared<FakeMovie>();
    pointer = std::make_shared<FakePointer>();
    pointer->movable = c.movable;
    pointer->refuseMoves = true;
    MovieSourceScratchView* view = strip();
    press(view, 500);
    EXPECT_EQ(pointer->isHidden, c.movable);
    drag(view, 970);  // near the edge: no re-centre, the time follows
    EXPECT_FALSE(pointer->isHidden);
    // The origin stays at x 500 since no move took place: 4 + 4.7 = 8.7, and 990 then gives 8.9.
    EXPECT_NEAR(movie->time, 8.7f, 1e-4);
    drag(view, 990);
    EXPECT_NEAR(movie->time, 8.9f, 1e-4);
    release(view);
    EXPECT_EQ(pointer->hides, c.hidesExpected);
    EXPECT_FALSE(pointer->isHidden);
    EXPECT_EQ(movie->pauseSets, (std::vector<int>{0, 1}));
    delete view;
  }
}

TEST_F(TransportControls, ALockedStripStillPausesAndRestores) {
  MovieSourceScratchView* view = strip();
  view->setLockUIFlag(true);
  view->setValue(0.5f);
  press(view, 500);
  drag(view, 600);
  release(view);
  // The lock protects the slider's own value. The scratch acts on the movie directly, so the clip
  // still goes from 4 to 5 seconds.
  EXPECT_FLOAT_EQ(view->value(), 0.5f);
  EXPECT_FLOAT_EQ(movie->time, 5.0f);
  EXPECT_EQ(movie->pauseSets, (std::vector<int>{0, 1}));
  EXPECT_FALSE(pointer->isHidden);
}

// --- The system pointer -----------------------------------------------------------------

TEST(SystemPointer, HidingIsABlankOverrideCursorTakenBackOnce) {
  auto pointer = PointerControl::system();
  // Qt keeps override cursors on a stack, so one left over from elsewhere would make the nullptr
  // checks below fail for the wrong reason.
  ASSERT_EQ(QGuiApplication::overrideCursor(), nullptr);
  pointer->hide();
  // The second hide must not push another cursor, or the single show below would uncover the first
  // one instead of clearing the stack.
  pointer->hide();
  ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
  EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::BlankCursor);
  pointer->show();
  EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
  // A show with nothing hidden must leave the state intact, so that the following hide still takes
  // effect and destruction can undo it.
  pointer->show();
  pointer->hide();
  pointer.reset();  // destroyed while hidden
  EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

TEST(SystemPointer, MovesTakeOnX11) {
  auto pointer = PointerControl::system();
  if (!pointer->canMove()) GTEST_SKIP() << "this platform does not move the pointer";
  const QSize display = pointer->mainDisplayPixels();
  ASSERT_GT(display.width(), 100);
  // Two different targets, so a pointer that already stands on one of them cannot pass for a
  // successful move. The position is polled because it may lag behind moveTo.
  for (const QPoint& to : {QPoint(60, 40), QPoint(display.width() / 2, display.height() / 3)}) {
    EXPECT_TRUE(pointer->moveTo(to));
    EXPECT_TRUE(MainThread::processUntil([&] { return pointer->position() == to; }, 2.0))
        << pointer->position().x() << "," << pointer->position().y();
  }
}

// --- In the movie panel -----------------------------------------------------------------

TEST_F(MovieSourceFixture, ThePanelScratchesTheClipInsideTheTimeEnvelope) {
  MovieSource& s = source();
  EXPECT_TRUE(qobject_cast<MovieSourceSpeedSliderControl*>(s.speedSlider()));
  EXPECT_TRUE(qobject_cast<MovieSourceTimeSliderControl*>(s.timeSlider()));
  auto* strip = qobject_cast<MovieSourceScratchView*>(s.scratchSlider());
  ASSERT_TRUE(strip);
  EXPECT_TRUE(strip->syncToggle());
  auto pointer = std::make_shared<FakePointer>();
  // Replaced before the first press, so the scratch neither hides nor moves the real pointer while
  // the test runs.
  strip->scratchCell()->setPointerControl(pointer);

  auto file = clip();
  trigger(file);
  ASSERT_TRUE(loaded(file));
  idle();
  // These limits are narrower than the drags below ask for, so the clamping seen there comes from
  // the envelope and not from the ends of the clip.
  s.timeSlider()->cell()->setMinEnv(0.1f, true);
  s.timeSlider()->cell()->setMaxEnv(0.8f, true);
  s.setTimeMainThread(0.5f);
  ASSERT_EQ(s.pauseToggle()->intValue(), 1);

  auto send = [&](QEvent::Type type, int x) {
    pointer->pos.setX(x);
    SliderViewFixture::mouse(strip, type, {100, 12});
  };
  send(QEvent::MouseButtonPress, 500);
  EXPECT_EQ(s.pauseToggle()->intValue(), 0);
  // The toggle changes at once, but the source's own paused state may follow later, so it is
  // polled while the main thread keeps processing.
  EXPECT_TRUE(MainThread::processUntil([&] { return s.paused(); }, 2.0));
  send(QEvent::MouseMove, 520);
  // From 0.5, 20 points add 0.2 and give 0.7. The 0.04 leaves room for the difference between the
  // time asked for and the one the source reports.
  EXPECT_NEAR(s.lastMovieTime(), 0.7, 0.04);
  send(QEvent::MouseMove, 600);  // 1.5 s: kept at the out point
  EXPECT_NEAR(s.lastMovieTime(), 0.8, 0.04);
  send(QEvent::MouseMove, 300);  // -1.5 s: kept at the in point
  EXPECT_NEAR(s.lastMovieTime(), 0.1, 0.04);
  send(QEvent::MouseButtonRelease, 300);
  EXPECT_EQ(s.pauseToggle()->intValue(), 1);
  EXPECT_TRUE(MainThread::processUntil([&] { return !s.paused(); }, 2.0));
  EXPECT_FALSE(pointer->isHidden);
  // From here on the test only dresses the panel for the screenshots: two marked points and a
  // negative speed. Nothing after this is asserted.
  s.timeSlider()->addInterestingPoint(0.3f);
  s.timeSlider()->addInterestingPoint(0.6f);
  s.speedSlider()->setValueWithRangedValue(-1.0f);
  SliderViewFixture::settle();
  const QImage panel = LayerPanel::viewOf(&s)->grab().toImage();
  saveScreenshot(panel, QStringLiteral("movie-panel"));
  // FastTransformation does not smooth, so single pixels stay sharp in the enlarged picture.
  saveScreenshot(panel.scaled(panel.size() * 3, Qt::IgnoreAspectRatio, Qt::FastTransformation),
                 QStringLiteral("movie-panel-3x"));
}

}  // namespace
