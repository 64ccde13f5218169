/*
 * Draws one chosen tap in a small window and turns the mouse over it into data sources, a colour
 * sample and a jog or scratch of the tapped movie. The main thread runs the controls and leaves
 * the click point, the aspect flag and the sample request in atomics; the render thread reads them
 * as it draws and sends the sampled colour back to the main thread. The tapped layer is found by
 * name when a control needs it. buildWindow makes the widgets that awakeFromNib then binds, and
 * prepareToBeDeleted ends a drag before it takes the rest down.
 */
#include "app/plugins/preview/PreviewWindow.h"

#include "app/compositor/Compositor.h"
#include "app/compositor/Layer.h"
#include "app/compositor/LayerListModel.h"
#include "app/compositor/LayerWindowTabView.h"
#include "app/effects/CompModePopUp.h"
#include "app/plugins/manager/BuiltInPlugins.h"
#include "app/plugins/manager/PluginWindowBuilder.h"
#include "app/plugins/preview/PrevWindContentView.h"
#include "app/plugins/preview/PreviewGeometry.h"
#include "app/plugins/preview/PreviewView.h"
#include "app/sources/MovieSource.h"
#include "framework/controls/QKButton.h"
#include "framework/controls/QKLogSliderControl.h"
#include "framework/controls/QKSliderControl.h"
#include "framework/datasource/DSFloatInfrequent.h"
#include "framework/datasource/DataSourceController.h"
#include "framework/datasource/DataSourceHolder.h"
#include "framework/datasource/DataSourceType.h"
#include "framework/taps/QKRTap.h"
#include "framework/taps/QKRTapMenuController.h"
#include "framework/taps/QKTapManager.h"
#include "framework/toolkit/BlackTranslucentPanel.h"
#include "framework/toolkit/QKNSPopUpButton.h"
#include "framework/toolkit/QKWindow.h"
#include "framework/toolkit/QKWindowContentView.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/gl/GLContext.h"
#include "platform/gl/QuadShader.h"
#include "framework/params/ParamsNotifications.h"
#include "framework/toolkit/PaletteNotifications.h"
#include "app/compositor/CompositorNotifications.h"

#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <thread>

const QString PreviewWindow::kTypeName = QStringLiteral("PreviewWindow");
ZAPH_BUILT_IN_PLUGIN(PreviewWindow);
const QString PreviewWindow::kColorKey = QStringLiteral("color");

namespace {

const QString& kViewerComponentName = TapViewer::kComponentName;
// The rate pop-up's items: a preview is drawn at most every other frame.
constexpr int kRates[] = {2, 4, 8};
// These strings are written into snapshots and matched on loading, so changing one makes snapshots
// already saved lose that setting. kPreserveAspect serves both as the component's name and as the
// key of its value.
const QString kSyncWithBin = QStringLiteral("sync with bin");
const QString kBringLayerToTop = QStringLiteral("bringLayerToTopButton");
const QString kJogScratch = QStringLiteral("jog/scratch button");
const QString kJogScratchButton = QStringLiteral("jogScratchButton");
const QString kPreserveAspect = QStringLiteral("preserveAspectFlag");

// Collapsing hides the body: the render thread reads the state from here.
class CollapseWatch : public QObject {
 public:
  explicit CollapseWatch(QObject* parent) : QObject(parent) {}
  // Only watches: the base class's answer lets the event go on to the body.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Hide) collapsed.store(true);
    if (event->type() == QEvent::Show) collapsed.store(false);
    return QObject::eventFilter(watched, event);
  }
  std::atomic<bool> collapsed{false};
};

// Null for a missing layer, a layer without a source and a source that is not a movie, so callers
// need one test.
MovieSource* movieOf(Layer* layer) {
  return layer ? dynamic_cast<MovieSource*>(layer->currentSource()) : nullptr;
}

}  // namespace

// With the insets of 6 and 37 taken off, the smallest view is 90 × 53.
const QSizeF PreviewWindow::kMinimumSize(96, 90);

int PreviewWindow::rateForIndex(int index) { return TapViewer::rateAt(kRates, index); }

