/*
 * Holds an editable periodic curve and keeps two derived forms of it in step: the published copy
 * that evaluation reads and the painter paths that the editor draws. Methods ending in Locked
 * expect splineLock_ to be held; edits of the segments' shape happen under it, followed by a
 * rebuild of the paths and a publication. Neighbouring segments each store their common junction,
 * so moving it means writing both. A mouse edit begins in handleClick, which records the selection
 * and the starting offsets, and goes on in selectedPointMovedTo, which works from them.
 */
#include "framework/curves/QKSingleSpline.h"

#include "framework/curves/CurveFiles.h"
#include "framework/curves/CurveSnapshot.h"
#include "framework/toolkit/ModifierKeys.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/PropertyList.h"

#include <QFileInfo>

#include <algorithm>
#include <bit>
#include <cmath>

namespace {

using Point = QKQuadraticSpline::Point;

// The least amplitude a drag or setAmplitude can give, and the limit under which movePointLocked
// does not divide by it.
constexpr float kMinimumAmplitude = 0.001f;
// The phase distance kept from a neighbour when a dragged junction would reach or pass it.
constexpr float kPointGap = 0.01f;

// CurveMath takes the control point in curve coordinates, while a segment stores its x as a
// fraction of the width.
CurveMath::Segment evaluationForm(const QKQuadraticSpline& segment) {
  const Point q = segment.absoluteControlPoint();
  return {segment.start().x, segment.start().y,        q.x, q.y, segment.end().x,
          segment.end().y,   segment.useControlPoint()};
}

// Half-open, as a point in a rectangle is tested on screen.
bool inSquare(QPointF centre, double radius, QPointF point) {
  return point.x() >= centre.x() - radius && point.x() < centre.x() + radius &&
         point.y() >= centre.y() - radius && point.y() < centre.y() + radius;
}

bool finite(QPointF p) { return std::isfinite(p.x()) && std::isfinite(p.y()); }

// For log lines: the snapshot in brief.
QString describe(const QVariantMap& snapshot) {
  QStringList parts;
  for (auto it = snapshot.constBegin(); it != snapshot.constEnd(); ++it) {
    // A list has no useful string form, so its length stands for it.
    if (it->typeId() == QMetaType::QVariantList)
      parts << QStringLiteral("%1 = (%2 segments)")
                   .arg(it.key(), QString::number(it->toList().size()));
    else
      parts << QStringLiteral("%1 = %2").arg(it.key(), it->toString());
  }
  return QStringLiteral("{%1}").arg(parts.join(QStringLiteral("; ")));
}

}  // namespace

// The default curve falls in two straight lines from (0, 1) through (0.5, 0.5) to (1, 0). Both
// control points are stored but not in use.
QKSingleSpline::QKSingleSpline() {
  splineArray_.emplace_back(Point{0, 1}, Point{0.5f, 0}, Point{0.5f, 0.5f});
  splineArray_.emplace_back(Point{0.5f, 0.5f}, Point{1, 0}, Point{1, 0});
  std::lock_guard lock(splineLock_);
  publishLocked();
}

QKSingleSpline::~QKSingleSpline() = default;

void QKSingleSpline::prepareToBeDeleted() {
  // Set before the tags are cleared: prepareTrackingRects asks deleted() first, so a call that
  // starts later hands out no new ones.
  deleted_.store(true);
  clearTrackingRects();
}

// --- Snapshots and files ----------------------------------------------------------------

QVariantMap QKSingleSpline::createSnapshot() const {
  // One lock over the whole method, so offsets and segments come from the same state of the curve.
  std::lock_guard lock(splineLock_);
  QVariantMap snapshot{{CurveSnapshot::kHOffset, double(hOffset_)},
                       {CurveSnapshot::kVOffset, double(vOffset_)},
                       {CurveSnapshot::kAmplitude, double(amplitude_)}};
  // An empty array would be refused on loading, whereas a missing key is accepted.
  if (!splineArray_.empty()) {
    QVariantList segments;
    for (const QKQuadraticSpline& segment : splineArray_) segments << segment.createSnapshot();
    snapshot.insert(CurveSnapshot::kSplineSnapsArray, segments);
  }
  return snapshot;
}

bool QKSingleSpline::loadSnapshot(const QVariantMap& snapshot, const QString& source,
                                  QString* why) {
  QString reason;
  // Parsed before the lock is taken: a refused snapshot leaves the curve untouched and holds up no
  // other thread.
  const std::optional<CurveSnapshot> parsed = CurveSnapshot::parse(snapshot, &reason);
  if (!parsed) {
    reason = QStringLiteral("%1: %2").arg(source, reason);
    Log::line(QStringLiteral("\t\terr: curve not loaded from %1").arg(reason));
    if (why) *why = reason;
    return false;
  }
  std::lock_guard lock(splineLock_);
  applyLocked(*parsed);
  return true;
}

