// Designer-form panels: controls found by their "key", tab views bound to an
// index input or kept in snapshots only, the form's own size in the scroll
// view, and forms read from ".ui" files when the build reads them.
#include "framework/controls/QKButton.h"
#include "framework/controls/QKNSTabView.h"
#include "framework/controls/QKSliderControl.h"
#include "framework/params/CIColorElement.h"
#include "framework/params/CIPopUpElement.h"
#include "framework/params/CIPositionElement.h"
#include "framework/params/CIRectangleElement.h"
#include "framework/params/QCAttributeLoader.h"
#include "framework/params/QCElementFactories.h"
#include "framework/params/QCFormElementSlot.h"
#include "framework/params/QCFormLoader.h"
#include "framework/params/QCTabViewElement.h"
#include "framework/params/QKQCScrollView.h"
#include "framework/render/QKQCComposition.h"
#include "framework/taps/QKTapManager.h"
#include "platform/foundation/MainThread.h"
#include "tests/framework/params/ParamsFixtures.h"
#include "tests/support/LogCapture.h"
#include "tests/support/Screenshot.h"
#include "tests/support/TestEnvironment.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QLabel>
#include <QPointer>
#include <QScrollBar>
#include <QTabWidget>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using composition::PortType;
using ParamsFixtures::Input;

namespace {

// Keys come back in the array's own order, so comparing them with a list checks the order of the
// elements as well as which ones are there.
QStringList keysOf(const std::vector<std::shared_ptr<QCPanelElement>>& elements) {
  QStringList keys;
  for (const auto& element : elements) keys << element->key();
  return keys;
}

// A form of 400 x 300: the slider "amount" on top, a button "on" inside a
// plain tab widget's second page, the learnable tab view "mode" (three
// tabs) and the learnable tab view "layout" (two tabs) that no input names.
struct Form {
  // Everything hangs under top, which has no parent here. This struct deletes nothing itself: the
  // tree is left to the loader that is given top.
  Form() : top(new QWidget) {
    top->resize(400, 300);
    slider = new QKSliderControl(top);
    slider->setGeometry(10, 10, 300, 20);
    slider->setProperty("key", "amount");
    // This tab widget is a plain Qt one without a "key", so it is only scenery. The button sits on
    // its second page, which is not the current one, and so checks that the search also goes into
    // hidden pages.
    auto* pages = new QTabWidget(top);
    pages->setGeometry(10, 40, 300, 80);
    pages->addTab(new QLabel("first"), "First");
    auto* second = new QWidget;
    button = new QKButton(second);
    button->setProperty("key", "on");
    pages->addTab(second, "Second");
    mode = tabView("mode", {"A", "B", "C"}, 130);
    layout = tabView("layout", {"Wide", "Tall"}, 210);
  }
  // Makes a tab view with one label page per title and the given key. The number of titles is the
  // number of tabs, and so the number of tab buttons the tests later index.
  QKNSTabView* tabView(const char* key, const QStringList& titles, int y) {
    auto* tabs = new QKNSTabView(top);
    tabs->setGeometry(10, y, 300, 70);
    for (const QString& title : titles) tabs->addTab(new QLabel(title), title);
    tabs->setProperty("key", key);
    return tabs;
  }
  QWidget* top;
  // Guarded pointers read as null once their widget is destroyed, whoever destroys it. The plain
  // top pointer does not, which is why the removal test makes a guarded copy of it.
  QPointer<QKSliderControl> slider;
  QPointer<QKButton> button;
  QPointer<QKNSTabView> mode;
  QPointer<QKNSTabView> layout;
};

// Pairs a composition of four inputs with the form above. Three inputs have a control on the form,
// "missing" has none, and the form's "layout" has no input, so both kinds of mismatch are present
// in each test.
class FormPanelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The inputs are deliberately not in alphabetical order. "amount" has a range of 0 to 2 and
    // starts at 1.5, and "on" starts true; the first test looks for these values in the controls.
    const QString path = ParamsFixtures::writeComposition(
        TestEnvironment::makeTempDir(), QStringLiteral("form.qtz"),
        {{"amount", "QCNumberPort", {{"inputMin", 0.0}, {"inputMax", 2.0}}, 1.5},
         {"on", "QCBooleanPort", {}, true},
         {"mode", "QCIndexPort"},
         {"missing", "QCNumberPort"}});
    composition = QKQCComposition::compositionWithFile(path);
    // A fatal failure here ends the set-up, and the test body is then not run, so the loader is
    // not given a null composition.
    ASSERT_TRUE(composition);
    loader.loadAttributesForComposition(composition, form.top);
  }

  QCAttributeLoader loader;
  std::shared_ptr<QKQCComposition> composition;
  Form form;
};

