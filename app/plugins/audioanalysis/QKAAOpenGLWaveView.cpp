/*
 * Keeps the list of analysis bands and passes its changes on to the audio engine, the data-source
 * controller, the band table and the drawing. Adding or dropping a band sets or clears its data
 * source, and bandsChanged then hands on the finished list. Editing or dragging alters the slice
 * in place, which the engine sees because its list shares the same slice objects. Fill areas and
 * draw paths are in widget pixels, so they are rebuilt after a change of size, frequency or
 * bandwidth. The selection is a raw pointer, so it must be cleared before its band is dropped.
 */
#include "app/plugins/audioanalysis/QKAAOpenGLWaveView.h"

#include "app/plugins/audioanalysis/QKAAWaveSliceTableModel.h"
#include "app/plugins/audioanalysis/QKAAWaveViewHost.h"
#include "app/plugins/audioanalysis/QKAAWaveViewSlice.h"
#include "framework/datasource/DSFloatFrequent.h"
#include "framework/datasource/DataSourceController.h"
#include "framework/toolkit/ThemeDict.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/StorableText.h"
#include "platform/foundation/VariantNumbers.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace {

// loadSnapshot looks up the band list and the band names by these keys, so changing them leaves
// existing snapshots unreadable. The count is written but not read back.
const QString kViewSlices = QStringLiteral("viewSlices");
const QString kNumberOfSlices = QStringLiteral("number of slices");
const QString kFreqTextKey = QStringLiteral("freqText");

QVariantMap colors() {
  return ThemeDict::map(ThemeDict::pluginColors(), QStringLiteral("AudioAnalysis"));
}

QColor color(const QVariantMap& dict, const char* key, const QColor& fallback) {
  return ThemeDict::color(dict, QString::fromLatin1(key), fallback);
}

}  // namespace

QKAAOpenGLWaveView::QKAAOpenGLWaveView(QKAAWaveViewHost& host, QWidget* parent)
    : QWidget(parent), host_(host), tableModel_(std::make_unique<QKAAWaveSliceTableModel>(*this)) {
  // Qt does not erase the background of an opaque widget, so paintEvent has to fill the whole
  // rectangle itself.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setMinimumSize(120, 60);
}

QKAAOpenGLWaveView::~QKAAOpenGLWaveView() {
  // This still reaches the controller through host_, so the host must outlive the view.
  if (!deleted_) prepareToBeDeleted();
}

// --- Bands ---------------------------------------------------------------------------------

std::shared_ptr<QKAAWaveViewSlice> QKAAOpenGLWaveView::makeSlice(const QString& name,
                                                                 float frequency, float bandwidth) {
  // The slice is neither listed nor published here; callers do both, in the order that suits them.
  auto slice = std::make_shared<QKAAWaveViewSlice>(name, frequency, bandwidth,
                                                   host_.engine().inputSampleRate(),
                                                   biquadToRect(frequency, bandwidth));
  slice->prepareDrawPath();
  return slice;
}

void QKAAOpenGLWaveView::awakeFromNib() {
  viewSlices_.clear();
  for (int k = 1; k <= 4; ++k) {
    // k from 1 to 4 gives 80, 320, 1280 and 5120 Hz with bandwidths of 0.5, 0.75, 1.0 and 1.25
    // octaves.
    auto slice = makeSlice(QStringLiteral("band-%1").arg(k - 1), 20.0f * std::pow(4.0f, float(k)),
                           0.25f * float(k + 1));
    viewSlices_.push_back(slice);
    publish(slice);
  }
  bandsChanged();
}

void QKAAOpenGLWaveView::publish(const std::shared_ptr<QKAAWaveViewSlice>& slice) {
  DataSourceController* dsc = host_.bandSourceController();
  const QString instance = host_.instanceName();
  // Without a controller, an instance name or a band name there is no address to publish at, and
  // the band stays in the list without a source.
  if (!dsc || instance.isEmpty() || slice->freqText().isEmpty()) return;
  // The source is given a weak reference to the band, and the callback hands the band its source.
  // The cast in the callback holds because the target passed here is a QKAAWaveViewSlice.
  auto source = DSFloatFrequent::createWithName(
      slice->freqText(), std::weak_ptr<DataSourceTarget>(slice),
      [](DataSourceTarget& target, DataSource* source) {
        static_cast<QKAAWaveViewSlice&>(target).setDataSource(source);
      });
  if (source) dsc->setDataSource(source, {instance, slice->freqText()});
}