PreviewWindow::PreviewWindow(const QString& type, const QString& name, std::int32_t uniqueID)
    : TapViewerPlugin(type, name, uniqueID, kRates) {
  // The sources hang under the plug-in's name, the path that setPluginName and prepareToBeDeleted
  // find again through windowTitle(). Without a controller the three pointers stay null, which
  // setSource allows for.
  if (DataSourceController* dsc = dataSourceController()) {
    dsc->setDataSource(DataSourceHolder::createWithName(name, DSType::UntickedHolder), {name});
    xDS_ = DSFloatInfrequent::createWithName(QStringLiteral("X"));
    yDS_ = DSFloatInfrequent::createWithName(QStringLiteral("Y"));
    clickDS_ = DSFloatInfrequent::createWithName(QStringLiteral("Mouse"));
    dsc->setDataSource(xDS_, {name, QStringLiteral("X")});
    dsc->setDataSource(yDS_, {name, QStringLiteral("Y")});
    dsc->setDataSource(clickDS_, {name, QStringLiteral("Mouse")});
  }
  observers_.observe(
      QString::fromLatin1(
          QString::fromLatin1(CompositorNotifications::LayerCompModeChange).toLatin1()),
      nullptr, [this](const Notification& n) {
        // The notification's object is only compared with the layer found now, never dereferenced,
        // so a layer that has gone in the meantime does no harm.
        MainThread::run(lifetime_, [this, object = n.object] {
          Layer* layer = tapLayer();
          if (layer && layer == object) followLayer(layer);
        });
      });
}

PreviewWindow::~PreviewWindow() {
  // Covers a plug-in destroyed without the explicit call; after one, there is nothing left to do.
  if (!deleted()) prepareToBeDeleted();
}

PluginClass PreviewWindow::pluginClass() {
  return PluginClass::of<PreviewWindow>(&PreviewWindow::buildWindow);
}

// --- Window --------------------------------------------------------------------------------

std::unique_ptr<QWidget> PreviewWindow::buildWindow(QObject* owner) {
  // The view is the window less 6 points of width and 37 of height (the
  // title strip, the palette's border and one row of controls), which the
  // aspect-keeping resize relies on.
  auto* content = new PrevWindContentView;
  // The starting size less the insets gives a 240 × 180 view, a ratio of 4:3.
  PluginWindowBuilder builder(QRectF(440, 360, 246, 217), content);
  builder.resizable(kMinimumSize);
  auto* self = qobject_cast<PreviewWindow*>(owner);
  // Any other owner gets the plain window, without a view or controls.
  if (!self) return builder.take();
  // The content view may ask after the plug-in has gone; the 0 it then gets makes keepViewAspect
  // leave the frame as it is.
  content->setAspectRatioSource(
      [preview = QPointer<PreviewWindow>(self)] { return preview ? preview->aspectRatio() : 0.0; });
  QWidget* body = builder.body();
  QVBoxLayout* column = builder.column(0, 1);
  self->view_ = new PreviewView;
  self->viewContainer_ = PluginWindowBuilder::addView(self->view_, column, body);
  auto* row = new QHBoxLayout;
  row->setSpacing(2);
  self->tapButton_ = new QKNSPopUpButton(body);
  self->tapButton_->setFixedHeight(16);
  self->compMenuButton_ = new QComboBox(body);
  self->compMenuButton_->setFixedHeight(16);
  self->opacitySlider_ = new QKSliderControl(body);
  self->opacitySlider_->setFixedHeight(16);
  self->optionsButton_ = PluginWindowBuilder::button(QStringLiteral("opt"), 0, body);
  self->optionsButton_->setFixedWidth(28);
  row->addWidget(self->tapButton_, 1);
  row->addWidget(self->compMenuButton_, 1);
  row->addWidget(self->opacitySlider_, 1);
  row->addWidget(self->optionsButton_);
  row->addSpacing(13);  // the palette's resize handle stays reachable
  column->addLayout(row);
  // The plug-in is the watch's parent, and the property is how collapsed() finds it again, since
  // the type is local here.
  auto* watch = new CollapseWatch(self);
  body->installEventFilter(watch);
  self->setProperty("collapseWatch", QVariant::fromValue<QObject*>(watch));
  self->buildOptionsPanel(builder);
  return builder.take();
}