TEST_F(FormPanelTest, ControlsAreFoundByKeyAndNothingIsMade) {
  EXPECT_EQ(loader.topNibView(), form.top);
  // The order is that of the keys, not of the file, which has "on" before "mode". The indices 0, 1
  // and 2 used below rely on this.
  EXPECT_EQ(keysOf(loader.elementArray()), QStringList({"amount", "mode", "on"}))
      << "an input the form does not show is left out";
  EXPECT_EQ(keysOf(loader.tabViewArray()), QStringList({"layout"}));
  EXPECT_EQ(loader.elementArray()[0]->view(), form.slider.data());
  EXPECT_EQ(loader.elementArray()[1]->view(), form.mode.data());
  EXPECT_EQ(loader.elementArray()[2]->view(), form.button.data());
  // The search goes through the whole tree under the loader. The one slider it finds is the form's
  // own, which also shows that the form now sits inside the loader.
  EXPECT_EQ(loader.findChildren<QKSliderControl*>().size(), 1) << "no control was made";
  // Found controls start from the input's description.
  EXPECT_FLOAT_EQ(form.slider->rangedValue(), 1.5f);
  // The input's true arrives at the button as the integer 1.
  EXPECT_EQ(form.button->intValue(), 1);
  EXPECT_EQ(form.mode->buttonArray().size(), 3u) << "the tab view got its tab buttons";
}

TEST_F(FormPanelTest, ABoundTabViewHandsItsIndexToTheRenderer) {
  // The renderer has a port for "layout" too. Its empty list of sets therefore comes from the
  // loader not sending the value, not from a port being absent.
  auto renderer = std::make_shared<RecordingRenderer>(
      RecordingRenderer::Ports{{"mode", PortType::Index}, {"layout", PortType::Index}});
  // Buttons count from 0 like the tabs, so pressing the last of three selects index 2, the value
  // expected at the renderer.
  form.mode->buttonArray().at(2)->setIntValue(1, true);
  form.layout->buttonArray().at(1)->setIntValue(1, true);
  ASSERT_TRUE(MainThread::processUntil([&] { return form.layout->currentIndex() == 1; }, 2.0));
  // A condition that is always false keeps the main thread processing for the full 0.05 seconds.
  // This gives work still pending for "mode" time to arrive before the dump; the result is of no
  // interest.
  MainThread::processUntil([] { return false; }, 0.05);
  loader.dumpToRenderer(renderer);
  // The list must hold exactly one value, so a second set of the same index in one dump would fail
  // as well.
  EXPECT_EQ(renderer->setsOf("mode"), QVariantList{2});
  EXPECT_TRUE(renderer->setsOf("layout").isEmpty()) << "a tab view bound to no input sets nothing";
}

TEST_F(FormPanelTest, UnboundTabViewsKeepTheirStateInTheSnapshot) {
  // Taken while "layout" is still on its first tab, so index 0 is the state that loading it has to
  // bring back.
  const QVariantMap snapshot = loader.createSnapshot();
  EXPECT_EQ(snapshot.value("attributeDicts").toMap().keys(), QStringList({"amount", "mode", "on"}));
  ASSERT_EQ(snapshot.value("tabViewsDict").toMap().keys(), QStringList({"layout"}));
  EXPECT_EQ(loader.findTabViewWithKey("layout")->view(), form.layout.data());
  EXPECT_FALSE(loader.findTabViewWithKey("mode")) << "a bound tab view is an element";

  // The tab view must really have moved to index 1 first. Without this wait the check after
  // loading could pass simply because the index had not yet left 0.
  form.layout->buttonArray().at(1)->setIntValue(1, true);
  ASSERT_TRUE(MainThread::processUntil([&] { return form.layout->currentIndex() == 1; }, 2.0));
  loader.loadSnapshot(snapshot);
  EXPECT_TRUE(MainThread::processUntil([&] { return form.layout->currentIndex() == 0; }, 2.0));

  // A change of the tab view's buttons reaches the live snapshot.
  loader.setLiveUpdating(true);
  // The index is already back at 0. What changes here is a button's threshold, so the live
  // snapshot has to follow the settings of the buttons and not just the selected tab.
  form.layout->buttonArray().at(0)->setThreshVal(0.25f);
  ASSERT_TRUE(
      MainThread::processUntil([&] { return loader.currentSnapshotDict() != snapshot; }, 2.0));
  EXPECT_TRUE(loader.currentSnapshotDict().value("tabViewsDict").toMap().contains("layout"));
}

