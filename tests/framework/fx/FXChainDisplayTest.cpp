/*
 * Checks what a chain tells the display it was given, the width that display sets for the panels,
 * and that it is deleted with the chain. RecordingDisplay appends each notice to a string list
 * owned by the test, so one comparison covers both content and order. The display is attached
 * after A and B are loaded, and no joining notice is expected for them. The list must outlive the
 * chain, because the display still writes to it while being deleted.
 */
#include "tests/framework/fx/FXChainFixture.h"

#include "framework/fx/FXChainDisplay.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// A display that writes down what its chain tells it: "+A" an element joined,
// "-A" one left, "layout" a new layout, "gone" the display was deleted.
class RecordingDisplay : public FXChainDisplay {
 public:
  RecordingDisplay(QStringList& told, QSizeF shown) : told_(told), shown_(shown) {}
  ~RecordingDisplay() override { told_.append(QStringLiteral("gone")); }

  // An empty size, with a width or height of zero or less, passes the laid-out size through.
  // Otherwise the fixed size wins whatever the layout says.
  QSizeF contentSize(const QSizeF& laidOut) const override {
    return shown_.isEmpty() ? laidOut : shown_;
  }
  void elementJoined(FXObject& element) override { told_.append("+" + element.myName()); }
  void elementLeft(FXObject& element) override { told_.append("-" + element.myName()); }
  void layoutChanged() override { told_.append(QStringLiteral("layout")); }

 private:
  QStringList& told_;
  QSizeF shown_;
};

class FXChainDisplayTest : public ::testing::Test {
 protected:
  FXChainDisplayTest() {
    for (const char* name : {"A", "B"}) chain->loadEffectNamed(QString::fromLatin1(name));
    chain->setDisplay(std::make_unique<RecordingDisplay>(told, QSizeF(320, 200)));
  }
  QStringList told;
  RecordingManager manager;
  // Declared last and so destroyed first, while the list and the manager it refers to still exist.
  std::unique_ptr<FXChain> chain = std::make_unique<FXChain>(&manager);
};

TEST_F(FXChainDisplayTest, TellsItsDisplayOfEveryElementThatJoinsOrLeaves) {
  struct Case {
    const char* edit;
    std::function<void(FXChain&)> apply;
    QStringList expected;
  };
  const Case cases[] = {
      {"append",
       [](FXChain& c) { c.loadEffectNamed(QStringLiteral("Glow")); },
       {"+Glow", "layout"}},
      {"delete", [](FXChain& c) { c.deleteEffectNamed(QStringLiteral("A")); }, {"-A", "layout"}},
      {"take out",
       [](FXChain& c) { c.removeEffectFromChain(c.fxArray()[1].get()); },
       {"-B", "layout"}},
      {"move", [](FXChain& c) { c.moveEffect(c.fxArray()[0].get(), 2); }, {"layout"}},
      {"restore",
       [](FXChain& c) {
         // B is in both the old and the new list and gets no notice: A leaves, Blur joins, and one
         // layout follows.
         c.loadSnapshot(QVariantList{QVariantMap{{FXChain::kNameKey, QStringLiteral("B")}},
                                     QVariantMap{{FXChain::kNameKey, QStringLiteral("Blur")}}});
       },
       {"-A", "+Blur", "layout"}},
      {"delete all", [](FXChain& c) { c.deleteAllEffects(); }, {"-A", "-B", "layout"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.edit);
    QStringList seen;  // outlives the chain, whose display writes to it
    FXChain edited(&manager);
    for (const char* name : {"A", "B"}) edited.loadEffectNamed(QString::fromLatin1(name));
    edited.setDisplay(std::make_unique<RecordingDisplay>(seen, QSizeF(320, 200)));
    c.apply(edited);
    // Compared while the edited chain is still alive, so "gone" isn't in the list yet.
    EXPECT_EQ(seen, c.expected);
  }
}

TEST_F(FXChainDisplayTest, LaysItsPanelsOutAsWideAsTheDisplayShowsThem) {
  chain->resizeChain();
  for (const FXChain::Element& element : chain->fxArray())
    EXPECT_EQ(element->localFrame().width(), 320) << element->myName().toStdString();
  EXPECT_EQ(chain->viewFrame().width(), 320);
}

TEST_F(FXChainDisplayTest, GoesWithTheChainAfterItsElementsLeft) {
  chain.reset();
  EXPECT_EQ(told, QStringList({"-A", "-B", "gone"}));
}

}  // namespace
