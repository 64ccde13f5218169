/*
 * Runs web sources on real layers and checks the whole way from an address to pixels on the
 * canvas, and from a preview click back into the page. A test usually writes a small HTML page to
 * the temp folder, puts its address in the URL field and selects the web source, which starts the
 * load. It then waits with loaded() and framesUntil(), since pages load and paint through main
 * thread events while frames are drawn on the render thread. Upload and grab counts show when the
 * source does work, and a loopback server shows whether a request went out.
 */
#include "tests/app/sources/SourceWorldTest.h"

#include "app/compositor/LayerPanel.h"
#include "app/sources/QKFavIconDisplay.h"
#include "app/sources/WebGLPreview.h"
#include "app/sources/WebSource.h"
#include "framework/media/QKURLFile.h"
#include "framework/params/CIPositionElement.h"
#include "tests/app/compositor/CanvasFrame.h"
#include "tests/support/GLTest.h"
#include "tests/support/LoopbackHttpServer.h"

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// The longest wait, in seconds, for a page to load or show; the waits end as soon as their
// condition holds.
constexpr double kPageSeconds = 20.0;

// Web sources of real layers over pages from a loopback server or files.
class WebSourceTest : public SourceWorldTest {
 protected:
  // The cast is unchecked: it relies on the layer having a source of this kind and on that source
  // being a WebSource.
  static WebSource& web(Layer& layer) {
    return static_cast<WebSource&>(*layer.sourceOfKind(VidSourceObject::kWebSource));
  }
  // Returns the file: address of the page. The QFile closes on return, which flushes it, so the
  // caller can load the page at once.
  QString writePage(const QString& name, const QByteArray& html) {
    const QString path = QDir(folder_).filePath(name);
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(html);
    return QUrl::fromLocalFile(path).toString();
  }
  // The image is filled through a reference to a local, so onRenderThread() must not return before
  // the lambda has run.
  QImage frame() {
    QImage pixels;
    onRenderThread([&] { pixels = drawCanvasFrame(*world_->compositor, QSize(640, 480)); });
    return pixels;
  }
  // Frames with the main thread between them, until `done` holds.
  bool framesUntil(const std::function<bool(const QImage&)>& done) {
    // Each check draws a new frame. A null image counts as not there yet, so `done` can read
    // pixels without checking.
    return MainThread::processUntil(
        [&] {
          const QImage pixels = frame();
          return !pixels.isNull() && done(pixels);
        },
        kPageSeconds);
  }
  // The view may not exist yet, so it is tested first. A view without a document is not loading
  // either, so both conditions are needed.
  bool loaded(WebSource& source) {
    return MainThread::processUntil(
        [&] {
          return source.renderView() && source.renderView()->hasDocument() &&
                 !source.renderView()->isLoading();
        },
        kPageSeconds);
  }
};

TEST_F(WebSourceTest, APageTypedInShowsOnItsLayer) {
  auto layer = world_->layer();
  WebSource& source = web(*layer);
  // The address goes in before the source is selected, because selecting it is what loads the
  // field's page.
  source.urlTextField()->setText(
      writePage("red.html", "<html><body style='margin:0;background:#ff0000'></body></html>"));
  layer->useSourceNamed(Layer::kWeb);
  ASSERT_TRUE(loaded(source));
  // A finished load does not mean a painted page, so frames are drawn until the middle pixel is
  // red, within a tolerance of 8.
  EXPECT_TRUE(framesUntil([](const QImage& pixels) {
    return GLTest::near(pixels.pixelColor(320, 240), QColor(255, 0, 0), 8);
  })) << "the page never reached the layer";
  EXPECT_EQ(layer->layerSize(), QSizeF(640, 480));
  const int uploads = source.uploadCount();
  // Another source shown: the page is not captured.
  layer->useSourceNamed(Layer::kNil);
  for (int i = 0; i < 3; ++i) frame();
  EXPECT_EQ(source.uploadCount(), uploads);
}

