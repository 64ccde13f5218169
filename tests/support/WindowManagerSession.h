#pragma once

#include <QPoint>
#include <QProcess>
#include <QString>

// The openbox window manager on the test's own display, as a performer's
// desktop has one: windows are framed, placed, stacked and focused by it.
// Started by the constructor and stopped by the destructor, which waits for
// it to let the windows go, so that a later test on the display meets no
// window manager. Tests that use it run in a process of their own
// (ZAPH_OWN_PROCESS_TESTS, "*UnderOpenbox*").
class WindowManagerSession {
 public:
  WindowManagerSession();
  ~WindowManagerSession();
  WindowManagerSession(const WindowManagerSession&) = delete;
  WindowManagerSession& operator=(const WindowManagerSession&) = delete;

  // Whether openbox runs and manages the screen (it set its check window on
  // the root within 30 s); `error()` says why not. A test that needs it
  // fails without it: openbox is one of the test machine's packages, and a
  // test skipped for its want would pass having shown nothing.
  bool running() const { return running_; }
  QString error() const { return error_; }

  // Presses and lets go of keys through the X server's XTest extension, as a
  // keyboard does (xdotool's names: "ctrl+f"); the key goes to the window
  // that has the keyboard focus. False, with `error()`, when xdotool fails.
  bool pressKeys(const QString& keys);
  // Moves the pointer to a point of the screen and clicks the left button
  // there through XTest, as a mouse does: the click goes to the window on
  // top at that point.
  bool click(const QPoint& screenPoint);
  // Presses the left button at one point of the screen, moves the pointer
  // to another in a few steps and lets go there, through XTest.
  bool drag(const QPoint& from, const QPoint& to);

 private:
  bool runXdotool(const QStringList& arguments);

  QProcess openbox_;
  bool running_ = false;
  QString error_;
};
