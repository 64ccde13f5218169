#pragma once

#include "platform/foundation/Lifetime.h"
#include "platform/web/WebView.h"

#include <QImage>
#include <QRectF>
#include <QSizeF>

#include <atomic>
#include <memory>
#include <mutex>

// The offscreen web view whose picture a layer's web source shows and the
// thumbnail generator turns into posters. A widget can only be grabbed on
// the main thread, so the view keeps its last picture as a shared immutable
// image: `render` on the main thread grabs a new one; from any other thread
// (the render thread) it asks the main thread for a grab, one pending per
// view however often it is asked, and answers the last finished picture at
// once. A picture handed out stays valid after the next grab and after the
// view is gone. The render thread's requests grab only while the view may
// show something new since the last grab: the engine's drawing widget
// painted, a load started, progressed or ended, the page scrolled or changed
// size, or the view was resized, shown or hidden. A still page costs the
// main thread nothing.
class QKWebView : public WebView {
  Q_OBJECT
 public:
  using Picture = std::shared_ptr<const QImage>;

  // The size `getPageSize` answers without a document.
  static constexpr QSizeF kFallbackPageSize{320.0, 240.0};

  explicit QKWebView(QWidget* parent = nullptr);
  // A view freed without `prepareToBeDeleted` is marked deleted first.
  ~QKWebView() override;

  // See above. A deleted view grabs nothing and answers its last picture;
  // null before the first grab.
  Picture render();
  // The last picture; any thread.
  Picture bitmapImageRep() const;
  // Grabs made since the view was made; any thread.
  int grabCount() const { return grabs_.load(); }

  // The page's size; kFallbackPageSize without a document.
  QSizeF getPageSize() const;
  // The part of the page shown; the zero rectangle without a document.
  QRectF documentVisibleRect() const;

  // Stops the page, takes the view out of its window and marks it deleted.
  // Main thread.
  void prepareToBeDeleted();
  bool deleted() const { return lifetime_.ended(); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  bool event(QEvent* event) override;

 private:
  void grabNow();
  void watchDrawing(QObject* child);
  // Marks the view dirty on an event that may change its picture.
  void noteEvent(QEvent* event);
  // A render thread at rest is woken to ask for the grab.
  void markDirty();

  mutable std::mutex pictureMutex_;
  Picture picture_;
  // Set when the view may draw differently from the last grab; cleared by
  // the grab (main thread), read by the render thread.
  std::atomic<bool> dirty_{true};
  std::atomic<int> grabs_{0};
  // A grab may paint the widgets itself (the engine's widget does when it
  // draws without GL): not a change.
  bool grabbing_ = false;
  Lifetime lifetime_;
};
