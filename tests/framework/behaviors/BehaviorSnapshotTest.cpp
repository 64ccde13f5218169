/*
 * Checks that behaviours survive being saved and loaded. The round trip takes a behaviour's own
 * snapshot as a template, edits the entries, loads it, saves again and loads that into a second
 * behaviour. The remaining tests cover what the generic edit skips or cannot show: an entry of the
 * wrong type, the stored curve of LookupCurve in its nested and older flat forms, and the curve
 * object that its panel and its evaluation share.
 */
#include "BehaviorFixture.h"

#include "framework/behaviors/LookupCurve.h"
#include "framework/behaviors/Threshold.h"
#include "framework/curves/QKSingleSpline.h"
#include "framework/curves/QKSingleSplineView.h"
#include "framework/curves/QKSplineViewBox.h"

#include <string>

namespace {

class BehaviorSnapshotTest : public BehaviorFixture,
                             public ::testing::WithParamInterface<const char*> {};

// Every parameter slider moved to 0.3 and the behaviour switched off, saved
// and loaded into a fresh behaviour of the same name: the same snapshot.
TEST_P(BehaviorSnapshotTest, RoundTripsItsSlidersAndItsOnOffButton) {
  const QString name = QString::fromLatin1(GetParam());
  auto original = behavior(name);
  // The behaviour's own snapshot tells which entries exist, so the edit below needs no list of
  // parameters per behaviour.
  std::optional<QVariantMap> edited = original->createSnapshot();
  ASSERT_TRUE(edited.has_value());
  for (auto it = edited->begin(); it != edited->end(); ++it) {
    if (it.key() == LookupCurve::kSplineViewKey) continue;  // the curve: no slider
    QVariantMap entry = it.value().toMap();
    if (it.key() == FXObject::kBypassButtonKey)
      entry.insert(QStringLiteral("buttonValue"), 0);
    else
      entry.insert(QStringLiteral("value"), 0.3);
    // toMap() returned a copy, so the edited entry has to be written back or the change is lost.
    it.value() = entry;
  }
  original->loadSnapshot(*edited);
  // This second snapshot, not the edited map, is the reference for the restored behaviour, so the
  // comparison is between two maps that createSnapshot itself produced.
  const std::optional<QVariantMap> saved = original->createSnapshot();
  ASSERT_TRUE(saved.has_value());
  EXPECT_TRUE(original->bypass());

  auto restored = behavior(name);
  restored->loadSnapshot(*saved);
  EXPECT_EQ(restored->createSnapshot(), saved);
  EXPECT_TRUE(restored->bypass());
  // Two equal snapshots could both hold defaults if loading ignored the entries, so the edited 0.3
  // is looked for as well. The tolerance leaves room for rounding to single precision.
  for (auto it = saved->begin(); it != saved->end(); ++it) {
    if (it.key() == FXObject::kBypassButtonKey || it.key() == LookupCurve::kSplineViewKey) continue;
    EXPECT_NEAR(it.value().toMap().value(QStringLiteral("value")).toDouble(), 0.3, 1e-6)
        << it.key().toStdString();
  }
}

INSTANTIATE_TEST_SUITE_P(Behaviours, BehaviorSnapshotTest,
                         ::testing::Values("AverageWith", "Crop", "Delay", "Fall", "Invert",
                                           "LookupCurve", "MinMax", "Modulus", "Multiply", "Offset",
                                           "OffsetWrap", "Randomize", "RangedMultiply", "Scale",
                                           "Smooth", "SmoothWrap", "Snap", "Threshold",
                                           "Trianglize"),
                         [](const auto& info) { return std::string(info.param); });

using BehaviorSnapshotEntriesTest = BehaviorFixture;

TEST_F(BehaviorSnapshotEntriesTest, AnEntryOfTheWrongTypeLeavesItsParameter) {
  auto threshold = behavior<Threshold>(QStringLiteral("Threshold"));
  threshold->setThreshold(0.3f);
  QVariantMap snapshot = *threshold->createSnapshot();
  // Replaces the slider's entry, normally a map, with a bare string. The parameter must neither
  // become 0.9 by conversion nor fall back to zero.
  snapshot.insert(QStringLiteral("threshSlider"), QStringLiteral("0.9"));
  threshold->loadSnapshot(snapshot);
  EXPECT_FLOAT_EQ(threshold->threshold(), 0.3f);
}

// The curve as the stand-in box stored it (the curve's own snapshot under
// "splineView", or its keys at the top level in the older form) loads into
// the real curve, which the behaviour then evaluates and saves.
TEST_F(BehaviorSnapshotEntriesTest, LookupCurveLoadsTheStoredCurve) {
  // An added point, a moved handle and an offset make this curve differ from the one a new
  // behaviour starts with, so a load that did nothing would show.
  QKSingleSpline drawn;
  drawn.insertControlPointAtXLoc(0.3f);
  drawn.setHandleForPoint(0, 0.5f, 0.9f);
  drawn.setVOffset(0.125f);
  const QVariantMap curve = drawn.createSnapshot();

  auto current = behavior<LookupCurve>(QStringLiteral("LookupCurve"));
  QVariantMap snapshot = *current->createSnapshot();
  snapshot.insert(LookupCurve::kSplineViewKey, curve);
  current->loadSnapshot(snapshot);
  EXPECT_EQ(current->createSnapshot()->value(LookupCurve::kSplineViewKey).toMap(), curve);
  auto slider = cell();
  // Checks the curve in use as well as the one saved: the pass must match the drawn curve's own
  // evaluation at the same input.
  EXPECT_FLOAT_EQ(pass(*current, *slider, 0.2f), drawn.evaluateAt(0.2f));

  // Starts from a fresh behaviour, so the expected curve cannot be left over from the nested load
  // above.
  auto legacy = behavior<LookupCurve>(QStringLiteral("LookupCurve"));
  QVariantMap old = *legacy->createSnapshot();
  old.remove(LookupCurve::kSplineViewKey);
  // Inserting a map merges its keys, which puts the curve's entries at the top level beside those
  // of the behaviour.
  old.insert(curve);
  legacy->loadSnapshot(old);
  EXPECT_EQ(legacy->createSnapshot()->value(LookupCurve::kSplineViewKey).toMap(), curve);

  // A broken curve entry leaves the curve as it was.
  legacy->loadSnapshot({{LookupCurve::kSplineViewKey,
                         QVariantMap{{QStringLiteral("splineSnapsArray"), QVariantList()}}}});
  EXPECT_EQ(legacy->createSnapshot()->value(LookupCurve::kSplineViewKey).toMap(), curve);
}

// The panel's curve box edits the very curve the behaviour evaluates.
TEST_F(BehaviorSnapshotEntriesTest, LookupCurvePanelEditsTheEvaluatedCurve) {
  auto lookup = behavior<LookupCurve>(QStringLiteral("LookupCurve"));
  auto* box = lookup->myPanel()->findChild<QKSplineViewBox*>(LookupCurve::kWaveformBoxName);
  ASSERT_NE(box, nullptr);
  ASSERT_NE(box->splineView(), nullptr);
  // The pointers are compared, not the contents: a box working on a copy would show the right
  // curve, but edits to it would never reach the behaviour.
  EXPECT_EQ(box->splineView()->theSpline(), lookup->curve());
  box->splineView()->theSpline()->setVOffset(-0.5f);
  auto slider = cell();
  EXPECT_FLOAT_EQ(pass(*lookup, *slider, 0.25f), 0.25f);  // 0.75 − 0.5
}

}  // namespace
