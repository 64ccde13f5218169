#include "framework/render/TheApplication.h"
#include "framework/toolkit/SimpleLevelView.h"
#include "framework/toolkit/ThemeDict.h"
#include "framework/toolkit/TitleBarLevelView.h"
#include "framework/toolkit/TitleBarOnlyCollapsedLevelView.h"
#include "framework/toolkit/TitleBarOnlyExpandedLevelView.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/NotificationCenter.h"
#include "tests/framework/toolkit/PaletteFixture.h"
#include "tests/framework/toolkit/SavedTheme.h"
#include "tests/support/Screenshot.h"
#include "framework/toolkit/ThemeNotifications.h"

#include <QCoreApplication>
#include <QImage>
#include <QPaintEvent>
#include <QPainter>
#include <QScreen>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <thread>

namespace {

QRgb levelColor(const QString& style = SimpleLevelView::kSimpleStyle) {
  const QVariantMap colors = ThemeDict::map(ThemeDict::levelViewColors(), style);
  return ThemeDict::color(colors, QStringLiteral("levelColor")).rgb();
}

QRgb backgroundColor(const QString& style = SimpleLevelView::kSimpleStyle) {
  const QVariantMap colors = ThemeDict::map(ThemeDict::levelViewColors(), style);
  return ThemeDict::color(colors, QStringLiteral("backgroundColor")).rgb();
}

QImage render(SimpleLevelView& view, QSize size, float value) {
  view.resize(size);
  view.setVal(value);
  return view.grab().toImage();
}

// Every pixel of the image has this colour.
bool allPixels(const QImage& image, QRgb color) {
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (image.pixel(x, y) != color) return false;
  return true;
}

// Counts its paints and keeps the region of each.
template <typename View>
class Counted : public View {
 public:
  using View::View;
  std::atomic<int> paints{0};
  QRegion painted;  // since the last clear

 protected:
  void paintEvent(QPaintEvent* event) override {
    ++paints;
    painted += event->region();
    View::paintEvent(event);
  }
};
using CountingLevelView = Counted<SimpleLevelView>;

// The meter as a float rectangle filled without antialiasing puts it: the
// inset rectangle scaled along the longer side.
QImage floatRectMeter(QSize size, float value, bool growsFromTop) {
  QImage image(size, QImage::Format_ARGB32_Premultiplied);
  image.fill(backgroundColor());
  QRectF bar(1.0, 1.0, size.width() - 2.0, size.height() - 2.0);
  if (bar.width() >= bar.height()) {
    bar.setWidth(bar.width() * value);
  } else {
    const double length = bar.height() * value;
    if (!growsFromTop) bar.moveTop(size.height() - 1.0 - length);
    bar.setHeight(length);
  }
  QPainter painter(&image);
  painter.fillRect(bar.normalized(), QColor(levelColor()));
  painter.end();
  return image.convertToFormat(QImage::Format_RGB32);
}

// What the window server shows of a top-level view (a grab would paint it
// anew).
QImage onScreen(QWidget& view) {
  return view.screen()->grabWindow(view.winId()).toImage().convertToFormat(QImage::Format_RGB32);
}

}  // namespace

