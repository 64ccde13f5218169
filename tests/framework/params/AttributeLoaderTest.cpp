/*
 * Follows the inputs of a composition from their names to the values a renderer receives. The
 * loader classifies inputs, builds a panel row for those that need a control and keeps the clock
 * inputs apart. A control that changes puts its element into the hand-off, and dumpToRenderer()
 * delivers what waits there, together with tempo and measure position. The hand-off has two lists,
 * each with its own lock, so that a sender and the render thread need not wait for each other.
 * Releasing elements and refreshing live snapshots belong to the main thread, so some tests run
 * its queue through MainThread::processUntil().
 */
#include "framework/controls/QKButton.h"
#include "framework/controls/QKLogSliderControl.h"
#include "framework/controls/QKSliderControl.h"
#include "framework/datasource/MasterClockInterface.h"
#include "framework/params/QCAttributeLoader.h"
#include "framework/params/QCButtonElement.h"
#include "framework/params/QCElementHandOff.h"
#include "framework/params/QCPanelMenus.h"
#include "framework/params/QCSliderElement.h"
#include "framework/render/QKQCComposition.h"
#include "framework/taps/QKTapManager.h"
#include "platform/foundation/Lifetime.h"
#include "platform/foundation/MainThread.h"
#include "tests/framework/params/ParamsFixtures.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestEnvironment.h"

#include <QScrollArea>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

using composition::PortType;
using Kind = QCElementFactories::Kind;
using Choice = QCAttributeLoader::Choice;
using Role = Choice::Role;
using ParamsFixtures::Input;

namespace {

// Short form for a choice that builds a control. The other roles are written without a kind, which
// then keeps its default.
Choice element(Kind kind) { return {Role::Element, kind}; }

struct ClassifyCase {
  const char* portClass;
  const char* key;
  Choice expected;
};

class ClassifyTest : public ::testing::TestWithParam<ClassifyCase> {};

TEST_P(ClassifyTest, ChoosesByPortClassAndKey) {
  const ClassifyCase& c = GetParam();
  EXPECT_EQ(
      QCAttributeLoader::classify(QString::fromLatin1(c.portClass), QString::fromLatin1(c.key)),
      c.expected)
      << c.portClass << " " << c.key;
}

// The port class decides first, so a boolean ZAPHBPM is a button. Among numbers, the tempo key
// respects case and may have more after it, while the measure position ignores case, spaces and
// underscores but needs the whole word: "Measure_Pos" stays a slider. Several marks can appear in
// one key, and then their order counts: "myFontMenuFileInput" is a font menu and "xyRect" a
// position. A structure that matches no mark is skipped.
INSTANTIATE_TEST_SUITE_P(
    ElementTable, ClassifyTest,
    ::testing::Values(ClassifyCase{"QCNumberPort", "ZAPHBPM", {Role::Tempo}},
                      ClassifyCase{"QCNumberPort", "ZAPHBPMfast", {Role::Tempo}},
                      ClassifyCase{"QCNumberPort", "zaphbpm", element(Kind::Slider)},
                      ClassifyCase{"QCNumberPort", "MeasurePosition", {Role::MeasurePosition}},
                      ClassifyCase{"QCNumberPort", "MeasurePositionX", {Role::MeasurePosition}},
                      ClassifyCase{"QCNumberPort", "measureposition", {Role::MeasurePosition}},
                      ClassifyCase{"QCNumberPort", "Measure Position 2", {Role::MeasurePosition}},
                      ClassifyCase{"QCNumberPort", "measure_position", {Role::MeasurePosition}},
                      ClassifyCase{"QCNumberPort", "Measure", element(Kind::Slider)},
                      ClassifyCase{"QCNumberPort", "Measure_Pos", element(Kind::Slider)},
                      ClassifyCase{"QCNumberPort", "myLogSliderGain", element(Kind::LogSlider)},
                      ClassifyCase{"QCNumberPort", "logslider", element(Kind::Slider)},
                      ClassifyCase{"QCBooleanPort", "ZAPHBPM", element(Kind::Button)},
                      ClassifyCase{"QCStringPort", "myFontMenuFileInput", element(Kind::FontMenu)},
                      ClassifyCase{"QCStringPort", "FileInput", element(Kind::Text)},
                      ClassifyCase{"QCStringPort", "fontmenu", element(Kind::String)},
                      ClassifyCase{"QCColorPort", "tint", element(Kind::Color)},
                      ClassifyCase{"QCGLImagePort", "image", element(Kind::Tap)},
                      ClassifyCase{"QCIndexPort", "mode", element(Kind::IndexMenu)},
                      ClassifyCase{"QCStructurePort", "handxy", element(Kind::Position)},
                      ClassifyCase{"QCStructurePort", "xyRect", element(Kind::Position)},
                      ClassifyCase{"QCStructurePort", "cropRect", element(Kind::Rectangle)},
                      ClassifyCase{"QCStructurePort", "points", {Role::Skip}},
                      ClassifyCase{"QCVirtualPort", "anything", {Role::Skip}}));

TEST(PanelOrderTest, KeysSortWithoutRegardToCase) {
  EXPECT_EQ(QCAttributeLoader::sortedKeys({"beta", "Alpha", "gamma"}),
            QStringList({"Alpha", "beta", "gamma"}));
}

TEST(PanelMenusTest, IndexMenus) {
  const struct {
    QVariantMap description;
    QStringList items;
    int selected;
  } cases[] = {
      {{{"inputMax", 3}}, {"0", "1", "2", "3"}, 0},
      {{{"inputMax", 3}, {"defaultVal", 2}}, {"0", "1", "2", "3"}, 2},
      {{{"indexLabels", QVariantList{"a", "-", "b", 7}}}, {"a", "-", "b"}, 0},
      {{{"indexLabels", QVariantList{"a", "b"}}, {"defaultVal", 9}}, {"a", "b"}, 0},
      {{}, {"0"}, 0},
  };
  // inputMax is the last index, so 3 gives four items, and an empty description gives the single
  // item "0". With labels, entries that are not strings are dropped, like the 7 here, while a
  // separator keeps its place and is counted in the index. A default beyond the items falls back
  // to 0, as 9 does with two labels.
  for (const auto& c : cases) {
    const QCPanelMenus::Menu menu = QCPanelMenus::indexMenu(c.description);
    EXPECT_EQ(menu.items, c.items);
    EXPECT_EQ(menu.selected, c.selected);
  }
  EXPECT_EQ(QCPanelMenus::kSeparator, QStringLiteral("-"));
}

TEST(PanelMenusTest, FontMenuSelectsTheDefaultThenTheSystemFont) {
  const QStringList fonts{"Arial", "Lucida Grande", "Times"};
  // The result is a place in the list of fonts. A default found there wins, one that is not found
  // gives way to the system font, and if that is missing too the first font is selected.
  EXPECT_EQ(QCPanelMenus::fontMenu(fonts, {{"defaultVal", "Times"}}, "Arial").selected, 2);
  EXPECT_EQ(QCPanelMenus::fontMenu(fonts, {{"defaultVal", "None"}}, "Lucida Grande").selected, 1);
  EXPECT_EQ(QCPanelMenus::fontMenu(fonts, {}, "Missing").selected, 0);
}

// A clock whose readings the test sets directly. The starting values of 4 beats in a measure of 2
// s make 4 / 2 * 60 = 120 beats per minute, the tempo expected below.
class FixedClock : public MasterClockInterface {
 public:
  // Ignored, so the readings change only when a test assigns them.
  void midiClockReceived(const QKMIDIMessage&, double) override {}
  float measurePosition() const override { return position.load(); }
  int beatsPerMeasure() const override { return beats.load(); }
  float measureDuration() const override { return duration.load(); }
  std::atomic<float> position{0.25f};
  std::atomic<int> beats{4};
  std::atomic<float> duration{2.0f};
};

// A loaded panel over a composition written for the test, with a renderer
// that lists `rendererInputs`.
class LoaderTest : public ::testing::Test {
 protected:
  // Writes a composition file, opens it and builds the panel from it. Tests call this a second
  // time to replace the panel on the same loader, which must then forget the inputs of the first
  // composition.
  void load(const std::vector<Input>& inputs) {
    const QString path = ParamsFixtures::writeComposition(TestEnvironment::makeTempDir(),
                                                          QStringLiteral("panel.qtz"), inputs);
    composition = QKQCComposition::compositionWithFile(path);
    ASSERT_TRUE(composition);
    // The rows take this width of 300. The height of 10 is only a start, since the loader sets its
    // own from the rows.
    loader.resize(300, 10);
    loader.loadAttributesForComposition(composition);
  }
  // Keys in the order of the rows, with inputs that got no element left out.
  QStringList elementKeys() const {
    QStringList keys;
    for (const auto& element : loader.elementArray()) keys << element->key();
    return keys;
  }
  std::shared_ptr<RecordingRenderer> renderer(RecordingRenderer::Ports inputs) {
    return std::make_shared<RecordingRenderer>(std::move(inputs));
  }

