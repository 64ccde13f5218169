/*
 * Triggers composition, text and image files on layers, draws canvas frames with the compositor,
 * and checks pixels, layer sizes and stored values. The test bodies run on the main thread, while
 * drawing and reading GL state go through onRenderThread. Results that arrive later have to be
 * waited for before they are checked: frameOnceLinked waits for shader programs, processUntil for
 * image decodes and settle for queued switches between sources. Files are registered with
 * world_->keep, since a snapshot finds its file again by id among those kept.
 */
#include "tests/app/sources/SourceWorldTest.h"

#include "app/sources/QKQCSrcGLAttribContext.h"
#include "framework/params/QCAttributeLoader.h"
#include "framework/params/QKTextUI.h"
#include "platform/foundation/WorkerPool.h"
#include "tests/app/compositor/CanvasFrame.h"
#include "tests/support/GLTest.h"
#include "app/compositor/CompositorNotifications.h"

#include <QDir>
#include <QThread>
#include <QUuid>

#include <future>

#include <gtest/gtest.h>

namespace {

// The pixel probes at (320, 240) read the centre of this canvas, and a composition without a
// usable size of its own takes these measures.
constexpr QSize kSourceCanvas(640, 480);

// Layers of the real sources composited by the real compositor, read back.
class SourceFramesTest : public SourceWorldTest {
 protected:
  // One frame of the compositor; the layer's own finished image is kept.
  QImage frame() {
    // The lambda fills this local through a reference, so onRenderThread must not return before it
    // has run. A null image is reported with EXPECT because gtest's ASSERT cannot be used in a
    // function that returns a value.
    QImage pixels;
    onRenderThread([&] { pixels = drawCanvasFrame(*world_->compositor, kSourceCanvas); });
    EXPECT_FALSE(pixels.isNull()) << "the frame could not be drawn";
    return pixels;
  }
  // Frames until the composition source's programs, linked off the frames
  // on the GL helper thread, are ready and drawn; then the frame after.
  QImage frameOnceLinked(QCSource& qc) {
    // Up to 6000 rounds with 10 ms of sleep give the link about a minute. Running out is not
    // reported here: a last frame is returned all the same, and the caller's pixel check decides.
    for (int i = 0; i < 6000; ++i) {
      frame();
      bool waiting = true;
      onRenderThread([&] { waiting = qc.contextHolder()->waitingForPrograms(); });
      if (!waiting) break;
      QThread::msleep(10);
    }
    return frame();
  }
  void settle() {
    // The condition never holds, so the main thread works through its queue for the whole 0.05 s.
    MainThread::processUntil([] { return false; }, 0.05);
  }
};

TEST_F(SourceFramesTest, ACompositionFilePlaysAndKeepsItsValuesThroughASnapshot) {
  auto layer = world_->layer();
  const QString path = SourceWorld::writeColourComposition(folder_, "Colour.qtz");
  auto file = world_->keep(QKQCFile::createWithPath(path, "Colour.qtz", world_->compositor.get()));
  ASSERT_TRUE(file->validFile());
  layer->unlockedTriggerFile(file);
  ASSERT_EQ(layer->currentSourceAsString(), Layer::kQCPatch);
  QCSource& qc = SourceWorld::qc(*layer);
  EXPECT_EQ(layer->layerSize(), QSizeF(kSourceCanvas));
  // The programs may still be linking at this point, so a single plain frame could come out black
  // instead of red.
  const QImage pixels = frameOnceLinked(qc);
  EXPECT_TRUE(near(pixels.pixelColor(320, 240), QColor(255, 0, 0), 3));
  EXPECT_FALSE(qc.blackFrame());
  // The stored values go into the file and come back after an eject.
  const QVariantMap stored = file->movieProp("QCAttributeSnapshot").toMap();
  // Values are stored on the file while it is still playing, before any eject.
  EXPECT_FALSE(stored.isEmpty());
  const QVariantMap snapshot = qc.createSnapshot();
  EXPECT_EQ(snapshot.value("trigger").toInt(), 1);
  // The id is what loadSnapshot looks up among the world's files, so the snapshot is usable only
  // while the file is registered there.
  EXPECT_EQ(snapshot.value("sourceFileID").toLongLong(), file->uniqueFileId());
  qc.eject();
  EXPECT_EQ(qc.currentFile(), nullptr);
  qc.loadSnapshot(snapshot);
  EXPECT_EQ(qc.currentFile(), file);
  // A snapshot whose file is gone ejects; one with "trigger" 0 keeps it.
  QVariantMap untriggered = snapshot;
  untriggered.insert("trigger", 0);
  qc.loadSnapshot(untriggered);
  EXPECT_EQ(qc.currentFile(), file);
  // With the files cleared, the id in the snapshot resolves to nothing. The snapshot still says
  // "trigger" 1, so the source ends up empty and black instead of keeping what it played.
  world_->files.clear();
  qc.loadSnapshot(snapshot);
  EXPECT_EQ(qc.currentFile(), nullptr);
  EXPECT_TRUE(qc.blackFrame());
}

TEST_F(SourceFramesTest, ATriggeredCompositionShowsNothingUntilItsProgramsAreLinkedOffTheFrames) {
  auto layer = world_->layer();
  // A shader text new to the process, and the GL helper held: its programs
  // cannot be ready before the helper is let go.
  const QString path = writeShaderComposition(
      folder_, "Green.qtz",
      QStringLiteral("// %1\nuniform vec4 colour;\nvec4 shaderMain() { return colour; }\n")
          .arg(QUuid::createUuid().toString()),
      "colour", "QCColorPort",
      QVariantMap{{"red", 0.0}, {"green", 1.0}, {"blue", 0.0}, {"alpha", 1.0}});
  // A shared_future keeps the lambda copyable, which a plain future would not. If the test ended
  // before set_value, destroying the promise would also make the future ready, so the helper
  // thread cannot stay blocked on it.
  std::promise<void> release;
  ASSERT_TRUE(gl::RenderThread::instance().postToHelper(
      [held = release.get_future().share()] { held.wait(); }));
  layer->unlockedTriggerFile(
      world_->keep(QKQCFile::createWithPath(path, "Green.qtz", world_->compositor.get())));
  QCSource& qc = SourceWorld::qc(*layer);
  // The frames go on, showing nothing of the layer meanwhile.
  for (int i = 0; i < 3; ++i) {
    EXPECT_LT(frame().pixelColor(320, 240).green(), 10) << "the composition shows";
    EXPECT_TRUE(qc.blackFrame());
  }
  // This has to come before frameOnceLinked. With the helper still held the programs could never
  // become ready, and the loop there would use up all its rounds.
  release.set_value();
  EXPECT_TRUE(near(frameOnceLinked(qc).pixelColor(320, 240), QColor(0, 255, 0), 3));
  EXPECT_FALSE(qc.blackFrame());
}

TEST_F(SourceFramesTest, ATextPlaysThroughTheDefaultPlayerAndAPathlessOneNamesItself) {
  auto layer = world_->layer();
  auto text = world_->keep(QKTextFile::createWithName("words", world_->compositor.get()));
  text->setMyString("Hello world");
  layer->unlockedTriggerFile(text);
  QCSource& qc = SourceWorld::qc(*layer);
  ASSERT_EQ(qc.currentFile(), text);
  EXPECT_TRUE(qc.currentPatchPath().endsWith("qcTextSources/DefaultFontsynth.qtz"))
      << qc.currentPatchPath().toStdString();
  EXPECT_EQ(qc.lastTextStyleName(), "DefaultFontsynth.qtz");
  // A text has no path of its own, so one is built from its name and id: a file "words" with id 7
  // gives "words-7".
  EXPECT_EQ(qc.currentPath(), QStringLiteral("words-%1").arg(text->uniqueFileId()));
  frame();
  const QImage pixels = frame();
  // Every second pixel of a band 80 rows high around the centre is sampled, 320 x 40 = 12800
  // points. More than 20 bright ones prove that text is drawn without depending on glyph shapes or
  // exact placement.
  int lit = 0;
  for (int x = 0; x < pixels.width(); x += 2)
    for (int y = 200; y < 280; y += 2)
      if (pixels.pixelColor(x, y).lightness() > 128) ++lit;
  EXPECT_GT(lit, 20);
}

TEST_F(SourceFramesTest, AnImageShowsThroughEachPlayerWithoutBouncing) {
  auto layer = world_->layer();
  const QString path = SourceWorld::writeImage(folder_, "big.png", QSize(2000, 1000), Qt::green);
  auto image = world_->keep(QKImageFile::createWithFilePath(path, world_->compositor.get()));
  ASSERT_TRUE(image->validFile());
  // The built-in player: fitted into 1280 and the layer takes that size.
  layer->unlockedTriggerFile(image);
  ASSERT_EQ(layer->currentSourceAsString(), Layer::kImage);
  ImageSource& plain = SourceWorld::image(*layer);
  // The decode ends away from this call, and the main thread has to process its queue for the
  // result to arrive. The layer size is only meaningful after that.
  ASSERT_TRUE(MainThread::processUntil([&] { return !plain.decoding(); }, 5));
  // The width is the limiting side: 1280 / 2000 = 0.64, and 1000 x 0.64 = 640, so the proportions
  // are kept.
  EXPECT_EQ(layer->layerSize(), QSizeF(1280, 640));
  // Several frames draw the same picture, and the count of one shows that the texture is reused
  // instead of being uploaded per frame.
  for (int i = 0; i < 5; ++i) frame();
  EXPECT_EQ(plain.uploadCount(), 1);
  EXPECT_FALSE(plain.blackFrame());
  // Through the image player: the file asks for it.
  image->setMovieProp("useStyle", 1);
  image->setMovieProp("styleName", "DefaultImageSource.qtz");
  plain.setImageStyleWithStyleNamed("DefaultImageSource.qtz");
  EXPECT_TRUE(plain.blackFrame());
  settle();
  ASSERT_EQ(layer->currentSourceAsString(), Layer::kQCPatch);
  QCSource& qc = SourceWorld::qc(*layer);
  ASSERT_EQ(qc.currentFile(), image);
  ASSERT_TRUE(qc.contextHolder()->imageFileBitmapImageRep());
  const QImage pixels = frameOnceLinked(qc);
  EXPECT_TRUE(near(pixels.pixelColor(320, 240), QColor(0, 255, 0), 3));
  // Back to the built-in player in one hand-off.
  qc.setTextStyleWithStyleNamed(QKImageFile::kBuiltInPlayer);
  settle();
  EXPECT_EQ(layer->currentSourceAsString(), Layer::kImage);
  EXPECT_EQ(plain.currentFile(), image);
  // A second round of queued work gives a stray hand-off the chance to run. If the two sources
  // kept passing the file to each other, the layer would have left the image source by now.
  settle();
  EXPECT_EQ(layer->currentSourceAsString(), Layer::kImage);
}

TEST_F(SourceFramesTest, ATapHandsOnTheProducersOwnTexture) {
  auto producer = world_->layer();
  const QString path = SourceWorld::writeColourComposition(folder_, "Colour.qtz");
  producer->unlockedTriggerFile(
      world_->keep(QKQCFile::createWithPath(path, "Colour.qtz", world_->compositor.get())));
  auto viewer = world_->layer();
  // The source is switched with the render lock held, and the lock is released before the tap is
  // bound.
  viewer->compositor()->spinRenderLock();
  viewer->useSourceNamed(Layer::kVideoTap);
  viewer->compositor()->unlockRenderLock();
  ASSERT_TRUE(viewer->useTapNamed(producer->layerName()));
  frameOnceLinked(SourceWorld::qc(*producer));
  GLuint produced = 0, shown = 0;
  // Both names are read in one call on the render thread, after the producer has been drawn. Equal
  // GL names mean the same texture and not a copy with the same pixels, and the nonzero check
  // rules out two missing textures comparing equal.
  onRenderThread([&] {
    produced = producer->postFXTextureRef().name();
    shown = SourceWorld::tap(*viewer).currentTexture().name();
  });
  EXPECT_NE(produced, 0u);
  EXPECT_EQ(shown, produced);
}

TEST_F(SourceFramesTest, TheSameCompositionKeepsRunningAndAnotherWritesTheFirstBack) {
  auto layer = world_->layer();
  QCSource& qc = SourceWorld::qc(*layer);
  auto first = world_->keep(QKQCFile::createWithPath(
      SourceWorld::writeColourComposition(folder_, "A.qtz"), "A.qtz", world_->compositor.get()));
  auto second = world_->keep(QKQCFile::createWithPath(
      SourceWorld::writeColourComposition(folder_, "B.qtz"), "B.qtz", world_->compositor.get()));
  // Live updating must be on, or the eject further down would write nothing back to the file.
  first->setMovieProp("allowLiveUpdating", true);
  layer->unlockedTriggerFile(first);
  QCAttributeLoader* panel = qc.contextHolder()->attributeLoader();
  ASSERT_FALSE(panel->elementArray().empty());
  const auto element = panel->elementArray().front();
  // Again: no reload (the same panel element), the stored values applied.
  layer->unlockedTriggerFile(first);
  ASSERT_FALSE(panel->elementArray().empty());
  EXPECT_EQ(panel->elementArray().front(), element);
  // Another file ejects the first, whose values are written back.
  first->removeMovieProp("QCAttributeSnapshot");
  layer->unlockedTriggerFile(second);
  EXPECT_EQ(qc.currentFile(), second);
  EXPECT_TRUE(first->movieProp("QCAttributeSnapshot").toMap().contains("attributeDicts"))
      << first->movieProp("QCAttributeSnapshot").toMap().keys().join(",").toStdString();
  EXPECT_EQ(first->currentSource(), nullptr);
}

TEST_F(SourceFramesTest, ACustomRenderSizeHoldsAcrossCanvasChangesOnlyWhenAskedFor) {
  auto layer = world_->layer();
  QCSource& qc = SourceWorld::qc(*layer);
  auto file = world_->keep(QKQCFile::createWithPath(
      SourceWorld::writeColourComposition(folder_, "A.qtz"), "A.qtz", world_->compositor.get()));
  // Each row gives the size after loading on a 640 x 480 canvas, then after the canvas becomes 800
  // x 600. Asking for 300 x 200 gives that both times, and with the switch at 0 the same numbers
  // are ignored and the layer follows the canvas. A width of 0, NaN or 1e9 falls back to 640 x 480
  // and stays there. QVariant lets a row mix integers and doubles.
  const struct {
    QVariant use, width, height;
    QSizeF loaded, afterCanvas;
  } cases[] = {
      {1, 300, 200, {300, 200}, {300, 200}},     {0, 300, 200, {640, 480}, {800, 600}},
      {1, 0, 200, {640, 480}, {640, 480}},  // unusable: the canvas, then kept
      {1, qQNaN(), 200, {640, 480}, {640, 480}}, {1, 1e9, 200, {640, 480}, {640, 480}},
  };
  // What the output view posts when the canvas changes.
  auto canvas = [this](QSizeF size) {
    world_->compositor->canvasSizeChanged(size);
    NotificationCenter::defaultCenter().post(
        QString::fromLatin1(CompositorNotifications::CanvasSizeChanged), nullptr,
        {{"canvasSize", size}});
  };
  for (const auto& c : cases) {
    // The previous row left the canvas at 800 x 600. Without this reset, the fallback rows would
    // load at that size.
    canvas(QSizeF(640, 480));
    file->setMovieProp("useCustomResForQtz", c.use);
    file->setMovieProp("qtzHorRes", c.width);
    file->setMovieProp("qtzVertRes", c.height);
    // Triggering a file that is already playing does not reload it, so the eject is needed for the
    // new size properties to be read.
    qc.eject();
    layer->unlockedTriggerFile(file);
    EXPECT_EQ(layer->layerSize(), c.loaded) << c.width.toDouble();
    EXPECT_EQ(qc.renderSize(), c.loaded);
    canvas(QSizeF(800, 600));
    EXPECT_EQ(layer->layerSize(), c.afterCanvas) << c.width.toDouble();
  }
}

TEST_F(SourceFramesTest, ATextReloadsFromItsTextAndAStyleChangeKeepsThePosition) {
  auto layer = world_->layer();
  QCSource& qc = SourceWorld::qc(*layer);
  auto text = world_->keep(QKTextFile::createWithName("words", world_->compositor.get()));
  text->setMyString("one two three four");
  layer->unlockedTriggerFile(text);
  // A plain pointer to an element of the panel. It is fetched again after each trigger and style
  // change, because the panel may have built new elements by then.
  auto* element =
      dynamic_cast<QKTextUI*>(qc.contextHolder()->attributeLoader()->defaultFileInput().get());
  ASSERT_TRUE(element);
  element->stringParser().setParseMode(QKStringParser::Word);
  element->parseFwdButtonUsed();
  element->parseFwdButtonUsed();
  // Two word steps through "one two three four" must have left the start of the text, which shows
  // that the parser really moves.
  EXPECT_GT(element->stringParser().currentRange().location, 0);
  // The same file again starts from the file's text, not the panel's
  // (nothing is written back without live updating).
  text->setMovieProp("allowLiveUpdating", false);
  // Only the panel's text changes here. The file keeps "one two three four", so the next trigger
  // shows which of the two is used.
  element->loadText("typed over");
  layer->unlockedTriggerFile(text);
  element =
      dynamic_cast<QKTextUI*>(qc.contextHolder()->attributeLoader()->defaultFileInput().get());
  ASSERT_TRUE(element);
  EXPECT_EQ(element->stringParser().originalString(), "one two three four");
  element->stringParser().setParseMode(QKStringParser::Word);
  element->parseFwdButtonUsed();
  element->parseFwdButtonUsed();
  // The range is copied before the style change, so the comparison does not depend on the old
  // element still existing.
  const QKStringParser::Range before = element->stringParser().currentRange();
  qc.setTextStyleWithStyleNamed("DefaultFontsynth.qtz");
  EXPECT_EQ(text->movieProp("styleName").toString(), "DefaultFontsynth.qtz");
  element =
      dynamic_cast<QKTextUI*>(qc.contextHolder()->attributeLoader()->defaultFileInput().get());
  ASSERT_TRUE(element);
  EXPECT_EQ(element->stringParser().currentRange(), before);
  // The panel puts the text first.
  EXPECT_EQ(qc.contextHolder()->attributeLoader()->elementArray().front().get(), element);
}

// An image's decode is a layer load of the program's worker pool: its
// picture counts against the pool's bytes in flight, and the pool drops it
// at quit.
TEST_F(SourceFramesTest, AnImageDecodesInTheWorkerPoolAsALayerLoad) {
  auto layer = world_->layer();
  const QString path = SourceWorld::writeImage(folder_, "wide.png", QSize(1200, 600), Qt::red);
  auto image = world_->keep(QKImageFile::createWithFilePath(path, world_->compositor.get()));
  ASSERT_FALSE(image->imageRep()) << "a cached image would need no decode";
  // The peaks cover the whole pool, so an earlier load could already have reached the expected
  // figure. Clearing them ties the check to this decode.
  WorkerPool::shared().resetPeaks();
  layer->unlockedTriggerFile(image);
  ImageSource& plain = SourceWorld::image(*layer);
  EXPECT_TRUE(plain.decoding());
  ASSERT_TRUE(MainThread::processUntil([&] { return !plain.decoding(); }, 5));
  // For this image the bound is 5,760,000 bytes. Starting the product with int64_t makes the whole
  // multiplication 64 bits wide.
  EXPECT_GE(WorkerPool::shared().peaks().bytes, int64_t{2} * 4 * 1200 * 600);
  // At 1200 wide the image is already within the 1280 limit, so it keeps its own size.
  EXPECT_EQ(layer->layerSize(), QSizeF(1200, 600));
  frame();
  EXPECT_EQ(plain.uploadCount(), 1);
  EXPECT_FALSE(plain.blackFrame());
}

TEST_F(SourceFramesTest, TheImageSourceKeepsItsFieldsAndShowsNothingAfterAnEject) {
  auto layer = world_->layer();
  ImageSource& plain = SourceWorld::image(*layer);
  const QString path = SourceWorld::writeImage(folder_, "small.png", QSize(64, 32), Qt::blue);
  auto image = world_->keep(QKImageFile::createWithFilePath(path, world_->compositor.get()));
  layer->unlockedTriggerFile(image);
  ASSERT_TRUE(MainThread::processUntil([&] { return !plain.decoding(); }, 5));
  frame();
  QVariantMap snapshot = plain.createSnapshot();
  EXPECT_EQ(snapshot.value("sourceType"), "imageSource");
  EXPECT_EQ(snapshot.value("sourceFileID").toLongLong(), image->uniqueFileId());
  // Neither number matches the 64 x 32 image, so the fields can only get them from the snapshot.
  // The layer size still comes from the image. The string stored for the position is of the wrong
  // type and must not stop the rest from loading.
  snapshot.insert("widthTextField", 1234);
  snapshot.insert("heightTextField", 77);
  snapshot.insert("renderPositionElement", "not a dictionary");
  plain.eject();
  gl::TextureHandle after;
  onRenderThread([&] { after = plain.currentTexture(); });
  EXPECT_FALSE(after);
  plain.loadSnapshot(snapshot);
  ASSERT_TRUE(MainThread::processUntil([&] { return !plain.decoding(); }, 5));
  EXPECT_EQ(plain.currentFile(), image);
  EXPECT_EQ(plain.widthTextField()->text(), "1234");
  EXPECT_EQ(plain.heightTextField()->text(), "77");
  EXPECT_EQ(layer->layerSize(), QSizeF(64, 32));
  // An image that does not decode leaves the layer black.
  QFile::remove(path);
  QFile broken(path);
  ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
  broken.write("not an image");
  // Closing flushes the bytes to disk, so the load below reads the broken content and not an empty
  // file.
  broken.close();
  // Set before the reload, so that the picture decoded earlier does not stand in for the broken
  // file.
  image->setMovieProp("cacheImage", 0);
  plain.loadThisFile(image);
  // A failed decode must also end the decoding state, or this wait would time out.
  ASSERT_TRUE(MainThread::processUntil([&] { return !plain.decoding(); }, 5));
  frame();
  EXPECT_TRUE(plain.blackFrame());
}

TEST_F(SourceFramesTest, StoredValuesOfTheWrongShapeAndLiveInputCompositionsAreRefused) {
  auto layer = world_->layer();
  QCSource& qc = SourceWorld::qc(*layer);
  auto file = world_->keep(QKQCFile::createWithPath(
      SourceWorld::writeColourComposition(folder_, "A.qtz"), "A.qtz", world_->compositor.get()));
  // A text file's shape (style → values) on a composition file: ignored,
  // and the composition keeps its defaults.
  file->setMovieProp("QCAttributeSnapshot",
                     QVariantMap{{"A.qtz", QVariantMap{{"attributeDicts", QVariantMap{}}}}});
  layer->unlockedTriggerFile(file);
  EXPECT_EQ(qc.currentFile(), file);
  EXPECT_TRUE(near(frameOnceLinked(qc).pixelColor(320, 240), QColor(255, 0, 0), 3));
  EXPECT_FALSE(qc.refusedVideoInput());
  // Snapshot entries that are no panel snapshots are not merged.
  qc.loadSnapshot(
      QVariantMap{{"attributeSnapshotsDict", QVariantMap{{"X.qtz", 3}}}, {"lastTextStyleName", 7}},
      false);
  EXPECT_FALSE(qc.attributeSnapshotsDict().contains("X.qtz"));
  EXPECT_TRUE(qc.lastTextStyleName().isNull());
  // A composition with a live video input is refused; the layer warns.
  QVariantMap live = PropertyList::read(file->fullPath()).value.toMap();
  QVariantMap root = live.value("rootPatch").toMap();
  QVariantMap state = root.value("state").toMap();
  QVariantList nodes = state.value("nodes").toList();
  nodes << QVariantMap{{"key", "Camera"}, {"class", "QCVideoInput"}};
  state.insert("nodes", nodes);
  root.insert("state", state);
  live.insert("rootPatch", root);
  const QString livePath = folder_ + "/Live.qtz";
  PropertyList::write(live, livePath);
  layer->unlockedTriggerFile(
      world_->keep(QKQCFile::createWithPath(livePath, "Live.qtz", world_->compositor.get())));
  // The refusal leaves the source empty. It does not fall back to A.qtz, which was playing before.
  EXPECT_EQ(qc.currentFile(), nullptr);
}

}  // namespace
