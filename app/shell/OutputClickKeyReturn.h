#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

class CompositorCustomWindow;

// The output window never takes the keyboard, and fullscreen on the only
// screen it covers every other window of ZAPH. A click on the fullscreen
// output while no window of any program holds the keys (they went to the
// bare desktop) gives them back to ZAPH's window that had them last, or else
// to the given window (the Layer Manager, which carries the menus): a menu
// key such as Ctrl+F then reaches ZAPH. Where another program's window holds
// them, or the output is a window among others, the keys stay where they
// are. The click goes on to the output as before. Main thread only.
class OutputClickKeyReturn : public QObject {
  Q_OBJECT
 public:
  OutputClickKeyReturn(CompositorCustomWindow* output, QWidget* fallback,
                       QObject* parent = nullptr);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void rememberKeyWindow();
  QWidget* windowToTakeTheKeys() const;
  // Fullscreen, and the keys with no window of ZAPH's or another program's.
  bool keysStranded() const;

  QPointer<CompositorCustomWindow> output_;
  QPointer<QWidget> fallback_;
  QPointer<QWidget> lastKeyWindow_;
};