TEST_F(WebSourceTest, APreviewClickReachesThePageAtTheMappedPoint) {
  auto layer = world_->layer();
  WebSource& source = web(*layer);
  // The page reports the click through its title, which the test can read from outside. clientX
  // and clientY count from the viewport, so the scroll offset of the 2000 pixel page does not
  // enter into the expected numbers.
  source.urlTextField()->setText(
      writePage("click.html",
                "<html><body style='margin:0;background:#2040ff;height:2000px'><script>"
                "document.addEventListener('mousedown', e => { document.title = e.clientX + ',' + "
                "e.clientY; });</script></body></html>"));
  layer->useSourceNamed(Layer::kWeb);
  ASSERT_TRUE(loaded(source));
  // The click is scaled by the render size, so the view should have its 640 × 480 before the mouse
  // is used.
  MainThread::processUntil([&] { return source.renderView()->size() == QSize(640, 480); }, 5);
  WebGLPreview* preview = source.preview();
  QWidget* panel = LayerPanel::viewOf(&source);
  panel->show();
  // At 400 × 300 the scale is 1.6 both ways, so the click at (200, 75) arrives as (320, 120).
  // Click positions are relative to the preview, so its offset of 50 plays no part.
  preview->setGeometry(0, 50, 400, 300);
  QTest::mouseClick(preview, Qt::LeftButton, Qt::NoModifier, QPoint(200, 75));
  EXPECT_TRUE(MainThread::processUntil(
      [&] { return source.renderView()->title() == QStringLiteral("320,120"); }, 10))
      << source.renderView()->title().toStdString();
  EXPECT_EQ(panel->focusWidget(), preview);  // the keys that follow go to the page
  // The picture is ignored here: frames are drawn only to keep things moving until the preview has
  // painted.
  EXPECT_TRUE(framesUntil([&](const QImage&) { return preview->paints() > 0; }))
      << "the preview never showed the page";
  if (qEnvironmentVariableIsSet("ZAPH_SCREENSHOT_DIR")) {
    panel->resize(320, 380);
    // The condition never holds, so this simply runs events for 0.3 s and lets the panel settle at
    // its new size before the grab.
    MainThread::processUntil([] { return false; }, 0.3);
    panel->grab().save(QDir(qEnvironmentVariable("ZAPH_SCREENSHOT_DIR")).filePath("web-panel.png"));
  }
}

TEST_F(WebSourceTest, ARestoreWithoutTriggerKeepsTheAddressAndLoadsNothing) {
  LoopbackHttpServer server;
  server.answer(200, "<html><body>hello</body></html>", "Content-Type: text/html\r\n");
  auto layer = world_->layer();
  WebSource& source = web(*layer);
  // The last argument is the trigger. Without it the fields are filled and the sizes applied, the
  // width of 642 going down to 640, but no page is fetched.
  source.loadSnapshot(
      {{"urlTextField", server.url("/page")}, {"widthTextField", 642}, {"heightTextField", 481}},
      false);
  EXPECT_EQ(source.urlTextField()->text(), server.url("/page"));
  EXPECT_EQ(source.renderSize(), QSize(640, 481));
  // Gives a mistaken request half a second to reach the server before the list is checked.
  MainThread::processUntil([] { return false; }, 0.5);
  EXPECT_TRUE(server.requests().isEmpty());

  // Triggered, the same snapshot loads.
  source.loadSnapshot({{"urlTextField", server.url("/page")}}, true);
  EXPECT_TRUE(MainThread::processUntil([&] { return !server.requests().isEmpty(); }, 10));
}

TEST_F(WebSourceTest, AnEmptyFieldLoadsNothingAndAURLFileTakesItsSize) {
  auto layer = world_->layer();
  WebSource& source = web(*layer);
  layer->useSourceNamed(Layer::kWeb);
  MainThread::processUntil([] { return false; }, 0.2);
  // Nothing loaded can mean no view at all or a view without a document.
  EXPECT_TRUE(!source.renderView() || !source.renderView()->hasDocument());

  auto file = world_->keep(QKURLFile::createWithURLString(
      world_->compositor.get(), writePage("plain.html", "<html><body>page</body></html>")));
  // The file brings its own size once this switch is set; the width of 802 goes down to 800, a
  // multiple of 4.
  file->setMovieProp("useCustomResForURL", 1);
  file->setMovieProp("urlHorRes", 802);
  file->setMovieProp("urlVertRes", 600);
  layer->triggerFile(file);
  EXPECT_EQ(source.currentFile(), file);
  EXPECT_EQ(source.renderSize(), QSize(800, 600));
  // The layer's size may follow later than the render size. The result is not asserted here, so
  // that the comparison below reports the actual size on failure.
  MainThread::processUntil([&] { return layer->layerSize() == QSizeF(800, 600); }, 5);
  EXPECT_EQ(layer->layerSize(), QSizeF(800, 600));
  ASSERT_TRUE(loaded(source));
  EXPECT_EQ(source.createSnapshot().value("sourceFileID").toLongLong(), file->uniqueFileId());

  // Navigating away drops the file.
  source.urlTextField()->setText(writePage("other.html", "<html><body>other</body></html>"));
  source.urlTextFieldUsed();
  // The file is let go only while events run, some time after the field is used, and the file's
  // link back to its source must be cleared too.
  ASSERT_TRUE(MainThread::processUntil([&] { return !source.currentFile(); }, kPageSeconds));
  EXPECT_FALSE(file->currentSource());
}

// A page that keeps drawing anew, shown on a layer: every change reaches
// the layer, with no grab asked for in between.
struct MovingPageCase {
  // Becomes the end of the test's name, so it may hold only letters, digits and underscores, and
  // must differ from case to case.
  const char* name;
  const char* html;
};

class WebSourceMovingPageTest : public WebSourceTest,
                                public testing::WithParamInterface<MovingPageCase> {};