TEST(LevelView, BarGeometryFollowsShapeAndStyle) {
  struct Case {
    const char* name;
    bool titleBar;
    QSize size;
    float value;
    QPoint inBar;
    QPoint outOfBar;
  };
  const Case cases[] = {
      {"horizontal grows from the left", false, {100, 10}, 0.5f, {25, 5}, {75, 5}},
      {"a square is horizontal", false, {20, 20}, 0.5f, {4, 3}, {15, 16}},
      {"vertical grows from the bottom", false, {10, 100}, 0.5f, {5, 75}, {5, 25}},
      {"title bar hangs from the top", true, {10, 100}, 0.5f, {5, 25}, {5, 75}},
      {"title bar horizontal from the left", true, {100, 10}, 0.25f, {10, 5}, {40, 5}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<SimpleLevelView> view =
        c.titleBar ? std::make_unique<TitleBarLevelView>() : std::make_unique<SimpleLevelView>();
    const QString style =
        c.titleBar ? SimpleLevelView::kTitleBarStyle : SimpleLevelView::kSimpleStyle;
    const QImage image = render(*view, c.size, c.value);
    EXPECT_EQ(image.pixel(c.inBar), levelColor(style));
    EXPECT_EQ(image.pixel(c.outOfBar), backgroundColor(style));
  }
}

TEST(LevelView, EmptyFullAndNonFiniteValues) {
  SimpleLevelView view;
  const QSize size(60, 12);
  EXPECT_TRUE(allPixels(render(view, size, 0.0f), backgroundColor()));
  for (float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                    -std::numeric_limits<float>::infinity()})
    EXPECT_TRUE(allPixels(render(view, size, bad), backgroundColor())) << bad;

  const QImage full = render(view, size, 1.0f);
  EXPECT_EQ(full.pixel(1, 1), levelColor());
  EXPECT_EQ(full.pixel(58, 10), levelColor());
  for (QPoint edge : {QPoint(0, 0), QPoint(59, 11), QPoint(30, 0), QPoint(59, 6)})
    EXPECT_EQ(full.pixel(edge), backgroundColor()) << edge.x() << "," << edge.y();
}

TEST(LevelView, MistypedThemeEntriesFallBackPerEntry) {
  SavedTheme theme;
  TheApplication* app = TheApplication::instance();
  ASSERT_NE(app, nullptr);
  const QColor background(10, 20, 30);
  app->setLevelViewColorDict({{SimpleLevelView::kSimpleStyle,
                               QVariantMap{{QStringLiteral("levelColor"), QStringLiteral("red?")},
                                           {QStringLiteral("backgroundColor"), background}}}});
  SimpleLevelView view;
  const QImage image = render(view, {40, 10}, 1.0f);
  EXPECT_EQ(image.pixel(0, 0), background.rgb());
  EXPECT_EQ(image.pixel(20, 5), QColor(Qt::red).rgb());

  // A style that is not a dictionary at all: both entries fall back.
  app->setLevelViewColorDict({{SimpleLevelView::kTitleBarStyle, 7}});
  TitleBarLevelView titleBar;
  const QImage fallback = render(titleBar, {40, 10}, 1.0f);
  EXPECT_EQ(fallback.pixel(0, 0), QColor(Qt::black).rgb());
  EXPECT_EQ(fallback.pixel(20, 5), QColor(Qt::red).rgb());
}

TEST(LevelView, ThemeRedrawNotificationRepaints) {
  CountingLevelView view;
  view.resize(40, 10);
  view.show();
  ASSERT_TRUE(MainThread::processUntil([&] { return view.paints > 0; }, 3.0));
  const int before = view.paints;
  NotificationCenter::defaultCenter().post(QString::fromLatin1(ThemeNotifications::RedrawLevels));
  EXPECT_TRUE(MainThread::processUntil([&] { return view.paints > before; }, 3.0));
}

struct RepeatCase {
  const char* name;
  float shown;
  float next;
  bool repaints;
};

class LevelViewRepeatTest : public ::testing::TestWithParam<RepeatCase> {};

// A tick sets its meter's value every time round: the value it already shows
// costs the main thread nothing, any other value repaints.
TEST_P(LevelViewRepeatTest, OnlyAChangedValueRepaints) {
  const RepeatCase& c = GetParam();
  CountingLevelView view;
  view.resize(101, 10);
  view.show();
  view.setVal(c.shown);
  ASSERT_TRUE(
      MainThread::processUntil([&] { return view.paints > 0 && !view.repaintPending(); }, 3.0));
  const int before = view.paints;
  std::thread tick([&] {
    for (int i = 0; i < 30; ++i) view.setVal(c.next);
  });
  tick.join();
  EXPECT_EQ(view.repaintPending(), c.repaints);
  MainThread::processUntil([] { return false; }, 0.1);
  EXPECT_EQ(view.paints > before, c.repaints);
}

