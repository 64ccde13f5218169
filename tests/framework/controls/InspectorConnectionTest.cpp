// The slider and button inspectors' hold on their manager (shared through
// ControlInspector and ControlManagerConnections): an inspector leaving a
// manager takes back only the parts that are still its own.
#include "framework/controls/QKBMContextualMenuController.h"
#include "framework/controls/QKBMDSListController.h"
#include "framework/controls/QKButtonInspector.h"
#include "framework/controls/QKButtonManager.h"
#include "framework/controls/QKSMContextualMenuController.h"
#include "framework/controls/QKSMDSListController.h"
#include "framework/controls/QKSliderInspector.h"
#include "framework/controls/QKSliderManager.h"

#include <gtest/gtest.h>

namespace {

// Gives the differently named setters of the two inspectors one name, `connect`, so that a single
// typed test can drive both pairs of classes. A null manager disconnects the inspector.
struct SliderKind {
  using Manager = QKSliderManager;
  using Inspector = QKSliderInspector;
  static void connect(Inspector& inspector, Manager* manager) {
    inspector.setSliderManager(manager);
  }
};

struct ButtonKind {
  using Manager = QKButtonManager;
  using Inspector = QKButtonInspector;
  static void connect(Inspector& inspector, Manager* manager) {
    inspector.setButtonManager(manager);
  }
};

template <class Kind>
class InspectorConnection : public testing::Test {};

using Kinds = testing::Types<SliderKind, ButtonKind>;
TYPED_TEST_SUITE(InspectorConnection, Kinds);

// Checks the three parts that an inspector lends its manager. With a null inspector all three must
// be null, which is the state of a manager that nobody holds.
template <class Manager, class Inspector>
void expectParts(const Manager& manager, const Inspector* inspector) {
  EXPECT_EQ(manager.interfaceManager(), inspector);
  EXPECT_EQ(manager.contextualMenuController(),
            inspector ? inspector->contextualMenuController() : nullptr);
  EXPECT_EQ(manager.listController(), inspector ? inspector->sourceViewController() : nullptr);
}

}  // namespace

TYPED_TEST(InspectorConnection, LeavingAManagerTakesBackOnlyItsOwnParts) {
  using Kind = TypeParam;
  typename Kind::Manager first, second;
  typename Kind::Inspector leaving, arriving;
  Kind::connect(leaving, &first);
  expectParts(first, &leaving);
  Kind::connect(arriving, &first);
  // By now `arriving` has replaced `leaving` in `first`. Moving `leaving` on to `second` must not
  // clear the parts in `first`, since they belong to `arriving`.
  Kind::connect(leaving, &second);
  expectParts(first, &arriving);
  expectParts(second, &leaving);
  Kind::connect(arriving, nullptr);
  // The template arguments are written out because the inspector's type cannot be deduced from
  // nullptr.
  expectParts<typename Kind::Manager, typename Kind::Inspector>(first, nullptr);
  Kind::connect(leaving, nullptr);
  expectParts<typename Kind::Manager, typename Kind::Inspector>(second, nullptr);
}
