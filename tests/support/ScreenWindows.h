#pragma once

#include <QList>
#include <QRect>
#include <QString>
#include <QStringList>

// The windows on the screen, as X itself lists them and as Qt knows them, so
// that a test can say that only the program's own, meant windows show.
class ScreenWindows {
 public:
  struct Window {
    quint32 id = 0;
    QRect frame;  // on the root window
  };

  // The root window's children that X maps on the screen, bottom to top.
  // Empty on another platform than xcb.
  static QList<Window> mappedOnRoot();
  // Whether X window `inner` is `outer` or lies inside it (a window
  // manager's frame holds the window it frames).
  static bool holds(quint32 outer, quint32 inner);
  // Qt's visible top-level windows that a person is not meant to see: those
  // of widgets that are never on screen (WA_DontShowOnScreen), and windows
  // of no widget that nobody asked to show.
  static QStringList unmeantVisibleWindows();
  // Each window X maps that is not a visible top-level window of a widget or
  // window of ours meant for the screen, described for a test's message.
  static QStringList unmeantMappedWindows();
  // What an X window is: the widget's class and title, or its size alone.
  static QString describe(quint32 id);
};