// Clears the address made from the band's present name, so a band must be unpublished under the
// name it was published with.
void QKAAOpenGLWaveView::unpublish(const QKAAWaveViewSlice& slice) {
  if (DataSourceController* dsc = host_.bandSourceController())
    dsc->setDataSource(nullptr, {host_.instanceName(), slice.freqText()});
}

// The engine gets the new list whole; the table and drawing follow.
void QKAAOpenGLWaveView::bandsChanged() {
  // viewSlices_ must be final by now, since the table and the paths are rebuilt from it too.
  host_.engine().setBands(viewSlices_);
  static_cast<QKAAWaveSliceTableModel*>(tableModel_.get())->reload();
  prepareAllPaths();
}

std::shared_ptr<QKAAWaveViewSlice> QKAAOpenGLWaveView::waveViewSliceForName(
    const QString& name) const {
  for (const auto& slice : viewSlices_)
    if (slice->freqText() == name) return slice;
  return nullptr;
}

long QKAAOpenGLWaveView::nextAvailableBandIndex() const {
  // The lowest free number is taken, so with band-0 and band-2 present the answer is 1. The loop
  // ends because a finite list cannot hold every name.
  for (long n = 0;; ++n)
    if (!waveViewSliceForName(QStringLiteral("band-%1").arg(n))) return n;
}

bool QKAAOpenGLWaveView::createWaveViewSlice() {
  if (viewSlices_.size() >= std::size_t(kMaxBands)) {
    Log::line("\t\terr: reached max limit of 32 analysis bands");
    return false;
  }
  auto slice = makeSlice(QStringLiteral("band-%1").arg(nextAvailableBandIndex()), 800.0f, 0.8f);
  // makeSlice takes the 800 Hz as given, so the frequency is fitted to the sample rate before the
  // band reaches the engine.
  slice->setBqFreq(QKAAWaveViewSlice::clampFrequency(800.0f, slice->sampleRate()));
  viewSlices_.push_back(slice);
  publish(slice);
  bandsChanged();
  return true;
}

void QKAAOpenGLWaveView::deleteWaveViewSlices(const std::set<int>& rows) {
  if (rows.empty()) return;
  // Rows are erased from the highest down, because an erase shifts the rows behind it. For rows 1
  // and 3, erasing 1 first would move the band of row 3 to row 2.
  for (auto row = rows.rbegin(); row != rows.rend(); ++row) {
    if (*row < 0 || *row >= int(viewSlices_.size())) continue;
    // A copy of the pointer, not a reference into the vector, so the band outlives its own erase.
    const auto slice = viewSlices_[std::size_t(*row)];
    unpublish(*slice);
    if (slice.get() == selectedSlice_) selectedSlice_ = nullptr;
    viewSlices_.erase(viewSlices_.begin() + *row);
  }
  bandsChanged();
}

// Keeps the pointer and the slices' selected flags in step. paintEvent relies on both: it skips
// flagged bands in its first pass and draws selectedSlice_ last.
void QKAAOpenGLWaveView::select(QKAAWaveViewSlice* slice) {
  if (selectedSlice_) selectedSlice_->setSelected(false);
  selectedSlice_ = slice;
  if (slice) slice->setSelected(true);
  update();
}

// `except` is the band being renamed, whose own name must not count as taken.
bool QKAAOpenGLWaveView::nameIsFree(const QString& name, const QKAAWaveViewSlice* except) const {
  for (const auto& slice : viewSlices_)
    if (slice.get() != except && slice->freqText() == name) return false;
  return true;
}

// --- Table ---------------------------------------------------------------------------------

QVariant QKAAOpenGLWaveView::objectValue(int column, int row) const {
  if (row < 0 || row >= numberOfRows()) return {};
  const QKAAWaveViewSlice& slice = *viewSlices_[std::size_t(row)];
  switch (column) {
    case kFreqText:
      return slice.freqText();
    case kBqFreq:
      return double(slice.bqFreq());
    case kBqBandwidth:
      return double(slice.bqBandwidth());
    case kSmoothingFactor:
      return double(slice.smoothingFactor());
    default:
      return {};
  }
}

