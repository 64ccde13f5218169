#pragma once

#include "app/plugins/preview/TapView.h"

#include <QPointF>
#include <QSize>

#include <functional>

// The preview's tap view, which hands the mouse, on the main thread, to its
// owner in view points (y down from the top).
class PreviewView : public TapView {
  Q_OBJECT
 public:
  struct MouseHandler {
    std::function<void(QPointF point, QSizeF view, bool command)> down;
    std::function<void(QPointF point, QSizeF view)> dragged;
    std::function<void()> up;
  };

  PreviewView();
  void setMouseHandler(MouseHandler handler) { mouse_ = std::move(handler); }

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  MouseHandler mouse_;
  bool tracking_ = false;
};
