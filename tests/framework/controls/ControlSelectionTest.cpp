// The selection of sliders, buttons and other items: which managers and
// which inspector tab each operation reaches, at most one other item, and
// the selection's registration with the data-source controller.
#include "framework/controls/ControlSelection.h"
#include "framework/controls/QKBMSMCoordinatorInterface.h"
#include "framework/datasource/AltUIItem.h"
#include "framework/datasource/DataSourceController.h"
#include "framework/datasource/QKButtonManagerInterface.h"
#include "framework/datasource/QKSliderManagerInterface.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <functional>
#include <memory>
#include <ostream>
#include <vector>

namespace {

// Each fake writes what it was asked into one shared list, in order.
using CallList = QStringList;

class LoggingInspector : public QKBMSMCoordinatorInterface {
 public:
  // The list is borrowed. In the fixture all the fakes get the same one, so the order of entries
  // shows the order of calls across inspector, managers and items.
  explicit LoggingInspector(CallList* log) : log_(log) {}
  void selectSlider() override { log_->append(QStringLiteral("inspector slider")); }
  void selectButton() override { log_->append(QStringLiteral("inspector button")); }
  void selectNothing() override { log_->append(QStringLiteral("inspector nothing")); }

 private:
  CallList* log_;
};

class LoggingSliders : public QKSliderManagerInterface {
 public:
  explicit LoggingSliders(CallList* log) : log_(log) {}
  void evaluateContinuousBehaviors() override {}
  void wasThisDataSourceDeletedOutFromUnderAnySliders(const KeyPath&) override {}
  void reloadDSContextualMenu() override {}
  void programChangeReceived() override {}
  // Logs the request but leaves `selected` as it is. A test that needs selected sliders fills the
  // array itself.
  void selectOnlyThisSlider(QKSliderCell*) override {
    log_->append(QStringLiteral("sliders only"));
  }
  void selectThisSliderToo(QKSliderCell*) override { log_->append(QStringLiteral("sliders too")); }
  // Takes the last entry off `selected` whichever slider is passed, so the length of the array
  // alone decides what the selection finds afterwards. The check for empty is needed because
  // pop_back on an empty vector is undefined.
  void deselectThisSlider(QKSliderCell*) override {
    log_->append(QStringLiteral("sliders deselect"));
    if (!selected.empty()) selected.pop_back();
  }
  void deselectAllSliders() override { log_->append(QStringLiteral("sliders none")); }
  std::vector<QKSliderCell*> selectedSliderArray() override { return selected; }
  void setHardwareLearnMode(bool) override {}

  // Public so that a test can set how many sliders count as selected. It starts empty, so a
  // deselection normally finds nothing left.
  std::vector<QKSliderCell*> selected;

 private:
  CallList* log_;
};

class LoggingButtons : public QKButtonManagerInterface {
 public:
  explicit LoggingButtons(CallList* log) : log_(log) {}
  void wasThisDataSourceDeletedOutFromUnderAnyButtons(const KeyPath&) override {}
  void reloadDSContextualMenu() override {}
  void selectThisButton(QKButtonCell*) override { log_->append(QStringLiteral("buttons select")); }
  // Works like the slider fake: one entry goes, whichever button was named, and an empty array
  // stays empty.
  void deselectThisButton(QKButtonCell*) override {
    log_->append(QStringLiteral("buttons deselect"));
    if (!selected.empty()) selected.pop_back();
  }
  void deselectAllButtons() override { log_->append(QStringLiteral("buttons none")); }
  std::vector<QKButtonCell*> selectedButtonArray() override { return selected; }
  void setHardwareLearnMode(bool) override {}
  std::vector<KeyPath> detectionButtonSyncArrays() const override { return {}; }

  std::vector<QKButtonCell*> selected;

 private:
  CallList* log_;
};

class LoggingAltItem : public AltUIItem {
 public:
  // The name leads each entry, so two items that share a list can be told apart.
  LoggingAltItem(CallList* log, QString name) : log_(log), name_(std::move(name)) {}
  void select() override { log_->append(name_ + QStringLiteral(" select")); }
  void deselect() override { log_->append(name_ + QStringLiteral(" deselect")); }

