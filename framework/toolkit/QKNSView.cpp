/*
 * Looks for its controller at construction and uses it to clear the control selection on focus.
 */
#include "framework/toolkit/QKNSView.h"

#include "framework/datasource/ControlSelectionInterface.h"
#include "framework/datasource/DataSourceController.h"
#include "framework/toolkit/ControllerFinder.h"

QKNSView::QKNSView(QWidget* parent) : QWidget(parent) { findController(); }

void QKNSView::focusInEvent(QFocusEvent* event) {
  // Tries again here if construction found none.
  if (!controller_) findController();
  ControlSelectionInterface::deselectEverythingIn(controller_);
  QWidget::focusInEvent(event);
}

void QKNSView::findController() { findDataSourceController(this); }
