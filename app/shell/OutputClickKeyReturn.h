#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>
#include <QWindow>

// The output window never takes the keyboard, and fullscreen on the only
// screen it covers every other window of ZAPH. A click on it while none of
// ZAPH's windows has the keys (they went to the desktop or another program)
// gives them back to the window that had them last, or else to the given
// window (the Layer Manager, which carries the menus): a menu key such as
// Ctrl+F then reaches ZAPH. The click goes on to the output as before.
// Main thread only.
class OutputClickKeyReturn : public QObject {
  Q_OBJECT
 public:
  OutputClickKeyReturn(QWindow* output, QWidget* fallback, QObject* parent = nullptr);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void rememberKeyWindow();
  QWidget* windowToTakeTheKeys() const;

  QPointer<QWindow> output_;
  QPointer<QWidget> fallback_;
  QPointer<QWidget> lastKeyWindow_;
};
