/*
 * Draws a movie file's warp markers as a curve over a musical grid and turns clicks, drags and
 * buttons into marker edits. geometry() reads the file's range afresh for each build or mouse
 * event, and the paths made from it are kept until the next rebuild, so painting normally just
 * strokes them. Edits go to the markers or the file; a kWarpMarkersChanged notice from the file
 * then refreshes the preview slider's marks and rebuilds the paths here. The selection is an index
 * into the file's marker list, shared by drawing, dragging and deleting.
 */
#include "app/inspector/QKMITimeWarpView.h"

#include "app/inspector/MIPropValues.h"
#include "app/inspector/MediaInspector.h"
#include "app/inspector/MediaInspectorHost.h"
#include "app/inspector/QKMIRangeSelectorController.h"
#include "app/inspector/TimeWarpGrid.h"
#include "framework/controls/QKButton.h"
#include "framework/controls/QKSliderControl.h"
#include "framework/datasource/DSInputNaming.h"
#include "framework/datasource/DataSourceController.h"
#include "framework/media/MediaNotifications.h"
#include "framework/media/MovieProps.h"
#include "framework/media/QKQTFile.h"
#include "framework/media/QKQTMovie.h"
#include "framework/media/QKWarpMarker.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/NotificationCenter.h"
#include "framework/datasource/DataSourceNotifications.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace P = MovieProps;

// Start, duration and length are raw time values divided by one another, so they must be in one
// time scale. share() is the part of the movie the range covers: a duration of 300 in a length of
// 1200 gives 0.25. It divides by l0, so check valid first.
struct QKMITimeWarpView::Geometry {
  bool valid = false;
  float w = 0, h = 0;
  double s = 0, d = 0, l0 = 0;  // range start and duration, movie length (time values)
  float measures = 0;
  int beats = 4;
  int subdivisions = 2;
  float share() const { return float(d / l0); }
};

QKMITimeWarpView::QKMITimeWarpView(MediaInspector* inspector, QKMIRangeSelectorController* preview,
                                   QWidget* parent)
    : QWidget(parent), inspector_(inspector), preview_(preview) {
  // Qt does not clear the background of an opaque widget, so paintEvent has to cover the whole
  // rectangle itself, which it does first of all with white.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setFocusPolicy(Qt::ClickFocus);
  setMinimumSize(120, 80);
  editorView_ = new QWidget;
  auto* column = new QVBoxLayout(editorView_);
  column->setContentsMargins(2, 2, 2, 2);
  // Adding the view to this layout makes it a child of editorView_, whatever parent was passed in.
  column->addWidget(this, 1);
  auto* row = new QHBoxLayout;
  const std::weak_ptr<const void> target = lifetime_.target();
  auto button = [&](const char* title, void (QKMITimeWarpView::*action)()) {
    auto* b = new QKButton;
    b->setTitle(QString::fromLatin1(title));
    b->setTriggerOnMain(true);
    b->setTarget(target);
    b->setFixedHeight(16);
    b->setMinimumWidth(30);
    // A null action leaves the button without one; the play button uses this to install its own
    // below.
    if (action)
      b->setAction([this, action](QKButtonCell&) {
        MainThread::run(lifetime_, [this, action] { (this->*action)(); });
      });
    row->addWidget(b);
    return b;
  };
  previewPlayPauseButton_ = button("Play", nullptr);
  previewPlayPauseButton_->setButtonType(1);
  previewPlayPauseButton_->setTitle2(QStringLiteral("Pause"));
  // It plays and pauses the preview, as the preview's own button does.
  previewPlayPauseButton_->setAction([this](QKButtonCell&) {
    MainThread::run(lifetime_, [this] {
      if (!preview_) return;
      // playPauseButtonUsed takes no argument, so the new state is put into the preview's own
      // button before the call, which also keeps the two buttons alike.
      preview_->playPauseButton()->setIntValue(previewPlayPauseButton_->intValue(), false);
      preview_->playPauseButtonUsed();
    });
  });
  insertWarpPtButton_ = button("Insert", &QKMITimeWarpView::insertWarpMarkerAtPlayHead);
  deleteWarpPtButton_ = button("Delete", &QKMITimeWarpView::removeSelectedWarpMarker);
  autoSpacePtsButton_ = button("Space", &QKMITimeWarpView::autoSpaceWarpMarkersButtonUsed);
  resetWarpPtsButton_ = button("Reset", &QKMITimeWarpView::resetWarpMarkersButtonUsed);
  row->addStretch(1);
  column->addLayout(row);
}