// Values absent from the snapshot keep their present setting. Those present are taken as stored,
// without the limits the setters apply, so an amplitude of 0 can arrive this way. The old tags are
// cleared first because the segments stay when the snapshot brings none; hits on them need a new
// prepareTrackingRects.
void QKSingleSpline::applyLocked(const CurveSnapshot& snapshot) {
  for (QKQuadraticSpline& segment : splineArray_)
    for (int which = 0; which < 3; ++which) segment.setTrackingPoint(which, -1);
  if (snapshot.hOffset) hOffset_ = *snapshot.hOffset;
  if (snapshot.vOffset) vOffset_ = *snapshot.vOffset;
  if (snapshot.amplitude) amplitude_ = *snapshot.amplitude;
  if (snapshot.segments) splineArray_ = *snapshot.segments;
  buildCurvePathLocked();
  publishLocked();
}

// Answers an empty string on success, otherwise the reason.
QString QKSingleSpline::saveWaveformToDiskWithName(const QString& name) const {
  QString error;
  const QString path = CurveFiles::pathForSaving(name, &error);
  if (path.isEmpty()) return error;
  // A file there that is no curve is the user's to mend: it stays.
  if (QFileInfo::exists(path)) {
    if (const QString why = CurveFiles::whyNotACurve(path); !why.isEmpty()) {
      Log::line(
          QStringLiteral("\t\terr: curve not saved over a file that holds none: %1").arg(why));
      return QStringLiteral("the file there holds no curve and is kept (%1)").arg(why);
    }
  }
  // createSnapshot takes and releases the lock itself, so the slow write to disk runs without it.
  const QVariantMap snapshot = createSnapshot();
  error = PropertyList::write(snapshot, path);
  if (!error.isEmpty())
    Log::line(QStringLiteral("\t\terror writing waveform to disk! %1 at %2 (%3)")
                  .arg(describe(snapshot), path, error));
  return error;
}

bool QKSingleSpline::loadWaveformFromDisk(const QString& name, QString* why) {
  // One line for the log; the caller may tell the performer the same.
  auto refuse = [why](const QString& reason) {
    Log::line(QStringLiteral("\t\terr: curve not loaded from %1").arg(reason));
    if (why) *why = reason;
    return false;
  };
  const QString path = CurveFiles::pathForLoading(name);
  if (path.isEmpty())
    return refuse(QStringLiteral("%1/%2%3: no such curve file")
                      .arg(CurveFiles::kFolderName, name, CurveFiles::kExtension));
  const CurveFiles::ReadResult read = CurveFiles::read(path);
  if (!read.ok()) return refuse(read.error);
  // Returned directly and not through `refuse`, since loadSnapshot logs its own refusals and fills
  // `why`.
  return loadSnapshot(read.snapshot, path, why);
}

// --- Evaluation --------------------------------------------------------------------------

CurveMath::Sample QKSingleSpline::rawSampleLocked(float u, int* segmentIndex) const {
  // The same search as in PublishedCurve::evaluate, but over the editable segments and without
  // vertical offset or amplitude. The first segment that contains `u` wins; when none does, the
  // index is -1 and the sample a default one.
  for (size_t i = 0; i < splineArray_.size(); ++i) {
    const CurveMath::Segment segment = evaluationForm(splineArray_[i]);
    if (CurveMath::contains(segment, u)) {
      if (segmentIndex) *segmentIndex = static_cast<int>(i);
      return CurveMath::rawValue(segment, u);
    }
  }
  if (segmentIndex) *segmentIndex = -1;
  return {};
}

QPointF QKSingleSpline::lastEvalPoint() const {
  // Both coordinates share one 64-bit atomic, x in the upper half and y in the lower, so a reader
  // cannot pair the x of one evaluation with the y of another.
  const std::uint64_t bits = lastEvalPoint_.load(std::memory_order_relaxed);
  return {std::bit_cast<float>(std::uint32_t(bits >> 32)),
          std::bit_cast<float>(std::uint32_t(bits & 0xffffffffu))};
}

bool QKSingleSpline::pointIsNearCurve(QPointF point) const {
  const QRectF area = bounds();
  // Guards the division below. bounds() takes the lock itself, so callers must have released it.
  if (!(area.width() > 0)) return false;
  // The position becomes a phase, 50 in a width of 200 giving 0.25, and the value there is scaled
  // to the height. The distance is measured vertically, not at right angles to the curve.
  const double e = evaluateAt(static_cast<float>(point.x() / area.width())) * area.height();
  return e - handleRadius_ <= point.y() && point.y() <= e + handleRadius_;
}

float QKSingleSpline::snapValueToGrid(float value) const {
  std::lock_guard lock(splineLock_);
  return snapLocked(value);
}