void PreviewWindow::buildOptionsPanel(PluginWindowBuilder& builder) {
  // Comes first because the controls below take optionsPanel_ as their parent.
  QGridLayout* grid = builder.optionsSheet(QSize(230, 120), optionsPanel_);
  rateButton_ = new QKNSPopUpButton(optionsPanel_);
  viewer_.fillRatePopUp(*rateButton_);
  preserveAspectButton_ =
      PluginWindowBuilder::button(QStringLiteral("keep aspect"), 1, optionsPanel_);
  jogScratchButton_ = PluginWindowBuilder::button(QStringLiteral("jog/scratch"), 1, optionsPanel_);
  bringLayerToTopButton_ =
      PluginWindowBuilder::button(QStringLiteral("sync with bin"), 1, optionsPanel_);
  aspectRatioField_ = new QLineEdit(optionsPanel_);
  auto* match = PluginWindowBuilder::button(QStringLiteral("match"), 0, optionsPanel_);
  auto* close = PluginWindowBuilder::button(QStringLiteral("close"), 0, optionsPanel_);
  grid->addWidget(PluginWindowBuilder::label(QStringLiteral("rate"), optionsPanel_), 0, 0);
  grid->addWidget(rateButton_, 0, 1);
  grid->addWidget(preserveAspectButton_, 1, 0);
  grid->addWidget(jogScratchButton_, 1, 1);
  grid->addWidget(bringLayerToTopButton_, 2, 0);
  grid->addWidget(aspectRatioField_, 3, 0);
  grid->addWidget(match, 3, 1);
  grid->addWidget(close, 4, 1);
  for (QKButton* button : {match, close}) {
    button->setTarget(lifetime_.target());
    button->setTriggerOnMain(true);
  }
  match->setAction([this](QKButtonCell&) { matchPreviewedAspectUsed(); });
  close->setAction([this](QKButtonCell&) { closeOptionsPanel(); });
}

bool PreviewWindow::collapsed() const {
  // A static_cast, because CollapseWatch has no Q_OBJECT for qobject_cast to use. It holds as long
  // as buildWindow alone sets this property, and to a CollapseWatch. Before the window is built
  // there is no watch, and the answer is false.
  const auto* watch =
      static_cast<const CollapseWatch*>(property("collapseWatch").value<QObject*>());
  return watch && watch->collapsed.load();
}

void PreviewWindow::awakeFromNib() {
  QKPlugin::awakeFromNib();
  // No view means buildWindow made no controls, so there is nothing to bind.
  if (!view_) return;
  if (compositor()) {
    const CompModeLists& lists = compositor()->compModeLists();
    CompModePopUp::fillPopUp(lists, *compMenuButton_);
    // activated comes from the user's choice, not from setCurrentIndex, so followLayer can move
    // the pop-up without applying a mode to the layer.
    connect(compMenuButton_, &QComboBox::activated, this,
            [this](int index) { compButtonUsed(index); });
  }
  // Set before bindToggle gives the buttons their actions, so these starting values reach no
  // handler.
  jogScratchButton_->setIntValue(1, false);
  preserveAspectButton_->setIntValue(1, false);
  const auto bindToggle = [this](QKButton* button, std::function<void(bool)> action) {
    button->setTarget(lifetime_.target());
    button->setTriggerOnMain(true);
    // Only the value 1 counts as on.
    button->setAction([action](QKButtonCell& sender) { action(sender.intValue() == 1); });
  };
  bindToggle(jogScratchButton_, [this](bool on) { jogScratchButtonUsed(on); });
  bindToggle(preserveAspectButton_, [this](bool on) { preserveAspectButtonUsed(on); });
  optionsButton_->setTarget(lifetime_.target());
  optionsButton_->setTriggerOnMain(true);
  optionsButton_->setAction([this](QKButtonCell&) { openOptionsPanel(); });
  // Text that is no number is dropped here; zero, negative and non-finite ratios are refused later
  // by frameForAspect. editingFinished also comes when the field loses the focus.
  connect(aspectRatioField_, &QLineEdit::editingFinished, this, [this] {
    bool ok = false;
    const double ratio = aspectRatioField_->text().toDouble(&ok);
    if (ok) aspectRatioFieldUsed(ratio);
  });
  opacitySlider_->setSliderName(QStringLiteral("Opacity"));
  // The starting ratio is the view's as built; the height test prevents a division by zero.
  if (viewContainer_ && viewContainer_->height() > 0)
    aspectRatio_ = double(viewContainer_->width()) / double(viewContainer_->height());
  view_->setMouseHandler(
      {[this](QPointF p, QSizeF v, bool command) { viewMouseDown(p, v, command); },
       [this](QPointF p, QSizeF v) { viewMouseDragged(p, v); }, [this] { viewMouseUp(); }});
  awakeViewer(tapButton_, rateButton_);
  if (QKWindow* w = window())
    observers_.observe(QString::fromLatin1(PaletteNotifications::WindowFocus), w->contentView(),
                       [this](const Notification&) {
                         // The toggle is read at each focus change, so switching it needs no new
                         // observer.
                         if (bringLayerToTopButton_ && bringLayerToTopButton_->intValue() == 1)
                           bringCurrentLayerToTopOfClosestBin();
                       });
}