QKMITimeWarpView::~QKMITimeWarpView() { prepareToBeDeleted(); }

// May be called more than once: the observers are cleared each time, but once the lifetime has
// ended the buttons are not touched again. The destructor relies on this when the owner has
// already called it.
void QKMITimeWarpView::prepareToBeDeleted() {
  fileObservers_.clear();
  if (lifetime_.ended()) return;
  for (QKButton* b : {insertWarpPtButton_, deleteWarpPtButton_, autoSpacePtsButton_,
                      resetWarpPtsButton_, previewPlayPauseButton_})
    b->prepareToBeDeleted();
  lifetime_.end();
}

std::shared_ptr<QKFile> QKMITimeWarpView::currentFile() const { return currentFile_.lock(); }

// --- File
// -----------------------------------------------------------------------------------------

void QKMITimeWarpView::readFile(const std::shared_ptr<QKFile>& file) {
  // The old file's observers go first, so its notices stop reaching this view even when the new
  // file is null or not a valid movie.
  fileObservers_.clear();
  auto movie = std::dynamic_pointer_cast<QKQTFile>(file);
  currentFile_ = movie && movie->validFile() ? movie : nullptr;
  if (auto current = currentFile_.lock()) {
    // The index belonged to the previous file's marker list and would point at an unrelated marker
    // in this one.
    selectedMarker_ = -1;
    updateWarpMarkers();
    // The file is observed through its QKFile pointer, the same conversion
    // autoSpaceWarpMarkersButtonUsed makes when posting, so both sides name the same object.
    fileObservers_.observe(MediaNotifications::kWarpMarkersChanged,
                           static_cast<QKFile*>(current.get()), [this](const Notification&) {
                             MainThread::run(lifetime_, [this] {
                               if (preview_) preview_->updateSliderInterestingPoints();
                               updateWarpMarkers();
                             });
                           });
  }
  update();
}

void QKMITimeWarpView::updateWarpMarkers() {
  prepareTimeGridPaths();
  prepareTimePathFromWarpMarkers();
  update();
}

// Returns an invalid geometry without a valid file, or when the range or the movie has no length.
// Callers test valid before dividing by d or l0. Without a host the grid falls back to 4 beats and
// 2 subdivisions.
QKMITimeWarpView::Geometry QKMITimeWarpView::geometry() const {
  Geometry g;
  const auto file = currentFile_.lock();
  if (!file || !file->validFile()) return g;
  const QVariantMap props = file->movieProps();
  const QKTimeRange range = P::range(props.value(P::kOriginalActive));
  const QKTime length = P::time(props.value(P::kOriginalDuration));
  g.w = float(width());
  g.h = float(height());
  g.s = double(range.start.value);
  g.d = double(range.duration.value);
  g.l0 = double(length.value);
  g.measures = float(MIProps::number(props, P::kDurationInMeasures).value_or(0.0));
  if (MediaInspectorHost* host = inspector_ ? inspector_->host() : nullptr) {
    g.beats = host->beatsPerMeasure();
    g.subdivisions = host->quantizedSubdivisions();
  }
  g.valid = g.d > 0 && g.l0 > 0;
  return g;
}

// Clears everything before testing the geometry, so no grid of an earlier range survives. If the
// geometry is invalid, hasGrid_ stays false and paintEvent tries again at its next run.
void QKMITimeWarpView::prepareTimeGridPaths() {
  finest_ = fine_ = coarse_ = QPainterPath();
  finestLines_ = fineLines_ = coarseLines_ = 0;
  hasGrid_ = false;
  const Geometry g = geometry();
  if (!g.valid) return;
  const TimeWarpGrid::Layers layers =
      TimeWarpGrid::layers(g.w, g.beats, g.subdivisions, g.share(), g.measures);
  auto build = [&g](const TimeWarpGrid::Layer& layer, QPainterPath& path) {
    const int lines = layer.lines();
    // Lines start at the left edge: a spacing of 20 puts them at 0, 20, 40 and so on, each the
    // full height.
    for (int i = 0; i < lines; ++i) {
      path.moveTo(layer.spacing * float(i), 0);
      path.lineTo(layer.spacing * float(i), g.h);
    }
    return lines;
  };
  finestLines_ = build(layers.finest, finest_);
  fineLines_ = build(layers.fine, fine_);
  coarseLines_ = build(layers.coarse, coarse_);
  hasGrid_ = true;
}

