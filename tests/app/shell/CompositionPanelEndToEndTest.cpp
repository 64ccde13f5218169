// Composition panels in ZAPH's process: "Tint.qtz" played by a publishing
// context whose amount slider follows an OSC address over loopback, a
// composition's outputs reaching the data-source tree, the menus and a tap
// receiver, and a panel shown in a palette.
#include "app/shell/AppController.h"

#include "framework/controls/QKSliderControl.h"
#include "framework/datasource/DataSource.h"
#include "framework/datasource/DataSourceController.h"
#include "framework/datasource/DataSourceMenus.h"
#include "framework/datasource/QKOSCManager.h"
#include "framework/params/QCAttributeLoader.h"
#include "framework/params/QCSliderElement.h"
#include "framework/params/QKQCGLAttrPubContext.h"
#include "framework/params/QKQCScrollView.h"
#include "framework/render/QCUtils.h"
#include "framework/render/QKBufferHolder.h"
#include "framework/taps/QKRTap.h"
#include "framework/taps/QKTapManager.h"
#include "framework/toolkit/QKWindow.h"
#include "framework/toolkit/QKWindowContentView.h"
#include "platform/composition/QCRenderer.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/gl/RenderThread.h"
#include "tests/platform/osc/OSCTestSupport.h"
#include "tests/support/GLTest.h"
#include "tests/support/Screenshot.h"
#include "tests/support/ShaderComposition.h"
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <QTest>

#include <functional>

namespace {

// The contexts made by the tests are locals, so a test lets go of its own before the controller
// and the buffer declared here are destroyed.
class CompositionPanelInZaph : public testing::Test {
 protected:
  CompositionPanelInZaph() { UserDefaults::standard().resetForTesting(); }

  // Returns null when the context can't be created. The result of loading the file isn't reported,
  // so a caller finds out by looking up an element or an output. The category is set before the
  // file is loaded, so that the name is in place by the time the composition's outputs are there
  // to publish.
  std::shared_ptr<QKQCGLAttrPubContext> makeContext(const QString& path, bool publish,
                                                    const QString& category = {}) {
    auto context =
        QKQCGLAttrPubContext::create(QString(), gl::RenderThread::instance().mainContext(),
                                     &gl::TexturePool::shared(), QSizeF(8, 8), publish);
    if (!context) return nullptr;
    context->setPublisherCatName(category);
    context->useFile(path);
    return context;
  }
  // One frame of the context, with `before` run between its render and its
  // draw (as an owner sets its image inputs); the picture drawn.
  QImage frame(QKQCGLAttrPubContext& context,
               const std::function<void(composition::QCRenderer&)>& before = {}) {
    // Stays null when the context has no texture after its draw, which is why callers assert on
    // isNull() before they look at a pixel.
    QImage picture;
    // The context and the read-back need the GL context of the render thread. The call blocks
    // until the lambda is done, so its references to these locals stay valid and the picture is
    // complete on return.
    gl::RenderThread::instance().invokeAndWait([&] {
      context.setPBufferRef(buffer->bufferRef());
      context.render();
      // An image input set here is in place for the draw that follows; with no renderer the step
      // is skipped.
      if (before && context.renderer()) before(*context.renderer());
      context.draw();
      if (context.textureRef()) picture = GLTest::read(context.textureRef());
    });
    return picture;
  }

