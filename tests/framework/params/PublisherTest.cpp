/*
 * Publishes the outputs of a composition as data sources and image taps, and checks what arrives
 * there. A fixture joins a publisher, a controller that ticks on demand, a delegate that owns the
 * render lock, and a recording renderer whose outputs the tests set. Values take two steps:
 * publishValsForRenderer stores them on a render thread, then dsc.threadProc hands them to the
 * sources on the test's thread. Sources and taps exist after a category name has been set and
 * publishAttributesForComposition has run, so the tests that read values start with those two
 * calls.
 */
#include "framework/datasource/DataSource.h"
#include "framework/datasource/DataSourceController.h"
#include "framework/datasource/DataSourceType.h"
#include "framework/params/QCAttributePublisher.h"
#include "framework/params/QKQCSTap.h"
#include "framework/render/QKQCComposition.h"
#include "framework/taps/QKTapManager.h"
#include "tests/framework/params/ParamsFixtures.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <thread>

using composition::PortType;

namespace {

struct Owner : QCAttributePublisher::Delegate {
  // The publisher gets the lock through this delegate, so a test can hold the same lock and make
  // publishing find it busy.
  std::shared_mutex& renderLock() override { return lock; }
  // The image tap is expected to report this size, as no picture is rendered here.
  QSizeF renderSize() const override { return {64, 48}; }
  std::shared_mutex lock;
};

// Outputs level (number), hit (boolean), tint (colour), handXY and rect
// (structures) and frame (image), published under CompA.
class PublisherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    composition = QKQCComposition::compositionWithFile(
        ParamsFixtures::writeComposition(TestEnvironment::makeTempDir(), "out.qtz", {},
                                         {{"level", "QCNumberPort"},
                                          {"hit", "QCBooleanPort"},
                                          {"tint", "QCColorPort"},
                                          {"handXY", "QCStructurePort"},
                                          {"rect", "QCStructurePort"},
                                          {"frame", "QCGLImagePort"}}));
    ASSERT_TRUE(composition);
    publisher->setDelegate(&owner);
    publisher->setDataSourceController(&dsc);
  }
  // Runs while the delegate and the controller, both plain members of the fixture, are still
  // alive.
  void TearDown() override { publisher->prepareToBeDeleted(); }
  std::shared_ptr<DataSource> source(const KeyPath& path) const {
    return dsc.dataSourceForKeyArray(path);
  }
  // A missing source gives -1, which no test expects as a value, so it can't pass for a source
  // that rests at 0.
  float valueAt(const KeyPath& path) const {
    auto found = source(path);
    return found ? found->value() : -1.0f;
  }
  // Plays one whole frame. Outputs not named in the map keep what the renderer was given before,
  // so an empty map publishes the earlier values again.
  void frame(const QVariantMap& outputs) {
    for (auto it = outputs.cbegin(); it != outputs.cend(); ++it)
      renderer->setOutput(it.key(), it.value());
    // Joined before the tick, so storing and handing on never overlap here and the result doesn't
    // depend on timing.
    std::thread render([this] { publisher->publishValsForRenderer(renderer); });
    render.join();
    dsc.threadProc();
  }

  QKTapManager tapManager;
  // In this mode nothing reaches a source until a test calls threadProc, which lets a test look at
  // the state between storing and ticking.
  DataSourceController dsc{DataSourceController::TickThread::Manual};
  Owner owner;
  std::shared_ptr<QCAttributePublisher> publisher = QCAttributePublisher::create();
  std::shared_ptr<QKQCComposition> composition;
  std::shared_ptr<RecordingRenderer> renderer = std::make_shared<RecordingRenderer>(
      RecordingRenderer::Ports{}, RecordingRenderer::Ports{{"level", PortType::Number},
                                                           {"hit", PortType::Boolean},
                                                           {"tint", PortType::Color},
                                                           {"handXY", PortType::Structure},
                                                           {"rect", PortType::Structure},
                                                           {"frame", PortType::Image}});
};

