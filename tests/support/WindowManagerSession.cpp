/*
 * Runs openbox as a child process and sends input through xdotool, a separate program, so that
 * events arrive by way of the X server. The constructor returns early with error_ set when
 * something is lacking, and running_ turns true only once the manager has announced itself on the
 * root window. The input methods report through error_ as well, which keeps its last text after a
 * later success.
 */
#include "tests/support/WindowManagerSession.h"

#include "platform/foundation/MainThread.h"

#include <QGuiApplication>
#include <QStandardPaths>

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

namespace {

// Null before the application object exists and on platforms other than X11, such as offscreen.
xcb_connection_t* qtXConnection() {
  auto* x11 = qApp ? qApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  return x11 ? x11->connection() : nullptr;
}

// Whether a window manager put its check window on the root (EWMH).
bool managerAnnounced() {
  xcb_connection_t* x = qtXConnection();
  if (!x) return false;
  const char name[] = "_NET_SUPPORTING_WM_CHECK";
  // The 1 asks only for an atom that already exists: if no client has made this name, no manager
  // can have announced itself. The length leaves out the closing zero. xcb replies come from
  // malloc, hence std::free.
  std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> atom(
      xcb_intern_atom_reply(x, xcb_intern_atom(x, 1, sizeof name - 1, name), nullptr), &std::free);
  if (!atom || atom->atom == XCB_ATOM_NONE) return false;
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(x)).data->root;
  std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> property(
      xcb_get_property_reply(x, xcb_get_property(x, 0, root, atom->atom, XCB_ATOM_WINDOW, 0, 1),
                             nullptr),
      &std::free);
  // A property that is missing or of another type than WINDOW comes back with no value, so a
  // length above zero is the sign.
  return property && xcb_get_property_value_length(property.get()) > 0;
}

}  // namespace

WindowManagerSession::WindowManagerSession() {
  const QString program = QStandardPaths::findExecutable(QStringLiteral("openbox"));
  if (program.isEmpty() || !qtXConnection()) {
    error_ = QStringLiteral("no openbox, or no X display");
    return;
  }
  openbox_.setProgram(program);
  openbox_.setArguments({QStringLiteral("--sm-disable")});
  openbox_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  openbox_.start();
  if (!openbox_.waitForStarted(10000)) {
    error_ = QStringLiteral("openbox did not start: ") + openbox_.errorString();
    return;
  }
  // A started process does not yet manage windows, so this waits for the announcement as well.
  running_ = MainThread::processUntil([] { return managerAnnounced(); }, 30);
  if (!running_) error_ = QStringLiteral("openbox did not take the screen");
}

WindowManagerSession::~WindowManagerSession() {
  // Covers a constructor that returned before openbox started, and an openbox that has already
  // ended.
  if (openbox_.state() == QProcess::NotRunning) return;
  openbox_.terminate();
  if (!openbox_.waitForFinished(10000)) {
    openbox_.kill();
    openbox_.waitForFinished(5000);
  }
  // The windows it gave back reach Qt as events.
  MainThread::processUntil([] { return false; }, 0.2);
}

bool WindowManagerSession::pressKeys(const QString& keys) {
  return runXdotool({QStringLiteral("key"), keys});
}

bool WindowManagerSession::click(const QPoint& screenPoint) {
  return runXdotool({QStringLiteral("mousemove"), QString::number(screenPoint.x()),
                     QString::number(screenPoint.y()), QStringLiteral("click"),
                     QStringLiteral("1")});
}

bool WindowManagerSession::drag(const QPoint& from, const QPoint& to) {
  const auto moveTo = [](const QPoint& point) {
    return QStringList{QStringLiteral("mousemove"), QString::number(point.x()),
                       QString::number(point.y())};
  };
  const QStringList pause{QStringLiteral("sleep"), QStringLiteral("0.05")};
  QStringList steps = moveTo(from) + QStringList{QStringLiteral("mousedown"), QStringLiteral("1")};
  // Multiplying before dividing makes the last step land exactly on the end point: from 100,100 to
  // 200,140 the stops are 125,110, 150,120, 175,130 and 200,140. A pause goes before each.
  for (int step = 1; step <= 4; ++step) steps += pause + moveTo(from + (to - from) * step / 4);
  steps += pause + QStringList{QStringLiteral("mouseup"), QStringLiteral("1")};
  // The program follows the pointer while the drag goes on, as it does
  // under a person's hand.
  QProcess xdotool;
  xdotool.start(QStringLiteral("xdotool"), steps);
  // Waits by way of processUntil instead of runXdotool, whose blocking wait would hold up the
  // program's events until the button was up again.
  const bool ended =
      xdotool.waitForStarted(10000) &&
      MainThread::processUntil([&] { return xdotool.state() == QProcess::NotRunning; }, 20);
  if (!ended || xdotool.exitCode() != 0) {
    xdotool.kill();
    xdotool.waitForFinished(5000);
    error_ = QStringLiteral("xdotool drag failed: ") +
             QString::fromLocal8Bit(xdotool.readAllStandardError());
    return false;
  }
  return true;
}

bool WindowManagerSession::runXdotool(const QStringList& arguments) {
  QProcess xdotool;
  xdotool.start(QStringLiteral("xdotool"), arguments);
  // Blocks without running the event loop, so the caller must process events before it looks for
  // the effect of a key or click. An xdotool that cannot start fails here too.
  if (!xdotool.waitForFinished(10000) || xdotool.exitCode() != 0) {
    error_ = QStringLiteral("xdotool %1 failed: %2")
                 .arg(arguments.join(QLatin1Char(' ')),
                      QString::fromLocal8Bit(xdotool.readAllStandardError()));
    return false;
  }
  return true;
}