INSTANTIATE_TEST_SUITE_P(
    Repeats, LevelViewRepeatTest,
    ::testing::Values(RepeatCase{"SameValue", 0.5f, 0.5f, false},
                      RepeatCase{"OtherValue", 0.5f, 0.2f, true},
                      RepeatCase{"NotANumberAgain", std::numeric_limits<float>::quiet_NaN(),
                                 std::numeric_limits<float>::quiet_NaN(), false}),
    [](const auto& info) { return std::string(info.param.name); });

// Another thread sets ten thousand values while the main thread runs its
// event loop: the repaints stay within one per pass and the last value is
// the one shown.
TEST(LevelView, ValuesFromAnotherThreadCoalesceAndTheLastIsShown) {
  CountingLevelView view;
  view.resize(101, 10);
  view.show();
  ASSERT_TRUE(MainThread::processUntil([&] { return view.paints > 0; }, 3.0));
  const int before = view.paints;

  constexpr int kValues = 10000;
  std::atomic<bool> done{false};
  std::thread writer([&] {
    for (int i = 1; i <= kValues; ++i) view.setVal(static_cast<float>(i) / kValues * 0.5f);
    done = true;
  });
  int passes = 0;
  while (!done) {
    QCoreApplication::processEvents();
    ++passes;
  }
  writer.join();
  MainThread::processUntil([&] { return !view.repaintPending(); }, 3.0);
  QCoreApplication::processEvents();
  ++passes;

  const int paints = view.paints - before;
  EXPECT_GE(paints, 1);
  EXPECT_LE(paints, passes + 1);
  EXPECT_LT(paints, kValues / 10);
  EXPECT_FLOAT_EQ(view.val(), 0.5f);
  const QImage image = view.grab().toImage();
  EXPECT_EQ(image.pixel(49, 5), levelColor());  // 1 + 99 * 0.5 = 50.5
  EXPECT_EQ(image.pixel(52, 5), backgroundColor());
}

// Pixel for pixel where a float rectangle puts the bar, at every step of a
// sweep that moves it by fractions of a pixel (the clock's strip is 140 x
// 11; the vertical meter grows from the bottom).
TEST(LevelView, TheBarCoversThePixelsAFloatRectangleFills) {
  for (QSize size : {QSize(140, 11), QSize(11, 140)}) {
    SimpleLevelView view;
    for (int step = -40; step <= 1040; step += 3) {
      const float value = static_cast<float>(step) / 997.0f;
      const QImage shown = render(view, size, value).convertToFormat(QImage::Format_RGB32);
      ASSERT_EQ(shown, floatRectMeter(size, value, false))
          << size.width() << "x" << size.height() << " at " << value;
    }
  }
}

struct ChangeCase {
  const char* name;
  float shown;
  float next;
  QRect repainted;  // empty: no paint at all
};

class LevelViewChangeTest : public ::testing::TestWithParam<ChangeCase> {};

// A new value repaints only the pixels whose colour changes; a value that
// leaves the bar on the same pixels repaints nothing. 101 x 10: the bar
// spans 99 pixels from x = 1, rows 1 to 8.
TEST_P(LevelViewChangeTest, RepaintsOnlyThePixelsTheBarChanges) {
  const ChangeCase& c = GetParam();
  CountingLevelView view;
  view.resize(101, 10);
  view.setVal(c.shown);
  view.show();
  ASSERT_TRUE(
      MainThread::processUntil([&] { return view.paints > 0 && !view.repaintPending(); }, 3.0));
  MainThread::processUntil([] { return false; }, 0.05);
  const int before = view.paints;
  view.painted = QRegion();

  std::thread tick([&] { view.setVal(c.next); });
  tick.join();
  MainThread::processUntil([] { return false; }, 0.1);

  EXPECT_EQ(view.paints > before, !c.repainted.isEmpty());
  EXPECT_EQ(view.painted, QRegion(c.repainted));
  const float drawn = std::isfinite(c.next) ? c.next : 0.0f;  // no bar for a non-finite value
  EXPECT_EQ(onScreen(view), floatRectMeter({101, 10}, drawn, false));
}

