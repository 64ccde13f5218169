#pragma once

#include "framework/datasource/DataSourceControllerClient.h"
#include "platform/foundation/NotificationObservers.h"

#include <QColor>
#include <QString>

#include <functional>

class QAbstractItemView;
class QKeyEvent;
class QMouseEvent;

// What the themed table and outline share: the theme from the table colour
// dictionary ("fill", "textColor", "font", "highlight"; re-applied on
// "QKRedrawTablesNotification"), the keys handed to the data-source
// controller, the slider and button selection cleared on a click or focus,
// and the modifiers of the last click.
//
// The controller is found through "QKDSControllerFinderNotification" when
// first needed; a key with no controller to take it is logged and dropped.
// Main thread only.
class ThemedList : public DataSourceControllerClient {
 public:
  // The text measured for the row height.
  static const QString kRowHeightSample;  // "Tpqyg"

  // `applyRowHeight` takes the measured text height (as it stands; the
  // outline subtracts its 2).
  ThemedList(QAbstractItemView* view, std::function<void(double)> applyRowHeight);
  ~ThemedList() override;

  // Colours, font and row height from the theme; then a redraw.
  void applyTheme();
  // The theme has no header colours: a column header takes the list's fill
  // lifted a quarter of the way towards its text colour, so it reads as part
  // of the list in a dark theme and a light one alike.
  static QColor headerFill(const QColor& fill, const QColor& text);
  // Hands a press or release to the controller; false when none was found.
  bool forwardKey(QKeyEvent* event);
  void deselectEverything();
  void mouseDown(const QMouseEvent* event);

  int modifiersOnClick() const { return modifiersOnClick_; }
  DataSourceController* dataSourceController() const { return controller_; }
  void setDataSourceController(DataSourceController* controller) override {
    controller_ = controller;
  }

 private:
  void findController();
  void applyHeaderTheme(const QColor& fill, const QColor& text);

  QAbstractItemView* view_;
  std::function<void(double)> applyRowHeight_;
  DataSourceController* controller_ = nullptr;
  int modifiersOnClick_ = 0;
  // Last: removed first when the list goes.
  NotificationObservers observers_;
};