// Rebuilds the curve from the lower left corner through the markers to the upper right, then down
// the right edge. With no markers in range it is a straight diagonal, meaning playing time equals
// movie time. paintEvent draws no paths while pauseDrawing_ is set.
void QKMITimeWarpView::prepareTimePathFromWarpMarkers() {
  pauseDrawing_ = true;
  curve_ = selectedPath_ = QPainterPath();
  hasCurve_ = hasSelectedPath_ = false;
  const auto file = currentFile_.lock();
  const Geometry g = geometry();
  if (file && g.valid) {
    curve_.moveTo(0, 0);
    const auto& markers = file->warpMarkers();
    for (int i = 0; i < int(markers.size()); ++i) {
      const double original = double(markers[i]->originalTime().value);
      // Markers on the range's ends are left out too: with start 100 and duration 400, times 100
      // and 500 are skipped and 101 is drawn.
      if (!(g.s < original && original < g.s + g.d)) continue;
      // With start 100, duration 400 and width 201, a warp time of 300 lands at 200 * 200 / 400 =
      // 100.
      const double x = (double(markers[i]->warpTime().value) - g.s) * (g.w - 1) / g.d;
      const double y = (original - g.s) / g.d * g.h;
      curve_.lineTo(x, y);
      curve_.addEllipse(QPointF(x, y), 4, 4);
      // addEllipse leaves the pen on the circle's rim; moving it back makes the next segment start
      // at the marker's centre.
      curve_.moveTo(x, y);
      if (i == selectedMarker_) {
        selectedPath_.addEllipse(QPointF(x, y), 4, 4);
        hasSelectedPath_ = true;
      }
    }
    curve_.lineTo(g.w - 1, g.h - 1);
    curve_.moveTo(g.w - 1, g.h - 1);
    curve_.lineTo(g.w - 1, 0);
    hasCurve_ = true;
  }
  pauseDrawing_ = false;
}

// The index is not checked here: -1 or one past the list just highlights nothing, and the drag and
// delete methods test it themselves.
void QKMITimeWarpView::setSelectedMarker(int index) {
  selectedMarker_ = index;
  prepareTimePathFromWarpMarkers();
  update();
}

// --- Drawing
// --------------------------------------------------------------------------------------

QPointF QKMITimeWarpView::toView(const QPointF& p) const { return {p.x(), height() - p.y()}; }

QPointF QKMITimeWarpView::toWidget(const QPointF& p) const { return {p.x(), height() - p.y()}; }

void QKMITimeWarpView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), Qt::white);
  const bool file = currentFile_.lock() != nullptr;
  if (!pauseDrawing_ && file) {
    if (!hasGrid_) prepareTimeGridPaths();
    painter.save();
    // The paths are in the view's own coordinates, y up.
    painter.translate(0, height());
    // The translation must come before the flip. At height 80, a path point with y 10 is then
    // painted at 70 from the top.
    painter.scale(1, -1);
    auto stroke = [&painter](const QPainterPath& path, const QColor& color, qreal width,
                             const QList<qreal>& dashes) {
      QPen pen(color, width);
      // Dash lengths count in pen widths, so {2, 2} at width 1.0 means two units drawn and two
      // left blank.
      if (!dashes.isEmpty()) pen.setDashPattern(dashes);
      painter.strokePath(path, pen);
    };
    stroke(finest_, QColor(200, 200, 200), 1.0, {2, 2});
    stroke(fine_, QColor(90, 90, 90), 1.0, {3, 1});
    stroke(coarse_, QColor(90, 90, 90), 1.5, {});
    if (!hasCurve_) prepareTimePathFromWarpMarkers();
    painter.setRenderHint(QPainter::Antialiasing);
    stroke(curve_, Qt::black, 1.0, {});
    // Filled after the curve is stroked, so the red covers the black circle of the same marker.
    if (hasSelectedPath_) painter.fillPath(selectedPath_, Qt::red);
    painter.restore();
  }
  if (!file) painter.fillRect(rect(), QColor(204, 204, 204, 191));
}

