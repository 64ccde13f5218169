/*
 * Plays small graphs through the renderer and checks the pixels and output values that come back.
 * Each test builds a document, makes a renderer, sets published inputs by key or by port index,
 * renders, and only then reads outputs, which are invalid before the first render. Work that
 * touches textures goes through the render thread, either in the callback given to `render` or in
 * `onRenderThread`. Two shaders recur: one scales a colour by a number, which exposes wrong
 * uniform values, and one copies a picture, which exposes wrong orientation, clearing or
 * uploading.
 */
#include "tests/platform/composition/CompositionFixture.h"

#include "platform/composition/CompositionFormat.h"
#include "platform/composition/GraphRenderer.h"
#include "platform/composition/ProgramCache.h"
#include "platform/foundation/PropertyList.h"
#include "platform/gl/RenderTarget.h"
#include "platform/gl/TexturePool.h"
#include "tests/support/LogCapture.h"

#include <QFile>
#include <QTemporaryDir>

#include <cmath>

using namespace composition;
using namespace plist;

namespace {

// Only the colour channels are scaled and alpha passes through, so a wrong `amount` shows as a
// darker or lighter colour and never as transparency.
const char* kTintSource = R"(
uniform vec4 colour;
uniform float amount;
vec4 shaderMain() { return vec4(colour.rgb * amount, colour.a); }
)";

}  // namespace

TEST_F(CompositionFixture, TypedInputsReachUniforms) {
  const auto doc = document(file(
      state({splitter("c", "QCColorPort"), splitter("a", "QCNumberPort", 1.0),
             shader("s", kTintSource)},
            {connection("c", "output", "s", "colour"), connection("a", "output", "s", "amount")},
            {port("colour", "c", "input"), port("amount", "a", "input")}),
      "s"));
  ASSERT_TRUE(doc);
  auto renderer = rendererOf(doc);
  ASSERT_TRUE(renderer);
  EXPECT_EQ(renderer->inputKeys(), (QStringList{"colour", "amount"}));
  EXPECT_TRUE(renderer->setColor("colour", QColor(200, 100, 50)));
  EXPECT_TRUE(renderer->setNumber("amount", 0.5));
  const QImage out = render(*renderer);
  ASSERT_FALSE(out.isNull());
  // The number 0.5 set above replaces the default of 1.0, so 200, 100, 50 is halved to 100, 50,
  // 25.
  EXPECT_TRUE(near(out.pixelColor(1, 1), QColor(100, 50, 25)));
}

namespace {

// The source declares neither `picture_sample` nor `texCoord`, so the renderer has to supply both.
// Sampling through the function lets one shader serve pictures of either row order.
const char* kShowSource = R"(
uniform sampler2D picture;
vec4 shaderMain() { return picture_sample(texCoord); }
)";

// Published image "picture" drawn as it is.
std::shared_ptr<const CompositionDocument> showDocument() {
  return CompositionDocument::fromPropertyList(
      file(state({splitter("p", "QCGLImagePort"), shader("s", kShowSource)},
                 {connection("p", "output", "s", "picture")}, {port("picture", "p", "input")}),
           "s"),
      QString());
}

// 2×2: red over blue (top row first).
QImage redOverBlue() {
  // The rows differ in colour while the columns match, so an upside-down picture is caught but a
  // left-to-right mirror is not.
  QImage picture(2, 2, QImage::Format_RGBA8888);
  picture.setPixelColor(0, 0, Qt::red);
  picture.setPixelColor(1, 0, Qt::red);
  picture.setPixelColor(0, 1, Qt::blue);
  picture.setPixelColor(1, 1, Qt::blue);
  return picture;
}

// One way of handing a picture to an image input. `make` is a function because the table is filled
// during static initialisation, when there is no GL context to upload a texture to.
struct ImageKind {
  const char* name;
  // The value, made on the render thread.
  std::function<PortValue()> make;
};

void PrintTo(const ImageKind& kind, std::ostream* out) { *out << kind.name; }

