#pragma once

#include "platform/foundation/Lifetime.h"

#include <QList>
#include <QObject>
#include <QString>

#include <memory>
#include <vector>

class PMTableDelegate;
class PMTableView;
class PresetManager;
class QKButton;
class QKNSTextLabel;
class QKPaletteWindow;
class QKWindowContentView;
class QWidget;

// The preset window ("Preset Manager", Ctrl+1): the project's name and the
// Options button on its first row, the four take buttons, Trigger and
// Update, the two rows of step buttons, then the preset table filling the
// body below them (following the palette's size), and the Options sheet
// over it until Done. However a button is played (a click, a learnt MIDI
// note, OSC message or key), its action runs on the preset manager on the
// main thread; none acts once the window goes. Main thread.
class PresetWindow : public QObject {
  Q_OBJECT
 public:
  PresetWindow(PresetManager& manager, PMTableDelegate* table);
  ~PresetWindow() override;
  PresetWindow(const PresetWindow&) = delete;
  PresetWindow& operator=(const PresetWindow&) = delete;

  QKPaletteWindow* window() const { return window_.get(); }
  QKWindowContentView* contentView() const { return content_; }
  PMTableView* tableView() const { return tableView_; }
  QWidget* optionsPanel() const { return optionsPanel_; }

  void setNameField(const QString& text);
  QString nameFieldText() const;
  // The buttons whose shortcuts the project keeps, by snapshot key.
  QKButton* paletteButton(const QString& key) const;
  // A loaded shortcut carries its own thread flag; these buttons stay on
  // the main thread.
  void keepButtonsOnMainThread();

  void openOptionsPanel();
  void closeOptionsPanel();
  bool optionsPanelOpen() const;

  // The table's selection shows `row` of the arranged order (-1: none).
  void showSelectedRow(int row);
  // The rows selected in the table, in the arranged order.
  QList<int> selectedRows() const;
  // After a recall: the window takes the keyboard and is activated (and so
  // raised) when it shows.
  void activate();

 private:
  void buildButtons();
  void buildTable();
  void buildOptionsPanel();
  // The table fills the body below the buttons, over the resize corner's
  // strip, and follows the palette's size.
  void layOutTable();
  bool eventFilter(QObject* watched, QEvent* event) override;
  template <typename Action>
  QKButton* makeButton(const QString& title, const QRect& frame, Action action);
  std::vector<QKButton*> allButtons() const;

  PresetManager& manager_;
  PMTableDelegate* table_;
  std::unique_ptr<QKPaletteWindow> window_;
  QKWindowContentView* content_ = nullptr;
  QKNSTextLabel* setNameField_ = nullptr;
  QKButton* newFullPresetButton_ = nullptr;
  QKButton* newPluginPresetButton_ = nullptr;
  QKButton* newLayerPresetButton_ = nullptr;
  QKButton* newLayerFXPresetButton_ = nullptr;
  QKButton* updatePresetButton_ = nullptr;
  QKButton* triggerPresetButton_ = nullptr;
  QKButton* prevFullButton_ = nullptr;
  QKButton* prevPluginsButton_ = nullptr;
  QKButton* prevLayersButton_ = nullptr;
  QKButton* prevLayerFXButton_ = nullptr;
  QKButton* prevAnyButton_ = nullptr;
  QKButton* nextFullButton_ = nullptr;
  QKButton* nextPluginsButton_ = nullptr;
  QKButton* nextLayersButton_ = nullptr;
  QKButton* nextLayerFXButton_ = nullptr;
  QKButton* nextAnyButton_ = nullptr;
  QKButton* optionsButton_ = nullptr;
  QKButton* optionsDoneButton_ = nullptr;
  QWidget* optionsPanel_ = nullptr;
  PMTableView* tableView_ = nullptr;
  // The buttons' target: actions stop once the window goes.
  Lifetime lifetime_;
};
