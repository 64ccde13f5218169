/*
 * Shows one chosen tap in its own window and can stretch that window over a second screen.
 * buildWindow creates the view and the options panel, awakeFromNib then wires them to this object,
 * and prepareToBeDeleted winds the viewer down. Choices in the pop-ups go to viewer_, from which
 * drawContent fetches the tap's texture. goFullscreen and gatherToWindowLocation share
 * preFullscreenWinFrame_, the frame the window goes back to.
 */
#include "app/plugins/auxdisplay/AuxDisplay.h"

#include "app/compositor/Compositor.h"
#include "app/plugins/auxdisplay/AuxWindowGeometry.h"
#include "app/plugins/manager/BuiltInPlugins.h"
#include "app/plugins/manager/PluginWindowBuilder.h"
#include "framework/controls/QKButton.h"
#include "framework/taps/QKRTap.h"
#include "framework/taps/QKRTapMenuController.h"
#include "framework/taps/QKTapManager.h"
#include "framework/toolkit/BlackTranslucentPanel.h"
#include "framework/toolkit/QKWindow.h"
#include "platform/display/ScreenList.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/gl/QuadShader.h"

#include <QGridLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <thread>

const QString AuxDisplay::kTypeName = QStringLiteral("AuxDisplay");
ZAPH_BUILT_IN_PLUGIN(AuxDisplay);
const QSizeF AuxDisplay::kMinimumSize(64, 60);

namespace {

// The rate pop-up's items.
constexpr int kRates[] = {1, 2, 4, 8};

}  // namespace

int AuxDisplay::rateForIndex(int index) { return TapViewer::rateAt(kRates, index); }

AuxDisplay::AuxDisplay(const QString& type, const QString& name, std::int32_t uniqueID)
    : TapViewerPlugin(type, name, uniqueID, kRates) {}

AuxDisplay::~AuxDisplay() {
  if (!deleted()) prepareToBeDeleted();
}

PluginClass AuxDisplay::pluginClass() {
  return PluginClass::of<AuxDisplay>(&AuxDisplay::buildWindow);
}

// --- Window --------------------------------------------------------------------------------

std::unique_ptr<QWidget> AuxDisplay::buildWindow(QObject* owner) {
  auto* content = new AuxDisplayQKWinContentView;
  PluginWindowBuilder builder(QRectF(420, 340, 326, 263), content);
  builder.resizable(kMinimumSize);
  // With an owner of another type, or none, the window is still returned, with its content but
  // without a view or options panel.
  auto* self = qobject_cast<AuxDisplay*>(owner);
  if (!self) return builder.take();
  self->contentView_ = content;
  self->view_ = new AuxDisplayView;
  self->view_->setContentView(content);
  PluginWindowBuilder::addView(self->view_, builder.column(0, 0), builder.body());
  self->buildOptionsPanel(builder);
  return builder.take();
}

void AuxDisplay::buildOptionsPanel(PluginWindowBuilder& builder) {
  QGridLayout* grid = builder.optionsSheet(QSize(220, 110), optionsPanel_);
  optionsPanel_->setWindowModality(Qt::WindowModal);
  sourceButton_ = new QKNSPopUpButton(optionsPanel_);
  rateButton_ = new QKNSPopUpButton(optionsPanel_);
  viewer_.fillRatePopUp(*rateButton_);
  fullscreenToggle_ = new QCheckBox(QStringLiteral("fullscreen"), optionsPanel_);
  fullscreenToggle_->setStyleSheet(QStringLiteral("color: white; font-size: 11px"));
  QKButton* close = PluginWindowBuilder::button(QStringLiteral("close"), 0, optionsPanel_);
  // The action captures this, so it is tied to lifetime_, which prepareToBeDeleted ends.
  close->setTarget(lifetime_.target());
  close->setTriggerOnMain(true);
  close->setAction([this](QKButtonCell&) { closeOptionsPanel(); });
  grid->addWidget(PluginWindowBuilder::label(QStringLiteral("source"), optionsPanel_), 0, 0);
  grid->addWidget(sourceButton_, 0, 1);
  grid->addWidget(PluginWindowBuilder::label(QStringLiteral("rate"), optionsPanel_), 1, 0);
  grid->addWidget(rateButton_, 1, 1);
  grid->addWidget(fullscreenToggle_, 2, 0, 1, 2);
  grid->addWidget(close, 3, 1);
}