bool QKAAOpenGLWaveView::setObjectValue(const QVariant& value, int column, int row) {
  if (row < 0 || row >= numberOfRows()) return false;
  QKAAWaveViewSlice& slice = *viewSlices_[std::size_t(row)];
  if (column == kFreqText) {
    // A typed or pasted name may hold what the project cannot store.
    const QString name = StorableText::cleaned(value.toString());
    if (value.typeId() != QMetaType::QString || name.isEmpty() || name.contains(u'/') ||
        !nameIsFree(name, &slice))
      return false;
    // An unchanged name succeeds without asking the controller to move a source onto its own
    // address.
    if (name == slice.freqText()) return true;
    DataSourceController* dsc = host_.bandSourceController();
    const QString instance = host_.instanceName();
    // The controller moves the source first. If it refuses, the band keeps its old name, so the
    // name and the published address still agree.
    if (dsc && !dsc->changeNameFrom({instance, slice.freqText()}, {instance, name})) return false;
    slice.setFreqText(name);
    update();
    return true;
  }
  bool ok = false;
  const double number = value.toDouble(&ok);
  if (!ok || !std::isfinite(number) ||
      !(VariantNumbers::isNumber(value) || value.typeId() == QMetaType::QString))
    return false;
  switch (column) {
    case kBqFreq:
      slice.setBqFreq(QKAAWaveViewSlice::clampFrequency(float(number), slice.sampleRate()));
      break;
    case kBqBandwidth:
      slice.setBqBandwidth(QKAAWaveViewSlice::clampBandwidth(float(number)));
      break;
    case kSmoothingFactor:
      slice.setSmoothingFactor(std::clamp(float(number), 0.0f, 1.0f));
      break;
    default:
      return false;
  }
  prepareAllPaths();
  return true;
}

// --- Axis ----------------------------------------------------------------------------------

float QKAAOpenGLWaveView::normalised(float frequency) const {
  // Maps 40 Hz to 0 and 20 kHz to 1 by logarithm, so about 894 Hz, their geometric mean, lies at
  // 0.5. Frequencies outside the axis give values below 0 or above 1; the frequency must be above
  // 0.
  return (std::log(frequency) - std::log(kMinFreq)) / (std::log(kMaxFreq) - std::log(kMinFreq));
}

// The rectangle is centred on the frequency and three times as wide as the bandwidth measures on
// the axis. One octave is about 0.1115 of the axis, so in a view 900 wide it gives about 301,
// whatever the frequency.
QRectF QKAAOpenGLWaveView::biquadToRect(float frequency, float bandwidth) const {
  const double w = width(), h = height();
  const double q = normalised(frequency);
  const double l = normalised(frequency / std::pow(2.0f, bandwidth));
  const double rectWidth = 3 * (q - l) * w;
  return QRectF(q * w - rectWidth / 2, 0, rectWidth, h);
}

void QKAAOpenGLWaveView::prepareAllPaths() {
  for (const auto& slice : viewSlices_) {
    slice->setfillArea(biquadToRect(slice->bqFreq(), slice->bqBandwidth()));
    slice->prepareDrawPath();
  }
  update();
}

// Clamps against the rate held by the slices, so they must have received the new rate before this
// is called. Bands already within range are not set again.
void QKAAOpenGLWaveView::sampleRateChanged() {
  for (const auto& slice : viewSlices_) {
    const float kept = QKAAWaveViewSlice::clampFrequency(slice->bqFreq(), slice->sampleRate());
    if (kept != slice->bqFreq()) slice->setBqFreq(kept);
  }
  prepareAllPaths();
}

void QKAAOpenGLWaveView::setNewPoints(std::vector<float> points) {
  pointsToDraw_ = std::move(points);
  update();
}

// --- Snapshot ------------------------------------------------------------------------------

QVariantMap QKAAOpenGLWaveView::createSnapshot() const {
  QVariantList slices;
  for (const auto& slice : viewSlices_) slices.append(slice->createSnapshot());
  return {{kViewSlices, slices}, {kNumberOfSlices, qlonglong(viewSlices_.size())}};
}

