#pragma once

#include "framework/media/QKWebView.h"
#include "framework/media/WebThumbnailRenderer.h"
#include "platform/foundation/Lifetime.h"

#include <QPointer>

#include <memory>

class QWidget;
struct WebLoadOutcome;

// The thumbnail generator's page: a QKWebView of 480 x 360 in a frameless
// window at (0, 0) that is never shown on screen. The view is made on
// demand and deleted at `close`; the window stays. Main thread.
//
// A page is finished for the listener once it has drawn what it loaded:
// the browser draws a page's images a while after the load ends (longer on
// a loaded machine), so a picture taken at the load's end may lack some of
// them. The page is asked, every kDrawnPollMs, whether every image in it
// has arrived; then its images are decoded and two animation frames pass
// (the second comes once the first, with the images, is drawn). A page
// that never says so is finished kDrawnWaitMs after its load ended.
class QKWebThumbnailRenderer : public WebThumbnailRenderer {
 public:
  static constexpr int kDrawnPollMs = 50;
  static constexpr int kDrawnWaitMs = 5000;

  QKWebThumbnailRenderer();
  ~QKWebThumbnailRenderer() override;

  void setListener(Listener* listener) override { listener_ = listener; }
  void prepare() override;
  void close() override;
  bool isPrepared() const override { return view_ != nullptr; }
  bool load(const QUrl& url) override;
  bool loadArchive(const WebArchive& archive) override;
  void stop() override;
  bool isLoading() const override;
  QImage render() override;
  QImage icon() const override;
  QColor backgroundColor() const override;

  QKWebView* view() const { return view_; }
  QWidget* window() const { return window_.get(); }

 private:
  void loadEnded(const WebLoadOutcome& outcome);
  // Tells the listener the page finished once it has drawn what it loaded.
  void finishWhenDrawn();
  void askWhetherDrawn(int wait);
  void answered(int wait, bool drawnNow);
  void drawn(int wait);
  // Any wait under way ends without telling the listener.
  void dropDrawnWait() { ++drawnWait_; }

  Listener* listener_ = nullptr;
  std::unique_ptr<QWidget> window_;
  QPointer<QKWebView> view_;
  int drawnWait_ = 0;  // the wait under way; answers of earlier ones are dropped
  Lifetime lifetime_;
};
