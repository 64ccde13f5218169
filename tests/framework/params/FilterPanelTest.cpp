/*
 * Tests that a filter's attribute table turns into a panel of controls, and that what those
 * controls hold reaches the filter and the picture. A probe filter with mixed attributes keeps its
 * inputs, so a test can read back what it was handed. The first half needs no drawing: the fixture
 * loads the probe into a loader, a test moves controls, and dumpToFilter() hands the values over.
 * The second half puts the same probe in a QKCIGLAttrContext, draws on the render thread and
 * checks pixels. In both, the probe must be registered before anything asks for it by name.
 */
#include "framework/controls/QKButton.h"
#include "framework/controls/QKSliderControl.h"
#include "framework/params/CIAttributeLoader.h"
#include "framework/params/CIColorElement.h"
#include "framework/params/CIPositionElement.h"
#include "framework/params/CIRectangleElement.h"
#include "framework/params/CITapElement.h"
#include "framework/params/QCButtonElement.h"
#include "framework/params/QCElementHandOff.h"
#include "framework/params/QCSliderElement.h"
#include "framework/params/QKCIGLAttrContext.h"
#include "framework/params/QKPositionUI.h"
#include "framework/render/QKBufferHolder.h"
#include "framework/taps/QKRTapMenuController.h"
#include "framework/taps/QKRTapStub.h"
#include "framework/taps/QKTapManager.h"
#include "platform/image/FilterKeys.h"
#include "platform/image/FilterRegistry.h"
#include "platform/image/ImageContext.h"
#include "framework/datasource/DSFloatInfrequent.h"
#include "framework/datasource/DataSourceController.h"
#include "tests/framework/controls/SliderFakes.h"
#include "tests/framework/taps/TapFixtures.h"
#include "tests/support/GLTest.h"
#include "tests/support/LogCapture.h"

#include <QApplication>
#include <QVector2D>
#include <QVector4D>

#include <thread>
#include <gtest/gtest.h>

using namespace FilterKeys;
using ElementKind = CIAttributeLoader::ElementKind;

