/*
 * Checks that sliders locked together behave as one group, and that a selected slider takes its
 * text attributes from the manager's colours. A change made on the master or on a member has to
 * reach each slider of the group once, whichever one it started on. The tests count outputs and
 * chain passes to prove this, so they clear the counts after the setup, which can itself cause
 * evaluations. Later cases cover joining, leaving, retiring and locking both ways round, and one
 * changes the group while another thread sets values.
 */
#include "framework/controls/QKSliderCell.h"
#include "tests/framework/controls/SliderFakes.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace {

// A master with two members, each with a view and a counting target.
struct LockedTrio {
  // The order here matches all(), whose index the cases below use to choose the slider they start
  // on.
  ViewedSlider master, a, b;
  LockedTrio() {
    master.cell->lockThisSliderToMe(a.cell);
    master.cell->lockThisSliderToMe(b.cell);
    // Locking copies the master's settings to the member, which may send output, so the counts
    // start from zero only here.
    for (ViewedSlider* s : all()) s->outputs.clear();
  }
  std::vector<ViewedSlider*> all() { return {&master, &a, &b}; }
};

}  // namespace

TEST(SliderLocking, EveryMemberChangesExactlyOnce) {
  struct Case {
    const char* name;
    int startOn;  // 0 master, 1 a, 2 b
    bool output;
  };
  for (const Case& c : {Case{"on the master", 0, true}, Case{"on a member", 1, true},
                        Case{"silent on a member", 2, false}}) {
    SCOPED_TRACE(c.name);
    LockedTrio trio;
    // The chain hands the value back unchanged and is shared by the three sliders, so its pass
    // count is the total for the group.
    auto chain = std::make_shared<FakeChain>([](float v) { return v; });
    for (ViewedSlider* s : trio.all()) {
      s->cell->useThisBehavior(chain);
      s->cell->setBehaviorFlag(true);
    }
    // Attaching the chain and raising the flag may already have run it, so the count is reset just
    // before the change under test.
    chain->passes = 0;
    trio.all()[c.startOn]->cell->setValue(0.7f, c.output);
    EXPECT_EQ(chain->passes, 3);  // one evaluation per slider
    for (ViewedSlider* s : trio.all()) {
      EXPECT_FLOAT_EQ(s->cell->value(), 0.7f);
      // A silent change still moves the value and runs the chain on each slider; only the output
      // is held back.
      EXPECT_EQ(s->outputs.size(), c.output ? 1u : 0u);
    }
  }
}

TEST(SliderLocking, EnvelopeAndMarkChangesReachTheGroupOnce) {
  LockedTrio trio;
  // Starts above the new maximum, so that lowering it to 0.6 has to pull the value down from 0.9
  // in the whole group.
  trio.a.cell->setValue(0.9f);
  for (ViewedSlider* s : trio.all()) s->outputs.clear();
  trio.b.cell->setMaxEnv(0.6f);  // each slider re-evaluates itself once
  for (ViewedSlider* s : trio.all()) {
    EXPECT_FLOAT_EQ(s->cell->maxEnv(), 0.6f);
    EXPECT_FLOAT_EQ(s->cell->value(), 0.6f);
    EXPECT_EQ(s->outputs.size(), 1u);
  }
  trio.master.cell->addInterestingPoint(1.7f);  // each clamps for itself
  // Added through one member and removed through another: the group shares its marks, so only the
  // 1.7, clamped to 1.0, is left.
  trio.a.cell->addInterestingPoint(0.2f);
  trio.b.cell->removeInterestingPoint(0.2f);
  for (ViewedSlider* s : trio.all()) EXPECT_EQ(s->cell->interestingPoints(), (QList<float>{1.0f}));
}