void QKMITimeWarpView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // Both sets of paths are built for one widget size, so they have to be rebuilt when it changes.
  if (currentFile_.lock()) updateWarpMarkers();
}

// --- Mouse and keys
// -------------------------------------------------------------------------------

void QKMITimeWarpView::mousePressEvent(QMouseEvent* event) {
  mouseDownAt(toView(event->position()));
}

void QKMITimeWarpView::mouseMoveEvent(QMouseEvent* event) {
  // A move event carries no button of its own, so the buttons held down are tested instead.
  if (event->buttons() & Qt::LeftButton) mouseDraggedTo(toView(event->position()));
}

// Selects the first marker in list order whose square contains the point; a click elsewhere clears
// the selection. The curve is rebuilt either way, so an old red circle disappears.
void QKMITimeWarpView::mouseDownAt(const QPointF& point) {
  const auto file = currentFile_.lock();
  const Geometry g = geometry();
  if (!file || !g.valid) return update();
  selectedMarker_ = -1;
  const auto& markers = file->warpMarkers();
  for (int i = 0; i < int(markers.size()); ++i) {
    const double x = (double(markers[i]->warpTime().value) - g.s) * (g.w - 1) / g.d;
    const double y = (double(markers[i]->originalTime().value) - g.s) * (g.h - 1) / g.d;
    // The square matches the circle's radius of 4: a marker at x 100 is hit from 96 to 104.
    if (QRectF(x - 4, y - 4, 8, 8).contains(point)) {
      selectedMarker_ = i;
      // The slider is given seconds, while the geometry works in raw time values.
      if (preview_)
        preview_->timeSlider()->setValueWithRangedValue(float(markers[i]->originalTime().seconds()),
                                                        true);
      break;
    }
  }
  prepareTimePathFromWarpMarkers();
  update();
}

// Only the point's x counts; the marker's original time is left alone. A drag with no valid
// selection does nothing.
void QKMITimeWarpView::mouseDraggedTo(const QPointF& point) {
  const auto file = currentFile_.lock();
  const Geometry g = geometry();
  const auto& markers = file ? file->warpMarkers() : std::vector<std::shared_ptr<QKWarpMarker>>{};
  if (!file || !g.valid || selectedMarker_ < 0 || selectedMarker_ >= int(markers.size())) return;
  const float x = TimeWarpGrid::snap(float(point.x()), g.w, g.beats, g.subdivisions, g.share(),
                                     g.measures, snapTol_);
  const float start = float(g.s / g.l0);
  // Beat positions are fractions of the whole movie. The first marker has the range's start as its
  // lower limit and the last has the range's end as its upper one, in place of a missing
  // neighbour.
  const float lower = selectedMarker_ > 0 ? markers[selectedMarker_ - 1]->beatPosition() : start;
  const float upper = selectedMarker_ + 1 < int(markers.size())
                          ? markers[selectedMarker_ + 1]->beatPosition()
                          : float((g.s + g.d) / g.l0);
  // Turns the snapped x into a fraction of the movie. With length 1200, start 300, duration 600
  // and width 200, x 100 gives 0.5 * 0.5 + 0.25 = 0.5.
  const float beat = TimeWarpGrid::boundedBeat(g.share() * (x / g.w) + start, lower, upper);
  const std::shared_ptr<QKWarpMarker> marker = markers[selectedMarker_];
  marker->setBeatPosition(beat);
  prepareTimePathFromWarpMarkers();
  file->warpMarkerMoved(marker);
  update();
}