namespace {

// A filter that keeps what it is given and, as its output, shows its input
// image (or, with `dot`, a 2 × 2 red dot at its centre).
class ProbeFilter : public image::Filter {
 public:
  using image::Filter::Filter;
  // The dot needs both the flag and a valid centre; otherwise the input image passes through. A
  // centre of (80, 60) paints x 79 to 81 and y 59 to 61.
  image::Image outputImage() override {
    const QVariant centre = input(QStringLiteral("inputCenter"));
    if (dot.load() && centre.isValid()) {
      const QVector2D c = centre.value<QVector2D>();
      return image::ImageContext::constantColor(Qt::red).byCropping(
          QRectF(c.x() - 1, c.y() - 1, 2, 2));
    }
    return imageInput(kInputImage);
  }
  QVariant given(const QString& key) const { return input(key); }
  // Atomic because a test sets it from its own thread while drawing runs on the render thread.
  std::atomic<bool> dot{false};
};

// The default is the midpoint, so -100 to 100 starts at 0. Without kUIParameterSet in `extra` the
// loader makes no control for the attribute.
QVariantMap scalar(double min, double max, QVariantMap extra = {}) {
  QVariantMap attribute{{kType, kTypeScalar},
                        {kClass, kClassNumber},
                        {kMin, min},
                        {kMax, max},
                        {kDefault, (min + max) / 2}};
  // Inserted last, so an entry in `extra` replaces a built-in one with the same key.
  for (auto it = extra.cbegin(); it != extra.cend(); ++it) attribute.insert(it.key(), it.value());
  return attribute;
}

// One filter of every kind of attribute, declared in this order.
const QStringList kProbeKeys = {"inputRadius", "inputHidden", "inputOn",
                                "inputCenter", "inputCrop",   "inputTint",
                                "inputWash",   "inputImage",  "inputMatrix"};

// A QVariantMap sorts by key, so the declared order can't come from here: it is kProbeKeys that
// carries it into the filter. The radius has slider bounds (0 to 10) unlike its own limits (-100
// to 100), which lets a test tell which pair the slider took.
QVariantMap probeAttributes() {
  return {
      {"inputRadius",
       scalar(-100, 100, {{kSliderMin, 0}, {kSliderMax, 10}, {kUIParameterSet, kUISetBasic}})},
      {"inputHidden", scalar(0, 1)},
      {"inputOn", QVariantMap{{kType, kTypeBoolean}, {kClass, kClassNumber}, {kDefault, true}}},
      {"inputCenter", QVariantMap{{kType, kTypePosition}, {kClass, kClassVector}}},
      {"inputCrop", QVariantMap{{kType, kTypeRectangle}, {kClass, kClassVector}}},
      {"inputTint",
       QVariantMap{
           {kType, kTypeOpaqueColor}, {kClass, kClassColor}, {kDefault, QColor(255, 0, 0)}}},
      {"inputWash", QVariantMap{{kType, kTypeColor}, {kClass, kClassColor}}},
      {"inputImage", QVariantMap{{kType, kTypeImage}, {kClass, kClassImage}}},
      {"inputMatrix", QVariantMap{{kType, kTypeTransform}, {kClass, kClassTransform}}},
  };
}

std::shared_ptr<ProbeFilter> makeProbe(image::FilterRegistry& registry) {
  // The shared registry outlives a single test, so the name may already be there when the next one
  // calls this.
  if (!registry.contains("ZAPHProbe"))
    registry.registerFilterName(
        "ZAPHProbe",
        [](const QString& name) { return std::make_shared<ProbeFilter>(name, kProbeKeys); },
        probeAttributes());
  auto filter = std::dynamic_pointer_cast<ProbeFilter>(registry.filterWithName("ZAPHProbe"));
  // Gives the inputs their declared defaults before a panel is built on the filter.
  filter->setDefaults();
  return filter;
}

// Scalars and angles become sliders when marked for the basic UI set. None means an attribute left
// out on purpose, while Unrecognized means a type the loader has no control for. For an image the
// class alone is enough, with no type given.
TEST(FilterPanelTest, AttributeTable) {
  const struct {
    QVariantMap attribute;
    ElementKind kind;
  } cases[] = {
      {scalar(0, 1), ElementKind::None},
      {scalar(0, 1, {{kUIParameterSet, kUISetBasic}}), ElementKind::Slider},
      {QVariantMap{{kType, kTypeAngle}, {kUIParameterSet, kUISetBasic}}, ElementKind::Slider},
      {QVariantMap{{kType, kTypeTime}}, ElementKind::None},
      {QVariantMap{{kType, kTypeBoolean}}, ElementKind::Button},
      {QVariantMap{{kType, kTypePosition}}, ElementKind::Position},
      {QVariantMap{{kType, kTypeRectangle}}, ElementKind::Rectangle},
      {QVariantMap{{kType, kTypeOpaqueColor}}, ElementKind::Color},
      {QVariantMap{{kType, kTypeColor}, {kClass, kClassColor}}, ElementKind::Color},
      {QVariantMap{{kType, kTypeImage}, {kClass, kClassImage}}, ElementKind::Tap},
      {QVariantMap{{kClass, kClassImage}}, ElementKind::Tap},
      {QVariantMap{{kType, kTypeTransform}, {kClass, kClassTransform}}, ElementKind::Unrecognized},
      {QVariantMap{{kType, kTypeInteger}}, ElementKind::Unrecognized},
  };
  for (const auto& c : cases)
    EXPECT_EQ(CIAttributeLoader::classify(c.attribute), c.kind)
        << c.attribute.value(kType).toString().toStdString();
  // With no default the point is (80, 60); a default may come as a vector or as a list of two
  // numbers.
  EXPECT_EQ(CIAttributeLoader::startingPoint({}), QPointF(80, 60));
  EXPECT_EQ(CIAttributeLoader::startingPoint({{kDefault, QVariant::fromValue(QVector2D(5, 6))}}),
            QPointF(5, 6));
  EXPECT_EQ(CIAttributeLoader::startingPoint({{kDefault, QVariantList{7, 8}}}), QPointF(7, 8));
}

class FilterPanel : public ::testing::Test {
 protected:
  // The canvas size is the scale for positions and rectangles: a pad at 0.25 across means 0.25 ×
  // 320 = 80. The width of 300 decides how wide the rows are, and loading replaces the height of
  // 10 with the sum of the rows.
  void SetUp() override {
    loader.resize(300, 10);
    loader.setCanvasSize(QSizeF(320, 240));
    filter = makeProbe(registry);
    loader.loadAttributesForFilter(filter);
  }
  // Null when no element has the key or when it is of another type, so a test that isn't sure of
  // either should assert on the result.
  template <class T>
  std::shared_ptr<T> element(const QString& key) {
    return std::dynamic_pointer_cast<T>(loader.findElementWithKey(key));
  }
  // What the next frame hands the filter.
  void frame() { loader.dumpToFilter(); }

