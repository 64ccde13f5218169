#pragma once
// Mouse drags on a top-level window, delivered through its window handle as
// the window system delivers them (so they reach the palette through the
// children lying over the point).
#include "platform/foundation/MainThread.h"

#include <QPoint>
#include <QTest>
#include <QWidget>
#include <QWindow>

// A press at `at` (the window's own coordinates), moved by `by` in two steps,
// released, then a short turn of the event loop.
inline void dragInWindow(QWidget* window, QPoint at, QPoint by) {
  QWindow* handle = window->windowHandle();
  QTest::mousePress(handle, Qt::LeftButton, Qt::NoModifier, at);
  QTest::mouseMove(handle, at + by / 2);
  QTest::mouseMove(handle, at + by);
  QTest::mouseRelease(handle, Qt::LeftButton, Qt::NoModifier, at + by);
  MainThread::processUntil([] { return false; }, 0.05);
}

// A drag from near the window's bottom-right (resize) corner.
inline void dragResizeCorner(QWidget* window, QPoint by) {
  dragInWindow(window, QPoint(window->width() - 10, window->height() - 10), by);
}
