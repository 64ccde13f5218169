// A web page on a layer of the running program, as a performer puts it
// there: the layer shows the web source first, then an address is typed
// into its field. The output shows the page, and follows it as it changes.
#include "app/compositor/Layer.h"
#include "app/compositor/VidSourceObject.h"
#include "app/sources/WebSource.h"
#include "tests/app/shell/ZaphWithItsOutput.h"
#include "tests/support/GLTest.h"

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QTest>
#include <QUrl>

namespace {

class WebLayerInZaph : public ZaphWithItsOutput {
 protected:
  bool outputShows(const QColor& colour) {
    return MainThread::processUntil([&] { return GLTest::near(centreOf(*view_), colour, 8); },
                                    30.0);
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
  ASSERT_TRUE(renderThreadSettles()) << "the empty web layer kept the render thread running";

  QTest::keyClicks(web.urlTextField(), QUrl::fromLocalFile(page).toString());
  QTest::keyClick(web.urlTextField(), Qt::Key_Return);
  EXPECT_TRUE(outputShows(QColor(255, 0, 0)))
      << "the page never reached the output: " << centreOf(*view_).name().toStdString();
  EXPECT_TRUE(outputShows(QColor(0, 0, 255)))
      << "the page's change never reached the output: " << centreOf(*view_).name().toStdString();
  layer.reset();
}

}  // namespace
