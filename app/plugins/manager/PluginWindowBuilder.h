#pragma once

#include <QRect>
#include <QRectF>
#include <QSize>
#include <QSizeF>
#include <QPointer>
#include <QString>

#include <memory>

class BlackTranslucentPanel;
class QAbstractItemModel;
class QGridLayout;
class QHBoxLayout;
class QWindow;
class QKButton;
class QKWindow;
class QKWindowContentView;
class QLabel;
class QTableView;
class QVBoxLayout;
class QWidget;

// Builds a plug-in's palette window: the window at its first frame around
// a content view, a column of rows over the content view's body, and the
// small controls the rows are made of. Main thread.
class PluginWindowBuilder {
 public:
  // `content` (owned by the window from here on) or, when null, a plain
  // content view.
  explicit PluginWindowBuilder(const QRectF& frame, QKWindowContentView* content = nullptr);
  ~PluginWindowBuilder();
  PluginWindowBuilder(const PluginWindowBuilder&) = delete;
  PluginWindowBuilder& operator=(const PluginWindowBuilder&) = delete;

  QKWindowContentView* content() const { return content_; }
  QWidget* body() const;
  // The window can be resized (down to `minimum` when one is given).
  void resizable(const QSizeF& minimum = {});
  // A column filling the body with `margin` and `spacing` points.
  QVBoxLayout* column(int margin = 2, int spacing = 2);
  // The window's own sheet of options, `size` points, laid out on the
  // answered grid.
  QGridLayout* optionsSheet(const QSize& size, QPointer<BlackTranslucentPanel>& sheet);
  // The window, handed to the plug-in manager.
  std::unique_ptr<QWidget> take();

  // A button `height` points high titled `title` in both states; type 1
  // toggles.
  static QKButton* button(const QString& title, int type, QWidget* parent, int height = 16);
  // A button of a window laid out by hand, at `frame`.
  static QKButton* buttonAt(const QString& title, const QRect& frame, QWidget* parent);
  // White text of `pixelSize` pixels.
  static QLabel* label(const QString& text, QWidget* parent, int pixelSize = 11);
  // A level meter over a list: the meter 8 points high, then `table`
  // (rows selected whole, no row numbers) showing `model`, stretching.
  static void addLevelAndTable(QVBoxLayout* column, QWidget* level, QTableView* table,
                               QAbstractItemModel* model);
  // A GL view (a window of its own) as the column's stretching row; answers
  // its container.
  static QWidget* addView(QWindow* view, QVBoxLayout* column, QWidget* parent);
  // The transport of an oscillating plug-in, added to `row`: the toggles
  // "stop", "loop" and "r-loop" (into `loopModes`), then "flip" and the
  // toggle "pause".
  static void addTransport(QHBoxLayout* row, QWidget* parent, QKButton* (&loopModes)[3],
                           QKButton*& flip, QKButton*& pause);

 private:
  std::unique_ptr<QKWindow> window_;
  QKWindowContentView* content_;
};