 private:
  CallList* log_;
  QString name_;
};

// Member order matters here. The list comes first because the fakes keep its address, and the
// selection comes last because it is built from the controller and the inspector, so it is also
// destroyed before them.
class ControlSelectionTest : public testing::Test {
 protected:
  ControlSelectionTest() {
    // This runs after all members are built, so `selection` already exists when the managers reach
    // the controller. The expected manager calls therefore depend on managers set later than the
    // selection.
    dsc.setSliderManager(&sliders);
    dsc.setButtonManager(&buttons);
  }
  // The body of a destructor runs before the members are destroyed, so the controller has let go
  // of both fakes by the time any of them is torn down.
  ~ControlSelectionTest() override {
    dsc.setSliderManager(nullptr);
    dsc.setButtonManager(nullptr);
  }

  CallList log;
  LoggingSliders sliders{&log};
  LoggingButtons buttons{&log};
  LoggingInspector inspector{&log};
  DataSourceController dsc{DataSourceController::TickThread::Manual};
  ControlSelection selection{dsc, &inspector};
};

// One row of the table: `operation` receives the selection and the item already selected in it,
// and `calls` is the complete log expected from that operation, in order.
struct SelectionCase {
  const char* name;
  std::function<void(ControlSelection&, LoggingAltItem*)> operation;
  QStringList calls;
};
// GoogleTest finds this overload by argument type and prints the case's name in its messages
// instead of the raw bytes of the struct.
void PrintTo(const SelectionCase& c, std::ostream* os) { *os << c.name; }

class Selection : public ControlSelectionTest, public testing::WithParamInterface<SelectionCase> {};

// A made-up address that only has to differ from null. The fakes never follow it, and code under
// test that did would read memory that is no slider.
QKSliderCell* aSlider() { return reinterpret_cast<QKSliderCell*>(0x10); }
QKButtonCell* aButton() { return reinterpret_cast<QKButtonCell*>(0x20); }

// An item is selected before every case, so each operation also shows whether it drops that item.
// Clearing the log afterwards keeps the calls of this preparation out of the comparison.
TEST_P(Selection, CoordinatesTheKinds) {
  LoggingAltItem item(&log, "item");
  selection.selectThisAltUIItem(&item);
  log.clear();
  GetParam().operation(selection, &item);
  // Compares the whole list, so an extra call, a missing one or a changed order fails just as a
  // wrong one does.
  EXPECT_EQ(log, GetParam().calls);
}

// Both `selected` arrays are empty here, which is why deselecting one slider or button ends with
// "inspector nothing". Null arguments differ by kind: a null slider still turns the inspector to
// sliders and clears buttons and item but sends the slider manager nothing, while a null item
// clears the managers and leaves the current item selected.
INSTANTIATE_TEST_SUITE_P(
    Operations, Selection,
    testing::Values(
        SelectionCase{"DeselectEverything",
                      [](ControlSelection& s, LoggingAltItem*) { s.deselectEverything(); },
                      {"inspector nothing", "sliders none", "buttons none", "item deselect"}},
        SelectionCase{
            "SelectJustThisSlider",
            [](ControlSelection& s, LoggingAltItem*) { s.selectJustThisSlider(aSlider()); },
            {"inspector slider", "buttons none", "item deselect", "sliders only"}},
        SelectionCase{
            "SelectThisSliderToo",
            [](ControlSelection& s, LoggingAltItem*) { s.selectThisSliderToo(aSlider()); },
            {"inspector slider", "buttons none", "item deselect", "sliders too"}},
        SelectionCase{"SelectNoSlider",
                      [](ControlSelection& s, LoggingAltItem*) { s.selectJustThisSlider(nullptr); },
                      {"inspector slider", "buttons none", "item deselect"}},
        SelectionCase{"DeselectTheLastSlider",
                      [](ControlSelection& s, LoggingAltItem*) { s.deselectThisSlider(aSlider()); },
                      {"sliders deselect", "inspector nothing"}},
        SelectionCase{"DeselectAllSliders",
                      [](ControlSelection& s, LoggingAltItem*) { s.deselectAllSliders(); },
                      {"sliders none", "inspector nothing"}},
        SelectionCase{"SelectThisButton",
                      [](ControlSelection& s, LoggingAltItem*) { s.selectThisButton(aButton()); },
                      {"inspector button", "sliders none", "item deselect", "buttons select"}},
        SelectionCase{"DeselectTheLastButton",
                      [](ControlSelection& s, LoggingAltItem*) { s.deselectThisButton(aButton()); },
                      {"buttons deselect", "inspector nothing"}},
        SelectionCase{"DeselectAllButtons",
                      [](ControlSelection& s, LoggingAltItem*) { s.deselectAllButtons(); },
                      {"buttons none", "inspector nothing"}},
        SelectionCase{"SelectNoAltItemKeepsTheCurrentOne",
                      [](ControlSelection& s, LoggingAltItem*) { s.selectThisAltUIItem(nullptr); },
                      {"inspector nothing", "sliders none", "buttons none"}},
        SelectionCase{"DeselectTheAltItem",
                      [](ControlSelection& s, LoggingAltItem* item) {
                        s.deselectThisAltUIItem(item);
                        // The item is already gone from the selection, so this second call must
                        // add nothing: one "item deselect" is expected, not two.
                        s.deselectAllAltUIItems();
                      },
                      {"item deselect"}}),
    [](const testing::TestParamInfo<SelectionCase>& info) { return std::string(info.param.name); });

TEST_F(ControlSelectionTest, AtMostOneAltItemIsSelected) {
  LoggingAltItem first(&log, "first");
  LoggingAltItem second(&log, "second");
  selection.selectThisAltUIItem(&first);
  log.clear();
  selection.selectThisAltUIItem(&second);
  // Skips the three entries "inspector nothing", "sliders none" and "buttons none" that selecting
  // an item logs first. What is left shows the old item being deselected before the new one is
  // selected.
  EXPECT_EQ(log.mid(3), (QStringList{"first deselect", "second select"}));
}

TEST_F(ControlSelectionTest, AStillSelectedSliderKeepsTheInspector) {
  // The fake removes one of these two entries, so one slider is still selected when the selection
  // looks, and the inspector must stay on its tab.
  sliders.selected = {aSlider(), aSlider()};
  selection.deselectThisSlider(aSlider());
  EXPECT_FALSE(log.contains("inspector nothing"));
}

// Constructing a selection registers it in place of the one before. Destroying it clears the
// registration only if it is still the registered one.
TEST_F(ControlSelectionTest, IsTheControllersSelectionWhileItLives) {
  EXPECT_EQ(dsc.selection(), &selection);
  auto later = std::make_unique<ControlSelection>(dsc, nullptr);
  EXPECT_EQ(dsc.selection(), later.get());
  {
    // One that goes while another is registered leaves that one in place.
    ControlSelection passing(dsc, nullptr);
    // The constructor of `passing` has just taken the registration, so it is handed back to
    // `later` before `passing` is destroyed at the end of the block.
    dsc.setSelection(later.get());
  }
  EXPECT_EQ(dsc.selection(), later.get());
  later.reset();
  // The registration becomes null. It does not fall back to the fixture's `selection`, although
  // that one is still alive.
  EXPECT_EQ(dsc.selection(), nullptr);
}

// A null inspector is allowed and only its entries disappear. The last operation logs just the two
// managers, because selecting the button had already deselected the item.
TEST_F(ControlSelectionTest, WithoutAnInspectorTheManagersAndItemsStillFollow) {
  ControlSelection alone(dsc, nullptr);
  LoggingAltItem item(&log, "item");
  alone.selectThisAltUIItem(&item);
  alone.selectThisButton(aButton());
  alone.deselectThisButton(aButton());
  alone.deselectEverything();
  EXPECT_EQ(log, (QStringList{"sliders none", "buttons none", "item select", "sliders none",
                              "item deselect", "buttons select", "buttons deselect", "sliders none",
                              "buttons none"}));
}

}  // namespace
