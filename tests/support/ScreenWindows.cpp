/*
 * Asks the X server which windows are on the screen and matches them with Qt's own, so that a test
 * can name those that should not show. The questions about X's window tree go through
 * connection(); where that is null they fall back to an empty list or a plain comparison of ids.
 * unmeantMappedWindows() starts from X's list and looks up each id among Qt's windows, while
 * unmeantVisibleWindows() starts from Qt's list and needs no X connection.
 */
#include "tests/support/ScreenWindows.h"

#include <QGuiApplication>
#include <QWidget>
#include <QWindow>

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

namespace {

// xcb allocates its replies with malloc, so they must go back through free() and not delete.
struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};
template <typename T>
using Reply = std::unique_ptr<T, FreeDeleter>;

// Null when there is no application object yet or Qt runs on another platform than xcb. Qt owns
// the connection, so callers must not close it.
xcb_connection_t* connection() {
  auto* x11 = qApp ? qApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  return x11 ? x11->connection() : nullptr;
}

// handle() is tested first because winId() creates a native window for a QWindow that has none,
// and a lookup must not do that.
QWindow* ourWindow(quint32 id) {
  for (QWindow* window : QGuiApplication::topLevelWindows())
    if (window->handle() && window->winId() == id) return window;
  return nullptr;
}

// A widget's window that the widget keeps off the screen.
bool keptOffScreen(QWindow* window) {
  // winId() would create a missing native window here too, so callers pass only windows that
  // already have a handle. A window of no widget answers false.
  const QWidget* widget = QWidget::find(window->winId());
  return widget && widget->testAttribute(Qt::WA_DontShowOnScreen);
}

}  // namespace

QList<ScreenWindows::Window> ScreenWindows::mappedOnRoot() {
  QList<Window> windows;
  xcb_connection_t* x = connection();
  if (!x) return windows;
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(x)).data->root;
  Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(x, xcb_query_tree(x, root), nullptr));
  if (!tree) return windows;
  const xcb_window_t* children = xcb_query_tree_children(tree.get());
  const int count = xcb_query_tree_children_length(tree.get());
  for (int i = 0; i < count; ++i) {
    // A child can be destroyed after the tree was read. Its reply is then null and the child is
    // left out, without failing the whole list.
    Reply<xcb_get_window_attributes_reply_t> attributes(
        xcb_get_window_attributes_reply(x, xcb_get_window_attributes(x, children[i]), nullptr));
    if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE) continue;
    Reply<xcb_get_geometry_reply_t> geometry(
        xcb_get_geometry_reply(x, xcb_get_geometry(x, children[i]), nullptr));
    if (!geometry) continue;
    windows.append(
        {children[i], QRect(geometry->x, geometry->y, geometry->width, geometry->height)});
  }
  return windows;
}

bool ScreenWindows::holds(quint32 outer, quint32 inner) {
  xcb_connection_t* x = connection();
  if (!x) return outer == inner;
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(x)).data->root;
  // Climbs from parent to parent. With window 5 in frame 3 on the root, holds(3, 5) looks at 5,
  // then 3, and answers true. The root ends the walk before it is compared, so it never counts as
  // `outer`.
  for (xcb_window_t window = inner; window != XCB_WINDOW_NONE && window != root;) {
    if (window == outer) return true;
    Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(x, xcb_query_tree(x, window), nullptr));
    if (!tree) return false;
    window = tree->parent;
  }
  return false;
}

QStringList ScreenWindows::unmeantVisibleWindows() {
  QStringList unmeant;
  for (QWindow* window : QGuiApplication::topLevelWindows())
    if (window->isVisible() && window->handle() && keptOffScreen(window))
      unmeant.append(describe(static_cast<quint32>(window->winId())));
  return unmeant;
}

QStringList ScreenWindows::unmeantMappedWindows() {
  QStringList unmeant;
  for (const Window& mapped : mappedOnRoot()) {
    QWindow* window = ourWindow(mapped.id);
    // Three cases count as unmeant: an id Qt does not know as a top-level window, a window Qt
    // holds to be hidden though X shows it, and a widget marked to stay off the screen.
    if (!window || !window->isVisible() || keptOffScreen(window))
      unmeant.append(describe(mapped.id) + QStringLiteral(" at %1,%2 %3x%4")
                                               .arg(mapped.frame.x())
                                               .arg(mapped.frame.y())
                                               .arg(mapped.frame.width())
                                               .arg(mapped.frame.height()));
  }
  return unmeant;
}

// The widget is tried before the window because its class name says more than that of the QWindow
// Qt makes for it. An id unknown to both is given in hexadecimal, so 26 reads 0x1a.
QString ScreenWindows::describe(quint32 id) {
  if (const QWidget* widget = QWidget::find(id))
    return QStringLiteral("%1 \"%2\"")
        .arg(QString::fromLatin1(widget->metaObject()->className()), widget->windowTitle());
  if (const QWindow* window = ourWindow(id))
    return QStringLiteral("%1 \"%2\"")
        .arg(QString::fromLatin1(window->metaObject()->className()), window->title());
  return QStringLiteral("X window 0x%1").arg(id, 0, 16);
}
