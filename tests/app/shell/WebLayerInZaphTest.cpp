// A web page on a layer of the running program, as a performer puts it
// there: the layer shows the web source first, then an address is typed
// into its field. The output shows the page, and follows it as it changes.
#include "app/compositor/Layer.h"
#include "app/compositor/VidSourceObject.h"
#include "app/sources/WebSource.h"
#include "platform/gl/RenderThread.h"
#include "tests/app/shell/ZaphWithItsOutput.h"

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QTest>
#include <QUrl>

namespace {

QColor centre(CompositorGLView& view) {
  const QImage image =
      QGuiApplication::primaryScreen()->grabWindow(view.window()->winId()).toImage();
  return image.pixelColor(image.width() / 2, image.height() / 2);
}

bool near(const QColor& a, const QColor& b) {
  return std::abs(a.red() - b.red()) <= 8 && std::abs(a.green() - b.green()) <= 8 &&
         std::abs(a.blue() - b.blue()) <= 8;
}

class WebLayerInZaph : public ZaphWithItsOutput {
 protected:
  // Whether the render thread comes to rest: no frame for 0.3 s.
  static bool settles() {
    for (int i = 0; i < 30; ++i) {
      const std::uint64_t before = gl::RenderThread::instance().frameCount();
      MainThread::processUntil([] { return false; }, 0.3);
      if (gl::RenderThread::instance().frameCount() == before) return true;
    }
    return false;
  }
  bool outputShows(const QColor& colour) {
    return MainThread::processUntil([&] { return near(centre(*view_), colour); }, 30.0);
  }
};

TEST_F(WebLayerInZaph, AnAddressTypedIntoAShownWebLayerShowsItsPageAndItsChanges) {
  // Red for a second, then blue for good.
  const QString page = TestEnvironment::makeTempDir("web") + "/page.html";
  QFile file(page);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(
      "<html><body style='margin:0;background:#ff0000'><script>"
      "setTimeout(() => { document.body.style.background = '#0000ff'; }, 1000);"
      "</script></body></html>");
  file.close();
  std::shared_ptr<Layer> layer = controller_->compositorObject()->createNewLayer();
  layer->useSourceNamed(Layer::kWeb);
  auto& web = static_cast<WebSource&>(*layer->sourceOfKind(VidSourceObject::kWebSource));
  ASSERT_TRUE(settles()) << "the empty web layer kept the render thread running";

  QTest::keyClicks(web.urlTextField(), QUrl::fromLocalFile(page).toString());
  QTest::keyClick(web.urlTextField(), Qt::Key_Return);
  EXPECT_TRUE(outputShows(QColor(255, 0, 0)))
      << "the page never reached the output: " << centre(*view_).name().toStdString();
  EXPECT_TRUE(outputShows(QColor(0, 0, 255)))
      << "the page's change never reached the output: " << centre(*view_).name().toStdString();
  layer.reset();
}

}  // namespace