INSTANTIATE_TEST_SUITE_P(
    Changes, LevelViewChangeTest,
    ::testing::Values(
        // 1 + 99 x 0.5 = 50.5 ends the bar at 51; 0.504 still does.
        ChangeCase{"WithinThePixel", 0.5f, 0.504f, {}},
        ChangeCase{"OneColumnMore", 0.5f, 0.52f, {51, 1, 1, 8}},  // 52.48 ends it at 52
        ChangeCase{"BackTowardsTheStart", 0.5f, 0.3f, {31, 1, 20, 8}},
        ChangeCase{"ToNothing", 0.5f, 0.0f, {1, 1, 50, 8}},
        ChangeCase{
            "NotANumberHidesTheBar", 0.5f, std::numeric_limits<float>::quiet_NaN(), {1, 1, 50, 8}},
        ChangeCase{"FromNothing", 0.0f, 0.1f, {1, 1, 10, 8}}),  // 10.9 ends it at 11
    [](const auto& info) { return std::string(info.param.name); });

// The main thread's call for a new value only marks the pixels: nothing is
// painted (nor sent to the window server) inside it; the window's next update
// paints them, and the screen then shows the new bar.
TEST(LevelView, ANewValueIsPaintedAtTheWindowsNextUpdateNotInTheCall) {
  CountingLevelView view;
  view.resize(101, 10);
  view.setVal(0.2f);
  view.show();
  ASSERT_TRUE(
      MainThread::processUntil([&] { return view.paints > 0 && !view.repaintPending(); }, 3.0));
  MainThread::processUntil([] { return false; }, 0.05);
  const int before = view.paints;

  std::thread tick([&] { view.setVal(0.7f); });
  tick.join();
  ASSERT_TRUE(view.repaintPending());
  // The calls handed to the main thread, and nothing else queued there.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
  EXPECT_FALSE(view.repaintPending()) << "the main thread took the request";
  EXPECT_EQ(view.paints, before) << "painted inside the call";

  EXPECT_TRUE(MainThread::processUntil([&] { return view.paints > before; }, 3.0));
  MainThread::processUntil([] { return false; }, 0.05);
  EXPECT_EQ(onScreen(view), floatRectMeter({101, 10}, 0.7f, false));
}

// A value that moves again between the repaint asked for and the paint
// still reaches the screen in full.
TEST(LevelView, AValueMovedBeforeThePaintIsShownInFull) {
  class MovingView : public CountingLevelView {
   public:
    float moveTo = -1.0f;

   protected:
    bool event(QEvent* event) override {
      if (event->type() == QEvent::UpdateRequest && moveTo >= 0.0f) {
        // As the clock's thread would, just before this paint.
        setVal(moveTo);
        moveTo = -1.0f;
      }
      return CountingLevelView::event(event);
    }
  };
  MovingView view;
  view.resize(101, 10);
  view.setVal(0.2f);
  view.show();
  ASSERT_TRUE(MainThread::processUntil([&] { return view.paints > 0; }, 3.0));
  MainThread::processUntil([] { return false; }, 0.05);
  view.moveTo = 0.8f;
  view.setVal(0.4f);
  MainThread::processUntil([] { return false; }, 0.2);
  EXPECT_EQ(onScreen(view), floatRectMeter({101, 10}, 0.8f, false));
}

TEST(LevelView, RequestPendingWhenTheViewGoesDoesNothing) {
  auto* view = new SimpleLevelView;
  view->show();
  view->setVal(0.3f);
  ASSERT_TRUE(view->repaintPending());
  delete view;
  // The queued request finds its view gone (AddressSanitizer watches).
  QCoreApplication::processEvents();
  QCoreApplication::sendPostedEvents();
  SUCCEED();
}