void PreviewWindow::prepareToBeDeleted() {
  // Makes a second call harmless.
  if (deleted()) return;
  closeOptionsPanel();
  // Ends a scratch first, while the layer can still be reached, so that its movie gets back the
  // pause state it had.
  endDrag();
  viewer_.windDown([this] {
    // The controller's entry is cleared before the plug-in lets go of its X, Y and Mouse sources.
    if (DataSourceController* dsc = dataSourceController())
      dsc->setDataSource(nullptr, {windowTitle()});
    xDS_.reset();
    yDS_.reset();
    clickDS_.reset();
    lifetime_.end();
    if (opacitySlider_) {
      // The slider may still be locked to a layer's opacity, so the link goes before the slider is
      // taken down.
      opacitySlider_->unlockMe();
      opacitySlider_->prepareToBeDeleted();
    }
    observers_.clear();
  });
  QKPlugin::prepareToBeDeleted();
}

void PreviewWindow::setPluginName(const QString& name) {
  // Must precede the base class's call: the old path is read from windowTitle(), and after the
  // rename it could no longer be told from the new one.
  if (DataSourceController* dsc = dataSourceController())
    dsc->changeNameFrom({windowTitle()}, {name});
  QKPlugin::setPluginName(name);
}

// --- Frames (render thread) ------------------------------------------------------------------

TapView* PreviewWindow::tapView() const { return view_; }

void PreviewWindow::drawContent(gl::GLContext& context, QSize pixels) {
  gl::GLFunctions& f = context.functions();
  // The black shows as bars beside a picture of another aspect, and as the whole preview when
  // there is nothing to draw.
  f.glClearColor(0, 0, 0, 1);
  f.glClear(GL_COLOR_BUFFER_BIT);
  QKRTap* rTap = viewer_.rTap();
  if (viewer_.sourceChosen() && rTap && !tapShowsBlack()) {
    if (const gl::TextureHandle texture = rTap->getTextureRef()) {
      // The target is in drawable pixels, not view points, because the view size passed is that of
      // the drawable.
      const QRectF target = PreviewGeometry::fitRect(QSizeF(rTap->sourceSize()), QSizeF(pixels),
                                                     preserveAspect_.load());
      // With blending off the texture replaces the black instead of mixing with it by its alpha.
      gl::GLContext::Blend blend;
      blend.enabled = false;
      context.setBlend(blend);
      if (gl::QuadShader* quad = gl::QuadShader::forCurrentContext())
        quad->drawUpright(texture, target);
    }
  }
  // Comes after the drawing so that the sample holds this frame. The exchange clears the request,
  // so several clicks between two frames give one sample, at the latest point.
  if (postClickedColor_.exchange(false)) sampleColour(context, pixels);
}

// A layer with nothing to show yet (a new file's black frames, or no source)
// is previewed black; a group, or an input's tap, is drawn. On the render
// thread under the compositor's render lock, which keeps the layer tree
// still.
bool PreviewWindow::tapShowsBlack() const {
  if (!compositor()) return false;
  // drawContent has already found the tap non-null, which this line relies on. A name that belongs
  // to no layer is an input's tap.
  const Layer* layer = compositor()->findLayerByName(viewer_.rTap()->lastSelectedTapName());
  if (!layer || layer->groupFlag()) return false;
  const VidSourceObject* source = layer->currentSource();
  return !source || source->blackFrame();
}