const ImageKind kImageKinds[] = {
    {"CpuImage", [] { return PortValue::cpuImage(redOverBlue()); }},
    {"UploadedTexture", [] { return PortValue::texture(GLTest::imageTexture(redOverBlue())); }},
    // The same rows read as a framebuffer's (first row at the bottom).
    {"TextureRowsBottomUp",
     [] {
       // The rows are swapped before the upload and the texture is then marked as not flipped. The
       // two cancel out, so the picture must still come out red over blue; ignoring the mark would
       // draw it upside down.
       return PortValue::texture(
           GLTest::imageTexture(redOverBlue().mirrored(false, true)).withFlipped(false));
     }},
    {"FilterImage",
     [] {
       return PortValue::filterImage(
           image::Image::fromTexture(GLTest::imageTexture(redOverBlue())));
     }},
};

class ImageInput : public CompositionFixture, public ::testing::WithParamInterface<ImageKind> {};

}  // namespace

TEST_P(ImageInput, IsSampledUpright) {
  auto renderer = rendererOf(showDocument());
  ASSERT_TRUE(renderer);
  // The value is made and set in the callback, so its texture is created on the render thread just
  // before the frame that samples it.
  const QImage out = render(*renderer, QSize(2, 2), 0,
                            [&] { EXPECT_TRUE(renderer->setValue("picture", GetParam().make())); });
  ASSERT_FALSE(out.isNull());
  // Red in the top row and blue in the bottom one hold for each kind, whatever row order its
  // texture is stored in.
  EXPECT_TRUE(near(out.pixelColor(0, 0), Qt::red));
  EXPECT_TRUE(near(out.pixelColor(1, 1), Qt::blue));
}