float QKSingleSpline::snapLocked(double value) const {
  const float v = static_cast<float>(value);
  // Rounds to the nearest grid line and takes it if close enough. With 4 divisions 0.27 gives
  // round(1.08) / 4 = 0.25; a sensitivity of 0.03 snaps to that, one of 0.01 leaves 0.27.
  const float snapped = (1.0f / snapDivisions_) * std::round(snapDivisions_ * v);
  if (snapped - snapSensitivity_ <= v && v <= snapped + snapSensitivity_) return snapped;
  return v;
}

// --- Point editing -------------------------------------------------------------------------

int QKSingleSpline::insertControlPointAtXLoc(float x) {
  std::lock_guard lock(splineLock_);
  // `x` is a position in the editor as a fraction of its width; taking off the offset gives the
  // phase on the stored curve.
  const float u = CurveMath::wrappedPhase(double(x) - double(hOffset_));
  int index = -1;
  const CurveMath::Sample sample = rawSampleLocked(u, &index);
  if (index < 0) return -1;
  QKQuadraticSpline& split = splineArray_[index];
  // A point already standing there would leave a segment without width.
  if (std::fabs(double(u) - split.start().x) <= CurveSnapshot::kTolerance ||
      std::fabs(double(u) - split.end().x) <= CurveSnapshot::kTolerance)
    return -1;
  // The raw value, not the output: the curve keeps its shape whatever the
  // offsets and amplitude.
  const Point at{u, sample.y};
  // Copied before the segment is cut short. The insertion below may also move the array's storage,
  // after which `split` must not be used.
  const Point oldEnd = split.end();
  split.setControlPoint(2, at);
  // Splitting a segment from 0 to 1 at 0.4 leaves 0 to 0.4 in place and adds 0.4 to 1. The left
  // part keeps its control point, whose x now counts as a fraction of the shorter width; the right
  // part starts as a straight line.
  splineArray_.insert(splineArray_.begin() + index + 1,
                      QKQuadraticSpline(at, Point{0.5f, 0.0f}, oldEnd));
  buildCurvePathLocked();
  publishLocked();
  // The number of the new junction, which is also the index of the segment that starts there, as
  // setMagnitudeForPoint expects.
  return index + 1;
}

void QKSingleSpline::removeControlPointLocked(int index) {
  const int count = static_cast<int>(splineArray_.size());
  // Junction 0 and junction `count` are the curve's two ends and cannot go.
  if (index < 1 || index >= count || count < 2) return;
  // The segment before the junction is stretched over the one after it. Of three segments,
  // removing junction 1 makes the first end where the second did and leaves two; the erased
  // segment's control point goes with it.
  splineArray_[index - 1].setControlPoint(2, splineArray_[index].end());
  splineArray_.erase(splineArray_.begin() + index);
}

void QKSingleSpline::removeControlPointAtIndex(int index) {
  std::lock_guard lock(splineLock_);
  removeControlPointLocked(index);
  buildCurvePathLocked();
  publishLocked();
}

// Removes junction 1 until one segment spans the curve, with the first segment's start and control
// point and the last one's end. Evaluation sees just the final result, since publication comes
// after the loop.
void QKSingleSpline::removeAllControlPoints() {
  std::lock_guard lock(splineLock_);
  while (splineArray_.size() >= 2) removeControlPointLocked(1);
  buildCurvePathLocked();
  publishLocked();
}

// `y` is a raw value, before offset and amplitude. The point is first published where it lies on
// the curve, then again at its new height.
void QKSingleSpline::addControlPointAtXLoc(float x, float y) {
  const int index = insertControlPointAtXLoc(x);
  if (index >= 0) setMagnitudeForPoint(index, y);
}

// Sets the raw height of a junction, counted from 0 to the number of segments. With two segments,
// junction 1 is the end of the first and the start of the second, so both are written; junctions 0
// and 2 have one side each.
void QKSingleSpline::setMagnitudeForPoint(int index, float y) {
  if (!std::isfinite(y)) return;
  std::lock_guard lock(splineLock_);
  const int count = static_cast<int>(splineArray_.size());
  if (index < 0 || index > count) return;
  if (index > 0) {
    Point end = splineArray_[index - 1].end();
    end.y = y;
    splineArray_[index - 1].setControlPoint(2, end);
  }
  if (index != count) {
    Point start = splineArray_[index].start();
    start.y = y;
    splineArray_[index].setControlPoint(0, start);
  }
  buildCurvePathLocked();
  publishLocked();
}

// Here `index` names a segment, not a junction, and `hx` is a fraction of its width. The pair (0,
// 0) switches the control point off, so a handle cannot be put exactly there through this call.
void QKSingleSpline::setHandleForPoint(int index, float hx, float hy) {
  if (!std::isfinite(hx) || !std::isfinite(hy)) return;
  std::lock_guard lock(splineLock_);
  if (index < 0 || index >= static_cast<int>(splineArray_.size())) return;
  splineArray_[index].setControlPoint(1, Point{hx, hy});
  splineArray_[index].setUseControlPoint(!(hx == 0.0f && hy == 0.0f));
  buildCurvePathLocked();
  publishLocked();
}