TEST_F(FormPanelTest, TheFormKeepsItsSizeAndScrollsWhereItOverflows) {
  EXPECT_EQ(loader.size(), QSize(400, 300)) << "the panel takes the form's size";
  EXPECT_EQ(loader.topNibViewNativeSize(), QSizeF(400, 300));
  QKQCScrollView view;
  // At 200 x 150 the frame is smaller than the 400 x 300 form in both directions, so both scroll
  // bars are needed and the form is not squeezed.
  view.setFrame(QRect(0, 0, 200, 150));
  view.setDocumentView(&loader);
  view.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
  view.updateContents();
  EXPECT_EQ(view.horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
  EXPECT_EQ(view.verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
  EXPECT_EQ(loader.size(), QSize(400, 300));
  // Now the frame is larger both ways. The policies are read with no further updateContents call,
  // so setFrame has to bring them up to date by itself.
  view.setFrame(QRect(0, 0, 600, 500));
  EXPECT_EQ(view.horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
  EXPECT_EQ(view.verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
  EXPECT_EQ(loader.size(), view.viewport()->size()) << "a larger view is filled";
  // The loader is a member of the fixture and outlives this local view, so it is detached before
  // the view goes.
  view.setDocumentView(nullptr);
}

TEST_F(FormPanelTest, RemovingTheElementsLetsTheFormGo) {
  // This guarded copy turns null only when the widget is really destroyed, which is more than the
  // loader merely forgetting it.
  QPointer<QWidget> top = form.top;
  loader.removeAllExistingElements();
  EXPECT_FALSE(loader.topNibView());
  EXPECT_TRUE(loader.elementArray().empty());
  EXPECT_TRUE(loader.tabViewArray().empty());
  EXPECT_TRUE(loader.createSnapshot().isEmpty());
  // Widgets dropped with deleteLater wait for a deferred-delete event. Sending those events
  // directly, for all receivers, carries out the deletion without returning to an event loop.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_FALSE(top);
}

// The boxed elements take the place of the slots a form gives them: the
// element the input asks for, with the slot's frame and place in its
// layout; a slot naming another element class drives nothing.
TEST(FormSlotTest, BoxedElementsTakeTheirSlotsPlace) {
  // It is declared before the loader and so is destroyed after it, and outlives the tap element
  // the loader holds.
  QKTapManager taps;  // adopts the image slot's tap, as ZAPH's does
  const QString path = ParamsFixtures::writeComposition(
      TestEnvironment::makeTempDir(), QStringLiteral("slots.qtz"),
      {{"tint", "QCColorPort"},
       {"handXY", "QCStructurePort"},
       {"cropRect", "QCStructurePort"},
       {"mode", "QCIndexPort", {{"indexLabels", QStringList{"One", "Two"}}}},
       {"image", "QCGLImagePort"},
       {"wrong", "QCColorPort"}});
  auto composition = QKQCComposition::compositionWithFile(path);
  ASSERT_TRUE(composition);
  auto* top = new QWidget;
  top->resize(320, 400);
  auto* column = new QWidget(top);
  column->setGeometry(0, 0, 320, 400);
  auto* layout = new QVBoxLayout(column);
  struct Slot {
    const char* className;
    const char* key;
  };
  // "handXY" uses the general slot class, which leaves the choice of element to the input. "wrong"
  // asks for a position element while its input is a colour, so the two cannot be matched.
  const Slot slots[] = {{"CIColorElement", "tint"},         {"QCFormElementSlot", "handXY"},
                        {"CIRectangleElement", "cropRect"}, {"CIPopUpElement", "mode"},
                        {"QCTapElement", "image"},          {"CIPositionElement", "wrong"}};
  for (const Slot& slot : slots) {
    QWidget* made = QCElementFactories::createFormWidget(slot.className, column);
    ASSERT_TRUE(made) << slot.className;
    // The object name lets findChild reach the slot for its frame below, while the "key" property
    // is what ties it to an input.
    made->setObjectName(slot.key);
    made->setProperty("key", slot.key);
    made->setMinimumHeight(40);
    layout->addWidget(made);
  }
  // A layout normally does its work when the widget is shown. Activating it now gives the slots
  // their real frames, so what is recorded next is worth comparing.
  layout->activate();
  // The frames are recorded before loading, since the slots that match are replaced then and their
  // geometry can no longer be asked for.
  QMap<QString, QRect> frames;
  for (const Slot& slot : slots)
    frames[slot.key] = column->findChild<QWidget*>(slot.key)->geometry();

  // The capture has to start before the load, because the message about the mismatched slot is
  // written during it.
  LogCapture log;
  QCAttributeLoader loader;
  loader.loadAttributesForComposition(composition, top);
  EXPECT_EQ(keysOf(loader.elementArray()),
            QStringList({"cropRect", "handXY", "image", "mode", "tint"}));
  EXPECT_FALSE(log.lines().filter("wrong").isEmpty()) << "the mismatched slot is logged";
  struct Expected {
    const char* key;
    bool (*isKind)(QCPanelElement*);
  };
  // The lambdas capture nothing and so convert to plain function pointers. The tap is recognised
  // by isTap() and the others by a cast to their class.
  const Expected expected[] = {
      {"tint", [](QCPanelElement* e) { return dynamic_cast<CIColorElement*>(e) != nullptr; }},
      {"handXY", [](QCPanelElement* e) { return dynamic_cast<CIPositionElement*>(e) != nullptr; }},
      {"cropRect",
       [](QCPanelElement* e) { return dynamic_cast<CIRectangleElement*>(e) != nullptr; }},
      {"mode", [](QCPanelElement* e) { return dynamic_cast<CIPopUpElement*>(e) != nullptr; }},
      {"image", [](QCPanelElement* e) { return e->isTap(); }},
  };
  for (const Expected& e : expected) {
    // Each element is found by its key, then its box is held against the slot it replaced: the
    // same parent, the same frame, a place in the layout and the same "key" property.
    const auto element = loader.findElementWithKey(e.key);
    ASSERT_TRUE(element) << e.key;
    EXPECT_TRUE(e.isKind(element.get())) << e.key;
    QWidget* box = element->view();
    EXPECT_EQ(box->parentWidget(), column) << e.key;
    EXPECT_EQ(box->geometry(), frames[e.key]) << e.key;
    EXPECT_GE(layout->indexOf(box), 0) << e.key;
    EXPECT_EQ(box->property("key").toString(), e.key);
  }
  // Replaced slots may still be waiting for deferred deletion. They are cleared here so that the
  // count sees only slots that stay: one, for "wrong".
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(column->findChildren<QCFormElementSlot*>().size(), 1u) << "only the wrong one stays";

  // An adopted element drives its input.
  auto renderer = std::make_shared<RecordingRenderer>(
      RecordingRenderer::Ports{{"tint", PortType::Color}, {"mode", PortType::Index}});
  auto colour = std::dynamic_pointer_cast<CIColorElement>(loader.findElementWithKey("tint"));
  colour->setColorWithRed(1, 0.5f, 0);
  // The colour is set from code, so the loader is told of the use by hand before the dump. The
  // colour (1, 0.5, 0) must then arrive once, with an alpha of 1.
  loader.uiElementUsed(colour);
  loader.dumpToRenderer(renderer);
  ASSERT_EQ(renderer->setsOf("tint").size(), 1);
  EXPECT_EQ(renderer->setsOf("tint")[0].value<QColor>(), QColor::fromRgbF(1, 0.5f, 0, 1));
  loader.show();
  saveScreenshot(loader.grab().toImage(), "form-slots");
}

TEST(GeneratedPanelScrollTest, AGeneratedPanelTakesTheViewsWidthAndScrollsVertically) {
  const QString path = ParamsFixtures::writeComposition(
      TestEnvironment::makeTempDir(), QStringLiteral("gen.qtz"),
      {{"a", "QCNumberPort"}, {"b", "QCNumberPort"}, {"c", "QCBooleanPort"}});
  auto composition = QKQCComposition::compositionWithFile(path);
  ASSERT_TRUE(composition);
  QCAttributeLoader loader;
  // Without a form the loader makes the controls itself, and the panel's height follows from its
  // rows instead of from a designed size.
  loader.loadAttributesForComposition(composition);
  {
    // The inner block destroys the view while the loader is still alive, so the checks after it
    // can see in what state the panel was left.
    QKQCScrollView view;
    view.setFrame(QRect(0, 0, 240, 60));
    view.setDocumentView(&loader);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    view.updateContents();
    EXPECT_EQ(view.horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    EXPECT_EQ(view.verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    EXPECT_EQ(loader.width(), view.viewport()->width());
    // Three rows and two gaps of 4 make 20 + 4 + 20 + 4 + 30 = 78. That is more than the frame's
    // 60, hence the vertical bar.
    EXPECT_EQ(loader.height(), 20 + 4 + 20 + 4 + 30);
    view.setFrame(QRect(0, 0, 300, 60));
    EXPECT_EQ(loader.width(), view.viewport()->width()) << "the panel follows the view's width";
  }
  // The scroll view gave the panel back as it went.
  EXPECT_EQ(loader.parentWidget(), nullptr);
  // The elements belong to the loader and must outlive the view that showed them.
  EXPECT_EQ(loader.elementArray().size(), 3u);
}

// A form of 320 x 160 with a slider for "amount" and a tab view for "mode". The keys carry
// stdset="0", which marks them as dynamic properties, as the widget classes declare no "key" of
// their own. The customwidgets part names the base of each custom class, and marks the tab view as
// a container so that it can hold pages.
const char kForm[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<ui version="4.0">
 <class>Panel</class>
 <widget class="QWidget" name="Panel">
  <property name="geometry"><rect><x>0</x><y>0</y><width>320</width><height>160</height></rect></property>
  <widget class="QKSliderControl" name="amountSlider">
   <property name="geometry"><rect><x>10</x><y>10</y><width>300</width><height>20</height></rect></property>
   <property name="key" stdset="0"><string>amount</string></property>
  </widget>
  <widget class="QKNSTabView" name="modes">
   <property name="geometry"><rect><x>10</x><y>40</y><width>300</width><height>100</height></rect></property>
   <property name="key" stdset="0"><string>mode</string></property>
   <widget class="QWidget" name="first"><attribute name="title"><string>One</string></attribute></widget>
   <widget class="QWidget" name="second"><attribute name="title"><string>Two</string></attribute></widget>
  </widget>
 </widget>
 <customwidgets>
  <customwidget><class>QKSliderControl</class><extends>QWidget</extends><header>QKSliderControl.h</header></customwidget>
  <customwidget><class>QKNSTabView</class><extends>QTabWidget</extends><header>QKNSTabView.h</header><container>1</container></customwidget>
 </customwidgets>
</ui>
)";

TEST(FormFileTest, AFormFileBecomesThePanel) {
  if (!QCFormLoader::available()) GTEST_SKIP() << "this build reads no Designer forms";
  const QString dir = TestEnvironment::makeTempDir();
  const QString path = ParamsFixtures::writeComposition(
      dir, QStringLiteral("Glow.qtz"), {{"amount", "QCNumberPort"}, {"mode", "QCIndexPort"}});
  QFile form(dir + "/Glow.ui");
  ASSERT_TRUE(form.open(QIODevice::WriteOnly));
  form.write(kForm);
  // Closing writes out what is still buffered, so the form loader reads the whole text.
  form.close();
  QString error;
  QWidget* top = QCFormLoader::load(form.fileName(), &error);
  // Should the form not load, the reader's own message is shown with the failure.
  ASSERT_TRUE(top) << error.toStdString();
  auto composition = QKQCComposition::compositionWithFile(path);
  QCAttributeLoader loader;
  loader.loadAttributesForComposition(composition, top);
  EXPECT_EQ(keysOf(loader.elementArray()), QStringList({"amount", "mode"}));
  EXPECT_TRUE(qobject_cast<QKSliderControl*>(loader.elementArray()[0]->view()));
  auto* modes = qobject_cast<QKNSTabView*>(loader.elementArray()[1]->view());
  ASSERT_TRUE(modes);
  EXPECT_EQ(modes->count(), 2);
  // The two pages come from the file and not from addTab calls in the test, yet each must still
  // get its tab button.
  EXPECT_EQ(modes->buttonArray().size(), 2u);
  EXPECT_EQ(loader.size(), QSize(320, 160));
  loader.resize(320, 160);
  loader.show();
  saveScreenshot(loader.grab().toImage(), "form-panel");
}

// A failed read gives a null widget and a non-empty message, so a caller can tell the two outcomes
// apart by the pointer and has something to show.
TEST(FormFileTest, AMissingFormIsReportedAndReadsNothing) {
  QString error;
  EXPECT_FALSE(QCFormLoader::load(TestEnvironment::makeTempDir() + "/none.ui", &error));
  EXPECT_FALSE(error.isEmpty());
}

}  // namespace