// The frame just drawn, before its swap: the 3 × 3 block around the click,
// kept inside the view.
void PreviewWindow::sampleColour(gl::GLContext& context, QSize pixels) {
  if (pixels.width() < 1 || pixels.height() < 1) return;
  const QPoint origin =
      PreviewGeometry::sampleOrigin(QPointF(glClickedX_.load(), glClickedY_.load()), pixels);
  // A drawable under 3 pixels across shrinks the block: at 2 × 100 it reads 2 × 3 pixels and
  // averages over 6. sampleOrigin answers 0 on the short side, so the read stays inside.
  const int w = std::min(3, pixels.width()), h = std::min(3, pixels.height());
  float rgba[3 * 3 * 4] = {};
  gl::GLFunctions& f = context.functions();
  // Rows must follow each other without padding, since the loop below finds pixel i at i * 4
  // whatever w is.
  f.glPixelStorei(GL_PACK_ALIGNMENT, 1);
  f.glReadPixels(origin.x(), origin.y(), w, h, GL_RGBA, GL_FLOAT, rgba);
  double sum[3] = {0, 0, 0};
  for (int i = 0; i < w * h; ++i)
    for (int c = 0; c < 3; ++c) sum[c] += rgba[i * 4 + c];
  const int count = w * h;
  // Alpha is left out of the average and set to opaque.
  const QColor colour =
      QColor::fromRgbF(float(sum[0] / count), float(sum[1] / count), float(sum[2] / count), 1.0f);
  // Observers are told on the main thread; the colour is captured by value because the render
  // thread moves on.
  MainThread::post(lifetime_, [self = this, colour] {
    NotificationCenter::defaultCenter().post(
        QString::fromLatin1(ParamsNotifications::PrevWinClickColor), self,
        QVariantMap{{kColorKey, colour}});
  });
}

// --- Controls --------------------------------------------------------------------------------

Layer* PreviewWindow::tapLayer() const {
  // Looking the name up each time means that a layer removed since gives null rather than a stale
  // pointer.
  if (!compositor() || tapName_.isEmpty()) return nullptr;
  return compositor()->findLayerByName(tapName_);
}

void PreviewWindow::tapMenuUsed() {
  if (!viewer_.rTap()) return;
  tapName_ = viewer_.bindChosenTap();
  // The previous layer's opacity goes first.
  if (opacitySlider_) opacitySlider_->unlockMe();
  // Stays empty when the chosen tap is not a layer's, as for an input.
  linkedLayer_.clear();
  if (Layer* layer = tapLayer()) {
    linkedLayer_ = tapName_;
    if (QKSliderControl* alpha = layer->alphaSlider(); alpha && opacitySlider_) {
      // The slider takes the layer's opacity before the two are locked together, so the link
      // starts from equal values and the layer keeps its own.
      opacitySlider_->setValue(alpha->value(), false);
      alpha->lockThisSliderToMe(opacitySlider_);
    }
    followLayer(layer);
  }
}

void PreviewWindow::followLayer(Layer* layer) {
  if (!compMenuButton_ || !layer) return;
  // A layer without a mode name, or with one the pop-up does not list, leaves the shown choice as
  // it was.
  const std::optional<QString> name = layer->compName();
  if (!name) return;
  const int index = compMenuButton_->findText(*name);
  if (index >= 0) compMenuButton_->setCurrentIndex(index);
}

// Unlike the aux display's, returns only once no drawing is under way.
void PreviewWindow::rateMenuUsed(int index) {
  // Waits only when setRateForIndex answers true.
  if (viewer_.setRateForIndex(index)) viewer_.waitForDrawing();
}

void PreviewWindow::compButtonUsed(int index) {
  Layer* layer = tapLayer();
  if (!layer || !compositor() || !compMenuButton_) return;
  // An item's data, when it has any, is its index in the mode list and wins over its row in the
  // pop-up, as the two can differ.
  const QVariant data = compMenuButton_->itemData(index);
  const int listIndex = data.isValid() ? data.toInt() : index;
  if (LayerListModel::applyCompMode(*compositor(), *layer, listIndex))
    compositor()->updateLayerView();
}

void PreviewWindow::preserveAspectButtonUsed(bool on) { preserveAspect_.store(on); }

void PreviewWindow::jogScratchButtonUsed(bool on) { jogScratch_ = on; }

void PreviewWindow::aspectRatioFieldUsed(double ratio) {
  QKWindow* w = window();
  if (!w || !viewContainer_) return;
  const auto frame =
      PreviewGeometry::frameForAspect(w->frame(), QSizeF(viewContainer_->size()), ratio);
  // A refused ratio returns before aspectRatio_ is stored, so the last good one stays in force for
  // later resizes.
  if (!frame) return;
  aspectRatio_ = ratio;
  if (w->contentView()) w->contentView()->moveWindowToHere(*frame);
}