// Bands are matched by name: a band kept keeps its data-source object (and
// its subscribers); the others are made or dropped.
void QKAAOpenGLWaveView::loadSnapshot(const QVariantMap& snapshot) {
  const QVariant entries = snapshot.value(kViewSlices);
  // A snapshot without a band list leaves the present bands alone, while an empty list removes
  // them.
  if (entries.typeId() != QMetaType::QVariantList) return;
  // The selected band may be missing from the snapshot, and the raw pointer would then outlive it.
  select(nullptr);
  AudioAnalysisEngine::BandList next;
  for (const QVariant& entry : entries.toList()) {
    if (next.size() >= std::size_t(kMaxBands)) break;
    const QVariantMap map = entry.toMap();
    const QVariant nameValue = map.value(kFreqTextKey);
    const QString name = nameValue.toString();
    if (nameValue.typeId() != QMetaType::QString || name.isEmpty() || name.contains(u'/')) continue;
    // The first entry of a name wins. A second one would find the same slice again, or make
    // another for an address already in use.
    if (std::any_of(next.begin(), next.end(), [&](const auto& s) { return s->freqText() == name; }))
      continue;
    // This searches the old list, which stays in viewSlices_ until the loop and the clean-up after
    // it are done.
    std::shared_ptr<QKAAWaveViewSlice> slice = waveViewSliceForName(name);
    const bool made = !slice;
    if (made) slice = makeSlice(name, 400.0f, 0.5f);
    slice->loadSnapshot(map);
    next.push_back(slice);
    // Published after loading, so a new band has its settings before its source exists.
    if (made) publish(slice);
  }
  // Runs before the move below, while the old list is still there to compare with.
  for (const auto& slice : viewSlices_)
    if (std::find(next.begin(), next.end(), slice) == next.end()) unpublish(*slice);
  viewSlices_ = std::move(next);
  bandsChanged();
}

void QKAAOpenGLWaveView::prepareToBeDeleted() {
  // Keeps the destructor from unpublishing again and reduces paintEvent to the background.
  deleted_ = true;
  for (const auto& slice : viewSlices_) unpublish(*slice);
}

// --- Mouse ---------------------------------------------------------------------------------

void QKAAOpenGLWaveView::mousePressEvent(QMouseEvent* event) {
  const QPointF point = event->position();
  // Where handles overlap, the band earlier in the list is taken.
  for (const auto& slice : viewSlices_)
    if (slice->handleRect().contains(point)) {
      handleClicked_ = true;
      // The bandwidth and the point at the click are the origin from which mouseMoveEvent measures
      // the whole drag.
      clickedBandwidth_ = slice->bqBandwidth();
      clickPt_ = point;
      if (!slice->selected()) select(slice.get());
      return;
    }
  handleClicked_ = false;
  select(nullptr);
}

// Sideways moves the centre to the pointer; upwards widens by 0.01 octave a
// point from the click.
void QKAAOpenGLWaveView::mouseMoveEvent(QMouseEvent* event) {
  if (!handleClicked_ || !selectedSlice_ || width() <= 0) return;
  const QPointF point = event->position();
  // The upper limit follows the band's sample rate, so dragging cannot go beyond what
  // clampFrequency allows for it.
  const float top = QKAAWaveViewSlice::clampFrequency(kMaxFreq, selectedSlice_->sampleRate());
  // The inverse of normalised: x = 450 in a view 900 wide gives 40 * 500^0.5, about 894 Hz.
  float frequency = kMinFreq * std::pow(kMaxFreq / kMinFreq, float(point.x() / width()));
  frequency = std::clamp(frequency, kMinFreq, top);
  // Measured from the click and not from the last move, so rounding and clamping do not add up.
  // Going 30 points up from 0.5 octaves gives 0.8, and returning gives 0.5 again, within the
  // clamp's limits.
  const float bandwidth = QKAAWaveViewSlice::clampBandwidth(
      clickedBandwidth_ + 0.01f * float(clickPt_.y() - point.y()));
  selectedSlice_->setBqFreq(frequency);
  selectedSlice_->setBqBandwidth(bandwidth);
  // Other bands do not depend on this one, so only its own path is rebuilt during the drag.
  selectedSlice_->setfillArea(biquadToRect(frequency, bandwidth));
  selectedSlice_->prepareDrawPath();
  static_cast<QKAAWaveSliceTableModel*>(tableModel_.get())->reload();
  update();
}