TEST_F(PublisherTest, EachKindOfOutputBecomesItsSource) {
  publisher->setPublisherCatName("CompA");
  publisher->publishAttributesForComposition(composition);
  // No frame is played in this test: the kinds follow from the composition's declared outputs
  // alone.
  const struct {
    const char* key;
    int type;
  } kinds[] = {{"level", DSType::FloatFrequent},
               {"hit", DSType::ButtonFloat},
               {"tint", DSType::ColorHolder},
               {"handXY", DSType::PointHolder}};
  for (const auto& kind : kinds) {
    auto made = source({"CompA", kind.key});
    ASSERT_TRUE(made) << kind.key;
    EXPECT_EQ(made->sourceType(), kind.type) << kind.key;
  }
  // Declared with the same port class as handXY, yet it gets no source, so the class of a
  // structure port doesn't decide by itself.
  EXPECT_FALSE(source({"CompA", "rect"}));
  // An image has no value to hand on. It becomes a tap, named after category and key.
  EXPECT_FALSE(source({"CompA", "frame"}));
  ASSERT_EQ(publisher->tapArray().size(), 1u);
  EXPECT_EQ(publisher->tapArray()[0]->tapName(), QStringLiteral("CompA:frame"));
  EXPECT_EQ(publisher->tapArray()[0]->imageSize(), QSizeF(64, 48));
}

TEST_F(PublisherTest, NumbersAreClampedAndComponentsPassAsTheyAre) {
  publisher->setPublisherCatName("CompA");
  publisher->publishAttributesForComposition(composition);
  // A number is held to 0..1, so 1.7 arrives as 1.0, while a component of a structure isn't: Y
  // stays 1.4.
  frame({{"level", 1.7},
         {"tint", QColor::fromRgbF(0.25f, 0.5f, 0.75f)},
         {"handXY", QPointF(0.3, 1.4)}});
  EXPECT_FLOAT_EQ(valueAt({"CompA", "level"}), 1.0f);
  // QColor keeps a channel in 16 bits, so 0.5 comes back nearly, not exactly, equal.
  EXPECT_NEAR(valueAt({"CompA", "tint", "G"}), 0.5f, 1e-3);
  EXPECT_NEAR(valueAt({"CompA", "handXY", "Y"}), 1.4f, 1e-6);
  frame({{"level", -0.2}});
  EXPECT_FLOAT_EQ(valueAt({"CompA", "level"}), 0.0f);
}

TEST_F(PublisherTest, ABooleanReachesItsSourceOnTheTickNotTheRenderThread) {
  publisher->setPublisherCatName("CompA");
  publisher->publishAttributesForComposition(composition);
  // The steps of frame() written out, so that the source can be read after storing and before the
  // tick.
  renderer->setOutput("hit", true);
  std::thread render([this] { publisher->publishValsForRenderer(renderer); });
  render.join();
  EXPECT_FLOAT_EQ(valueAt({"CompA", "hit"}), 0.0f);
  dsc.threadProc();
  EXPECT_FLOAT_EQ(valueAt({"CompA", "hit"}), 1.0f);
  frame({{"hit", false}});
  EXPECT_FLOAT_EQ(valueAt({"CompA", "hit"}), 0.0f);
}

TEST_F(PublisherTest, ANewPublicationsBooleanGetsTheValueTheLastOneWasPushed) {
  publisher->setPublisherCatName("CompA");
  publisher->publishAttributesForComposition(composition);
  frame({{"hit", true}});
  ASSERT_FLOAT_EQ(valueAt({"CompA", "hit"}), 1.0f);
  // The output stays true across both publications. If the publisher held back a value equal to
  // the last one pushed, the new source would stay at 0.
  publisher->publishAttributesForComposition(composition);  // a new source, at 0
  frame({{"hit", true}});
  EXPECT_FLOAT_EQ(valueAt({"CompA", "hit"}), 1.0f);
}

