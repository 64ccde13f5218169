/*
 * Drives the web view through real page loads and judges it by what it draws, logs and requests.
 * The fixture's tests start a load through loadAndWait, look at its outcome, then grab pictures
 * until the expected colour fills them, since a finished load need not have been drawn yet. Pages
 * come from temporary files, archives or a loopback server whose request list shows what was
 * fetched. Log captures are opened before the step whose lines they must hold. The view belongs to
 * the main thread; the tests that use a second thread check what it gets there.
 */
#include "platform/web/WebView.h"

#include "framework/media/QKWebView.h"
#include "tests/framework/web/WebTestSupport.h"
#include "tests/support/LogCapture.h"
#include "tests/support/LoopbackHttpServer.h"
#include "tests/support/Screenshot.h"

#include <QApplication>
#include <QDialog>

#include <gtest/gtest.h>

#include <thread>

using namespace webtest;

namespace {

struct AddressCase {
  const char* name;
  const char* address;
  bool loadable;
};

class WebViewAddressTest : public testing::TestWithParam<AddressCase> {};

TEST_P(WebViewAddressTest, OnlyAbsoluteAddressesOfPageSchemesLoad) {
  // An empty refusal means the address may load, so isEmpty() is compared directly with the
  // expected flag: "page.html" must give a reason, "about:blank" must give none.
  const AddressCase& c = GetParam();
  EXPECT_EQ(WebView::refusalFor(QUrl(QString::fromUtf8(c.address))).isEmpty(), c.loadable)
      << c.address;
}

// Each case's name becomes part of the test's name, so it has to be unique and made of letters and
// digits. BrokenPort asks for port 99999999, above the highest possible 65535, which makes the
// whole QUrl invalid although its scheme is a loadable one.
INSTANTIATE_TEST_SUITE_P(
    Addresses, WebViewAddressTest,
    testing::Values(AddressCase{"Http", "http://127.0.0.1/page.html", true},
                    AddressCase{"Https", "https://example.com/", true},
                    AddressCase{"File", "file:///tmp/page.html", true},
                    AddressCase{"AboutBlank", "about:blank", true},
                    AddressCase{"Data", "data:text/html,<p>hi</p>", true},
                    AddressCase{"NoScheme", "page.html", false},
                    AddressCase{"Words", "not a web address", false},
                    AddressCase{"Empty", "", false},
                    AddressCase{"Rtsp", "rtsp://camera.example/stream", false},
                    AddressCase{"JavaScript", "javascript:alert(1)", false},
                    AddressCase{"BrokenPort", "http://example.com:99999999/", false}),
    [](const testing::TestParamInfo<AddressCase>& info) { return std::string(info.param.name); });

class WebViewTest : public testing::Test {
 protected:
  void SetUp() override {
    // The expected picture sizes, the visible rectangle and the halves cut at x = 240 all come
    // from this size; a change here must be carried into them.
    view_.resize(480, 360);
    view_.show();
  }
  QKWebView view_;
};

TEST_F(WebViewTest, LoadsALocalPageAndGrabsItOnTheMainThreadOnly) {
  const QUrl page = writePage(pageFilledWith("red"));
  const auto outcome = loadAndWait(view_, [&] { return view_.loadAddress(page); });
  ASSERT_TRUE(outcome.has_value());
  EXPECT_EQ(outcome->kind, WebLoadOutcome::Kind::Succeeded);
  EXPECT_FALSE(view_.isLoading());

  // The share is checked again on the returned picture, so the test does not rest on how the
  // waiting ended.
  const QImage picture =
      grabUntil(view_, [](const QImage& p) { return shareOf(p, Qt::red) > 0.95; });
  EXPECT_EQ(picture.format(), QImage::Format_ARGB32_Premultiplied);
  EXPECT_EQ(picture.size(), QSize(480, 360));
  EXPECT_GT(shareOf(picture, Qt::red), 0.95);
  EXPECT_TRUE(
      MainThread::processUntil([&] { return !view_.contentsSize().isEmpty(); }, kPageSeconds));
  EXPECT_EQ(view_.visibleRect(), QRectF(0, 0, 480, 360));

  // The main thread sits in join() while the other thread grabs, so a grab that waited for the
  // main thread would hang here. It has to answer a null picture and log the reason instead. The
  // join also ends the thread before offMain is read.
  LogCapture log;
  QImage offMain;
  std::thread([&] { offMain = view_.grabPicture(); }).join();
  EXPECT_TRUE(offMain.isNull());
  EXPECT_TRUE(log.contains(QStringLiteral("grabbed off the main thread")));
}

TEST_F(WebViewTest, ServesAnArchiveWithItsSubresourcesAndFetchesNothingElse) {
  LoopbackHttpServer server;
  // The server has a good answer ready, so if the view did ask for the extra image, the request
  // would succeed and appear in the server's list.
  server.answer(200, png(Qt::red), "Content-Type: image/png\r\n");
  WebArchive archive = twoImageArchive();
  // An image the archive does not hold: it must not be fetched.
  WebResource main = archive.mainResource();
  // At 1 by 1 pixel the extra image can spoil only one of the 86400 pixels in a half of the view,
  // far less than the 5 percent the colour check allows.
  main.data.replace("</body>", "<img style='width:1px;height:1px' src='" +
                                   server.url("/missing.png").toUtf8() + "'></body>");
  // The changed main resource is a copy, so a new archive is built from it, with the subresources
  // of the old one.
  archive = WebArchive(main, archive.subresources());

  const auto outcome = loadAndWait(view_, [&] { return view_.loadArchive(archive); });
  ASSERT_TRUE(outcome.has_value());
  EXPECT_EQ(outcome->kind, WebLoadOutcome::Kind::Succeeded);
  auto leftBlueRightGreen = [](const QImage& p) {
    return shareOf(p.copy(0, 0, 240, 360), Qt::blue) > 0.95 &&
           shareOf(p.copy(240, 0, 240, 360), Qt::green) > 0.95;
  };
  const QImage picture = grabUntil(view_, leftBlueRightGreen);
  // Saved before the check, so a failing run leaves its picture behind too.
  saveScreenshot(picture, QStringLiteral("web-archive"));
  EXPECT_TRUE(leftBlueRightGreen(picture));
  // Checked last, once the page has been drawn, so that a fetch has had its time to reach the
  // server.
  EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(WebViewTest, HoldsBackAHostilePage) {
  LoopbackHttpServer server;
  // Every request the page makes ends here, and each may stall the caller
  // if it is not refused.
  server.answer(
      200,
      pageFilledWith("red",
                     "for (let i = 0; i < 3; ++i) window.open('about:blank');"
                     "for (let i = 0; i < 200; ++i) alert(i);"
                     "confirm('sure?'); prompt('name?');"
                     "window.onbeforeunload = () => 'stay';"
                     "navigator.mediaDevices.getUserMedia({video: true, audio: true})"
                     "  .catch(() => {});"
                     "navigator.geolocation.getCurrentPosition(() => {}, () => {});"
                     "Notification.requestPermission();"
                     "const a = document.createElement('a');"
                     "a.href = 'data:application/octet-stream,hello'; a.download = 'x.bin';"
                     "document.body.appendChild(a); a.click();"
                     "document.title = 'done';"),
      "Content-Type: text/html\r\n");
  LogCapture log;
  // Lines held back since an earlier page of the process said the same.
  Log::resetLimits();
  const auto outcome = loadAndWait(view_, [&] { return view_.loadAddress(QUrl(server.url())); });
  ASSERT_TRUE(outcome.has_value());
  // The script sets the title in its last statement, so "done" shows that all 200 alerts, the
  // confirm and the prompt returned without anyone answering them. The permission and download
  // lines are waited for as well, since they need not be logged by the time the title changes.
  ASSERT_TRUE(MainThread::processUntil(
      [&] {
        return view_.title() == QLatin1String("done") &&
               log.contains(QStringLiteral("permission")) &&
               log.contains(QStringLiteral("download"));
      },
      kPageSeconds))
      << log.lines().join(u'\n').toStdString();
  EXPECT_TRUE(log.contains(QStringLiteral("a new window refused")));
  EXPECT_TRUE(log.contains(QStringLiteral("an alert refused")));
  // A dialog or a window opened by the page would be a further visible top-level widget; only the
  // view under test may be one.
  for (QWidget* widget : QApplication::topLevelWidgets())
    EXPECT_FALSE(widget->isVisible() && widget != &view_) << widget->metaObject()->className();
  auto red = [](const QImage& p) { return shareOf(p, Qt::red) > 0.95; };
  EXPECT_TRUE(red(grabUntil(view_, red)));

  // The page's leave-page question does not hold the next load back.
  const auto next = loadAndWait(view_, [&] { return view_.loadAddress(QUrl("about:blank")); });
  ASSERT_TRUE(next.has_value());
  EXPECT_EQ(next->kind, WebLoadOutcome::Kind::Succeeded);
}

TEST_F(WebViewTest, CancelsAnAuthenticationRequest) {
  LoopbackHttpServer server;
  server.answer(401, "<p>who are you?</p>",
                "WWW-Authenticate: Basic realm=\"zaph\"\r\nContent-Type: text/html\r\n");
  // Stays empty unless the signal comes, which tells "never asked" from an empty address.
  std::optional<QUrl> asked;
  QObject::connect(&view_, &WebView::authenticationRequested,
                   [&asked](const QUrl& url) { asked = url; });
  // Nothing here supplies a name or password, yet the load has to end by itself, with the server's
  // 401 as its status.
  const auto outcome = loadAndWait(view_, [&] { return view_.loadAddress(QUrl(server.url())); });
  ASSERT_TRUE(outcome.has_value());
  ASSERT_TRUE(asked.has_value());
  EXPECT_EQ(asked->port(), server.port());
  EXPECT_EQ(outcome->httpStatus, 401);
}

TEST(QKWebViewTest, WithoutADocumentAnswersTheFallbackSizeAndNoRectangle) {
  QKWebView view;
  view.resize(480, 360);
  // The fallback is a fixed size: 320 by 240, although the view itself is 480 by 360.
  EXPECT_EQ(view.getPageSize(), QSizeF(320, 240));
  EXPECT_EQ(view.documentVisibleRect(), QRectF());
  EXPECT_EQ(view.bitmapImageRep(), nullptr);
  // Nothing drawn yet: the picture is the page's background, all of it.
  const QImage picture = view.grabPicture();
  ASSERT_EQ(picture.size(), QSize(480, 360));
  EXPECT_EQ(shareOf(picture, view.page()->backgroundColor()), 1.0);
}

TEST_F(WebViewTest, RenderOffTheMainThreadAnswersTheLastPictureAndQueuesOneGrab) {
  const auto outcome =
      loadAndWait(view_, [&] { return view_.loadAddress(writePage(pageFilledWith("red"))); });
  ASSERT_TRUE(outcome.has_value());
  grabUntil(view_, [](const QImage& p) { return shareOf(p, Qt::red) > 0.95; });
  // A picture is held through a pointer, so the comparisons with it below ask whether it is the
  // very same picture, not whether the pixels match.
  const QKWebView::Picture red = view_.render();
  ASSERT_NE(red, nullptr);
  EXPECT_GT(shareOf(*red, Qt::red), 0.95);
  // The page's size arrives from the renderer a little after the load.
  EXPECT_TRUE(MainThread::processUntil([&] { return view_.getPageSize() == QSizeF(480, 360); },
                                       kPageSeconds));

  // The colour changes without a new load, so only a fresh grab can show blue.
  view_.page()->runJavaScript(QStringLiteral("document.body.style.background = 'blue'"));
  QKWebView::Picture fromThread;
  std::thread([&] {
    fromThread = view_.render();
    view_.render();  // a second request while the first is pending
  }).join();
  EXPECT_EQ(fromThread, red);  // at once, without waiting for the main thread
  // A grab is queued once the page has drawn anew: asked again until then.
  ASSERT_TRUE(MainThread::processUntil(
      [&] {
        // The last picture is looked at before another one is asked for. The short thread only
        // makes the request; the grab itself needs the main loop, which turns between two calls of
        // this function.
        const QKWebView::Picture last = view_.bitmapImageRep();
        if (last != red && shareOf(*last, Qt::blue) > 0.95) return true;
        std::thread([&] { view_.render(); }).join();
        return false;
      },
      kPageSeconds));
  EXPECT_GT(shareOf(*red, Qt::red), 0.95);  // a picture handed out stays as it was

  // A deleted view grabs nothing more.
  view_.prepareToBeDeleted();
  const QKWebView::Picture last = view_.bitmapImageRep();
  std::thread([&] { EXPECT_EQ(view_.render(), last); }).join();
  EXPECT_EQ(view_.render(), last);
  // The condition never holds, so the main loop runs for the full 0.2 s and a grab still queued
  // would have its chance to replace the picture.
  MainThread::processUntil([] { return false; }, 0.2);
  EXPECT_EQ(view_.bitmapImageRep(), last);
}

}  // namespace