bool QKSingleSpline::setSplineArray(std::vector<QKQuadraticSpline> segments) {
  // Works on the method's own copy, which it may also adjust to exact junctions, before the lock
  // is taken.
  const QString reason = CurveSnapshot::checkSegments(segments);
  if (!reason.isEmpty()) {
    Log::line(QStringLiteral("\t\terr: curve segments refused: %1").arg(reason));
    return false;
  }
  std::lock_guard lock(splineLock_);
  splineArray_ = std::move(segments);
  buildCurvePathLocked();
  publishLocked();
  return true;
}

std::vector<QKQuadraticSpline> QKSingleSpline::splineArray() const {
  std::lock_guard lock(splineLock_);
  return splineArray_;
}

int QKSingleSpline::segmentCount() const {
  std::lock_guard lock(splineLock_);
  return static_cast<int>(splineArray_.size());
}

// Holding splineLock_ here is what gives PublishedCurve::publish its one caller at a time.
void QKSingleSpline::publishLocked() {
  std::vector<CurveMath::Segment> segments;
  segments.reserve(splineArray_.size());
  for (const QKQuadraticSpline& segment : splineArray_) segments.push_back(evaluationForm(segment));
  published_.publish(segments, hOffset_, vOffset_, amplitude_);
}

// --- Drawing paths ---------------------------------------------------------------------

void QKSingleSpline::prepareCurvePath() {
  std::lock_guard lock(splineLock_);
  buildCurvePathLocked();
}

void QKSingleSpline::prepareGridPath() {
  std::lock_guard lock(splineLock_);
  buildGridPathLocked();
}

void QKSingleSpline::buildCurvePathLocked() {
  // In this mode the paths of an earlier build stay as they are.
  if (useGLMode_) return;
  const double w = bounds_.width();
  const double h = bounds_.height();
  const double r = handleRadius_;
  QPainterPath curve;
  curve.setFillRule(Qt::OddEvenFill);
  QPainterPath handles;
  QPainterPath controls;
  // The path starts on the line y = 0 and comes back to it after the last period, so that closing
  // it encloses the area between that line and the curve.
  curve.moveTo(0, 0);
  // Two periods side by side, so that the bounds stay covered once the path has been shifted
  // sideways.
  for (int period = 0; period < 2; ++period) {
    for (const QKQuadraticSpline& segment : splineArray_) {
      const QPointF p0((period + segment.start().x) * w,
                       (vOffset_ + amplitude_ * segment.start().y) * h);
      const QPointF p3((period + segment.end().x) * w,
                       (vOffset_ + amplitude_ * segment.end().y) * h);
      const QPointF q(p0.x() + std::fabs(p3.x() - p0.x()) * segment.control().x,
                      (vOffset_ + amplitude_ * segment.control().y) * h);
      handles.addEllipse(p0, r, r);
      curve.lineTo(p0);
      if (segment.useControlPoint()) {
        controls.addEllipse(q, r, r);
        controls.moveTo(p0);
        controls.lineTo(q);
        controls.lineTo(p3);
        // Both cubic control points are the same point, which pulls the line towards `q` from
        // either end.
        curve.cubicTo(q, q, p3);
      } else {
        curve.lineTo(p3);
      }
      handles.addEllipse(p3, r, r);
    }
  }
  curve.lineTo(2 * w, 0);
  // Begins a new subpath, so that closeSubpath below does not draw a line from the last end point
  // back to its start.
  controls.moveTo(0, 0);
  // The shift lies between one full width to the left and just under zero. An offset of 0.25 gives
  // -0.75 widths, so the two periods reach from -0.75 to 1.25 widths.
  const double shift = ((hOffset_ - std::floor(hOffset_)) - 1.0) * w;
  for (QPainterPath* path : {&curve, &handles, &controls}) {
    path->translate(shift, 0);
    path->closeSubpath();
  }
  curvePath_ = curve;
  curveHandlesPath_ = handles;
  controlPointsPath_ = controls;
  hasCurvePath_ = true;
  ++curvePathBuilds_;
}

void QKSingleSpline::buildGridPathLocked() {
  // Cleared before the mode is checked, so a build in GL mode drops the old grid, whereas the
  // curve's paths are kept.
  gridPath_ = QPainterPath();
  hasGridPath_ = false;
  if (useGLMode_) return;
  const double w = bounds_.width();
  const double h = bounds_.height();
  const double divisions = snapDivisions_;
  // With one division or fewer there are no lines to draw, yet the empty grid counts as built.
  if (divisions > 1) {
    const double last = std::ceil(divisions);
    for (int i = 0; i <= last; ++i) {
      gridPath_.moveTo(i * w / divisions, 0);
      gridPath_.lineTo(i * w / divisions, h);
    }
    for (int i = 0; i <= last; ++i) {
      gridPath_.moveTo(0, i * h / divisions);
      gridPath_.lineTo(w, i * h / divisions);
    }
  }
  hasGridPath_ = true;
  ++gridPathBuilds_;
}