  // A registry for each test, so the probe is registered afresh every time.
  image::FilterRegistry registry;
  std::shared_ptr<ProbeFilter> filter;
  LogCapture log;           // before the loader: its messages are caught
  QKTapManager tapManager;  // adopts the panel's image tap, as ZAPH's does
  // Declared last and so destroyed first, while the log, the tap manager and the registry still
  // exist.
  CIAttributeLoader loader;
};

// Nine attributes give seven elements: the hidden scalar has no UI set, and the transform is only
// reported in the log.
TEST_F(FilterPanel, BuildsOneElementPerAttributeInDeclaredOrder) {
  QStringList keys;
  for (const auto& made : loader.elementArray()) keys << made->key();
  EXPECT_EQ(keys, QStringList({"inputRadius", "inputOn", "inputCenter", "inputCrop", "inputTint",
                               "inputWash", "inputImage"}));
  EXPECT_TRUE(log.contains("\t\terr: unrecognized ci attr type: {"));
  EXPECT_TRUE(log.contains(kTypeTransform));
  ASSERT_EQ(loader.tapArray().size(), 1u);
  EXPECT_EQ(loader.tapArray()[0]->key(), "inputImage");

  auto radius = element<QCSliderElement>("inputRadius");
  ASSERT_TRUE(radius);
  // The slider's own bounds win over the attribute's limits of -100 to 100.
  EXPECT_FLOAT_EQ(radius->slider()->minRange(), 0);
  EXPECT_FLOAT_EQ(radius->slider()->maxRange(), 10);
  EXPECT_EQ(radius->slider()->sliderName(), "inputRadius");
  EXPECT_EQ(element<QCButtonElement>("inputOn")->button()->intValue(), 1);
  // The centre declares no default, so it falls back to the starting point.
  EXPECT_EQ(element<CIPositionElement>("inputCenter")->pointValue(), QPointF(80, 60));
  EXPECT_EQ(element<CIColorElement>("inputTint")->returnCIColor(), QColor(255, 0, 0));
  EXPECT_TRUE(element<CITapElement>("inputImage"));
  // The rows: slider 20, button 30, position 48, rectangle 90, two colours
  // 90, tap 34 (inset by 10), 4 between them.
  EXPECT_EQ(loader.height(), 20 + 30 + 48 + 90 + 90 + 90 + 34 + 6 * 4);
  // The seven rows and six gaps add up to 426, so the tap, as the bottom row, starts at 426 - 34 =
  // 392. Its width is 300 less the inset of 10 on both sides.
  EXPECT_EQ(loader.findElementWithKey("inputImage")->view()->geometry(),
            QRect(10, loader.height() - 34, 280, 34));
  EXPECT_EQ(loader.findElementWithKey("inputTint")->view()->height(), 90);
}

TEST_F(FilterPanel, ElementsReachTheFilterUnderTheirKeys) {
  frame();  // what the panel queued while it was made
  element<QCSliderElement>("inputRadius")->slider()->setValueWithRangedValue(7.5f, true);
  element<QCButtonElement>("inputOn")->button()->setIntValue(0, true);
  // Slider 1 is green: full green added to the default red gives yellow.
  element<CIColorElement>("inputTint")->slider(1)->setValue(1.0f, true);
  auto center = element<CIPositionElement>("inputCenter");
  center->pad()->setXVal(0.25f);
  center->pad()->setYVal(0.75f);
  // Setting the pad's values is followed by this call, which stands for the user's touch and makes
  // the element take up the new point.
  center->posnControlUsed();
  auto crop = element<CIRectangleElement>("inputCrop");
  // The right edge at half the width gives 0.5 × 320 = 160; the other edges stay at the canvas
  // borders.
  crop->slider(CIRectangleElement::Right)->setValue(0.5f, true);
  QApplication::processEvents();  // the colour is told on the main thread
  frame();
  EXPECT_DOUBLE_EQ(filter->given("inputRadius").toDouble(), 7.5);
  // The button holds an integer, but the filter receives a boolean.
  EXPECT_EQ(filter->given("inputOn"), QVariant(false));
  EXPECT_EQ(filter->given("inputTint").value<QColor>(), QColor(255, 255, 0));
  // In the image plane, y upward: 0.75 of 240 from the bottom.
  EXPECT_EQ(filter->given("inputCenter").value<QVector2D>(), QVector2D(80, 180));
  EXPECT_EQ(filter->given("inputCrop").value<QVector4D>(), QVector4D(0, 0, 160, 240));
  EXPECT_FALSE(filter->given("inputImage").isValid());  // images come with the frame
}

TEST_F(FilterPanel, SnapshotsMatchSlidersByNameAndOthersByTitle) {
  auto radius = element<QCSliderElement>("inputRadius");
  radius->slider()->setValueWithRangedValue(2.0f, false);
  auto tint = element<CIColorElement>("inputTint");
  tint->setColorWithRed(0, 0, 1);
  const QVariantMap snapshot = loader.createSnapshot();
  ASSERT_TRUE(snapshot.contains("inputRadius") && snapshot.contains("inputTint"));

  // Moves both controls away from the saved state, so that the values found after loading can only
  // come from the snapshot.
  radius->slider()->setValueWithRangedValue(9.0f, false);
  tint->setColorWithRed(1, 1, 1);
  // The entries' own keys do not matter: "sliderName" and "title" do.
  QVariantMap renamed;
  renamed.insert("a", snapshot.value("inputRadius"));
  renamed.insert("b", snapshot.value("inputTint"));
  loader.loadSnapshot(renamed);
  EXPECT_FLOAT_EQ(radius->slider()->rangedValue(), 2.0f);
  EXPECT_EQ(tint->returnCIColor(), QColor(0, 0, 255));

  // Moved away again, or the older loading call would pass without doing anything.
  radius->slider()->setValueWithRangedValue(9.0f, false);
  loader.deprecatedLoadSnapshot(snapshot);
  EXPECT_FLOAT_EQ(radius->slider()->rangedValue(), 2.0f);

  // A loader that never had a filter gives an empty snapshot.
  CIAttributeLoader empty;
  EXPECT_TRUE(empty.createSnapshot().isEmpty());
}

TEST_F(FilterPanel, ANullFilterOrADeletedPanelDoNothing) {
  // SetUp() has already loaded a filter, so this also shows that a null one clears the panel's
  // attributes instead of keeping the old ones.
  loader.loadAttributesForFilter(nullptr);
  EXPECT_TRUE(log.contains("err:filter was nil on loadAttributesForFiter"));
  EXPECT_FALSE(loader.hasAttributes());
  EXPECT_FALSE(loader.dumpToFilter());
  loader.prepareToBeDeleted();
  loader.resizeAndReposition();
  EXPECT_TRUE(log.contains("err: attribute loader called resize and position after being deleted"));
}

// A slider bound to a source that MIDI or OSC sets on its own input thread
// drives the filter.
TEST_F(FilterPanel, ABoundSourceDrivesTheFilter) {
  // The manager and the controller are locals, while the loader belongs to the fixture and
  // outlives them. That is why the sliders are removed and the manager is detached before the test
  // ends.
  FakeSliderManager manager;
  DataSourceController dsc{DataSourceController::TickThread::Manual};
  manager.controller = &dsc;
  dsc.setSliderManager(&manager);
  const KeyPath path{"OSC", "/radius"};
  auto source = DSFloatInfrequent::createWithName(path.last());
  ASSERT_TRUE(dsc.setDataSource(source, path));
  auto radius = element<QCSliderElement>("inputRadius");
  manager.add(radius->slider()->cellPtr());
  radius->slider()->useThisSource(path);
  radius->slider()->setSyncFlag(true);
  ASSERT_TRUE(radius->slider()->syncFlag());
  frame();
  // Joined before the next frame, so the value is fully written when it is collected. The source
  // works in fractions of the slider's range: 0.8 of 0 to 10 is 8.
  std::thread input([&] { source->setValue(0.8f); });
  input.join();
  frame();
  EXPECT_NEAR(filter->given("inputRadius").toDouble(), 8.0, 1e-4);
  // The sliders leave the manager while it lives.
  loader.removeAllExistingElements();
  dsc.setSliderManager(nullptr);
}

// --- On the render thread -----------------------------------------------------------

gl::GLContext* mainContext() { return gl::RenderThread::instance().mainContext(); }

// Draws the probe through a real context into a 16 × 12 buffer. GL objects are made and released
// on the render thread, the rest on the test's own.
class FilterContextTest : public GLTest {
 protected:
  static constexpr int kWidth = 16;
  static constexpr int kHeight = 12;