INSTANTIATE_TEST_SUITE_P(Kinds, ImageInput, ::testing::ValuesIn(kImageKinds),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(CompositionFixture, AnUnsetOrClearedImageSamplesTransparentBlack) {
  auto renderer = rendererOf(showDocument());
  ASSERT_TRUE(renderer);
  EXPECT_TRUE(near(render(*renderer).pixelColor(0, 0), QColor(0, 0, 0, 0)));
  // Draws green first, so that clearing has something to remove. Without this frame the last check
  // would pass even if `clearImage` did nothing.
  render(*renderer, QSize(4, 4), 0,
         [&] { renderer->setImage("picture", solidTexture(QSize(4, 4), Qt::green)); });
  EXPECT_TRUE(renderer->clearImage("picture"));
  EXPECT_TRUE(near(render(*renderer).pixelColor(0, 0), QColor(0, 0, 0, 0)));
}

TEST_F(CompositionFixture, OutputsGiveTheirValuesAfterARender) {
  // One node for each kind of output. Nothing is connected, so every value comes from a node's own
  // default or, for the point, from the published input.
  const auto doc = document(
      file(state({splitter("n", "QCNumberPort", 0.25), value("b", "QCBoolean", true),
                  value("c", "QCColor", QVariantMap{{"red", 1.0}, {"green", 0.5}, {"blue", 0.0}}),
                  value("p", "QCPoint"), splitter("idx", "QCIndexPort", 3),
                  shader("s", "vec4 shaderMain() { return vec4(0.0, 1.0, 0.0, 1.0); }")},
                 {}, {port("point", "p", "value")},
                 {port("number", "n", "output"), port("flag", "b", "outputValue"),
                  port("colour", "c", "outputValue"), port("xy", "p", "outputValue"),
                  port("index", "idx", "output"), port("image", "s", "outputImage")})));
  ASSERT_TRUE(doc);
  auto renderer = rendererOf(doc);
  ASSERT_TRUE(renderer);
  EXPECT_FALSE(renderer->valueForOutputKey("number").isValid());  // nothing rendered yet
  EXPECT_TRUE(renderer->setPoint("point", QPointF(0.5, -2)));
  // The same input is set again in list form with the same numbers, so the value read back below
  // comes from this call, and `setPoint` is checked by its result alone.
  EXPECT_TRUE(renderer->setValue("point", QVariant(QVariantList{0.5, -2.0})));
  QImage image;
  render(*renderer, QSize(4, 4), 0, [&] {});
  // The image output is fetched and read on the render thread because it is a texture.
  onRenderThread([&] { image = read(renderer->imageForOutputKey("image")); });
  EXPECT_EQ(renderer->valueForOutputKey("number"), QVariant(0.25));
  EXPECT_EQ(renderer->valueForOutputKey("flag"), QVariant(true));
  EXPECT_EQ(renderer->valueForOutputKey("colour").value<QColor>(), QColor::fromRgbF(1, 0.5, 0));
  EXPECT_EQ(renderer->valueForOutputKey("xy").toPointF(), QPointF(0.5, -2));
  EXPECT_EQ(renderer->valueForOutputKey("index"), QVariant(3));
  // An image has no plain variant value; it is reached through `imageForOutputKey` instead.
  EXPECT_FALSE(renderer->valueForOutputKey("image").isValid());
  ASSERT_EQ(image.size(), QSize(4, 4));
  EXPECT_TRUE(near(image.pixelColor(2, 2), Qt::green));
  EXPECT_EQ(renderer->outputType("xy"), PortType::Structure);
  // The point input also takes a rectangle, since its type is a structure and not tied to two
  // numbers. The output follows at the next render.
  EXPECT_TRUE(renderer->setRect("point", QRectF(1, 2, 3, 4)));
  render(*renderer);
  EXPECT_EQ(renderer->valueForOutputKey("xy").toRectF(), QRectF(1, 2, 3, 4));
}

TEST_F(CompositionFixture, EachKeyNamesItsOwnPortAndAKeyPublishedTwiceItsFirst) {
  QVariantList nodes, inputs, outputs;
  // Twelve ports bring in two-digit keys such as "in10" and "in11", which sort before "in2" as
  // text. A lookup that mixed up sorted order and listed order would reach the wrong port.
  for (int i = 0; i < 12; ++i) {
    const QString key = QStringLiteral("n%1").arg(i);
    nodes << splitter(key, "QCNumberPort", i / 100.0);
    inputs << port(QStringLiteral("in%1").arg(i), key, "input");
    outputs << port(QStringLiteral("out%1").arg(i), key, "output");
  }
  // Both repeated keys point at n4 while their first entries point at n3, so it shows which entry
  // a lookup picks.
  inputs << port("in3", "n4", "input");
  outputs << port("out3", "n4", "output");
  const auto doc = document(file(state(nodes, {}, inputs, outputs)));
  ASSERT_TRUE(doc);
  auto renderer = rendererOf(doc);
  ASSERT_TRUE(renderer);
  for (int i = 0; i < 12; ++i)
    EXPECT_TRUE(renderer->setNumber(QStringLiteral("in%1").arg(i), 0.5 + i / 100.0));
  // The loop gave n3 0.53 and n4 0.54. This call must change n3 alone: were the later entry used,
  // out4 would read 0.9 and out3 would not.
  EXPECT_TRUE(renderer->setNumber("in3", 0.9));
  EXPECT_FALSE(renderer->setNumber("in12", 1));
  EXPECT_EQ(renderer->inputType("in11"), PortType::Number);
  EXPECT_FALSE(renderer->inputType("in12"));
  EXPECT_FALSE(renderer->outputType("out12"));
  render(*renderer);
  for (int i = 0; i < 12; ++i)
    EXPECT_NEAR(renderer->valueForOutputKey(QStringLiteral("out%1").arg(i)).toDouble(),
                i == 3 ? 0.9 : 0.5 + i / 100.0, 1e-6)
        << i;
  EXPECT_FALSE(renderer->valueForOutputKey("out12").isValid());
}

TEST_F(CompositionFixture, APortIsItsKeysPlaceAndReachesWhatTheKeyReaches) {
  QVariantList nodes, inputs, outputs;
  for (int i = 0; i < 4; ++i) {
    const QString key = QStringLiteral("n%1").arg(i);
    nodes << splitter(key, "QCNumberPort", 0.0);
    inputs << port(QStringLiteral("in%1").arg(i), key, "input");
    outputs << port(QStringLiteral("out%1").arg(i), key, "output");
  }
  nodes << splitter("s", "QCStringPort");
  // The repeated "in1" still takes up a place. The inputs are in0 to in3 at 0 to 3, the repeat at
  // 4 and "text" at 5.
  inputs << port("in1", "n3", "input") << port("text", "s", "input");
  const auto doc = document(file(state(nodes, {}, inputs, outputs)));
  ASSERT_TRUE(doc);
  auto renderer = rendererOf(doc);
  ASSERT_TRUE(renderer);
  EXPECT_EQ(renderer->inputPort("in1"), 1);  // listed twice: its first place
  EXPECT_EQ(renderer->inputPort("text"), 5);
  // Inputs and outputs are numbered separately, so an output's key is unknown among the inputs and
  // gives -1.
  EXPECT_EQ(renderer->inputPort("out1"), -1);
  EXPECT_EQ(renderer->outputPort("out2"), 2);
  EXPECT_EQ(renderer->outputPort("in2"), -1);
  for (int i = 0; i < 4; ++i)
    EXPECT_TRUE(renderer->setValue(renderer->inputPort(QStringLiteral("in%1").arg(i)),
                                   composition::PortValue::number(0.25 * (i + 1))));
  LogCapture log;
  Log::resetLimits();
  // There are six input places, 0 to 5, so 6 is the first index past the end.
  for (const int refused : {-1, 6, 100})
    EXPECT_FALSE(renderer->setValue(refused, composition::PortValue::number(1))) << refused;
  EXPECT_FALSE(renderer->setValue(5, composition::PortValue::number(1)));  // a string input
  EXPECT_FALSE(log.lines().isEmpty());
  EXPECT_FALSE(renderer->valueForOutput(0).isValid());  // nothing before the first render
  render(*renderer);
  for (int i = 0; i < 4; ++i) {
    // Reading by index must give exactly what reading by key gives, so the two are compared
    // without a tolerance.
    const QVariant byPort = renderer->valueForOutput(i);
    EXPECT_NEAR(byPort.toDouble(), 0.25 * (i + 1), 1e-6) << i;
    EXPECT_EQ(byPort, renderer->valueForOutputKey(QStringLiteral("out%1").arg(i))) << i;
  }
  // Four outputs are published, so 4 is just past the last one.
  for (const int missing : {-1, 4})
    EXPECT_FALSE(renderer->valueForOutput(missing).isValid()) << missing;
}

TEST_F(CompositionFixture, ValuesOfTheWrongTypeAreIgnoredWithALog) {
  // The starting values are an amount of 1.0 from the splitter and green from the input
  // parameters. A refused call that still changed something would show in the picture at the end.
  const auto doc = document(file(
      state({splitter("c", "QCColorPort"), splitter("a", "QCNumberPort", 1.0),
             shader("s", kTintSource)},
            {connection("c", "output", "s", "colour"), connection("a", "output", "s", "amount")},
            {port("colour", "c", "input"), port("amount", "a", "input")}),
      "s", {{"colour", QVariantMap{{"red", 0.0}, {"green", 1.0}, {"blue", 0.0}}}}));
  auto renderer = rendererOf(doc);
  ASSERT_TRUE(renderer);
  LogCapture log;
  Log::resetLimits();
  // Five refusals of different kinds: a string for a number, two numbers that are not finite, a
  // number for a colour, and a key that is not published.
  EXPECT_FALSE(renderer->setString("amount", "lots"));
  EXPECT_FALSE(renderer->setNumber("amount", std::nan("")));
  EXPECT_FALSE(renderer->setNumber("amount", INFINITY));
  EXPECT_FALSE(renderer->setNumber("colour", 1));
  EXPECT_FALSE(renderer->setNumber("nothing", 1));
  EXPECT_FALSE(log.lines().isEmpty());
  // Five refused calls must leave at least one line but fewer than five.
  EXPECT_LT(log.lines().size(), 5);  // rate-limited
  // The default from inputParameters and the number set earlier stay.
  EXPECT_TRUE(near(render(*renderer).pixelColor(0, 0), Qt::green));
}

TEST_F(CompositionFixture, ShadersReceiveTheTimeInSeconds) {
  const auto doc = document(file(
      state({shader(
          "s", "uniform float time;\nvec4 shaderMain() { return vec4(time / 10.0, 0, 0, 1); }")}),
      "s"));
  auto renderer = rendererOf(doc);
  ASSERT_TRUE(renderer);
  // At 5 seconds the shader gives 5 / 10 = 0.5 red, which is about 128 of 255. A time in
  // milliseconds would saturate to 255.
  EXPECT_TRUE(near(render(*renderer, QSize(2, 2), 5).pixelColor(0, 0), QColor(128, 0, 0)));
}

TEST_F(CompositionFixture, PortsLeadThroughNestedStates) {
  // The outer published "amount" reaches a splitter two states down, whose
  // value comes back out of the macro into the shader.
  const QVariantMap inner = state({splitter("deep", "QCNumberPort")}, {},
                                  {port("in", "deep", "input")}, {port("out", "deep", "output")});
  const QVariantMap macro = state({node("inner", "QCPatch", inner)}, {},
                                  {port("in", "inner", "in")}, {port("out", "inner", "out")});
  const auto doc = document(file(
      state({node("m", "QCPatch", macro), value("c", "QCColor"), shader("s", kTintSource)},
            {connection("m", "out", "s", "amount"), connection("c", "outputValue", "s", "colour")},
            {port("amount", "m", "in"), port("colour", "c", "value")}),
      "s"));
  ASSERT_TRUE(doc);
  auto renderer = rendererOf(doc);
  ASSERT_TRUE(renderer);
  renderer->setColor("colour", Qt::white);
  renderer->setNumber("amount", 0.5);
  // White times 0.5 is about 128 in each channel.
  EXPECT_TRUE(near(render(*renderer).pixelColor(0, 0), QColor(128, 128, 128)));
}

TEST_F(CompositionFixture, ShadersAreCompiledOncePerSource) {
  const auto doc = showDocument();
  std::size_t before = 0, after = 0;
  auto first = rendererOf(doc);
  // The cache belongs to the current context, so its size is read on the render thread, once after
  // each renderer is made. An unchanged size means the second renderer added no program.
  onRenderThread([&] { before = ProgramCache::forCurrentContext()->size(); });
  auto second = rendererOf(doc);
  onRenderThread([&] { after = ProgramCache::forCurrentContext()->size(); });
  // Two failed renderers would also leave the size unchanged, so both must exist before the
  // comparison means anything.
  ASSERT_TRUE(first && second);
  EXPECT_EQ(before, after);
}

TEST_F(CompositionFixture, IntermediateImagesFeedLaterShaders) {
  const auto doc = document(
      file(state({shader("a", "vec4 shaderMain() { return vec4(1.0, 0.0, 0.0, 1.0); }"),
                  shader("b",
                         "uniform sampler2D picture;\nvec4 shaderMain() {\n"
                         "  return picture_sample(texCoord) * vec4(0.5, 1.0, 1.0, 1.0);\n}")},
                 {connection("a", "outputImage", "b", "picture")}),
           "b"));
  auto renderer = rendererOf(doc);
  ASSERT_TRUE(renderer);
  // The first shader gives full red and the second halves the red it samples, so 128 shows that
  // both ran, and in that order. Red at 255 would mean the second had no effect, and black that it
  // sampled nothing.
  EXPECT_TRUE(near(render(*renderer).pixelColor(3, 3), QColor(128, 0, 0)));
}

TEST_F(CompositionFixture, OverBlendsOntoTheTargetAndReplaceWritesStraightAlpha) {
  const auto doc = document(
      file(state({shader("s", "vec4 shaderMain() { return vec4(1.0, 0.0, 0.0, 0.5); }")}), "s"));
  auto renderer = rendererOf(doc);
  ASSERT_TRUE(renderer);
  struct Case {
    QCRenderer::Compositing compositing;
    QVector4D clear;
    QColor expected;
  };
  // The shader writes red with alpha 0.5. Over opaque black that gives 1.0 * 0.5 = 0.5 red, about
  // 128, with full alpha. Replace stores the colour unmultiplied, so red stays 255 and alpha is
  // about 128.
  const Case cases[] = {
      {QCRenderer::Compositing::Over, QVector4D(0, 0, 0, 1), QColor(128, 0, 0, 255)},
      {QCRenderer::Compositing::Replace, QVector4D(0, 0, 0, 0), QColor(255, 0, 0, 128)},
  };
  for (const Case& c : cases) {
    QImage out;
    // This draws by hand and not through `render`, which always clears to transparent and
    // replaces.
    onRenderThread([&] {
      gl::TextureHandle texture = gl::TexturePool::shared().acquire(QSize(2, 2));
      gl::RenderTarget target;
      ASSERT_TRUE(target.bind(texture));
      target.clear(c.clear);
      ASSERT_TRUE(renderer->renderAtTime(0, c.compositing));
      // The target's own blending is back in place.
      EXPECT_FALSE(gl::GLContext::current()->blend().enabled);
      out = read(texture);
    });
    EXPECT_TRUE(near(out.pixelColor(0, 0), c.expected));
  }
}

TEST_F(CompositionFixture, TextIsDrawnCentredAndRedrawnWhenItChanges) {
  // The text reaches the node through a published string input, so it can be changed between
  // frames, and the input parameters supply the first value.
  const auto doc = document(file(
      state(
          {node("t", "QCText", {{"string", "HH"}, {"size", 24.0}}), splitter("in", "QCStringPort")},
          {connection("in", "output", "t", "string")}, {port("string", "in", "input")}),
      "t", {{"string", "HH"}}));
  ASSERT_TRUE(doc);
  auto renderer = rendererOf(doc);
  ASSERT_TRUE(renderer);
  // Counts the pixels of an area that are more than half opaque. QRect's bottom and right are the
  // last pixels inside it, hence the `<=`: QRect(16, 4, 32, 24) covers x 16 to 47 and y 4 to 27.
  const auto inked = [](const QImage& image, QRect area) {
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
      for (int x = area.left(); x <= area.right(); ++x)
        count += image.pixelColor(x, y).alpha() > 128;
    return count;
  };
  const QImage text = render(*renderer, QSize(64, 32));
  ASSERT_FALSE(text.isNull());
  EXPECT_GT(inked(text, QRect(16, 4, 32, 24)), 20);  // white ink in the middle …
  EXPECT_EQ(inked(text, QRect(0, 0, 8, 32)), 0);     // … none at the edges
  EXPECT_TRUE(near(text.pixelColor(0, 0), QColor(0, 0, 0, 0)));
  renderer->setString("string", "");
  // The whole picture has to be empty, so a glyph kept from the earlier string would be counted.
  EXPECT_EQ(inked(render(*renderer, QSize(64, 32)), QRect(0, 0, 64, 32)), 0);
}

TEST_F(CompositionFixture, ImageFilesAreReadWithTheFileAndDrawnUpright) {
  QTemporaryDir dir;
  QImage picture(2, 2, QImage::Format_RGBA8888);
  picture.fill(Qt::blue);
  picture.setPixelColor(0, 0, Qt::red);
  picture.setPixelColor(1, 0, Qt::red);
  // Saved beside the composition, because the node names the picture by its bare file name.
  ASSERT_TRUE(picture.save(dir.filePath("picture.png")));
  const QString path = dir.filePath("picture.qtz");
  // `write` gives back an error text, so an empty string means the file was written.
  ASSERT_TRUE(PropertyList::write(
                  file(state({node("i", "QCImageFile", {{"file", "picture.png"}})}), "i"), path)
                  .isEmpty());
  QString error;
  auto doc = CompositionDocument::load(path, &error);
  ASSERT_TRUE(doc) << error.toStdString();
  QFile::remove(dir.filePath("picture.png"));  // read with the composition, not later
  auto renderer = rendererOf(doc);
  ASSERT_TRUE(renderer);
  const QImage out = render(*renderer, QSize(2, 2));
  // The top right pixel is red and the bottom left one blue, so a vertical flip would swap them.
  EXPECT_TRUE(near(out.pixelColor(1, 0), Qt::red));
  EXPECT_TRUE(near(out.pixelColor(0, 1), Qt::blue));
}

TEST_F(CompositionFixture, ACpuImageSetAgainUnchangedIsNotUploadedAgain) {
  auto renderer = rendererOf(showDocument());
  ASSERT_TRUE(renderer);
  QImage picture = redOverBlue();
  // The same unchanged picture is set before each of three frames and must cost a single upload.
  for (int frame = 0; frame < 3; ++frame)
    render(*renderer, QSize(2, 2), 0, [&] { renderer->setImage("picture", picture); });
  // The upload count is read from GraphRenderer, so the test first makes sure the renderer is one.
  // `graph` does not own it and is valid only while `renderer` lives.
  auto* graph = dynamic_cast<GraphRenderer*>(renderer.get());
  ASSERT_TRUE(graph);
  EXPECT_EQ(graph->uploadCount(), 1u);
  // Changing one pixel of the same QImage has to count as a new picture. The check on the colour
  // shows that the second upload was also the one drawn.
  picture.setPixelColor(0, 0, Qt::green);
  const QImage out =
      render(*renderer, QSize(2, 2), 0, [&] { renderer->setImage("picture", picture); });
  EXPECT_EQ(graph->uploadCount(), 2u);
  EXPECT_TRUE(near(out.pixelColor(0, 0), Qt::green));
}