// Hands out a copy, so the caller can paint after the lock is released while edits replace the
// member.
QPainterPath QKSingleSpline::curvePath() const {
  std::lock_guard lock(splineLock_);
  return curvePath_;
}

QPainterPath QKSingleSpline::curveHandlesPath() const {
  std::lock_guard lock(splineLock_);
  return curveHandlesPath_;
}

QPainterPath QKSingleSpline::controlPointsPath() const {
  std::lock_guard lock(splineLock_);
  return controlPointsPath_;
}

QPainterPath QKSingleSpline::gridPath() const {
  std::lock_guard lock(splineLock_);
  return gridPath_;
}

bool QKSingleSpline::hasCurvePath() const {
  std::lock_guard lock(splineLock_);
  return hasCurvePath_;
}

bool QKSingleSpline::hasGridPath() const {
  std::lock_guard lock(splineLock_);
  return hasGridPath_;
}

int QKSingleSpline::curvePathBuilds() const {
  std::lock_guard lock(splineLock_);
  return curvePathBuilds_;
}

int QKSingleSpline::gridPathBuilds() const {
  std::lock_guard lock(splineLock_);
  return gridPathBuilds_;
}

// --- Tracking squares ---------------------------------------------------------------------

void QKSingleSpline::prepareTrackingRects() {
  if (deleted()) return;
  std::lock_guard lock(splineLock_);
  for (QKQuadraticSpline& segment : splineArray_) {
    // The counter runs on from one preparation to the next, so a tag remembered from an earlier
    // one does not match a new square by chance.
    segment.setTrackingPoint(0, ++nextTrackingTag_);
    // A control point not in use gets no square; -1 marks that.
    segment.setTrackingPoint(1, segment.useControlPoint() ? ++nextTrackingTag_ : -1);
    segment.setTrackingPoint(2, ++nextTrackingTag_);
  }
}

void QKSingleSpline::clearTrackingRects() {
  std::lock_guard lock(splineLock_);
  for (QKQuadraticSpline& segment : splineArray_)
    for (int which = 0; which < 3; ++which) segment.setTrackingPoint(which, -1);
}

int QKSingleSpline::trackingTagAt(QPointF point) const {
  // The first match in array order wins. On the junction between the first two segments this is
  // the tag of the first one's end, although the second one's start lies at the same place.
  std::lock_guard lock(splineLock_);
  for (const QKQuadraticSpline& segment : splineArray_) {
    for (int which : {0, 1, 2}) {
      const int tag = segment.getTrackingPointAtIndex(which);
      // 0 means that no tag was given yet, -1 that it was cleared or not needed.
      if (tag <= 0) continue;
      if (which == 1 && !segment.useControlPoint()) continue;
      if (inSquareLocked(segment, which, point)) return tag;
    }
  }
  return -1;
}

QPointF QKSingleSpline::drawnPointLocked(const QKQuadraticSpline& segment, int which) const {
  const double w = bounds_.width();
  const double h = bounds_.height();
  // The control point's stored x is a fraction, so it needs converting before the offset can be
  // applied like that of the other two.
  const Point p =
      which == 1 ? segment.absoluteControlPoint() : segment.getControlPointAtIndex(which);
  return {CurveMath::wrappedPosition(hOffset_, p.x) * w, (vOffset_ + amplitude_ * p.y) * h};
}

bool QKSingleSpline::inSquareLocked(const QKQuadraticSpline& segment, int which,
                                    QPointF point) const {
  return inSquare(drawnPointLocked(segment, which), handleRadius_, point);
}

// --- Mouse editing -------------------------------------------------------------------------