TEST(SliderLocking, LockingCopiesTheMastersSettingsButNotItsInterfaceLock) {
  ViewedSlider master, member;
  auto chain = std::make_shared<FakeChain>([](float v) { return v; }, QStringLiteral("c"));
  master.cell->setMinEnv(0.1f);
  master.cell->setMaxEnv(0.9f);
  master.cell->setValue(0.3f);
  master.cell->addInterestingPoint(0.4f);
  master.cell->useThisSource(KeyPath{"ZAPH", "Clock", "beat"});
  master.cell->useThisBehavior(chain);
  master.cell->setLockUIFlag(true);
  // The two interface locks differ before locking, so a copied flag would show.
  member.cell->setLockUIFlag(false);
  // This mark must be gone afterwards: the master's marks replace the member's and are not merged
  // with them.
  member.cell->addInterestingPoint(0.8f);

  master.cell->lockThisSliderToMe(member.cell);
  EXPECT_TRUE(master.cell->hasLockedSliders());
  EXPECT_TRUE(member.cell->lockedFlag());
  EXPECT_EQ(member.cell->lockedSliderSrc(), master.cell);
  EXPECT_FLOAT_EQ(member.cell->value(), 0.3f);
  EXPECT_FLOAT_EQ(member.cell->minEnv(), 0.1f);
  EXPECT_FLOAT_EQ(member.cell->maxEnv(), 0.9f);
  EXPECT_EQ(member.cell->interestingPoints(), (QList<float>{0.4f}));
  EXPECT_EQ(member.cell->syncArray(), (KeyPath{"ZAPH", "Clock", "beat"}));
  EXPECT_FALSE(member.cell->lockUIFlag());

  // Locking the same slider again changes nothing.
  master.cell->lockThisSliderToMe(member.cell);
  EXPECT_EQ(master.cell->lockedSliderArray().size(), 1u);
  // A slider cannot become its own member; the call leaves it unlocked.
  master.cell->lockThisSliderToMe(master.cell);
  EXPECT_FALSE(master.cell->lockedFlag());
}

// Groups are one level deep. When b, the master of c, becomes a member of a, c is let go and is
// not passed on to a, so a later change on a stops at b.
TEST(SliderLocking, LockingAMasterToAnotherFreesItsOwnMembers) {
  ViewedSlider a, b, c;
  b.cell->lockThisSliderToMe(c.cell);
  a.cell->lockThisSliderToMe(b.cell);
  EXPECT_FALSE(c.cell->lockedFlag());
  EXPECT_FALSE(b.cell->hasLockedSliders());
  EXPECT_TRUE(b.cell->lockedFlag());

  c.outputs.clear();
  a.cell->setValue(0.2f);
  EXPECT_TRUE(c.outputs.empty());
  EXPECT_FLOAT_EQ(b.cell->value(), 0.2f);
}

TEST(SliderLocking, UnlockingAndRetiringLeaveTheGroup) {
  LockedTrio trio;
  // Leaving has to clear both sides: the member's flag and its pointer to the master, and the
  // master's entry for the member.
  trio.a.cell->unlockMe();
  EXPECT_FALSE(trio.a.cell->lockedFlag());
  EXPECT_EQ(trio.a.cell->lockedSliderSrc(), nullptr);
  EXPECT_EQ(trio.master.cell->lockedSliderArray(), (std::vector<QKSliderCell::Ptr>{trio.b.cell}));
  trio.a.cell->setValue(0.1f);
  EXPECT_NE(trio.b.cell->value(), 0.1f);

  trio.master.cell->prepareToBeDeleted();  // frees its members
  EXPECT_FALSE(trio.b.cell->lockedFlag());
  EXPECT_TRUE(trio.master.cell->lockedSliderArray().empty());
  trio.b.cell->setValue(0.3f);
  EXPECT_FLOAT_EQ(trio.b.cell->value(), 0.3f);
}