  void SetUp() override {
    GLTest::SetUp();
    // A skip in the base SetUp() only leaves that function, so it has to be checked here before GL
    // is touched.
    if (IsSkipped()) return;
    // Only the registration matters here: the context gets nothing but the name, so the probe goes
    // into the shared registry and the returned filter is dropped.
    makeProbe(image::FilterRegistry::shared());
    gl::GLContext* shared = nullptr;
    onRenderThread([&] {
      shared = mainContext();
      buffer = QKBufferHolder::create(QSizeF(kWidth, kHeight));
      input = solidTexture(QSize(kWidth, kHeight), Qt::blue);
    });
    context = QKCIGLAttrContext::create(shared, &gl::TexturePool::shared(), QSizeF(kWidth, kHeight),
                                        "ZAPHProbe");
    ASSERT_TRUE(context);
    context->attributeLoader()->resize(300, 10);
  }
  void TearDown() override {
    // TearDown() runs even after a skipped or failed SetUp(), when there may be no context.
    if (context) {
      context->prepareToBeDeleted();
      onRenderThread([&] {
        context.reset();
        buffer.reset();
        input.reset();
      });
    }
    // The taps are retired after the context that reads from them is gone, and before the base
    // class cleans up.
    for (auto& source : sources) source->prepareToBeDeleted();
    GLTest::TearDown();
  }
  // One frame on `input`, read back top row first.
  QImage drawFrame() {
    // The target buffer is set before render(), and the read comes last in the same block, so the
    // pixels belong to this frame. `picture` is filled on the render thread and returned once the
    // block has run.
    QImage picture;
    onRenderThread([&] {
      context->setPBufferRef(buffer->bufferRef());
      context->render();
      context->drawImage(
          image::Image::withTexture(input, QSizeF(kWidth, kHeight), !input.isFlipped()));
      picture = read(context->textureRef());
    });
    return picture;
  }
  // The cast is to a reference, so a filter of another type throws std::bad_cast rather than
  // giving null.
  ProbeFilter& probe() { return dynamic_cast<ProbeFilter&>(*context->attributeLoader()->filter()); }
  // A source tap of that name showing `colour`, chosen by the tap element.
  void feedTap(const QString& key, const QString& name, const QColor& colour) {
    // Kept in `sources` so the tap outlives this call. The name is selected first, then
    // tapSourceChanged() makes the element act on it, and the texture is set through the stub on
    // the render thread. A failed ASSERT_TRUE leaves only this helper, so the calling test carries
    // on.
    sources.push_back(InputTap::create(name));
    auto tap = std::dynamic_pointer_cast<CITapElement>(
        context->attributeLoader()->findElementWithKey(key));
    ASSERT_TRUE(tap);
    tap->menuController()->setLastSelectedName(name);
    tap->tapSourceChanged();
    auto stub = sources.back()->stub();
    ASSERT_TRUE(stub);
    onRenderThread([&] { stub->setTextureRef(solidTexture(QSize(kWidth, kHeight), colour)); });
  }

