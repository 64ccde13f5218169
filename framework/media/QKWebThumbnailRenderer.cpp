#include "framework/media/QKWebThumbnailRenderer.h"

#include "framework/media/QKWebView.h"
#include "platform/web/WebArchive.h"
#include "platform/web/WebPage.h"

#include <QTimer>
#include <QWebEngineScript>
#include <QWidget>

namespace {
// Answers whether the page has drawn what it loaded: once every image in it
// has arrived, their decoding is asked for, then two animation frames are
// waited for. Run in a world of its own, so the page's scripts neither see
// nor change its marks.
const QString kDrawnCheck = QStringLiteral(R"((() => {
  if (window.zaphDrawn) return true;
  const images = Array.from(document.images);
  if (document.readyState !== 'complete' || !images.every(image => image.complete)) return false;
  if (!window.zaphDecoding) {
    window.zaphDecoding = true;
    Promise.all(images.map(image => image.decode().catch(() => {}))).then(() =>
      requestAnimationFrame(() => requestAnimationFrame(() => { window.zaphDrawn = true; })));
  }
  return false;
})())");

// A server that refused the page for want of a password (with or without
// asking for one).
bool refusedForAuthentication(int httpStatus) { return httpStatus == 401 || httpStatus == 407; }
}  // namespace

QKWebThumbnailRenderer::QKWebThumbnailRenderer() = default;

QKWebThumbnailRenderer::~QKWebThumbnailRenderer() {
  lifetime_.end();
  listener_ = nullptr;
  close();
}

void QKWebThumbnailRenderer::prepare() {
  if (!window_) {
    window_ = std::make_unique<QWidget>(nullptr, Qt::FramelessWindowHint);
    window_->setAttribute(Qt::WA_DontShowOnScreen);
    window_->setGeometry(0, 0, kViewWidth, kViewHeight);
  }
  if (!view_) {
    view_ = new QKWebView(window_.get());
    view_->setGeometry(0, 0, kViewWidth, kViewHeight);
    QObject::connect(view_, &QWebEngineView::loadStarted, view_, [this] {
      if (listener_) listener_->pageLoadStarted();
    });
    QObject::connect(view_, &QWebEngineView::loadProgress, view_, [this](int) {
      if (listener_) listener_->pageProgressed();
    });
    QObject::connect(view_, &WebView::loadEnded, view_,
                     [this](const WebLoadOutcome& outcome) { loadEnded(outcome); });
    QObject::connect(view_, &WebView::authenticationRequested, view_, [this](const QUrl& url) {
      if (listener_) listener_->pageNeedsAuthentication(url);
    });
  }
  // Drawn, but never on screen. A view made again after `close` joins a
  // window that is shown already, and a child added to a shown widget stays
  // hidden (and draws nothing) until it is shown itself.
  view_->show();
  window_->show();
}

void QKWebThumbnailRenderer::loadEnded(const WebLoadOutcome& outcome) {
  if (!listener_) return;
  switch (outcome.kind) {
    case WebLoadOutcome::Kind::Stopped:
      return;
    case WebLoadOutcome::Kind::Succeeded:
      finishWhenDrawn();
      return;
    case WebLoadOutcome::Kind::Failed:
      if (refusedForAuthentication(outcome.httpStatus))
        listener_->pageNeedsAuthentication(outcome.url);
      else if (outcome.httpStatus != 0)
        finishWhenDrawn();  // the server's own error page is the page
      else
        listener_->pageFailed(outcome.error.isEmpty() ? QStringLiteral("the page failed to load")
                                                      : outcome.error);
      return;
  }
}

void QKWebThumbnailRenderer::finishWhenDrawn() {
  const int wait = ++drawnWait_;
  QTimer::singleShot(kDrawnWaitMs, view_,
                     [this, wait, alive = lifetime_.weak()] { alive.run([&] { drawn(wait); }); });
  askWhetherDrawn(wait);
}

void QKWebThumbnailRenderer::askWhetherDrawn(int wait) {
  if (!view_ || wait != drawnWait_) return;
  view_->page()->runJavaScript(kDrawnCheck, QWebEngineScript::ApplicationWorld,
                               [this, wait, alive = lifetime_.weak()](const QVariant& answer) {
                                 alive.run([&] { answered(wait, answer.toBool()); });
                               });
}

void QKWebThumbnailRenderer::answered(int wait, bool drawnNow) {
  if (!view_ || wait != drawnWait_) return;
  if (drawnNow) {
    drawn(wait);
    return;
  }
  QTimer::singleShot(kDrawnPollMs, view_, [this, wait, alive = lifetime_.weak()] {
    alive.run([&] { askWhetherDrawn(wait); });
  });
}

void QKWebThumbnailRenderer::drawn(int wait) {
  if (wait != drawnWait_) return;
  dropDrawnWait();
  if (listener_) listener_->pageFinished();
}

void QKWebThumbnailRenderer::close() {
  dropDrawnWait();
  if (!view_) return;
  QKWebView* view = view_;
  view_ = nullptr;
  QObject::disconnect(view, nullptr, nullptr, nullptr);
  view->prepareToBeDeleted();
  delete view;
}

bool QKWebThumbnailRenderer::load(const QUrl& url) {
  dropDrawnWait();
  return view_ && view_->loadAddress(url);
}

bool QKWebThumbnailRenderer::loadArchive(const WebArchive& archive) {
  dropDrawnWait();
  return view_ && view_->loadArchive(archive);
}

void QKWebThumbnailRenderer::stop() {
  dropDrawnWait();
  if (view_) view_->stopLoading();
}

bool QKWebThumbnailRenderer::isLoading() const { return view_ && view_->isLoading(); }

QImage QKWebThumbnailRenderer::render() {
  if (!view_) return {};
  const QKWebView::Picture picture = view_->render();
  return picture ? *picture : QImage();
}

QImage QKWebThumbnailRenderer::icon() const {
  if (!view_) return {};
  const QIcon icon = view_->pageIcon();
  if (icon.isNull()) return {};
  const QList<QSize> sizes = icon.availableSizes();
  return icon.pixmap(sizes.isEmpty() ? QSize(32, 32) : sizes.last()).toImage();
}

QColor QKWebThumbnailRenderer::backgroundColor() const {
  return view_ ? view_->page()->backgroundColor() : QColor(Qt::white);
}