  // Declared before the loader, so it is built earlier and destroyed later than the loader that
  // uses it.
  QKTapManager taps;  // adopts an image input's tap, as ZAPH's does
  QCAttributeLoader loader;
  std::shared_ptr<QKQCComposition> composition;
};

TEST_F(LoaderTest, GeneratesElementsInKeyOrderAndRoutesClockInputs) {
  LogCapture log;
  // Given out of order on purpose. The two clock inputs and the input without a port class must
  // not appear among the elements.
  load({{"gamma", "QCNumberPort"},
        {"beta", "QCBooleanPort"},
        {"Alpha", "QCNumberPort"},
        {"myLogSliderGain", "QCNumberPort"},
        {"ZAPHBPM", "QCNumberPort"},
        {"MeasurePositionX", "QCNumberPort"},
        {"tint", "QCColorPort"},
        {"noClass", ""}});
  EXPECT_EQ(elementKeys(), QStringList({"Alpha", "beta", "gamma", "myLogSliderGain", "tint"}));
  // Place 3 is myLogSliderGain and place 2 is gamma. The second check is needed because a
  // logarithmic slider is a kind of slider, so only the failed cast tells the two apart.
  EXPECT_TRUE(dynamic_cast<QKLogSliderControl*>(loader.elementArray()[3]->view()));
  EXPECT_FALSE(dynamic_cast<QKLogSliderControl*>(loader.elementArray()[2]->view()));
  EXPECT_EQ(loader.bpmInputsArray(), QStringList({"ZAPHBPM"}));
  EXPECT_EQ(loader.measurePositionInputsArray(), QStringList({"MeasurePositionX"}));
  EXPECT_TRUE(log.lines().filter("tint").isEmpty()) << log.lines().join('\n').toStdString();
}

TEST_F(LoaderTest, StacksRowsFromTheTopWithFourPixelGaps) {
  load({{"a", "QCNumberPort"}, {"b", "QCBooleanPort"}, {"c", "QCNumberPort"}});
  const auto& elements = loader.elementArray();
  ASSERT_EQ(elements.size(), 3u);
  // Number rows are 20 high and the boolean row 30. The tops follow as 0, then 20 + 4 = 24, then
  // 24 + 30 + 4 = 58, and no gap comes after the last row.
  EXPECT_EQ(elements[0]->view()->geometry(), QRect(0, 0, 300, 20));
  EXPECT_EQ(elements[1]->view()->geometry(), QRect(0, 24, 300, 30));
  EXPECT_EQ(elements[2]->view()->geometry(), QRect(0, 58, 300, 20));
  EXPECT_EQ(loader.height(), 20 + 4 + 30 + 4 + 20);
}

TEST_F(LoaderTest, TakesItsWidthFromTheParentScrollView) {
  load({{"a", "QCNumberPort"}});
  QScrollArea scroll;
  scroll.resize(220, 200);
  scroll.setWidget(&loader);
  scroll.show();
  loader.setParentScrollView(&scroll);
  // Compared with the viewport and not with the 220 of the scroll area, whose frame can take some
  // of that width.
  EXPECT_EQ(loader.width(), scroll.viewport()->width());
  EXPECT_EQ(loader.elementArray()[0]->view()->width(), scroll.viewport()->width());
  // setWidget() made the scroll area the owner of the loader. It has to be taken back, or the
  // scroll area would delete a member of the fixture when it goes out of scope.
  scroll.takeWidget();
}

TEST_F(LoaderTest, StartingValuesComeFromTheDescription) {
  // The last value of an input is its starting value in the input's own range. The slider must
  // report 15, not the share of 0.5 that 15 has between 10 and 20.
  load({{"gain", "QCNumberPort", {{"inputMin", 10}, {"inputMax", 20}}, 15},
        {"on", "QCBooleanPort", {}, 1}});
  auto* slider = dynamic_cast<QKSliderControl*>(loader.findElementWithKey("gain")->view());
  auto* button = dynamic_cast<QKButton*>(loader.findElementWithKey("on")->view());
  ASSERT_TRUE(slider && button);
  EXPECT_FLOAT_EQ(slider->rangedValue(), 15.0f);
  EXPECT_EQ(slider->sliderName(), QStringLiteral("gain"));
  EXPECT_EQ(button->intValue(), 1);
  EXPECT_EQ(button->title(), QStringLiteral("on"));
  EXPECT_EQ(button->buttonType(), 1);
}

TEST_F(LoaderTest, ThreeMovesBetweenFramesDeliverTheLastValueOnce) {
  load({{"gain", "QCNumberPort", {{"inputMin", 0}, {"inputMax", 10}}}, {"on", "QCBooleanPort"}});
  auto r = renderer({{"gain", PortType::Number}, {"on", PortType::Boolean}});
  loader.dumpToRenderer(r);
  // Forgets whatever the first frame sent, so that the checks below see only the moves that
  // follow.
  r->clearSets();
  auto* slider = dynamic_cast<QKSliderControl*>(loader.findElementWithKey("gain")->view());
  // The true makes the slider report its change, which queues the element. Three reports leave one
  // entry waiting, and the value is read only at delivery, so 7 arrives and 2 and 5 are never
  // sent.
  for (float v : {2.0f, 5.0f, 7.0f}) slider->setValueWithRangedValue(v, true);
  dynamic_cast<QKButton*>(loader.findElementWithKey("on")->view())->setIntValue(1, true);
  loader.dumpToRenderer(r);
  const QVariantList gains = r->setsOf("gain");
  ASSERT_EQ(gains.size(), 1);
  EXPECT_NEAR(gains[0].toDouble(), 7.0, 1e-4);
  EXPECT_EQ(r->setsOf("on"), QVariantList({true}));
  r->clearSets();
  // Delivery emptied the queue, so a frame without a new change sends nothing.
  loader.dumpToRenderer(r);
  EXPECT_TRUE(r->sets().empty());
}

// A frame delivers each slider's ranged value as the slider reads it, linear
// or logarithmic (one-sided and two-sided).
TEST_F(LoaderTest, SlidersDeliverTheirRangedValues) {
  load({{"a", "QCNumberPort", {{"inputMin", 2}, {"inputMax", 8}}},
        {"bLogSlider", "QCNumberPort", {{"inputMin", 0}, {"inputMax", 100}}},
        {"cLogSlider", "QCNumberPort", {{"inputMin", -4}, {"inputMax", 9}}}});
  auto r = renderer({{"a", PortType::Number},
                     {"bLogSlider", PortType::Number},
                     {"cLogSlider", PortType::Number}});
  std::vector<QKSliderControl*> sliders;
  for (const auto& element : loader.elementArray())
    if (auto* slider = dynamic_cast<QKSliderControl*>(element->view())) sliders.push_back(slider);
  ASSERT_EQ(sliders.size(), 3u);
  for (float normalised : {0.1f, 0.5f, 0.9f}) {
    // Sets the position between 0 and 1, from which the slider works out its ranged value. On the
    // linear slider from 2 to 8, a position of 0.5 reads 2 + 0.5 * 6 = 5.
    for (auto* slider : sliders) slider->cell()->setValue(normalised);
    r->clearSets();
    loader.dumpToRenderer(r);
    for (auto* slider : sliders) {
      SCOPED_TRACE(slider->key().toStdString() + " at " + std::to_string(normalised));
      const QVariantList sets = r->setsOf(slider->key());
      // Exactly one value for each slider in a frame. It is compared with what the slider itself
      // reads, so the test needs no formula for the logarithmic ones.
      ASSERT_EQ(sets.size(), 1);
      EXPECT_FLOAT_EQ(sets[0].toFloat(), slider->rangedValue());
    }
  }
}

TEST_F(LoaderTest, ARendererWithoutTheKeyReceivesNothingForIt) {
  load({{"gain", "QCNumberPort"}});
  auto r = renderer({{"other", PortType::Number}});
  // Queued by hand, so the element really waits and is then turned away because the renderer does
  // not list its key.
  loader.uiElementUsed(loader.findElementWithKey("gain"));
  loader.dumpToRenderer(r);
  EXPECT_TRUE(r->sets().empty());
}

TEST_F(LoaderTest, EachNewRendererIsAskedForTheKeysPort) {
  load({{"gain", "QCNumberPort"}});
  const auto gain = loader.findElementWithKey("gain");
  const auto listing = renderer({{"gain", PortType::Number}});
  const auto other = renderer({{"other", PortType::Number}});
  // Here the key stands behind another one. A port remembered from the first renderer, where it
  // came first, would put the value into "pad".
  const auto again = renderer({{"pad", PortType::Number}, {"gain", PortType::Number}});
  // The renderer without the key comes between and after those that have it, so a port found
  // earlier must not be used again for it.
  for (const auto& r : {listing, other, again, other}) {
    loader.uiElementUsed(gain);
    loader.dumpToRenderer(r);
  }
  EXPECT_EQ(listing->setsOf("gain").size(), 1);
  EXPECT_EQ(again->setsOf("gain").size(), 1);
  EXPECT_TRUE(again->setsOf("pad").isEmpty());
  EXPECT_TRUE(other->sets().empty());
}

TEST_F(LoaderTest, TempoAndMeasurePositionReachOnlyListedKeys) {
  FixedClock clock;
  loader.setMasterClock(&clock);
  // All four inputs count as clock inputs by their names, but the renderer below lists only two of
  // them.
  load({{"ZAPHBPM", "QCNumberPort"},
        {"ZAPHBPMmissing", "QCNumberPort"},
        {"MeasurePosition", "QCNumberPort"},
        {"measure_position_missing", "QCNumberPort"}});
  auto r = renderer({{"ZAPHBPM", PortType::Number}, {"MeasurePosition", PortType::Number}});
  loader.dumpToRenderer(r);
  EXPECT_EQ(r->setsOf("ZAPHBPM"), QVariantList({120.0}));
  EXPECT_EQ(r->setsOf("MeasurePosition"), QVariantList({0.25}));
  EXPECT_TRUE(r->setsOf("ZAPHBPMmissing").isEmpty());
  EXPECT_TRUE(r->setsOf("measure_position_missing").isEmpty());

  // The tempo goes again only when the clock says it changed; the position
  // goes every frame.
  r->clearSets();
  clock.position = 0.5f;
  loader.dumpToRenderer(r);
  EXPECT_TRUE(r->setsOf("ZAPHBPM").isEmpty());
  EXPECT_EQ(r->setsOf("MeasurePosition"), QVariantList({0.5}));
  // 4 beats in 1 s make 240 beats per minute. The new reading alone does not send the tempo again;
  // the notification on the next line does.
  clock.duration = 1.0f;
  loader.masterClockChangedNotification();
  loader.dumpToRenderer(r);
  EXPECT_EQ(r->setsOf("ZAPHBPM"), QVariantList({240.0}));

  // A measure of 0 s has no tempo: the inputs keep the last one.
  r->clearSets();
  clock.duration = 0.0f;
  // Announced like a real change, so the missing value below comes from the zero measure and not
  // from a missing notification.
  loader.masterClockChangedNotification();
  loader.dumpToRenderer(r);
  EXPECT_TRUE(r->setsOf("ZAPHBPM").isEmpty());
  EXPECT_FALSE(QCAttributeLoader::tempoOf(clock).has_value());

  // Another composition loaded: the next frame follows its keys.
  load({{"MeasurePositionX", "QCNumberPort"}});
  // Lists the old key next to the new one, so a value sent to the old key would be recorded and
  // noticed.
  auto next =
      renderer({{"MeasurePosition", PortType::Number}, {"MeasurePositionX", PortType::Number}});
  loader.dumpToRenderer(next);
  EXPECT_TRUE(next->setsOf("MeasurePosition").isEmpty());
  EXPECT_EQ(next->setsOf("MeasurePositionX"), QVariantList({0.5}));
  // The clock is local to the test, while the loader belongs to the fixture and lives longer, so
  // the loader must stop pointing at it.
  loader.setMasterClock(nullptr);
}

TEST_F(LoaderTest, ClockAndTapInputsReachTheirKeysOnEachRenderer) {
  FixedClock clock;
  loader.setMasterClock(&clock);
  load({{"ZAPHBPM", "QCNumberPort"},
        {"MeasurePosition", "QCNumberPort"},
        {"picture", "QCGLImagePort"}});
  // Offered for image inputs. The "picture" input receives it on both renderers, and the recording
  // shows it as the word "image".
  const auto fallback = composition::PortValue::cpuImage(QImage(2, 2, QImage::Format_RGBA8888));
  // The same keys at other ports, behind one the panel does not feed.
  const RecordingRenderer::Ports orders[] = {{{"ZAPHBPM", PortType::Number},
                                              {"MeasurePosition", PortType::Number},
                                              {"picture", PortType::Image}},
                                             {{"pad", PortType::Number},
                                              {"picture", PortType::Image},
                                              {"MeasurePosition", PortType::Number},
                                              {"ZAPHBPM", PortType::Number}}};
  // Declared outside the loop because the last renderer is used again afterwards with another
  // composition.
  std::shared_ptr<RecordingRenderer> r;
  for (const auto& order : orders) {
    r = renderer(order);
    loader.dumpToRenderer(r, fallback);
    EXPECT_EQ(r->setsOf("ZAPHBPM"), QVariantList({120.0}));
    EXPECT_EQ(r->setsOf("MeasurePosition"), QVariantList({0.25}));
    EXPECT_EQ(r->setsOf("picture"), QVariantList({QStringLiteral("image")}));
    EXPECT_TRUE(r->setsOf("pad").isEmpty());
  }
  // Another composition on the same renderer: none of its inputs is listed.
  load({{"MeasurePositionX", "QCNumberPort"}});
  r->clearSets();
  loader.dumpToRenderer(r, fallback);
  EXPECT_TRUE(r->sets().empty());
  loader.setMasterClock(nullptr);
}

TEST_F(LoaderTest, ANewRendererGetsTheTempoAtOnce) {
  FixedClock clock;
  loader.setMasterClock(&clock);
  load({{"ZAPHBPM", "QCNumberPort"}});
  auto first = renderer({{"ZAPHBPM", PortType::Number}});
  auto second = renderer({{"ZAPHBPM", PortType::Number}});
  loader.dumpToRenderer(first);
  // The clock did not change and no notification came in between. The tempo must go out all the
  // same, so having sent it to the first renderer cannot count for the second.
  loader.dumpToRenderer(second);
  EXPECT_EQ(second->setsOf("ZAPHBPM"), QVariantList({120.0}));
  loader.setMasterClock(nullptr);
}

TEST_F(LoaderTest, SnapshotRoundTripAndMatching) {
  load({{"gain", "QCNumberPort", {{"inputMax", 10}}}, {"on", "QCBooleanPort"}});
  auto* slider = dynamic_cast<QKSliderControl*>(loader.findElementWithKey("gain")->view());
  auto* button = dynamic_cast<QKButton*>(loader.findElementWithKey("on")->view());
  // The false sets the value without reporting it as a move, so only the snapshot code is at work
  // here.
  slider->setValueWithRangedValue(4.0f, false);
  button->setIntValue(1, false);
  const QVariantMap saved = loader.createSnapshot();
  ASSERT_TRUE(saved.value("attributeDicts").toMap().contains("gain"));

  // Moves both controls away from the saved values, so that loading has something to put back.
  slider->setValueWithRangedValue(9.0f, false);
  button->setIntValue(0, false);
  loader.loadSnapshot(saved);
  EXPECT_NEAR(slider->rangedValue(), 4.0f, 1e-4);
  EXPECT_EQ(button->intValue(), 1);
  // Loading also brings the current snapshot up to date, without waiting for a frame.
  EXPECT_EQ(loader.currentSnapshotDict(), loader.createSnapshot());

  // Older snapshots: a slider found by "sliderName", a button by "title",
  // whatever the entries are called.
  QVariantMap sliderSnap = saved.value("attributeDicts").toMap().value("gain").toMap();
  QVariantMap buttonSnap = saved.value("attributeDicts").toMap().value("on").toMap();
  sliderSnap.remove("key");
  buttonSnap.remove("key");
  slider->setValueWithRangedValue(9.0f, false);
  button->setIntValue(0, false);
  // The entries are called "x" and "y" and hold no "key", so the slider and the button can only be
  // found through their own names inside the entries.
  loader.loadSnapshot({{"attributeDicts", QVariantMap{{"x", sliderSnap}, {"y", buttonSnap}}}});
  EXPECT_NEAR(slider->rangedValue(), 4.0f, 1e-4);
  EXPECT_EQ(button->intValue(), 1);

  // A snapshot whose "key" names no element loads nowhere.
  QVariantMap stray = sliderSnap;
  stray.insert("key", "elsewhere");
  slider->setValueWithRangedValue(9.0f, false);
  // The entry is named "gain" and still holds the slider's name, but a "key" that is present
  // decides alone. No other way of finding the element is tried, and the slider stays at 9.
  loader.loadSnapshot({{"attributeDicts", QVariantMap{{"gain", stray}}}});
  EXPECT_NEAR(slider->rangedValue(), 9.0f, 1e-4);

  // The deprecated form goes by the entries' names alone.
  loader.deprecatedLoadSnapshot(saved);
  EXPECT_NEAR(slider->rangedValue(), 4.0f, 1e-4);
}

TEST(LoaderEmptyTest, AnEmptyPanelHasNoSnapshot) {
  QCAttributeLoader loader;
  EXPECT_TRUE(loader.createSnapshot().isEmpty());
  EXPECT_FALSE(loader.hasAttributes());
  // There is nothing to load into. The check is that the call returns.
  loader.loadSnapshot({{"attributeDicts", QVariantMap{{"a", QVariantMap{{"key", "a"}}}}}});
}

TEST_F(LoaderTest, LiveSnapshotFollowsChangesMadeOnOtherThreadsOnTheMainThread) {
  load({{"gain", "QCNumberPort", {{"inputMax", 10}}}});
  auto r = renderer({{"gain", PortType::Number}});
  auto* slider = dynamic_cast<QKSliderControl*>(loader.findElementWithKey("gain")->view());
  slider->setValueWithRangedValue(6.0f, true);
  loader.setLiveUpdating(true);
  // Taken with live updating on and the move to 6 still waiting in the queue, as the reference for
  // what the refresh must change.
  const QVariantMap before = loader.currentSnapshotDict();
  // Delivered on another thread: the live snapshot is refreshed later, on
  // the main thread, once.
  std::thread render([&] { loader.dumpToRenderer(r); });
  // Once the thread has ended the delivery is complete, so a snapshot that is still the old one
  // shows that the refresh was left to the main thread.
  render.join();
  EXPECT_EQ(loader.currentSnapshotDict(), before);
  // Runs the work queued for the main thread until the snapshot matches the panel, for 2 s at
  // most.
  EXPECT_TRUE(MainThread::processUntil(
      [&] { return loader.currentSnapshotDict() == loader.createSnapshot(); }, 2.0));
  EXPECT_NE(loader.currentSnapshotDict(), before);
}

// A change delivered on the render thread asks the main thread for the live
// snapshot; the panel deleted before that turn comes (its layer deleted)
// refuses it.
TEST_F(LoaderTest, ALiveSnapshotAskedForWhenThePanelIsDeletedIsNotTaken) {
  load({{"gain", "QCNumberPort", {{"inputMax", 10}}}});
  auto r = renderer({{"gain", PortType::Number}});
  auto* slider = dynamic_cast<QKSliderControl*>(loader.findElementWithKey("gain")->view());
  slider->setValueWithRangedValue(6.0f, true);
  loader.setLiveUpdating(true);
  const QVariantMap before = loader.currentSnapshotDict();
  std::thread render([&] { loader.dumpToRenderer(r); });
  render.join();
  // Read before the panel is deleted, so that the rise awaited below can be put down to this
  // refresh.
  const std::uint64_t lateBefore = Lifetime::lateCalls();
  // The render thread has ended, so the refresh is already waiting, and the main thread has not
  // yet run its queue. The deletion therefore comes between the request and its turn.
  loader.prepareToBeDeleted();
  // An unchanged snapshot alone could also mean that the refresh has not come yet. The rising
  // count of late calls shows that it came and was turned away.
  EXPECT_TRUE(MainThread::processUntil([&] { return Lifetime::lateCalls() > lateBefore; }, 2.0))
      << "the refresh never came, or ran";
  EXPECT_EQ(loader.currentSnapshotDict(), before);
}

TEST_F(LoaderTest, NothingIsQueuedOnceRemovedOrDeleted) {
  load({{"gain", "QCNumberPort"}});
  // Keeps the element alive after the panel has dropped it, like a control that reports a move too
  // late. Such a report must queue nothing.
  auto kept = loader.findElementWithKey("gain");
  loader.removeAllExistingElements();
  loader.uiElementUsed(kept);
  EXPECT_EQ(loader.handOff().pendingCount(), 0);
  loader.prepareToBeDeleted();
  LogCapture log;
  // Limits on repeated messages that were used up earlier could hold back the line expected here.
  Log::resetLimits();
  loader.dumpToRenderer(renderer({}));
  EXPECT_TRUE(log.contains("dumpToRenderer after deleted"));
}

// --- The hand-off alone ---------------------------------------------------------

struct Delivered {
  std::vector<std::pair<QString, double>> values;
  // The returned function points back to this object, which has to live as long as the function is
  // used. It casts without a check, so only FakeElement may be queued in tests that use it, and it
  // reads the number at delivery, not at queueing.
  QCElementHandOff::Deliver function() {
    return [this](const std::shared_ptr<QCPanelElement>& element) {
      values.emplace_back(element->key(), static_cast<FakeElement&>(*element).number.load());
    };
  }
};

TEST(HandOffTest, ABusyASendsToBAndBothBusyDeliverNothingAndLoseNothing) {
  QCElementHandOff handOff;
  auto a = std::make_shared<FakeElement>("a");
  auto b = std::make_shared<FakeElement>("b");
  Delivered delivered;

  handOff.lockA().lock();  // the render thread holds A
  // This thread holds A, so the sender has to be another one to find it busy. The join comes
  // before A is unlocked, and a sender that waited for A would therefore hang the test.
  std::thread sender([&] { handOff.queue(a); });
  sender.join();  // went to B without waiting
  handOff.lockA().unlock();
  EXPECT_EQ(handOff.deliver(delivered.function()), 1);

  handOff.queue(b);
  handOff.lockA().lock();
  handOff.lockB().lock();
  // With both locks taken the delivery must return 0 at once instead of waiting. The element
  // queued before stays where it is and is counted as pending afterwards.
  std::thread render([&] { EXPECT_EQ(handOff.deliver(delivered.function()), 0); });
  render.join();
  handOff.lockB().unlock();
  handOff.lockA().unlock();
  EXPECT_EQ(handOff.pendingCount(), 1);
  // Changed after queueing, and still the value that arrives, because an element is read when it
  // is delivered.
  b->number = 3;
  EXPECT_EQ(handOff.deliver(delivered.function()), 1);
  ASSERT_EQ(delivered.values.size(), 2u);
  EXPECT_EQ(delivered.values[0].first, "a");
  EXPECT_EQ(delivered.values[1], std::make_pair(QString("b"), 3.0));
}

// A held element changed while the render thread held A, then again once A
// was free, waits in both lists: it arrives once, with its latest value.
// Places beyond the first 64 are kept as well as the first ones.
TEST(HandOffTest, AHeldElementWaitingInBothListsArrivesOnce) {
  QCElementHandOff handOff;
  std::vector<std::shared_ptr<FakeElement>> elements;
  // 70 elements fill the first 64 places and go on into the next group, so place 5 stands for the
  // first and place 66 for the second.
  for (int i = 0; i < 70; ++i)
    elements.push_back(std::make_shared<FakeElement>(QStringLiteral("k%1").arg(i)));
  for (const auto& element : elements) handOff.hold(element);
  for (const int place : {5, 66}) {
    SCOPED_TRACE(place);
    const std::shared_ptr<FakeElement>& element = elements[std::size_t(place)];
    handOff.lockA().lock();
    std::thread sender([&] { handOff.queue(element); });
    sender.join();  // into B
    handOff.lockA().unlock();
    // Set between the two queueings. The single delivery must carry this number, whichever list
    // the element is taken from.
    element->number = place;
    handOff.queue(element);  // into A
    // The element waits in both lists but is counted once.
    EXPECT_EQ(handOff.pendingCount(), 1);
    Delivered delivered;
    EXPECT_EQ(handOff.deliver(delivered.function()), 1);
    const std::vector<std::pair<QString, double>> expected{{element->key(), double(place)}};
    EXPECT_EQ(delivered.values, expected);
    EXPECT_EQ(handOff.pendingCount(), 0);
  }
  handOff.letGoOfAll();
}

TEST(HandOffTest, AnElementWaitsOnceAndIsQueuedAgainAfterDeliveryOrClear) {
  for (const bool held : {false, true}) {
    SCOPED_TRACE(held ? "held by the hand-off" : "carried with a reference");
    QCElementHandOff handOff;
    auto a = std::make_shared<FakeElement>("a");
    if (held) handOff.hold(a);
    // Taken after hold(), so the reference of the hand-off is already included for a held element.
    const long owners = a.use_count();
    Delivered delivered;
    for (int i = 0; i < 3; ++i) handOff.queue(a);
    EXPECT_EQ(handOff.pendingCount(), 1);
    // A held element waits by its place and needs no further reference. One that is not held is
    // kept alive by an extra reference while it waits, which is given back on delivery.
    EXPECT_EQ(a.use_count(), held ? owners : owners + 1);
    EXPECT_EQ(handOff.deliver(delivered.function()), 1);
    EXPECT_EQ(a.use_count(), owners);
    handOff.queue(a);
    EXPECT_EQ(handOff.pendingCount(), 1);
    // Drops the waiting element without delivering it. Its mark as waiting has to go too, or the
    // next queue() would take it for a repeat and its change would be lost.
    handOff.clear();
    EXPECT_EQ(handOff.pendingCount(), 0);
    a->number = 5;
    handOff.queue(a);
    EXPECT_EQ(handOff.deliver(delivered.function()), 1);
    // Two deliveries from three rounds of queueing, since the cleared round delivered nothing.
    ASSERT_EQ(delivered.values.size(), 2u);
    EXPECT_EQ(delivered.values[1], std::make_pair(QString("a"), 5.0));
  }
}

TEST(HandOffTest, HeldElementsArriveOnceEachInTheOrderHeldThenCarriedOnesInTheOrderQueued) {
  QCElementHandOff handOff;
  std::vector<std::shared_ptr<FakeElement>> elements;
  for (const char* key : {"a", "b", "c", "d", "e"})
    elements.push_back(std::make_shared<FakeElement>(key));
  handOff.hold(elements[3]);  // held out of order: d, then b
  handOff.hold(elements[1]);
  for (std::size_t i = 0; i < elements.size(); ++i) {
    elements[i]->number = double(i);
    // Queued twice to show that repeats are dropped for held and carried elements alike.
    handOff.queue(elements[i]);
    handOff.queue(elements[i]);
  }
  Delivered delivered;
  EXPECT_EQ(handOff.deliver(delivered.function()), 5);
  // The held ones come first in the order of hold(), so d stands before b although b was queued
  // earlier. Then a, c and e follow in the order they were queued.
  const std::vector<std::pair<QString, double>> expected{
      {"d", 3.0}, {"b", 1.0}, {"a", 0.0}, {"c", 2.0}, {"e", 4.0}};
  EXPECT_EQ(delivered.values, expected);
  handOff.letGoOfAll();
  // A count of 1 is the vector's own reference, so neither the hold nor the queue has kept
  // anything.
  for (const auto& element : elements)
    EXPECT_EQ(element.use_count(), 1) << element->key().toStdString();
}

TEST(HandOffTest, LettingGoEmptiesTheListsAndReleasesOnTheMainThreadOnceADeliveryEnds) {
  QCElementHandOff handOff;
  auto element = std::make_shared<FakeElement>("a");
  // Tells when the element is freed without keeping it alive.
  std::weak_ptr<FakeElement> weak = element;
  handOff.hold(element);
  handOff.queue(element);
  handOff.letGoOfAll();
  EXPECT_EQ(handOff.pendingCount(), 0);
  EXPECT_EQ(element.use_count(), 1);
  // No longer held: queued again, with a reference, and delivered.
  handOff.queue(element);
  EXPECT_EQ(element.use_count(), 2);
  Delivered delivered;
  EXPECT_EQ(handOff.deliver(delivered.function()), 1);

  // A held element being delivered stays until its delivery ends.
  handOff.hold(element);
  handOff.queue(element);
  // Two marks of the render thread: the first says that the delivery has begun, the second turns
  // false just before it ends.
  std::atomic<bool> inDelivery{false};
  std::atomic<bool> delivering{true};
  std::thread render([&] {
    handOff.deliver([&](const std::shared_ptr<QCPanelElement>& held) {
      inDelivery = true;
      // Gives the main thread time to call letGoOfAll() while the element is still in use. The key
      // is read after the pause, when an element released too early would be gone.
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      EXPECT_EQ(held->key(), "a");
      delivering = false;
    });
  });
  while (!inDelivery.load()) std::this_thread::yield();
  // Gives up the test's own reference, so that the hold of the hand-off is what keeps the element
  // alive.
  element.reset();
  handOff.letGoOfAll();
  // letGoOfAll() may return only after the running delivery has ended, so the mark is already
  // false here.
  EXPECT_FALSE(delivering.load());
  EXPECT_TRUE(weak.expired());  // released here, on the main thread
  render.join();
}

TEST(HandOffTest, AnElementWhosePanelLetGoIsReleasedOnTheMainThread) {
  QCElementHandOff handOff;
  auto element = std::make_shared<FakeElement>("a");
  std::weak_ptr<FakeElement> weak = element;
  handOff.queue(element);
  // The waiting list now has the last reference. Without further care the element would be freed
  // on the render thread right after its delivery.
  element.reset();
  std::thread render([&] { handOff.deliver([](const auto&) {}); });
  render.join();
  EXPECT_FALSE(weak.expired());  // still held, by work queued for the main thread
  // Running the queue of the main thread carries out the release.
  EXPECT_TRUE(MainThread::processUntil([&] { return weak.expired(); }, 2.0));
}

// Senders on a MIDI-like thread and the main thread, a simulated render
// thread delivering: each key's last value arrives, nothing is lost, and
// the render thread never waits (run under ThreadSanitizer too).
TEST(HandOffTest, SendersOnTwoThreadsAndARenderThread) {
  QCAttributeLoader loader;
  auto composition = QKQCComposition::compositionWithFile(
      ParamsFixtures::writeComposition(TestEnvironment::makeTempDir(), "c.qtz",
                                       {{"midi", "QCNumberPort"}, {"main", "QCNumberPort"}}));
  loader.loadAttributesForComposition(composition);
  // Elements made by the test under the same keys as the inputs, so they can be queued straight
  // from any thread without a control.
  auto midiElement = std::make_shared<FakeElement>("midi");
  auto mainElement = std::make_shared<FakeElement>("main");
  loader.handOff().hold(midiElement);  // one queued by place, one with a reference
  auto r = std::make_shared<RecordingRenderer>(
      RecordingRenderer::Ports{{"midi", PortType::Number}, {"main", PortType::Number}});
  constexpr int kMoves = 2000;
  std::atomic<bool> sending{true};
  std::thread render([&] {
    while (sending.load()) loader.dumpToRenderer(r);
    // One more frame after the senders have stopped, for what was queued during the last pass of
    // the loop.
    loader.dumpToRenderer(r);
  });
  std::thread midi([&] {
    for (int i = 1; i <= kMoves; ++i) {
      // The number is set before the element is queued. A delivery that falls between the two
      // already carries the new number, and the queueing that follows makes sure that the last
      // number is sent.
      midiElement->number = i;
      loader.uiElementUsed(midiElement);
    }
  });
  for (int i = 1; i <= kMoves; ++i) {
    mainElement->number = i;
    loader.uiElementUsed(mainElement);
  }
  midi.join();
  // Cleared only when both senders are done, so the frames after it see all the changes.
  sending = false;
  render.join();
  // Delivers from this thread whatever might still wait, so the lists must be empty afterwards.
  loader.dumpToRenderer(r);
  const QVariantList midiValues = r->setsOf("midi");
  const QVariantList mainValues = r->setsOf("main");
  ASSERT_FALSE(midiValues.isEmpty());
  ASSERT_FALSE(mainValues.isEmpty());
  // Only the last value is certain. Numbers in between may be skipped, because an element that
  // already waits is not queued a second time.
  EXPECT_EQ(midiValues.last().toDouble(), kMoves);
  EXPECT_EQ(mainValues.last().toDouble(), kMoves);
  EXPECT_EQ(loader.handOff().pendingCount(), 0);
}

}  // namespace