// Sliders locked both ways round never recurse: the second arrival at a
// slider whose fan-out is running returns at once.
TEST(SliderLocking, MutualLockDoesNotRecurse) {
  ViewedSlider a, b;
  a.cell->lockThisSliderToMe(b.cell);
  b.cell->lockThisSliderToMe(a.cell);  // frees b first, then makes a its member
  a.outputs.clear();
  b.outputs.clear();
  // After the second lock b is the master and a the member, so this change goes from a to b and
  // must not come back to a for a second output.
  a.cell->setValue(0.42f);
  EXPECT_FLOAT_EQ(b.cell->value(), 0.42f);
  EXPECT_EQ(a.outputs.size(), 1u);
  EXPECT_EQ(b.outputs.size(), 1u);
}

// Members join and leave on the main thread while a data-source thread sets
// the master's value (clean under ThreadSanitizer).
TEST(SliderLocking, GroupChangesWhileAnotherThreadSetsValues) {
  // Declared before the thread that uses it, and the thread is joined before the test ends, so the
  // slider outlives each call made on it.
  ViewedSlider master;
  std::atomic<bool> stop{false};
  std::thread values([&] {
    for (int i = 0; !stop; ++i) master.cell->setValue((i % 10) / 10.0f, false);
  });
  for (int i = 0; i < 200; ++i) {
    auto member = QKSliderCell::create();
    master.cell->lockThisSliderToMe(member);
    // Odd rounds leave the group by unlockMe before retiring; even rounds leave by retiring alone.
    // Both ways have to take the member out of the master's list.
    if (i % 2) member->unlockMe();
    member->prepareToBeDeleted();
  }
  stop = true;
  values.join();
  EXPECT_TRUE(master.cell->lockedSliderArray().empty());
}

TEST(SliderSelection, SelectionAppliesTheColourSetsTextAttributes) {
  FakeSliderManager manager;
  QFont font(QStringLiteral("DejaVu Sans"));
  font.setPointSizeF(11);
  QVariantMap leaf{{QStringLiteral("QKSliderTextAttribs"),
                    QVariantMap{{QKSafeString::NSForegroundColorAttributeName, QColor(Qt::white)}}},
                   {QStringLiteral("QKSliderEnvTextAttribs"),
                    QVariantMap{{QKSafeString::NSFontAttributeName, font}}}};
  // The colours are looked up by selection, then sync, then learn mode. Only the branch for a
  // selected, unsynced slider outside learn mode exists, so deselecting finds an empty dictionary.
  manager.colors = {
      {QStringLiteral("selected"),
       QVariantMap{{QStringLiteral("unsync"), QVariantMap{{QStringLiteral("non-HLM"), leaf}}}}}};
  // Declared after the manager, so the slider goes first and never holds a pointer to a dead
  // manager.
  ViewedSlider slider;
  slider.cell->setSliderManager(&manager);
  slider.cell->setSelected(true);
  EXPECT_EQ(slider.cell->getRelevantColorDict(), leaf);
  EXPECT_EQ(slider.cell->sliderNameText().foregroundColor(), QColor(Qt::white));
  // The value text takes the attributes stored for the envelope text, while the name takes the
  // plain slider ones.
  EXPECT_EQ(slider.cell->valueText().font().pointSizeF(), 11.0);
  slider.cell->setSelected(false);
  EXPECT_TRUE(slider.cell->getRelevantColorDict().isEmpty());

  // A selected slider refreshes the inspector on every evaluation; selected
  // or not, its value text shows every value.
  slider.cell->setSelected(true);
  // Selecting may ask for a refresh too, so the count starts after it.
  manager.valueRefreshes = 0;
  slider.cell->setValue(0.25f);
  EXPECT_EQ(manager.valueRefreshes, 1);
  EXPECT_EQ(slider.cell->valueText().string(), "0.25");
  slider.cell->setSelected(false);
  manager.valueRefreshes = 0;
  for (int i = 1; i <= 10; ++i) {
    slider.cell->setValue(i / 100.0f);
    EXPECT_EQ(slider.cell->valueText().string(), QString::number(i / 100.0, 'f', 2));
  }
  EXPECT_EQ(manager.valueRefreshes, 0) << "an unselected slider refreshes no inspector";
}
