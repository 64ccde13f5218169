#pragma once

class QTabWidget;

// Unused so far: code asking a tab view for its choice would use it.
namespace TabViewAdditions {

// The index of the selected tab; −1 when there is none.
int indexOfSelectedTabViewItem(const QTabWidget* tabView);

}  // namespace TabViewAdditions