  AppController controller;
  QKBufferHolderPtr buffer = QKBufferHolder::create(QSizeF(8, 8));
};

// The port lives for one message only. A failed ASSERT leaves just this helper, so the calling
// test runs on with the failure recorded.
void send(int port, const QString& address, float value) {
  OSCOutPort out(QStringLiteral("127.0.0.1"), port, QStringLiteral("console"));
  auto message = OSCMessage::createWithAddress(address);
  message->addFloat(value);
  ASSERT_TRUE(out.sendThisMessage(*message));
}

// Both frames get the same white input and differ only in the amount received over OSC, so a
// change of colour between them has to come through the slider.
TEST_F(CompositionPanelInZaph, AnOSCBoundSliderChangesTheNextFramesPixels) {
  // Asks for a free port rather than a fixed one, so that a port already in use on the machine
  // doesn't fail the test.
  auto in = controller.oscManager()->createNewInputForPort(UdpSocket::freePort());
  ASSERT_TRUE(in && in->isOpen());
  const QString path = QCUtils::pathForQCFXNamed(QStringLiteral("Tint.qtz"));
  ASSERT_FALSE(path.isEmpty());
  auto context = makeContext(path, false);
  ASSERT_TRUE(context);
  EXPECT_EQ(context->dataSourceController(), controller.dataSourceController());
  EXPECT_EQ(context->masterClock(), controller.masterClock());
  auto amount = std::dynamic_pointer_cast<QCSliderElement>(
      context->attributeLoader()->findElementWithKey(QStringLiteral("amount")));
  // Null both when there is no element with the key "amount" and when the element is not a slider.
  ASSERT_TRUE(amount);
  QKSliderControl& slider = *amount->slider();
  // The whole OSC address, slashes included, is one key under "OSC"; it is not split into "tint"
  // and "amount".
  slider.useThisSource(KeyPath{"OSC", "/tint/amount"});
  slider.setSyncFlag(true);
  ASSERT_TRUE(slider.syncFlag());

  // Declared outside the lambda because both frames use the texture, but filled on the render
  // thread, where the GL context is.
  gl::TextureHandle white;
  gl::RenderThread::instance().invokeAndWait(
      [&] { white = GLTest::solidTexture(QSize(8, 8), Qt::white); });
  const auto whiteInput = [&](composition::QCRenderer& renderer) {
    renderer.setImage(QStringLiteral("inputImage"), white);
  };
  // Exact equality works here because the two values sent, 0 and 1, have exact float
  // representations; a value such as 0.7 that passed through another type or a range might need a
  // tolerance.
  const auto sendAndWait = [&](float value) {
    send(in->port(), QStringLiteral("/tint/amount"), value);
    ASSERT_TRUE(MainThread::processUntil([&] { return slider.rangedValue() == value; }, 5.0));
  };

  sendAndWait(0.0f);
  // With an amount of 0 the white input has to come through unchanged. Pixel (4, 4) lies in the
  // middle of the 8 by 8 picture, clear of its edges.
  const QImage untinted = frame(*context, whiteInput);
  ASSERT_FALSE(untinted.isNull());
  EXPECT_TRUE(GLTest::near(untinted.pixelColor(4, 4), Qt::white));

  sendAndWait(1.0f);
  const QImage tinted = frame(*context, whiteInput);
  ASSERT_FALSE(tinted.isNull());
  // White tinted by (1, 0.5, 0): red stays, green halves or a little less
  // (the pulse of the measure), blue goes.
  EXPECT_GT(tinted.pixelColor(4, 4).red(), 250);
  // The limits leave room for an amount below 1. With a linear mix of amount a, green is 255 * (1
  // - a / 2) and drops below 200 once a passes about 0.43; blue is 255 * (1 - a) and drops below
  // 130 once a passes about 0.49.
  EXPECT_LT(tinted.pixelColor(4, 4).green(), 200);
  EXPECT_LT(tinted.pixelColor(4, 4).blue(), 130);
  // Ends the following while the slider and its context still exist; both may go when the test
  // returns.
  slider.setSyncFlag(false);
}

// Outputs level 0.7, hit (true), tint (1, 0.5, 0), handXY (0.25, 0.75) and
// the image frame (green), each through a splitter.
QString writeOutputsComposition() {
  const auto splitter = compositionSplitter;
  const auto port = [](const QString& key) { return publishedPort(key, "output"); };
  // The first four splitters carry a constant value of their own. "frame" has none, since its
  // image comes from the shader node "green" through the connection below.
  const QVariantList nodes{
      splitter("level", "QCNumberPort", 0.7),
      splitter("hit", "QCBooleanPort", true),
      splitter("tint", "QCColorPort", QVariantMap{{"red", 1.0}, {"green", 0.5}, {"blue", 0.0}}),
      splitter("handXY", "QCStructurePort", QVariantList{0.25, 0.75}),
      splitter("frame", "QCGLImagePort", {}),
      QVariantMap{
          {"key", "green"},
          {"class", "QCGLSLShader"},
          {"state", QVariantMap{{"fragmentSource",
                                 "vec4 shaderMain() { return vec4(0.0, 1.0, 0.0, 1.0); }"}}}}};
  const QVariantList connections{QVariantMap{{"sourceNode", "green"},
                                             {"sourcePort", "outputImage"},
                                             {"destinationNode", "frame"},
                                             {"destinationPort", "input"}}};
  // Each splitter is published under its own key; "green" stays internal and is seen only through
  // "frame".
  const QVariantMap state{
      {"nodes", nodes},
      {"connections", connections},
      {"publishedInputPorts", QVariantList{}},
      {"publishedOutputPorts",
       QVariantList{port("level"), port("hit"), port("tint"), port("handXY"), port("frame")}}};
  const QString path = TestEnvironment::makeTempDir() + QStringLiteral("/Outputs.qtz");
  // EXPECT rather than ASSERT, because a fatal assertion can't be used in a function that returns
  // a value.
  EXPECT_EQ(PropertyList::write(QVariantMap{{"rootPatch", QVariantMap{{"state", state}}}}, path),
            QString());
  return path;
}

// Walks the menu depth first and appends to `paths` without clearing it. A disabled item adds no
// path of its own, but its submenu is still searched.
void collectPaths(const DataSourceMenu& menu, QList<KeyPath>& paths) {
  for (const DataSourceMenuItem& item : menu.items) {
    if (item.enabled) paths << item.keyPath;
    if (item.submenu) collectPaths(*item.submenu, paths);
  }
}

TEST_F(CompositionPanelInZaph, OutputsReachTheDataSourceTreeTheMenusAndATapReceiver) {
  DataSourceController& sources = *controller.dataSourceController();
  auto context = makeContext(writeOutputsComposition(), true, QStringLiteral("Fixture"));
  ASSERT_TRUE(context);
  auto receiver = QKRTap::create();
  // The tap's name is the publisher category, a colon and the key of the image output.
  receiver->useTapNamed(QStringLiteral("Fixture:frame"));

  // A missing source reads as -1, which lies outside the 0 to 1 range of the expected values, so
  // absence can't pass for a match.
  const auto valueAt = [&](const KeyPath& path) {
    auto source = sources.dataSourceForKeyArray(path);
    return source ? source->value() : -1.0f;
  };
  // Each poll draws a frame first, so the outputs keep being evaluated while the main thread
  // handles its events. A boolean arrives as 1, a colour as parts such as "G", a two-element
  // structure as "X" and "Y". The tolerance is needed because 0.7 has no exact binary form.
  const auto arrived = [&] {
    frame(*context);
    return std::abs(valueAt({"Fixture", "level"}) - 0.7f) < 1e-4f &&
           valueAt({"Fixture", "hit"}) == 1.0f &&
           std::abs(valueAt({"Fixture", "handXY", "Y"}) - 0.75f) < 1e-4f &&
           std::abs(valueAt({"Fixture", "tint", "G"}) - 0.5f) < 1e-4f;
  };
  ASSERT_TRUE(MainThread::processUntil(arrived, 5.0))
      << valueAt({"Fixture", "level"}) << " " << valueAt({"Fixture", "hit"});
  // These need no wait of their own: the other parts of the same colour and point have already
  // arrived.
  EXPECT_FLOAT_EQ(valueAt({"Fixture", "tint", "R"}), 1.0f);
  EXPECT_FLOAT_EQ(valueAt({"Fixture", "handXY", "X"}), 0.25f);

  QList<KeyPath> leaves, colours, points;
  collectPaths(sources.menus().getDataSourcesMenu(), leaves);
  collectPaths(sources.menus().getColorDataSourcesMenu(), colours);
  collectPaths(sources.menus().getPointDataSourcesMenu(), points);
  EXPECT_TRUE(leaves.contains(KeyPath{"Fixture", "level"}));
  EXPECT_TRUE(leaves.contains(KeyPath{"Fixture", "hit"}));
  // The colour and point menus offer the compound source itself, so the path stops at "tint" or
  // "handXY" with no component after it.
  EXPECT_TRUE(colours.contains(KeyPath{"Fixture", "tint"}));
  EXPECT_TRUE(points.contains(KeyPath{"Fixture", "handXY"}));

  bool listed = false;
  for (const QKTapMenuItem& item : controller.tapManager()->sortedSTapMenu())
    listed |= item.tapName == QLatin1String("Fixture:frame");
  EXPECT_TRUE(listed) << "the image output is in the tap menu";
  QImage received;
  // A missing texture leaves `received` null, and the assertion below catches it before a pixel is
  // read.
  gl::RenderThread::instance().invokeAndWait([&] {
    if (gl::TextureHandle texture = receiver->getTextureRef()) received = GLTest::read(texture);
  });
  ASSERT_FALSE(received.isNull());
  // The centre is worked out from the received picture, so the check doesn't depend on its size.
  EXPECT_TRUE(
      GLTest::near(received.pixelColor(received.width() / 2, received.height() / 2), Qt::green));
  receiver->prepareToBeDeleted();
  // Removes the category as well as its outputs: the lookup of "Fixture" alone has to find nothing
  // afterwards.
  context->removeAllPublishedSources();
  EXPECT_FALSE(sources.dataSourceForKeyArray({"Fixture"}));
}

TEST_F(CompositionPanelInZaph, APanelInAPalette) {
  const QString path = QCUtils::pathForQCFXNamed(QStringLiteral("Tint.qtz"));
  auto context = makeContext(path, false);
  ASSERT_TRUE(context);
  QKWindow palette(QRectF(200, 200, 280, 160));
  palette.setTitle(QStringLiteral("Tint"));
  palette.setContentView(new QKWindowContentView);
  QWidget* body = palette.contentView()->body();
  auto* scroll = new QKQCScrollView(body);
  scroll->setFrame(body->rect());
  context->setParentScrollView(scroll);
  palette.show();
  palette.awakeFromNib();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&palette));
  // Showing the window can change the size of the body, so the frame is set again from the final
  // rectangle.
  scroll->setFrame(body->rect());
  // The condition never holds, so this runs the event loop for the full 0.2 seconds and lets
  // pending layout and paint events finish.
  MainThread::processUntil([] { return false; }, 0.2);
  QCAttributeLoader& loader = *context->attributeLoader();
  EXPECT_EQ(loader.parentWidget(), scroll->viewport());
  // Equal widths mean that the panel fills the viewport and needs no sideways scrolling.
  EXPECT_EQ(loader.width(), scroll->viewport()->width());
  ASSERT_FALSE(loader.elementArray().empty());
  EXPECT_TRUE(loader.elementArray().front()->view()->isVisible());
  EXPECT_FALSE(saveScreenshot(palette.grab().toImage(), "composition-panel-palette").isEmpty());
}

}  // namespace