bool QKSingleSpline::handleClick(QPointF point, int flags) {
  const ModifierKeys keys = ModifierKeys::fromFlags(flags);
  // Reset first, so a click that hits no point leaves none selected from before.
  clickedSegment_ = -1;
  clickedPtIndex_ = -1;
  optionOnClick_ = keys.option();
  cmdOnClick_ = keys.command();
  bool result = false;
  {
    std::lock_guard lock(splineLock_);
    const double w = bounds_.width();
    const double h = bounds_.height();
    // Kept as a fraction of the bounds: a click at (50, 30) in an area of 200 by 100 gives (0.25,
    // 0.3). selectedPointMovedTo takes its point in the same fractions, unlike this method.
    startTrackingPt_ = QPointF(w > 0 ? point.x() / w : 0, h > 0 ? point.y() / h : 0);
    // Drags are computed from these starting values and not from the last step, so snapping cannot
    // swallow a slow movement bit by bit.
    hOffsetDragStart_ = hOffset_;
    vOffsetDragStart_ = vOffset_;
    amplitudeDragStart_ = amplitude_;
    bool changed = false;
    // The loop runs on after a hit, so the last one counts: on the junction between the first two
    // segments, the start of the second replaces the end of the first. Option therefore switches
    // the control point of the segment after the junction.
    for (size_t i = 0; i < splineArray_.size(); ++i) {
      QKQuadraticSpline& segment = splineArray_[i];
      const int index = static_cast<int>(i);
      if (inSquareLocked(segment, 0, point)) {
        clickedSegment_ = index;
        clickedPtIndex_ = 0;
        if (optionOnClick_) {
          segment.setUseControlPoint(!segment.useControlPoint());
          // A control point just switched on becomes the selected point, so a drag that follows
          // moves it and not the junction.
          clickedPtIndex_ = segment.useControlPoint() ? 1 : 0;
          changed = true;
        }
      } else if (inSquareLocked(segment, 2, point)) {
        clickedSegment_ = index;
        clickedPtIndex_ = 2;
      } else if (segment.useControlPoint() && inSquareLocked(segment, 1, point)) {
        if (optionOnClick_ || cmdOnClick_) {
          segment.setUseControlPoint(false);
          changed = true;
          // Reports the click as handled even when no point is selected.
          result = true;
        } else {
          clickedSegment_ = index;
          clickedPtIndex_ = 1;
        }
      }
    }
    if (changed) {
      buildCurvePathLocked();
      publishLocked();
    }
  }
  // Mode 1 drags the selected point, mode 2 the whole curve.
  dragMode_ = clickedSegment_ >= 0 ? 1 : 2;
  // From here on the lock is free, as the methods called below take it themselves.
  if (cmdOnClick_ && pointIsNearCurve(point)) {
    if (clickedSegment_ >= 0) {
      // The junction clicked: a start point is the junction before its
      // segment, an end point the one after; the curve's two ends stay.
      const int junction = clickedPtIndex_ == 0   ? clickedSegment_
                           : clickedPtIndex_ == 2 ? clickedSegment_ + 1
                                                  : -1;
      // Removing a junction shifts the segments behind it, so the old selection would point at
      // another one.
      clickedSegment_ = -1;
      clickedPtIndex_ = -1;
      // The curve's ends, junction 0 and the one after the last segment, are turned down in
      // removeControlPointLocked.
      removeControlPointAtIndex(junction);
      return true;
    }
    const double w = bounds().width();
    // The division is covered by pointIsNearCurve, which answers false for an area without width.
    const int inserted = insertControlPointAtXLoc(static_cast<float>(point.x() / w));
    if (inserted < 0) return result;
    // The new point follows the drag that may come (not the amplitude).
    clickedSegment_ = inserted;
    clickedPtIndex_ = 0;
    dragMode_ = 1;
    return true;
  }
  return clickedSegment_ >= 0 || result;
}

void QKSingleSpline::selectedPointMovedTo(QPointF point) {
  if (!finite(point)) return;
  std::lock_guard lock(splineLock_);
  if (splineArray_.empty()) return;
  auto snap = [this](double value) { return snapLocked(value); };
  if (dragMode_ == 1) {
    // The index is checked again because the segments may have been replaced since the click.
    if (clickedSegment_ >= 0 && clickedSegment_ < static_cast<int>(splineArray_.size()))
      movePointLocked(QPointF(snap(point.x()), std::clamp(snap(point.y()), 0.0f, 1.0f)));
  } else if (dragMode_ == 2) {
    if (cmdOnClick_) {
      // Starting at 0.5, a drag from y = 0.3 to 0.5 gives 0.7 before snapping.
      const float a = snap(amplitudeDragStart_ + point.y() - startTrackingPt_.y());
      amplitude_ = a > kMinimumAmplitude ? a : kMinimumAmplitude;
    } else {
      // The horizontal offset has no limits, since drawing and evaluation wrap it into one period.
      hOffset_ = snap(hOffsetDragStart_ + point.x() - startTrackingPt_.x());
      vOffset_ =
          std::clamp(snap(vOffsetDragStart_ + point.y() - startTrackingPt_.y()), -1.0f, 1.0f);
    }
  }
  buildCurvePathLocked();
  publishLocked();
}