TEST_F(PublisherTest, StoringSkipsAFrameWhileTheLockIsBusy) {
  publisher->setPublisherCatName("CompA");
  publisher->publishAttributesForComposition(composition);
  renderer->setOutput("level", 0.5);
  // A shared hold is enough to make the publisher give up the frame. If it waited instead, the
  // join below would never return, because this thread unlocks after it.
  owner.lock.lock_shared();
  std::thread render([this] { publisher->publishValsForRenderer(renderer); });
  render.join();  // returned without waiting
  owner.lock.unlock_shared();
  dsc.threadProc();
  EXPECT_FLOAT_EQ(valueAt({"CompA", "level"}), 0.0f);
  // Nothing new is set: the renderer still offers 0.5, and with the lock free it gets through.
  frame({});
  EXPECT_FLOAT_EQ(valueAt({"CompA", "level"}), 0.5f);
}

TEST_F(PublisherTest, EachRendererAndEachPublicationFindsItsPortsAgain) {
  using Ports = RecordingRenderer::Ports;
  publisher->setPublisherCatName("CompA");
  publisher->publishAttributesForComposition(composition);
  frame({{"level", 0.5}, {"hit", true}});
  // The same outputs in another order.
  renderer = std::make_shared<RecordingRenderer>(
      Ports{}, Ports{{"hit", PortType::Boolean}, {"level", PortType::Number}});
  // level has moved from position 0 to 1. Positions remembered from the first renderer would swap
  // the two values.
  frame({{"level", 0.25}, {"hit", false}});
  EXPECT_FLOAT_EQ(valueAt({"CompA", "level"}), 0.25f);
  EXPECT_FLOAT_EQ(valueAt({"CompA", "hit"}), 0.0f);
  // One that does not list the level: its last value stays.
  renderer = std::make_shared<RecordingRenderer>(Ports{}, Ports{{"hit", PortType::Boolean}});
  frame({{"level", 0.75}, {"hit", true}});
  EXPECT_FLOAT_EQ(valueAt({"CompA", "level"}), 0.25f);
  EXPECT_FLOAT_EQ(valueAt({"CompA", "hit"}), 1.0f);
  // Published again (new sources), with a renderer of before.
  renderer = std::make_shared<RecordingRenderer>(Ports{}, Ports{{"level", PortType::Number}});
  // Lets the publisher meet this renderer before the sources are replaced. What it found for the
  // renderer must not outlive the publication, or 0.6 would go to the old level source.
  frame({{"level", 0.5}});
  publisher->publishAttributesForComposition(composition);
  frame({{"level", 0.6}});
  EXPECT_FLOAT_EQ(valueAt({"CompA", "level"}), 0.6f);
}

TEST_F(PublisherTest, RenamingMovesTheGroupAndTheTapsAndAnEmptyNameIsIgnored) {
  publisher->setPublisherCatName("CompA");
  publisher->publishAttributesForComposition(composition);
  publisher->setPublisherCatName("CompB");
  // A path of the category alone finds the group, so this shows that the whole group has moved,
  // not just its members.
  EXPECT_FALSE(source({"CompA"}));
  EXPECT_TRUE(source({"CompB", "level"}));
  EXPECT_EQ(publisher->tapArray()[0]->tapName(), QStringLiteral("CompB:frame"));
  // A null name leaves the category, the group and the tap names as they are.
  publisher->setPublisherCatName(QString());
  EXPECT_EQ(publisher->publisherCatName(), QStringLiteral("CompB"));
  EXPECT_EQ(publisher->tapArray()[0]->tapName(), QStringLiteral("CompB:frame"));
  publisher->removeAllPublishedSources();
  EXPECT_FALSE(source({"CompB"}));
  EXPECT_TRUE(publisher->tapArray().empty());
}

TEST_F(PublisherTest, WithoutACategoryNothingIsPublished) {
  LogCapture log;
  publisher->publishAttributesForComposition(composition);
  EXPECT_TRUE(log.contains("bailing on publish because cat is nil"));
  EXPECT_TRUE(publisher->tapArray().empty());
  // Without a category the key must not end up at the top level either.
  EXPECT_FALSE(source({"level"}));
}

}  // namespace