void QKAAOpenGLWaveView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  prepareAllPaths();
}

// --- Drawing -------------------------------------------------------------------------------

void QKAAOpenGLWaveView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), QColor(40, 40, 40));
  if (deleted_ || host_.windowCollapsed()) return;
  painter.setRenderHint(QPainter::Antialiasing);
  const QVariantMap dict = colors();
  const float w = float(width());
  const float h = float(height());
  const float bottom = h;
  // Shared by both passes; the flag picks the set of theme colours, with a fixed colour as the
  // fallback.
  const auto drawBand = [&](const QKAAWaveViewSlice& slice, bool selected) {
    painter.setBrush(color(dict, selected ? "selectedBandColor" : "bandColor", QColor(38, 38, 38)));
    slice.fillToPainter(painter, bottom);
    painter.setPen(QPen(
        color(dict, selected ? "selectedBandStrokeColor" : "bandStrokeColor", QColor(64, 64, 64)),
        1.0));
    slice.strokeToPainter(painter, bottom);
    const QRectF handle = slice.handleRect();
    painter.fillRect(handle, color(dict, selected ? "selectedCenterColColor" : "centerColColor",
                                   QColor(0, 0, 0, 100)));
    painter.setPen(QPen(
        color(dict, selected ? "selectedCenterLineColor" : "centerLineColor", QColor(0, 0, 0, 128)),
        1.0));
    const double centre = handle.center().x();
    painter.drawLine(QPointF(centre, bottom), QPointF(centre, 0));
  };
  // Drawing order decides what stays visible: unselected bands, then the spectrum, then the
  // selected band on top.
  for (const auto& slice : viewSlices_)
    if (!slice->selected()) drawBand(*slice, false);

  // Two points are the least that make a line, and x divides by n - 1.
  if (pointsToDraw_ && pointsToDraw_->size() > 1) {
    const std::vector<float>& s = *pointsToDraw_;
    const std::size_t n = s.size();
    QPainterPath path;
    path.moveTo(0, bottom);
    // In a view 102 high a value of 0 is drawn at y = 100 and 1 at y = 0; values beyond that range
    // are clamped. The points spread evenly from the left edge to the right.
    for (std::size_t i = 0; i < n; ++i)
      path.lineTo(double(i) / double(n - 1) * w,
                  (1.0 - std::clamp(double(s[i]), 0.0, 1.0)) * (bottom - 2));
    path.lineTo(w, bottom);
    path.closeSubpath();
    painter.fillPath(path, color(dict, "waveColor", QColor(8, 79, 248, 178)));
    painter.setPen(QPen(color(dict, "waveStrokeColor", QColor(58, 113, 248)), 1.0));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(path);
  }
  if (selectedSlice_) drawBand(*selectedSlice_, true);

  const QVariantMap text = ThemeDict::map(dict, QStringLiteral("textAttribsDict"));
  QFont font(QStringLiteral("04b03"));
  font.setPointSizeF(8);
  painter.setFont(font);
  const QColor textColor = ThemeDict::color(text, QStringLiteral("NSColor"), Qt::white);
  const QColor peakColor = color(dict, "peakColor", QColor(158, 21, 22));
  const int m = int(viewSlices_.size());
  int k = 0;
  for (const auto& slice : viewSlices_) {
    // Counting from 1 staggers the names so that neighbouring bands do not write over each other:
    // four bands in a view 300 high get y = 50, 100, 150 and 200.
    ++k;
    const QRectF handle = slice->handleRect();
    painter.setPen(textColor);
    // Beside the handle, so the level bar never covers the name.
    painter.drawText(
        QPointF(std::round(handle.right() + 1), std::round(h * float(k) / float(m + 2))),
        slice->freqText());
    // The bar grows from the bottom: a level of 0.25 in a view 200 high starts at y = 150 and is
    // 50 high.
    const float level = slice->normalizedPeak();
    painter.fillRect(QRectF(handle.x(), bottom * (1 - level), handle.width(), bottom * level),
                     peakColor);
    // The held peak is a mark 3 high around its level: 0.5 in a view 200 high covers y = 98 to
    // 101.
    const float held = bottom * (1 - slice->recentPeak());
    painter.fillRect(QRectF(handle.x(), held - 2, handle.width(), 3), peakColor);
  }
}