// `point` is snapped, its y clamped to 0..1.
void QKSingleSpline::movePointLocked(QPointF point) {
  const float x = static_cast<float>(point.x());
  const float y = static_cast<float>(point.y());
  // Checked by selectedPointMovedTo; the lock has been held since, so it is still valid.
  const int index = clickedSegment_;
  const int last = static_cast<int>(splineArray_.size()) - 1;
  QKQuadraticSpline& segment = splineArray_[index];
  // A curve squashed flat (a snapshot may store amplitude 0) keeps its raw
  // values rather than dividing by nothing.
  const bool flat = std::fabs(amplitude_) < kMinimumAmplitude;
  // Undoes the drawing formula: with offset 0.25 and amplitude 0.5, a y of 0.75 gives (0.75 -
  // 0.25) / 0.5 = 1.
  auto raw = [&](float old) { return flat ? old : (y - vOffset_) / amplitude_; };
  // A phase from an editor position, kept between two neighbours.
  auto phaseBetween = [&](float low, float high) {
    // Takes off the fractional part of the offset and wraps: x = 0.1 with an offset of 1.25 gives
    // -0.15, then 0.85.
    float nx = x - hOffset_ + std::floor(hOffset_);
    if (nx < 0) nx += 1;
    // Between 0.2 and 0.8, a position of 0.85 is held at 0.79. Between 0.5 and 0.505, either
    // correction overshoots the other side, so the midpoint 0.5025 is taken. The junction thus
    // stays between its neighbours and the segments keep running forwards.
    if (nx <= low) nx = low + kPointGap;
    if (nx >= high) nx = high - kPointGap;
    if (!(low < nx && nx < high)) nx = (low + high) / 2;  // neighbours under two gaps apart
    return nx;
  };
  switch (clickedPtIndex_) {
    case 1: {
      const float turn = hOffset_ - std::floor(hOffset_);
      float x0 = segment.start().x + turn;
      float x2 = segment.end().x + turn;
      // A segment shifted past the right edge shows again on the left, and this picks the part the
      // mouse is at. From 0 to 0.5 with a turn of 0.75 it spans 0.75 to 1.25; x = 0.1 lies left of
      // the dividing line at 0.5, so it is taken as -0.25 to 0.25 and the fraction is 0.35 / 0.5 =
      // 0.7.
      if (x2 > 1 && x < (x0 + x2 - 1) / 2) {
        x0 -= 1;
        x2 -= 1;
      }
      const float relative = std::clamp((x - x0) / std::fabs(x2 - x0), 0.0f, 1.0f);
      segment.setControlPoint(1, Point{relative, raw(segment.control().y)});
      break;
    }
    case 2: {
      // The end of the curve stays at phase 1; just its height follows the mouse.
      if (index == last) {
        segment.setControlPoint(2, Point{1, raw(segment.end().y)});
        break;
      }
      QKQuadraticSpline& next = splineArray_[index + 1];
      const Point moved{phaseBetween(segment.start().x, next.end().x), raw(segment.end().y)};
      segment.setControlPoint(2, moved);
      // The same point goes into both segments, which keeps the junction free of a gap.
      next.setControlPoint(0, moved);
      break;
    }
    case 0: {
      // The counterpart at the other end: the start of the curve stays at phase 0.
      if (index == 0) {
        segment.setControlPoint(0, Point{0, raw(segment.start().y)});
        break;
      }
      QKQuadraticSpline& previous = splineArray_[index - 1];
      // The room to move runs from the start of the previous segment to the end of this one.
      const Point moved{phaseBetween(previous.start().x, segment.end().x), raw(segment.start().y)};
      segment.setControlPoint(0, moved);
      previous.setControlPoint(2, moved);
      break;
    }
    default:
      break;
  }
}

bool QKSingleSpline::handleMouseEnteredForTrackingRectTag(int tag, QPointF point, int flags) {
  // Remembered for handleFlagsChanged, which is given no tag when a modifier key changes;
  // forgotten again if nothing editable is found.
  handleMousedOverTag_ = tag;
  const bool over = doCursorState(tag, point, flags);
  if (!over) handleMousedOverTag_ = -1;
  return over;
}

bool QKSingleSpline::handleFlagsChanged(QPointF point, int flags) {
  return doCursorState(handleMousedOverTag_, point, flags);
}

// Shows what a click with these keys would do in handleClick: either key removes a control point,
// while on a junction Command removes and Option switches the control point. With both held,
// Command decides.
CurveCursor QKSingleSpline::cursorForPoint(int which, int flags) const {
  const ModifierKeys keys = ModifierKeys::fromFlags(flags);
  if (which == 1)
    return keys.command() || keys.option() ? CurveCursor::RemoveHandle : CurveCursor::Crosshair;
  if (keys.command()) return CurveCursor::RemoveHandle;
  if (keys.option()) return CurveCursor::ShowControlPoint;
  return CurveCursor::Crosshair;
}

// The point of the first segment whose square holds `point` (start, end,
// then the control point in use); -1 when none.
int QKSingleSpline::segmentIndexOfPointAt(QPointF point, int* which) const {
  std::lock_guard lock(splineLock_);
  for (const QKQuadraticSpline& segment : splineArray_) {
    // Start and end come before the control point, as in handleClick, so a control point lying on
    // a junction does not hide it.
    for (int candidate : {0, 2, 1}) {
      if (candidate == 1 && !segment.useControlPoint()) continue;
      if (inSquareLocked(segment, candidate, point)) {
        *which = candidate;
        // The segments lie in one contiguous block, so the distance from its beginning is the
        // index.
        return static_cast<int>(&segment - splineArray_.data());
      }
    }
  }
  return -1;
}

