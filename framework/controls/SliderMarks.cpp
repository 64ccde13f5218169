/*
 * Edits and searches a slider cell's list of marks, which lives in the cell and is guarded by its
 * stateLock_. An edit first offers itself to fanOutStops and ends there if that answers true;
 * otherwise it changes the list in a locked block. Adding and removing then go through
 * sortInterestingPoints, which also refreshes the mark rectangles and redraws, and tell the
 * delegate last, outside that block. Replacing by index neither sorts, redraws nor notifies.
 */
#include "framework/controls/SliderMarks.h"

#include "framework/controls/QKSliderCell.h"
#include "framework/controls/QKSliderCellDelegate.h"
#include "framework/controls/SliderLayout.h"

#include <algorithm>
#include <cmath>

namespace {

using Lock = std::lock_guard<std::recursive_mutex>;

float markClampToUnit(float v) { return std::clamp(v, 0.0f, 1.0f); }

}  // namespace
void SliderMarks::addInterestingPoint(QKSliderCell& cell, float point) {
  // NaN is turned away here because clamping would let it through and std::sort needs values that
  // compare consistently. Duplicates are accepted.
  if (cell.deleted() || std::isnan(point)) return;
  if (cell.fanOutStops([point](QKSliderCell& other) { other.addInterestingPoint(point); })) return;
  {
    Lock lock(cell.stateLock_);
    cell.interestingPoints_.append(markClampToUnit(point));
  }
  cell.sortInterestingPoints();
  cell.tellDelegate(&QKSliderCellDelegate::QKSliderInterestingPointsChanged);
}

void SliderMarks::addInterestingPointWithRangedValue(QKSliderCell& cell, float rangedPoint) {
  // Converted with this cell's range first, so a slider reached by the fan-out gets the normalised
  // position.
  cell.addInterestingPoint(cell.normalisedFromRanged(rangedPoint));
}

void SliderMarks::removeInterestingPoint(QKSliderCell& cell, float point) {
  if (cell.deleted()) return;
  if (cell.fanOutStops([point](QKSliderCell& other) { other.removeInterestingPoint(point); }))
    return;
  {
    Lock lock(cell.stateLock_);
    // Matches by exact float equality and takes out duplicates together; with no match the list
    // stays as it is, but the redraw and the notice still follow.
    cell.interestingPoints_.removeAll(point);
  }
  cell.sortInterestingPoints();
  cell.tellDelegate(&QKSliderCellDelegate::QKSliderInterestingPointsChanged);
}

void SliderMarks::removeAllInterestingPoints(QKSliderCell& cell) {
  if (cell.deleted()) return;
  if (cell.fanOutStops([](QKSliderCell& other) { other.removeAllInterestingPoints(); })) return;
  {
    Lock lock(cell.stateLock_);
    cell.interestingPoints_.clear();
    cell.updateMarkRects();
  }
  cell.setNeedsDisplay(true);
  cell.tellDelegate(&QKSliderCellDelegate::QKSliderInterestingPointsChanged);
}

void SliderMarks::setValueForInterestingPointAtIndex(QKSliderCell& cell, std::optional<float> point,
                                                     int index) {
  if (cell.deleted()) return;
  if (cell.fanOutStops([point, index](QKSliderCell& other) {
        other.setValueForInterestingPointAtIndex(point, index);
      }))
    return;
  if (!point || std::isnan(*point)) return;
  Lock lock(cell.stateLock_);
  if (index < 0 || index >= cell.interestingPoints_.size()) return;
  // The order is left alone, so the index keeps naming the same mark until the next sort.
  cell.interestingPoints_[index] = *point;
  cell.updateMarkRects();
}

void SliderMarks::sortInterestingPoints(QKSliderCell& cell) {
  {
    Lock lock(cell.stateLock_);
    std::sort(cell.interestingPoints_.begin(), cell.interestingPoints_.end());
    cell.updateMarkRects();
  }
  cell.setNeedsDisplay(true);
  cell.inspectorStep();
}

QList<float> SliderMarks::interestingPoints(const QKSliderCell& cell) {
  Lock lock(cell.stateLock_);
  return cell.interestingPoints_;
}

std::optional<float> SliderMarks::findInterestingPointAtIndex(const QKSliderCell& cell, int index) {
  Lock lock(cell.stateLock_);
  if (index < 0 || index >= cell.interestingPoints_.size()) return std::nullopt;
  return cell.interestingPoints_[index];
}

float SliderMarks::firstInterestingPointsValue(const QKSliderCell& cell) {
  Lock lock(cell.stateLock_);
  // 0 stands for an empty list as well as for a mark at 0; interestingPoints tells the two apart.
  return cell.interestingPoints_.isEmpty() ? 0.0f : cell.interestingPoints_.first();
}

float SliderMarks::lastInterestingPointsValue(const QKSliderCell& cell) {
  Lock lock(cell.stateLock_);
  return cell.interestingPoints_.isEmpty() ? 0.0f : cell.interestingPoints_.last();
}

// Walks the sorted marks; a mark replaces the closest so far only when it is
// strictly closer, and the walk ends at the second mark that is not.
std::optional<float> SliderMarks::findInterestingPointClosestToValue(const QKSliderCell& cell,
                                                                     float value) {
  Lock lock(cell.stateLock_);
  if (cell.interestingPoints_.isEmpty()) return std::nullopt;
  // With marks 0.1, 0.4, 0.8 and value 0.45 the distances are 0.35, 0.05, 0.35, so 0.4 is
  // returned. On a tie the earlier mark stays.
  float best = cell.interestingPoints_.first();
  float bestDistance = std::fabs(best - value);
  int notCloser = 0;
  for (qsizetype i = 1; i < cell.interestingPoints_.size(); ++i) {
    const float distance = std::fabs(cell.interestingPoints_[i] - value);
    if (distance < bestDistance) {
      best = cell.interestingPoints_[i];
      bestDistance = distance;
    } else if (++notCloser == 2) {
      break;
    }
  }
  return best;
}

// Without a view (no width) no mark is near enough.
// Along the slider: a vertical slider's bounds run along it too.
std::optional<float> SliderMarks::findRelevantInterestingPointForValue(const QKSliderCell& cell,
                                                                       float value) {
  if (!cell.controlView()) return std::nullopt;
  const double width = cell.layout().controlFrame.width();
  if (!(width > 0.0)) return std::nullopt;
  // Four points of slider length expressed as a value: at width 200 the reach is 0.02, so a mark
  // at 0.5 answers for 0.515 but not for 0.53.
  const double reach = 4.0 / width;
  Lock lock(cell.stateLock_);
  for (float point : cell.interestingPoints_) {
    // The first mark within reach is taken, even if a later one is nearer.
    if (std::fabs(static_cast<double>(point) - value) < reach) return point;
  }
  return std::nullopt;
}