TEST_P(WebSourceMovingPageTest, EveryChangeReachesTheLayer) {
  auto layer = world_->layer();
  WebSource& source = web(*layer);
  source.urlTextField()->setText(writePage("moving.html", GetParam().html));
  layer->useSourceNamed(Layer::kWeb);
  ASSERT_TRUE(loaded(source));
  // The layer's middle turns from red to blue and back, again and again.
  QColor shown;
  // Counts changes between the two colours. The first colour seen only sets `shown`, so six flips
  // take seven sightings; frames of other colours are passed over.
  int flips = 0;
  EXPECT_TRUE(framesUntil([&](const QImage& pixels) {
    const QColor middle = pixels.pixelColor(320, 240);
    for (const QColor& colour : {QColor(255, 0, 0), QColor(0, 0, 255)})
      if (GLTest::near(middle, colour, 8) && colour != shown) {
        if (shown.isValid()) ++flips;
        shown = colour;
      }
    return flips >= 6;
  })) << "the layer stopped following the page after "
      << flips << " changes";
}

// Three ways for a page to change: a script setting a style, a script replacing the body's
// content, and a CSS animation with no script at all. In the second, the red div covers the middle
// pixel and the short paragraph leaves the blue body showing there.
INSTANTIATE_TEST_SUITE_P(
    Pages, WebSourceMovingPageTest,
    testing::Values(
        MovingPageCase{"ScriptWritesTheColour",
                       "<html><body style='margin:0;background:#ff0000'><script>"
                       "let red = true; setInterval(() => { red = !red;"
                       "document.body.style.background = red ? '#ff0000' : '#0000ff'; }, 100);"
                       "</script></body></html>"},
        MovingPageCase{"ScriptWritesTheDocument",
                       "<html><body style='margin:0;background:#0000ff'><script>"
                       "let n = 0; setInterval(() => { n = (n + 1) % 2; document.body.innerHTML ="
                       "n ? '<div style=\\'height:480px;background:#ff0000\\'>' + n + '</div>' :"
                       "'<p>' + n + '</p>'; }, 100);</script></body></html>"},
        MovingPageCase{"CssAnimation",
                       "<html><head><style>@keyframes flip{0%,45%{background:#ff0000}"
                       "55%,100%{background:#0000ff}}</style></head><body style='margin:0;"
                       "animation:flip .4s linear infinite'></body></html>"}),
    [](const testing::TestParamInfo<MovingPageCase>& info) {
      return std::string(info.param.name);
    });

// A still page costs no grabs once drawn; a scroll or a script changing
// it is shown at once.
TEST_F(WebSourceTest, AStillPageIsGrabbedNoMoreOnceDrawnAndChangesStillShow) {
  auto layer = world_->layer();
  WebSource& source = web(*layer);
  // The page is two halves of 480 pixels, red above blue. Position 0 shows the red one, which the
  // checks below start from.
  source.renderPositionElement()->setPointValue(QPointF(0, 0));
  source.urlTextField()->setText(
      writePage("still.html",
                "<html style='overflow:hidden'><body style='margin:0'>"
                "<div style='height:480px;background:#ff0000'>still</div>"
                "<div id=low style='height:480px;background:#0000ff'></div></body></html>"));
  layer->useSourceNamed(Layer::kWeb);
  ASSERT_TRUE(loaded(source));
  ASSERT_TRUE(framesUntil([](const QImage& pixels) {
    return GLTest::near(pixels.pixelColor(320, 240), QColor(255, 0, 0), 8);
  }));
  QKWebView& view = *source.renderView();
  // The page's last pieces can still be arriving: until twenty frames pass
  // without a grab.
  int quiet = 0;
  int grabs = view.grabCount();
  ASSERT_TRUE(framesUntil([&](const QImage&) {
    MainThread::processUntil([] { return false; }, 0.02);
    // A new grab starts the count over, so the twenty frames must be quiet in a row; with 20 ms of
    // events between them that is about 0.4 s.
    quiet = view.grabCount() == grabs ? quiet + 1 : 0;
    grabs = view.grabCount();
    return quiet >= 20;
  })) << "the still page never stopped being grabbed";
  const int uploads = source.uploadCount();
  // Fifty frames over about a second must add neither a grab nor an upload to the counts just
  // taken.
  for (int i = 0; i < 50; ++i) {
    frame();
    MainThread::processUntil([] { return false; }, 0.02);
  }
  EXPECT_EQ(view.grabCount(), grabs) << "a still page was grabbed again";
  EXPECT_EQ(source.uploadCount(), uploads);

  // Scrolled by the position control to the page's lower half.
  source.renderPositionElement()->setPointValue(QPointF(0, 1));
  EXPECT_TRUE(framesUntil([](const QImage& pixels) {
    return GLTest::near(pixels.pixelColor(320, 240), QColor(0, 0, 255), 8);
  })) << "the scrolled page stayed frozen on the layer";
  // A script changes it.
  view.page()->runJavaScript(
      QStringLiteral("document.getElementById('low').style.background = '#00ff00'"));
  EXPECT_TRUE(framesUntil([](const QImage& pixels) {
    return GLTest::near(pixels.pixelColor(320, 240), QColor(0, 255, 0), 8);
  })) << "the changed page stayed frozen on the layer";
}

}  // namespace
