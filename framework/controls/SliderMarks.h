/*
 * Declares stateless operations on a slider cell's marks: each takes the cell whose list it reads
 * or changes, and the list itself stays in the cell. Edits may be handed on to other cells; the
 * optional results are empty when no mark fits.
 */
#pragma once

#include <QList>
#include <optional>

class QKSliderCell;

// A slider cell's marks ("interesting points"), kept sorted ascending in
// 0..1, and the searches over them.
//
// The cell's own steps, reached through QKSliderCell; any thread.
class SliderMarks {
 public:
  static void addInterestingPoint(QKSliderCell& cell, float point);
  static void addInterestingPointWithRangedValue(QKSliderCell& cell, float rangedPoint);
  static void removeInterestingPoint(QKSliderCell& cell, float point);
  static void removeAllInterestingPoints(QKSliderCell& cell);
  // An index outside the list, an empty point or NaN changes nothing.
  static void setValueForInterestingPointAtIndex(QKSliderCell& cell, std::optional<float> point,
                                                 int index);
  static void sortInterestingPoints(QKSliderCell& cell);
  static QList<float> interestingPoints(const QKSliderCell& cell);
  static std::optional<float> findInterestingPointAtIndex(const QKSliderCell& cell, int index);
  static float firstInterestingPointsValue(const QKSliderCell& cell);
  static float lastInterestingPointsValue(const QKSliderCell& cell);
  static std::optional<float> findInterestingPointClosestToValue(const QKSliderCell& cell,
                                                                 float value);
  // Only marks less than 4 points of slider length from the value count.
  static std::optional<float> findRelevantInterestingPointForValue(const QKSliderCell& cell,
                                                                   float value);
};