TEST(LevelView, TitleBarOnlyVariantsFollowTheCollapse) {
  SKIP_WITHOUT_DISPLAY();
  PalettePtr palette = makePalette(QStringLiteral("Meters"), {100, 500, 240, 120}, false);
  QKWindowContentView* content = palette->contentView();
  auto* expandedOnly = new TitleBarOnlyExpandedLevelView(content);
  auto* collapsedOnly = new TitleBarOnlyCollapsedLevelView(content);
  expandedOnly->setGeometry(60, 4, 60, 11);
  collapsedOnly->setGeometry(130, 4, 60, 11);
  expandedOnly->setVal(0.5f);
  collapsedOnly->setVal(0.5f);
  expandedOnly->show();
  collapsedOnly->show();
  EXPECT_TRUE(expandedOnly->active());
  EXPECT_FALSE(collapsedOnly->active());

  const QRgb titleBar = content->titleBarColor().rgb();
  EXPECT_TRUE(allPixels(collapsedOnly->grab().toImage(), titleBar));
  EXPECT_EQ(expandedOnly->grab().toImage().pixel(10, 5), levelColor());
  saveScreenshot(palette->grab().toImage(), QStringLiteral("level-meters-expanded"));

  content->collapse();
  ASSERT_TRUE(MainThread::processUntil([&] { return collapsedOnly->active(); }, 3.0));
  EXPECT_FALSE(expandedOnly->active());
  EXPECT_TRUE(allPixels(expandedOnly->grab().toImage(), titleBar));
  const QImage shown = collapsedOnly->grab().toImage();
  EXPECT_EQ(shown.pixel(10, 5), levelColor());
  EXPECT_EQ(shown.pixel(50, 5), backgroundColor());
  saveScreenshot(palette->grab().toImage(), QStringLiteral("level-meters-collapsed"));

  content->expand();
  ASSERT_TRUE(MainThread::processUntil([&] { return expandedOnly->active(); }, 3.0));
  EXPECT_FALSE(collapsedOnly->active());
}

// A bar nobody can see (a meter hidden with its window, or the title-bar
// meter shown only collapsed while its palette is expanded, as the clock's)
// costs the main thread nothing however often a tick moves it; seen again,
// it shows the value set last.
TEST(LevelView, ABarNobodySeesAsksForNothingAndShowsTheLastValueWhenSeen) {
  SKIP_WITHOUT_DISPLAY();
  struct Case {
    const char* name;
    std::function<void(QKWindow&)> hide;
    std::function<void(QKWindow&)> reveal;
  };
  const auto collapse = [](QKWindow& palette) { palette.contentView()->collapse(); };
  const Case cases[] = {
      {"collapsed palette hidden",
       [&](QKWindow& palette) {
         collapse(palette);
         MainThread::processUntil([] { return false; }, 0.1);
         palette.hide();
       },
       [](QKWindow& palette) { palette.show(); }},
      {"collapsed-only meter of an expanded palette", [](QKWindow&) {}, collapse},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PalettePtr palette = makePalette(QStringLiteral("Meters"), {100, 500, 240, 120}, false);
    auto* meter = new Counted<TitleBarOnlyCollapsedLevelView>(palette->contentView());
    meter->setGeometry(60, 4, 140, 11);
    meter->show();
    c.hide(*palette);
    MainThread::processUntil([] { return false; }, 0.1);
    const int before = meter->paints;

    std::thread tick([&] {
      for (int i = 1; i <= 300; ++i) meter->setVal(static_cast<float>(i) / 1000.0f);
    });
    tick.join();
    EXPECT_FALSE(meter->repaintPending());
    MainThread::processUntil([] { return false; }, 0.1);
    EXPECT_EQ(meter->paints, before);

    c.reveal(*palette);
    ASSERT_TRUE(MainThread::processUntil(
        [&] { return meter->active() && meter->isVisible() && meter->paints > before; }, 3.0));
    MainThread::processUntil([] { return false; }, 0.1);
    // From x = 1 over 138 pixels: 0.3 of them ends the bar at 42.4.
    const QImage shown =
        onScreen(*palette).copy(QRect(meter->mapTo(palette.get(), QPoint()), meter->size()));
    EXPECT_EQ(shown.pixel(41, 5), levelColor());
    EXPECT_EQ(shown.pixel(43, 5), backgroundColor());
    saveScreenshot(onScreen(*palette), QStringLiteral("level-meter-seen-again"));
  }
}
