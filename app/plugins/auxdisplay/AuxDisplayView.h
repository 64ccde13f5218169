#pragma once

#include "app/plugins/preview/TapView.h"

#include <QPointer>

#include <functional>

class QKWindowContentView;

// The aux display's tap view (swap interval 0), below the palette's title
// bar. Clicks in the bottom-right corner square go
// on to the palette's content view (its resize handle), with the drag and
// release that follow; a double click elsewhere asks for the options.
class AuxDisplayView : public TapView {
  Q_OBJECT
 public:
  static constexpr int kCornerSize = 19;

  AuxDisplayView();

  void setContentView(QKWindowContentView* view) { contentView_ = view; }
  void setDoubleClickAction(std::function<void()> action) { doubleClicked_ = std::move(action); }

  // Whether a click at `point` (window coordinates, y down) belongs to the
  // palette's resize corner.
  bool inCorner(const QPointF& point) const;

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  void press(QMouseEvent* event, int clickCount);

  QPointer<QKWindowContentView> contentView_;
  std::function<void()> doubleClicked_;
  bool passOnTheClick_ = false;
};