void AuxDisplay::awakeFromNib() {
  QKPlugin::awakeFromNib();
  // Without a window built for this object the controls below are null, so nothing is wired.
  if (!view_) return;
  connect(fullscreenToggle_, &QCheckBox::toggled, this,
          [this](bool on) { goFullscreen(on ? 1 : 0); });
  view_->setDoubleClickAction([this] { openOptionsPanel(); });
  awakeViewer(sourceButton_, rateButton_);
  // Gives goFullscreen(0) a frame to return to even when fullscreen was not entered before.
  if (QKWindow* w = window()) preFullscreenWinFrame_ = w->frame();
}

void AuxDisplay::prepareToBeDeleted() {
  if (deleted()) return;
  closeOptionsPanel();
  // The base class comes last, after the viewer's wind-down, which is handed the step that ends
  // lifetime_.
  viewer_.windDown([this] { lifetime_.end(); });
  QKPlugin::prepareToBeDeleted();
}

// --- Frames (render thread) ------------------------------------------------------------------

bool AuxDisplay::collapsed() const { return contentView_ && contentView_->collapsedForRender(); }

void AuxDisplay::drawContent(gl::GLContext& context, QSize pixels) {
  gl::GLFunctions& f = context.functions();
  // Clearing to opaque black first means that each early return below leaves a black frame instead
  // of old content.
  f.glClearColor(0, 0, 0, 1);
  f.glClear(GL_COLOR_BUFFER_BIT);
  if (!viewer_.sourceChosen()) return;
  QKRTap* rTap = viewer_.rTap();
  // No chosen source is a normal state and stays silent; a chosen one without a tap is logged,
  // through the limited log because this can recur on every frame.
  if (!rTap) {
    Log::limited(QStringLiteral("aux rTap"), QStringLiteral("\t\terr: aux display's rTap was nil"));
    return;
  }
  const gl::TextureHandle texture = rTap->getTextureRef();
  if (!texture) return;
  gl::GLContext::Blend blend;
  blend.enabled = true;
  context.setBlend(blend);
  // The rectangle covers all the pixels, so the picture is stretched to the view without keeping
  // its proportions.
  if (gl::QuadShader* quad = gl::QuadShader::forCurrentContext())
    quad->drawUpright(texture, QRectF(QPointF(0, 0), QSizeF(pixels)));
}

// --- Controls --------------------------------------------------------------------------------

void AuxDisplay::tapMenuUsed() { viewer_.bindChosenTap(); }

void AuxDisplay::rateMenuUsed(int index) { viewer_.setRateForIndex(index); }

void AuxDisplay::goFullscreen(int value) {
  QKWindow* w = window();
  if (!w) return;
  if (value == 1) {
    // Saved before the frame changes, so that 0 can restore it. If fullscreenFrame gives no frame,
    // the window stays as it is.
    preFullscreenWinFrame_ = w->frame();
    if (const auto frame = AuxWindowGeometry::fullscreenFrame(w->frame(), ScreenList::frames()))
      w->setFrame(*frame);
  } else if (value == 0) {
    w->setFrame(preFullscreenWinFrame_);
  }
}

void AuxDisplay::gatherToWindowLocation(const QRectF& frame) {
  if (fullscreenToggle_) {
    // Without the blocker, unchecking would call goFullscreen(0) and first throw the window back
    // to its old frame.
    const QSignalBlocker blocker(fullscreenToggle_);
    fullscreenToggle_->setChecked(false);
  }
  QKWindow* w = window();
  if (!w) return;
  w->setFrame(frame);
  // Leaving fullscreen later returns to the gathered place, not to the one before it.
  preFullscreenWinFrame_ = frame;
  w->makeKeyAndOrderFront();
}

void AuxDisplay::openOptionsPanel() {
  if (optionsPanel_) optionsPanel_->showAsSheetOn(window());
}

void AuxDisplay::closeOptionsPanel() {
  // The pointer is null when no window was built or the panel is already gone, and
  // prepareToBeDeleted calls this in either case.
  if (optionsPanel_) optionsPanel_->closeSheet();
}