void PreviewWindow::matchPreviewedAspectUsed() {
  if (!viewer_.rTap()) return;
  const QSizeF size = viewer_.rTap()->sourceSize();
  if (size.width() <= 0 || size.height() <= 0) return;
  // For a 1920 × 1080 source the field shows 1.77778, while the window is given the unrounded
  // ratio. setText does not raise editingFinished, so the rounded text is not applied on top.
  const double ratio = size.width() / size.height();
  if (aspectRatioField_) aspectRatioField_->setText(QString::number(ratio));
  aspectRatioFieldUsed(ratio);
}

void PreviewWindow::bringCurrentLayerToTopOfClosestBin() {
  QKWindow* w = window();
  // Closeness is judged from the preview window's own rectangle.
  if (w) LayerWindowTabView::bringLayerToTopOfClosestBin(tapLayer(), QRectF(w->geometry()));
}

void PreviewWindow::openOptionsPanel() {
  QKWindow* w = window();
  if (!optionsPanel_ || !w) return;
  // Resizing by hand changes the ratio without touching the field, so it is refreshed from the
  // view at each opening.
  if (viewContainer_ && viewContainer_->height() > 0 && aspectRatioField_)
    aspectRatioField_->setText(
        QString::number(double(viewContainer_->width()) / double(viewContainer_->height())));
  const QRect area = w->geometry();
  // Centred across the window, 19 points below its top: a panel 230 wide over a window at x 440
  // and 246 wide goes to x 448.
  optionsPanel_->move(area.x() + (area.width() - optionsPanel_->width()) / 2, area.y() + 19);
  optionsPanel_->show();
  optionsPanel_->raise();
}

void PreviewWindow::closeOptionsPanel() {
  if (optionsPanel_ && optionsPanel_->isVisible()) optionsPanel_->hide();
}

// --- Mouse ------------------------------------------------------------------------------------

void PreviewWindow::setSource(const QString& key, float value) {
  // A null source, as without a controller or after prepareToBeDeleted, is skipped.
  if (key == QLatin1String("X") && xDS_) xDS_->setValue(value);
  if (key == QLatin1String("Y") && yDS_) yDS_->setValue(value);
  if (key == QLatin1String("Mouse") && clickDS_) clickDS_->setValue(value);
}

void PreviewWindow::viewMouseDown(QPointF point, QSizeF view, bool command) {
  // The sizes are divisors further down, so an empty view is turned away.
  if (view.width() <= 0 || view.height() <= 0) return;
  clickedLoc_ = point;
  glClickedX_.store(float(point.x()));
  // The view counts y down and GL counts it up: a click at y 30 in a view 180 high is stored as
  // 150.
  glClickedY_.store(float(view.height() - point.y()));
  // Raised after the coordinates, so a render thread that sees the request also sees this click's
  // point.
  postClickedColor_.store(true);
  if (command || (bringLayerToTopButton_ && bringLayerToTopButton_->intValue() == 1))
    bringCurrentLayerToTopOfClosestBin();
  // A command click only raises the layer and samples the colour: it starts no drag and leaves the
  // sources alone.
  if (command) return;
  trackingDrag_ = false;
  Layer* layer = jogScratch_ ? tapLayer() : nullptr;
  if (MovieSource* movie = movieOf(layer)) {
    // The upper half jogs the movie's speed, the lower half scratches its position.
    if (point.y() <= view.height() / 2.0) {
      if (movie->speedSlider()) {
        trackingDrag_ = true;
        clickedJog_ = true;
        initialVal_ = movie->speedSlider()->rangedValue();
      }
    } else if (const float position = movie->lastRangedTime(); position >= 0.0f) {
      // No scratch when the movie has no position.
      trackingDrag_ = true;
      clickedJog_ = false;
      // Read before the toggle below is changed, or the movie would seem to have been paused
      // already.
      wasPaused_ = movie->paused();
      if (movie->pauseToggle()) movie->pauseToggle()->setIntValue(0, true);
      initialVal_ = position;
    }
    // A layer was found, so compositor() is not null here. clickedLayer_ does not keep the layer
    // alive; each move checks it again.
    if (trackingDrag_) clickedLayer_ = compositor()->sharedLayer(layer);
  }
  // Both run from 0 to 1, with Y rising upwards: a click at (60, 45) in a 240 × 180 view gives X
  // 0.25 and Y 0.75.
  setSource(QStringLiteral("X"), float(point.x() / view.width()));
  setSource(QStringLiteral("Y"), float(1.0 - point.y() / view.height()));
  setSource(QStringLiteral("Mouse"), 1.0f);
}

