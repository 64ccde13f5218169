/*
 * Keeps one picture in step with a page that can only be drawn on the main thread. Page signals
 * and widget events set a dirty flag; setting it from clear asks for a frame, and a render call
 * from another thread then queues a grab. The grab clears the flag and replaces the picture under
 * the mutex, so readers get the old image or the new one, never a half-drawn one.
 */
#include "framework/media/QKWebView.h"

#include "platform/foundation/MainThread.h"
#include "platform/gl/RenderThread.h"

#include <QChildEvent>
#include <QWebEnginePage>

QKWebView::QKWebView(QWidget* parent) : WebView(parent) {
  // The engine draws through a widget of its own (made with the page, and
  // made anew when the page's renderer restarts): its paints are the page's
  // new pictures.
  for (QWidget* child : findChildren<QWidget*>()) watchDrawing(child);
  QWebEnginePage* shown = page();
  connect(shown, &QWebEnginePage::loadStarted, this, &QKWebView::markDirty);
  connect(shown, &QWebEnginePage::loadProgress, this, &QKWebView::markDirty);
  connect(shown, &QWebEnginePage::loadFinished, this, &QKWebView::markDirty);
  connect(shown, &QWebEnginePage::scrollPositionChanged, this, &QKWebView::markDirty);
  connect(shown, &QWebEnginePage::contentsSizeChanged, this, &QKWebView::markDirty);
  connect(shown, &QWebEnginePage::renderProcessTerminated, this, &QKWebView::markDirty);
}

QKWebView::~QKWebView() { lifetime_.end(); }

QKWebView::Picture QKWebView::render() {
  if (!deleted()) {
    if (MainThread::isMainThread()) {
      grabNow();
    } else if (dirty_.load()) {
      MainThread::coalesce(this, lifetime_, [this] {
        grabNow();
        // The frame that asked was given the last picture: the next shows this one.
        gl::RenderThread::requestFrame();
      });
    }
  }
  return bitmapImageRep();
}

void QKWebView::grabNow() {
  // Cleared first: a paint after this grab asks for the next one.
  dirty_.store(false);
  grabbing_ = true;
  // Drawn before the lock is taken, so a thread reading the picture waits only for the pointer
  // swap.
  auto picture = std::make_shared<const QImage>(grabPicture());
  grabbing_ = false;
  grabs_.fetch_add(1);
  std::lock_guard<std::mutex> lock(pictureMutex_);
  picture_ = std::move(picture);
}

void QKWebView::markDirty() {
  // Of several paints between two grabs, only the first requests a frame.
  if (!dirty_.exchange(true)) gl::RenderThread::requestFrame();
}

void QKWebView::watchDrawing(QObject* child) {
  if (!child->isWidgetType()) return;
  child->removeEventFilter(this);  // installed once
  child->installEventFilter(this);
  // findChildren already returns all descendants, so deep widgets are visited repeatedly; removing
  // the filter before installing it keeps that harmless.
  for (QWidget* grandchild : child->findChildren<QWidget*>()) watchDrawing(grandchild);
}

void QKWebView::noteEvent(QEvent* event) {
  switch (event->type()) {
    case QEvent::ChildAdded:
      // The child may still be under construction; widgets it gains later are announced through
      // the filter installed on it.
      watchDrawing(static_cast<QChildEvent*>(event)->child());
      markDirty();
      break;
    case QEvent::Paint:
      if (!grabbing_) markDirty();
      break;
    case QEvent::Resize:
    case QEvent::Show:
    case QEvent::Hide:
      markDirty();
      break;
    default:
      break;
  }
}

bool QKWebView::eventFilter(QObject* watched, QEvent* event) {
  noteEvent(event);
  return WebView::eventFilter(watched, event);
}

bool QKWebView::event(QEvent* event) {
  noteEvent(event);
  return WebView::event(event);
}

QKWebView::Picture QKWebView::bitmapImageRep() const {
  std::lock_guard<std::mutex> lock(pictureMutex_);
  return picture_;
}

QSizeF QKWebView::getPageSize() const {
  // Empty if either side is zero or less: 800 x 0 also gives the fallback.
  const QSizeF size = contentsSize();
  return size.isEmpty() ? kFallbackPageSize : size;
}

QRectF QKWebView::documentVisibleRect() const { return visibleRect(); }

void QKWebView::prepareToBeDeleted() {
  if (deleted()) return;
  // Ended before the other steps, so a render call from here on no longer grabs, and a second call
  // returns at once.
  lifetime_.end();
  stopLoading();
  hide();
  setParent(nullptr);
}