// Picks the cursor from the most specific case to the most general: the tagged point, the curve
// line with Command held, a point found by position, then the plain area. True means that
// something editable lies under the mouse.
bool QKSingleSpline::doCursorState(int tag, QPointF point, int flags) {
  const ModifierKeys keys = ModifierKeys::fromFlags(flags);
  if (tag != -1) {
    int which = -1;
    {
      // Held for the search alone, since pointIsNearCurve, bounds and segmentIndexOfPointAt below
      // lock for themselves.
      std::lock_guard lock(splineLock_);
      for (const QKQuadraticSpline& segment : splineArray_) {
        if (segment.getTrackingPointAtIndex(0) == tag)
          which = 0;
        else if (segment.getTrackingPointAtIndex(2) == tag)
          which = 2;
        else if (segment.useControlPoint() && segment.getTrackingPointAtIndex(1) == tag)
          which = 1;
        if (which >= 0) break;
      }
    }
    if (which >= 0) {
      setCursor(cursorForPoint(which, flags));
      return true;
    }
  }
  if (keys.command() && pointIsNearCurve(point)) {
    setCursor(CurveCursor::ShowControlPoint);
    return true;
  }
  const QRectF area = bounds();
  // Right and bottom edges are outside, the same half-open rule as for the points' squares.
  const bool inside = point.x() >= area.left() && point.x() < area.right() &&
                      point.y() >= area.top() && point.y() < area.bottom();
  if (inside) {
    int which = -1;
    if (segmentIndexOfPointAt(point, &which) >= 0) {
      setCursor(cursorForPoint(which, flags));
      return true;
    }
  }
  if (dragMode_ == 1 || !inside)
    setCursor(CurveCursor::Arrow);
  else if (keys.command())
    setCursor(CurveCursor::ResizeUpDown);
  else if (dragMode_ == 2)
    setCursor(CurveCursor::ClosedHand);
  else
    setCursor(CurveCursor::OpenHand);
  return false;
}

// --- Accessors ---------------------------------------------------------------------------

QRectF QKSingleSpline::bounds() const {
  std::lock_guard lock(splineLock_);
  return bounds_;
}

void QKSingleSpline::setBounds(const QRectF& bounds) {
  std::lock_guard lock(splineLock_);
  // Unchanged bounds cost no rebuild. A change needs no publication either, because the published
  // curve holds phases and values, not positions.
  if (bounds == bounds_) return;
  bounds_ = bounds;
  buildCurvePathLocked();
  buildGridPathLocked();
}

float QKSingleSpline::hOffset() const {
  std::lock_guard lock(splineLock_);
  return hOffset_;
}

void QKSingleSpline::setHOffset(float value) {
  if (!std::isfinite(value)) return;
  std::lock_guard lock(splineLock_);
  hOffset_ = value;
  publishLocked();
}

float QKSingleSpline::vOffset() const {
  std::lock_guard lock(splineLock_);
  return vOffset_;
}

void QKSingleSpline::setVOffset(float value) {
  if (!std::isfinite(value)) return;
  std::lock_guard lock(splineLock_);
  // Kept within one full height either way, the same limits as a drag has: 1.5 becomes 1.
  vOffset_ = std::clamp(value, -1.0f, 1.0f);
  publishLocked();
}

float QKSingleSpline::amplitude() const {
  std::lock_guard lock(splineLock_);
  return amplitude_;
}

void QKSingleSpline::setAmplitude(float value) {
  if (std::isnan(value)) return;
  std::lock_guard lock(splineLock_);
  // Zero, negative and infinite values all become the minimum, so the amplitude set here can be
  // divided by; NaN was turned away above and changes nothing.
  amplitude_ = value > kMinimumAmplitude && std::isfinite(value) ? value : kMinimumAmplitude;
  publishLocked();
}

float QKSingleSpline::snapDivisions() const {
  std::lock_guard lock(splineLock_);
  return snapDivisions_;
}

void QKSingleSpline::setSnapDivisions(float value) {
  // snapLocked and the grid both divide by this value, so it has to stay above zero.
  if (!std::isfinite(value) || value <= 0) return;
  std::lock_guard lock(splineLock_);
  snapDivisions_ = value;
}

bool QKSingleSpline::useGLMode() const {
  std::lock_guard lock(splineLock_);
  return useGLMode_;
}

void QKSingleSpline::setUseGLMode(bool use) {
  std::lock_guard lock(splineLock_);
  // Switches the flag alone; it takes effect the next time a path is built.
  useGLMode_ = use;
}