  QKTapManager tapManager;
  std::vector<std::shared_ptr<QKSTap>> sources;
  std::shared_ptr<QKCIGLAttrContext> context;
  QKBufferHolderPtr buffer;
  gl::TextureHandle input;
};

TEST_F(FilterContextTest, ATapWinsOverTheInputImageEvenForInputImage) {
  // No tap chosen: the input.
  EXPECT_TRUE(near(drawFrame().pixelColor(3, 3), Qt::blue));
  feedTap("inputImage", "Green", Qt::green);
  EXPECT_TRUE(near(drawFrame().pixelColor(3, 3), Qt::green));
  // Back to "<none>": the input again.
  auto tap = std::dynamic_pointer_cast<CITapElement>(
      context->attributeLoader()->findElementWithKey("inputImage"));
  // An empty name stands for no choice; the element drops its texture only after the change is
  // announced.
  tap->menuController()->setLastSelectedName(QString());
  tap->tapSourceChanged();
  EXPECT_FALSE(tap->getTexture());
  EXPECT_TRUE(near(drawFrame().pixelColor(3, 3), Qt::blue));
}

TEST_F(FilterContextTest, APositionAtThePadsTopLeftMarksThePicturesTopLeft) {
  auto center = std::dynamic_pointer_cast<CIPositionElement>(
      context->attributeLoader()->findElementWithKey("inputCenter"));
  ASSERT_TRUE(center);
  // Set before the first frame; without it the probe would show the blue input and no dot.
  probe().dot.store(true);
  const struct {
    float x, y;    // on the pad, y from the bottom
    QPoint pixel;  // in the picture, top row first
  } cases[] = {
      {0, 1, {0, 0}},
      {1, 0, {kWidth - 1, kHeight - 1}},
      {0, 0, {0, kHeight - 1}},
  };
  // The pad counts y from the bottom, the picture from the top. Pad (0, 1) puts the centre at (0,
  // 12), so the dot spans -1 to 1 by 11 to 13, and the one pixel of it inside the picture is the
  // top left.
  for (const auto& c : cases) {
    center->pad()->setXVal(c.x);
    center->pad()->setYVal(c.y);
    center->posnControlUsed();
    const QImage picture = drawFrame();
    EXPECT_TRUE(near(picture.pixelColor(c.pixel), Qt::red)) << c.x << "," << c.y;
    // Outside the dot the output is empty, so the middle must stay transparent; this also catches
    // a dot left over from the previous case or a picture that is red all over.
    EXPECT_EQ(picture.pixelColor(kWidth / 2, kHeight / 2).alpha(), 0);
  }
}

}  // namespace