// Hands the key to the data source controller's input naming, looking first at the view's own
// controller and then at the host's. If neither exists, the notice names this view so that an
// observer can call setDataSourceController, which is why the field is read again afterwards.
// Without a controller the key is dropped.
void QKMITimeWarpView::keyPressEvent(QKeyEvent* event) {
  DataSourceController* controller = dataSourceController_;
  if (!controller && inspector_ && inspector_->host())
    controller = inspector_->host()->dataSourceController();
  if (!controller) {
    Log::line(QStringLiteral("\t\terror:dataSourceController is NIL in QKMITimeWarpView"));
    NotificationCenter::defaultCenter().post(
        QString::fromLatin1(DataSourceNotifications::ControllerFinder), this);
    controller = dataSourceController_;
  }
  if (controller) controller->inputNaming().keyDown(event);
}

// --- Buttons
// --------------------------------------------------------------------------------------

void QKMITimeWarpView::insertWarpMarkerAtPlayHead() {
  const auto file = currentFile_.lock();
  // The time comes from the preview's open movie, so without one there is no play head to insert
  // at.
  if (!file || !preview_ || !preview_->currentMovie()) return;
  file->addWarpMarkerAtTime(preview_->currentMovie()->movie().currentTime());
  preview_->updateSliderInterestingPoints();
  preview_->snappedToInterestingPoint();
}

void QKMITimeWarpView::removeSelectedWarpMarker() {
  const auto file = currentFile_.lock();
  // The selection is a plain index and the list may have changed since the click, so both ends are
  // checked.
  if (!file || selectedMarker_ < 0 || selectedMarker_ >= int(file->warpMarkers().size())) return;
  file->deleteWarpMarker(file->warpMarkers()[selectedMarker_]);
}

void QKMITimeWarpView::autoSpaceWarpMarkersButtonUsed() {
  const auto file = currentFile_.lock();
  if (!file) return;
  const auto markers = file->warpMarkers();
  const float n = float(markers.size());
  // Dividing by one more than the count keeps markers off both ends of the movie: three markers go
  // to 0.25, 0.5 and 0.75.
  for (size_t i = 0; i < markers.size(); ++i) markers[i]->setBeatPosition(float(i + 1) / (n + 1));
  file->createWarpedMovieFile();
  // The observer set in readFile answers this by refreshing the slider's marks and the curve, so
  // nothing is redrawn here directly.
  NotificationCenter::defaultCenter().post(MediaNotifications::kWarpMarkersChanged,
                                           static_cast<QKFile*>(file.get()));
}

void QKMITimeWarpView::resetWarpMarkersButtonUsed() {
  if (const auto file = currentFile_.lock()) file->createUnwarpedMovieFile();
}

// --- Snapshot
// -------------------------------------------------------------------------------------

QVariantMap QKMITimeWarpView::createSnapshot() const {
  QVariantMap snapshot;
  auto put = [&snapshot](const char* key, const QKButton* button) {
    const QVariantMap s = button->createSnapshot();
    // Buttons with an empty snapshot are left out; loadSnapshot copes with the missing key.
    if (!s.isEmpty()) snapshot.insert(QString::fromLatin1(key), s);
  };
  put("insertWarpPtButton", insertWarpPtButton_);
  put("deleteWarpPtButton", deleteWarpPtButton_);
  put("autoSpacePtsButton", autoSpacePtsButton_);
  put("resetWarpPtsButton", resetWarpPtsButton_);
  put("previewPlayPauseButton", previewPlayPauseButton_);
  return snapshot;
}

void QKMITimeWarpView::loadSnapshot(const QVariantMap& snapshot) {
  auto load = [&snapshot](const char* key, QKButton* button) {
    const QVariant entry = snapshot.value(QString::fromLatin1(key));
    // A missing key gives an invalid variant, which fails this test, so that button keeps its
    // present settings. The keys must match those written by createSnapshot.
    if (entry.typeId() == QMetaType::QVariantMap) button->loadSnapshot(entry.toMap(), false);
  };
  load("insertWarpPtButton", insertWarpPtButton_);
  load("deleteWarpPtButton", deleteWarpPtButton_);
  load("autoSpacePtsButton", autoSpacePtsButton_);
  load("resetWarpPtsButton", resetWarpPtsButton_);
  load("previewPlayPauseButton", previewPlayPauseButton_);
}