void PreviewWindow::viewMouseDragged(QPointF point, QSizeF view) {
  if (view.width() <= 0 || view.height() <= 0) return;
  if (trackingDrag_) {
    MovieSource* movie = movieOf(clickedLayerInUse().get());
    if (!movie) {
      // The layer or its movie went mid-drag.
      trackingDrag_ = false;
    } else {
      // Measured from the press, not from the last move, so rounding does not build up and
      // returning to the start restores the first value.
      const double dx = point.x() - clickedLoc_.x();
      if (clickedJog_) {
        // Each 30 points to the right add 1 to the speed, in the slider's ranged units.
        if (movie->speedSlider())
          movie->speedSlider()->setValueWithRangedValue(float(initialVal_ + dx / 30.0), true);
      } else {
        // 60 points cover the whole movie: from 0.5, a drag of 15 to the right gives 0.75. The
        // clamp holds the position at either end.
        movie->setRangedTimeMainThread(std::clamp(float(initialVal_ + dx / 60.0), 0.0f, 1.0f));
      }
    }
  }
  // The pointer can leave the view during a drag, and the values are passed on unclamped: x 300 in
  // a view 240 wide gives 1.25.
  setSource(QStringLiteral("X"), float(point.x() / view.width()));
  setSource(QStringLiteral("Y"), float(1.0 - point.y() / view.height()));
  glClickedX_.store(float(point.x()));
  glClickedY_.store(float(view.height() - point.y()));
  // Each move asks for a new sample, so the colour follows the pointer at the preview's drawing
  // rate.
  postClickedColor_.store(true);
}

// The layer the drag began on while it is still in the compositor.
std::shared_ptr<Layer> PreviewWindow::clickedLayerInUse() const {
  std::shared_ptr<Layer> layer = clickedLayer_.lock();
  // Another owner can keep a removed layer alive, so a successful lock is not enough and the
  // compositor is asked too.
  if (!layer || !compositor() || !compositor()->containsLayer(layer.get())) return nullptr;
  return layer;
}

void PreviewWindow::endDrag() {
  // Only a scratch paused the movie; a jog leaves the speed where the drag put it. The toggle goes
  // back to 0 for a movie that was paused before and to 1 for one that was playing.
  if (trackingDrag_ && !clickedJog_)
    if (MovieSource* movie = movieOf(clickedLayerInUse().get()); movie && movie->pauseToggle())
      movie->pauseToggle()->setIntValue(wasPaused_ ? 0 : 1, true);
  trackingDrag_ = false;
  clickedLayer_.reset();
}

void PreviewWindow::viewMouseUp() {
  // Comes before the Mouse source falls to 0, so the movie has its pause state back by then.
  endDrag();
  setSource(QStringLiteral("Mouse"), 0.0f);
}

// --- Snapshot --------------------------------------------------------------------------------

QVariantList PreviewWindow::ownComponents() const {
  return {
      QVariantMap{
          {kViewerComponentName, kSyncWithBin},
          {kBringLayerToTop, bringLayerToTopButton_ ? bringLayerToTopButton_->intValue() : 0}},
      QVariantMap{{kViewerComponentName, kJogScratch}, {kJogScratchButton, jogScratch_ ? 1 : 0}},
      QVariantMap{{kViewerComponentName, kPreserveAspect}, {kPreserveAspect, preserveAspect_.load()}}};
}

void PreviewWindow::loadComponent(const QVariantMap& component) {
  const QString name = component.value(kViewerComponentName).toString();
  // This setting lives only in its button, so without one it is dropped.
  if (name == kSyncWithBin && bringLayerToTopButton_) {
    bringLayerToTopButton_->setIntValue(component.value(kBringLayerToTop).toInt(), false);
  } else if (name == kJogScratch) {
    // A missing value reads as 0, which is off.
    const bool on = component.value(kJogScratchButton).toInt() == 1;
    if (jogScratchButton_) jogScratchButton_->setIntValue(on ? 1 : 0, false);
    // Called directly so that the setting takes effect even when there is no button to show it.
    jogScratchButtonUsed(on);
  } else if (name == kPreserveAspect) {
    const bool on = component.value(kPreserveAspect).toBool();
    if (preserveAspectButton_) preserveAspectButton_->setIntValue(on ? 1 : 0, false);
    preserveAspectButtonUsed(on);
  }
}
