/*
 * Draws a palette's frame, title and marks, and runs its moves, resizes, collapses and stored
 * frames. A press is hit-tested against the drawn paths and picks a drag action; each drag step
 * works out actualLocation_, lets the other views adjust it, then applies it to the window. The
 * views cooperate through synchronous notifications: MoveSetup has to come before
 * CalculateAffectedArea, and both before MoveAffected. actualLocation_ is the frame on screen in
 * bottom-left coordinates and expandedSize_ the unfolded size; both are updated before the window
 * is resized, because the resize event compares against expandedSize_.
 */
#include "framework/toolkit/QKWindowContentView.h"

#include "framework/datasource/ControlSelectionInterface.h"
#include "framework/datasource/DSInputNaming.h"
#include "framework/datasource/DataSourceController.h"
#include "framework/datasource/DataSourceNotifications.h"
#include "framework/render/InterfaceColorScheme.h"
#include "framework/toolkit/FrameSnapshot.h"
#include "framework/toolkit/PaletteArrangement.h"
#include "framework/toolkit/PaletteGeometry.h"
#include "framework/toolkit/PaletteHitTest.h"
#include "framework/toolkit/PaletteNotifications.h"
#include "framework/toolkit/PaletteSnap.h"
#include "framework/toolkit/QKNSPopUpButton.h"
#include "framework/toolkit/QKNSTextLabel.h"
#include "framework/toolkit/QKPaletteWindow.h"
#include "framework/toolkit/QKWindow.h"
#include "framework/toolkit/QKWindowDelegate.h"
#include "framework/toolkit/ThemedList.h"
#include "framework/toolkit/WidgetTheme.h"
#include "framework/toolkit/WindowMenuControllerInterface.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/UserDefaults.h"
#include "framework/toolkit/ThemeNotifications.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QScreen>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include <cmath>
#include <exception>
#include <utility>

namespace {

namespace N = PaletteNotifications;
using S = InterfaceColorScheme;

QString name(const char* text) { return QString::fromLatin1(text); }
NotificationCenter& notifications() { return NotificationCenter::defaultCenter(); }
double mainHeight() { return QKWindow::mainScreenFrame().height(); }
QSizeF mainSize() { return QKWindow::mainScreenFrame().size(); }

// Upper bound on the posts awakeFromNib makes while no menu controller has answered; the loop ends
// at the first answer.
constexpr int kMenuControllerSearches = 100;
const QString kLockedColors = QStringLiteral("locked");
const QString kUnlockedColors = QStringLiteral("unlocked");
const QString kTitleTextAttribs = QStringLiteral("titleTextAttribs");

// A value of any type other than QColor counts as missing and gives the fallback; nothing is
// converted.
QColor colorIn(const QVariantMap& dict, const QString& key, const QColor& fallback) {
  const QVariant value = dict.value(key);
  return value.typeId() == QMetaType::QColor ? value.value<QColor>() : fallback;
}

// Cuts toward zero, so a drag behaves alike in both directions: (3.7, -3.7) gives (3, -3), where
// rounding down would give -4 for the second.
QPointF whole(QPointF delta) { return {std::trunc(delta.x()), std::trunc(delta.y())}; }

}  // namespace

QKWindowContentView::QKWindowContentView(QWidget* parent)
    : QWidget(parent), body_(new QWidget(this)) {
  setFocusPolicy(Qt::ClickFocus);
  // Stands in when the colour scheme has no title attributes of its own; see drawTitle's caller.
  titleFontAttribDict_ =
      S::textAttributes(S::font(S::interfaceFontFamily(), 12), QColor(Qt::white));
  applyBodyTheme();
}

QKWindowContentView::~QKWindowContentView() = default;

// The search starts at the parent, so a content view passed in does not find itself. Null in, or
// no such ancestor, gives null.
QKWindowContentView* QKWindowContentView::enclosing(const QWidget* widget) {
  for (QWidget* ancestor = widget ? widget->parentWidget() : nullptr; ancestor;
       ancestor = ancestor->parentWidget())
    if (auto* content = qobject_cast<QKWindowContentView*>(ancestor)) return content;
  return nullptr;
}

// Null when the view sits in a window that is not a QKWindow, so callers need a second way or a
// test.
QKWindow* QKWindowContentView::paletteWindow() const { return qobject_cast<QKWindow*>(window()); }

// --- Set-up and removal ---

void QKWindowContentView::awakeFromNib() {
  // Resets the view to an unfolded, unlocked state taken from its window, so the window's frame
  // and title have to be set by now. Observers come next, then the managers, and the stored
  // default frame last, since loading it uses the state set here.
  allowResize_ = true;
  actualLocation_ = windowFrame();
  objectName_ = window()->windowTitle();
  reRender_ = true;
  expandedSize_ = actualLocation_.size();
  // A size given through setMinSize wins over the starting frame.
  minSize_ = ownMinSize_.value_or(actualLocation_.size());
  collapsed_ = false;
  dragAction_ = NoDrag;
  bgImage_ = QImage();
  locked_ = false;
  fullyLocked_ = false;
  resizePreserveAspect_ = false;
  localAspectRatio_ = 4.0f / 3.0f;
  titleFontAttribDict_ =
      S::textAttributes(S::font(S::interfaceFontFamily(), 12), QColor(Qt::white));
  observeNotifications();
  findManagers();
  for (int i = 0; i < kMenuControllerSearches && !menuController_; ++i) lookForMenuController();
  moveWindowToDefaultLocation();
  // A fixed palette is built before it has its frame, at Qt's default size:
  // its smallest size is never larger than the frame it starts at, or the
  // first drag from its corner would jump it to that size.
  minSize_ = minSize_.boundedTo(expandedSize_);
  // One more try after the default frame is loaded; without a controller refreshLockState changes
  // nothing and the palette stays unlocked.
  if (!menuController_) lookForMenuController();
  refreshLockState();
  layOutBody();
}

void QKWindowContentView::observeNotifications() {
  // Drops earlier subscriptions, so waking the view a second time does not make each handler run
  // twice.
  observers_.clear();
  const auto on = [this](const char* note,
                         void (QKWindowContentView::*handler)(const Notification&)) {
    // The null sender means posts from any object arrive, this view's own included; handlers that
    // must skip those compare the sender with this.
    observers_.observe(name(note), nullptr,
                       [this, handler](const Notification& n) { (this->*handler)(n); });
  };
  on(N::LockChanged, &QKWindowContentView::windowLockedNotification);
  on(N::MoveSetup, &QKWindowContentView::dragSetupNotification);
  on(N::CalculateAffectedArea, &QKWindowContentView::calculateAffectedAreaNotification);
  on(N::Move, &QKWindowContentView::objectMoveNotification);
  on(N::MoveAffected, &QKWindowContentView::moveAffectedObjectsNotification);
  on(N::WindowFocus, &QKWindowContentView::windowSelectNotification);
  on(N::SizePosReport, &QKWindowContentView::windowSizePosReportNotification);
  on(N::RedrawWindows, &QKWindowContentView::windowRedrawNotification);
  // The body's fields and buttons draw in the table, pop-up and label colours.
  for (const QString& note : {QString::fromLatin1(ThemeNotifications::RedrawTables),
                              QString::fromLatin1(ThemeNotifications::RedrawPopUps),
                              QString::fromLatin1(ThemeNotifications::RedrawLabels)})
    observers_.observe(note, nullptr, [this](const Notification&) { applyBodyTheme(); });
}

// The owners answer synchronously through the setters.
void QKWindowContentView::findManagers() {
  // Each post hands over the view as the client base its owner expects. With several base classes
  // that pointer can differ from this, so the casts have to stay.
  notifications().post(name(DataSourceNotifications::ControllerFinder),
                       static_cast<DataSourceControllerClient*>(this));
  notifications().post(name(ButtonManagerClient::kFinderNotification),
                       static_cast<ButtonManagerClient*>(this));
  notifications().post(name(SliderManagerClient::kFinderNotification),
                       static_cast<SliderManagerClient*>(this));
}

void QKWindowContentView::lookForDataSourceController() {
  // Asks again for a controller that was not there at wake-up. The field can still be null
  // afterwards, so callers test it once more.
  Log::line("\t\terror: dataSourceController is NIL");
  notifications().post(name(DataSourceNotifications::ControllerFinder),
                       static_cast<DataSourceControllerClient*>(this));
}

void QKWindowContentView::lookForMenuController() {
  notifications().post(name(N::FindWindowMenuController),
                       static_cast<WindowMenuControllerClient*>(this));
}

// From here on no notification reaches the view, so it neither snaps, follows a group nor stores
// its frame while it waits to be deleted.
void QKWindowContentView::prepareToBeDeleted() { observers_.clear(); }

// --- Drawing ---

void QKWindowContentView::renderPaths() {
  // Built from the expanded size even while collapsed, which is why drawing and hit-testing use
  // that height for their flip. Whatever changes the size or the collapsed state has to set
  // reRender_, or old paths stay in use.
  paths_ = PalettePaths::build(expandedSize_, actualLocation_.width(), collapsed_);
  reRender_ = false;
}

// A missing scheme or entry gives an empty map, and the colour getters then use their fallbacks.
QVariantMap QKWindowContentView::getRelevantColorDict() const {
  const QVariantMap colors =
      InterfaceColorScheme::currentDictionary(InterfaceColorScheme::kWinColorDict);
  return colors.value(locked_ ? kLockedColors : kUnlockedColors).toMap();
}

QColor QKWindowContentView::backgroundColor() const {
  return colorIn(getRelevantColorDict(), QStringLiteral("fill"),
                 QColor::fromRgbF(0.17f, 0.17f, 0.17f));
}

QColor QKWindowContentView::frameColor() const {
  return colorIn(getRelevantColorDict(), QStringLiteral("frame"), Qt::black);
}

QColor QKWindowContentView::titleBarColor() const {
  return colorIn(getRelevantColorDict(), QStringLiteral("titleBar"), Qt::black);
}

void QKWindowContentView::setNeedsDisplay() { update(); }

void QKWindowContentView::paintEvent(QPaintEvent* event) {
  // A window already announced as removed paints nothing more.
  if (const QKWindow* w = paletteWindow(); w && w->deleted()) return;
  try {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The paths have y pointing up from the bottom of the expanded frame. With an expanded height
    // of 300, the widget's top row is y = 300 whether the palette is folded or not, so the title
    // bar keeps its place.
    const double top = expandedSize_.isEmpty() ? height() : expandedSize_.height();
    painter.setTransform(QTransform(1, 0, 0, -1, 0, top));
    const QRectF r = event->rect();
    // Flips the dirty rectangle as well: with a top of 300, rows 40 to 60 become y = 240 with
    // height 20.
    drawRect(painter, QRectF(r.x(), top - (r.y() + r.height()), r.width(), r.height()));
  } catch (const std::exception& e) {
    // Nothing may be thrown through Qt's event loop, so a failure ends in the log and costs only
    // this repaint.
    Log::limited(
        QStringLiteral("QKWindowContentView::paintEvent"),
        QStringLiteral("\t\twindow caught exception on displayIfNeeded: %1").arg(e.what()));
  } catch (...) {
    Log::limited(QStringLiteral("QKWindowContentView::paintEvent"),
                 QStringLiteral("\t\twindow caught exception on displayIfNeeded: unknown"));
  }
}

void QKWindowContentView::drawRect(QPainter& painter, const QRectF& dirty) {
  // The plain interior, where one fill is enough. A view of 200 by 300 gives (5, 5, 190, 277): a
  // margin of 5 at the sides and bottom, and 18 at the top for the title bar.
  const QRectF content(5, 5, width() - 10, height() - 23);
  if (content.contains(dirty)) {
    painter.fillRect(dirty, backgroundColor());
    return;
  }
  if (reRender_) renderPaths();
  // Collapsed, the whole frame path is the bar and takes the title colour, so the separate title
  // path below is skipped.
  painter.fillPath(paths_.framePath, collapsed_ ? titleBarColor() : backgroundColor());
  if (!bgImage_.isNull()) drawBackgroundImage(painter);
  if (!collapsed_) painter.fillPath(paths_.titlePath, titleBarColor());
  // The outline shows only on an unlocked palette.
  if (!locked_) {
    QPen pen(frameColor(), PalettePaths::kFrameLineWidth);
    pen.setJoinStyle(Qt::MiterJoin);
    painter.strokePath(paths_.framePath, pen);
  }
  const QVariantMap colors = getRelevantColorDict();
  QVariantMap attributes = colors.value(kTitleTextAttribs).toMap();
  if (attributes.isEmpty()) attributes = titleFontAttribDict_;
  const QColor text = colorIn(attributes, S::kForegroundColorAttribute, Qt::white);
  // Under the full lock the collapse mark disappears; the plain lock hides just the resize mark,
  // through allowResize_.
  if (!fullyLocked_)
    painter.fillPath(collapsed_ ? paths_.collapsedPath : paths_.expandedPath, text);
  if (allowResize_ && !collapsed_) painter.fillPath(paths_.resizePath, text);
  drawTitle(painter, attributes);
}

// The title's box stands on (20, H − 16), upright.
void QKWindowContentView::drawTitle(QPainter& painter, const QVariantMap& attributes) const {
  // Text drawn under the flipped transform would be upside down, so the transform is reset and the
  // position is in widget coordinates. The baseline is 16 minus the descent: a descent of 4 puts
  // it at 12, with the text box ending 16 below the top.
  const QVariant fontValue = attributes.value(S::kFontAttribute);
  const QFont font =
      fontValue.typeId() == QMetaType::QFont ? fontValue.value<QFont>() : this->font();
  painter.save();
  painter.resetTransform();
  painter.setFont(font);
  painter.setPen(colorIn(attributes, S::kForegroundColorAttribute, Qt::white));
  painter.drawText(QPointF(20, 16 - QFontMetricsF(font).descent()), objectName_);
  painter.restore();
}

void QKWindowContentView::drawBackgroundImage(QPainter& painter) const {
  // Fills the 100 by 100 square at the bottom left of the expanded frame, rows 200 to 300 for a
  // height of 300. SourceAtop paints only over pixels that are already there, so the frame has to
  // be filled first.
  const double top = expandedSize_.height();
  painter.save();
  painter.resetTransform();
  painter.setCompositionMode(QPainter::CompositionMode_SourceAtop);
  painter.setOpacity(0.5);
  painter.drawImage(QRectF(0, top - 100, 100, 100), bgImage_, bgImageRect_);
  painter.restore();
}

// --- Mouse ---

QPointF QKWindowContentView::viewPointFromQt(const QPointF& point) const {
  // Has to match the flip in paintEvent, otherwise presses would be tested against other places
  // than the marks drawn.
  const double top = expandedSize_.isEmpty() ? height() : expandedSize_.height();
  return {point.x(), top - point.y()};
}

void QKWindowContentView::press(QMouseEvent* event, int clickCount) {
  window()->raise();
  window()->activateWindow();
  // The view point is for the hit test, the screen point for the drag. A drag has to be measured
  // on the screen, because the window moves under the pointer and its local coordinates move
  // along.
  mouseDown(viewPointFromQt(event->position()),
            PaletteGeometry::pointFromQt(event->globalPosition(), mainHeight()),
            ModifierKeys::fromEvent(event), clickCount);
  event->accept();
}

void QKWindowContentView::mousePressEvent(QMouseEvent* event) { press(event, 1); }

// Qt sends this event in place of the second press, so it has to start an action as a press does.
void QKWindowContentView::mouseDoubleClickEvent(QMouseEvent* event) { press(event, 2); }

void QKWindowContentView::mouseMoveEvent(QMouseEvent* event) {
  // Moves without a button held are no drag.
  if (event->buttons() == Qt::NoButton) return;
  mouseDragged(PaletteGeometry::pointFromQt(event->globalPosition(), mainHeight()));
  event->accept();
}

void QKWindowContentView::mouseReleaseEvent(QMouseEvent* event) {
  mouseUp();
  event->accept();
}

void QKWindowContentView::mouseDown(const QPointF& viewPoint, const QPointF& screenPoint,
                                    ModifierKeys keys, int clickCount) {
  // Brings everything the hit test reads up to date before startDragAction: modifiers, paths,
  // selection and lock state. The paths can be stale if the size changed and nothing was painted
  // since.
  if (!dataSourceController_) lookForDataSourceController();
  ControlSelectionInterface::deselectEverythingIn(dataSourceController_);
  optClick_ = keys.option();
  // Option wins when both keys are down, so the two flags are never true together.
  cmdClick_ = keys.command() && !optClick_;
  if (cmdClick_) window()->raise();
  // Origin of the whole drag; each later step is measured from here.
  superClickLoc_ = screenPoint;
  if (reRender_) renderPaths();
  if (!selected_) {
    // Makes the other views drop their selection. This view hears the post too but ignores its
    // own.
    notifications().post(name(N::WindowFocus), this);
    selected_ = true;
    setNeedsDisplay();
  }
  if (!menuController_) lookForMenuController();
  refreshLockState();
  startDragAction(paths_, viewPoint, clickCount);
}

void QKWindowContentView::startDragAction(const PalettePaths& paths, const QPointF& viewPoint,
                                          int clickCount) {
  // A snapshot of the state at the press; the action chosen from it stays until mouseUp, even if
  // the lock changes meanwhile.
  const PaletteHitTest::Input input{
      viewPoint, actualLocation_.width(), collapsed_, allowResize_, locked_, fullyLocked_,
      clickCount};
  dragAction_ = PaletteHitTest::dragActionFor(input, paths);
  switch (dragAction_) {
    case ResizeDrag:
      resizePreserveAspect_ = optClick_;
      notifications().post(name(N::WindowFocus), this);
      // While resizing, option asks for a kept aspect ratio, so it is not passed on as a grouping
      // key.
      postDragSetup(false, cmdClick_);
      break;
    case MoveDrag:
      postDragSetup(optClick_, cmdClick_);
      setNeedsDisplay();
      break;
    case CollapseToggle:
      collapsed_ ? expand() : collapse();
      // Posted without a sender, so every listening palette checks whether its stored frame is
      // still right.
      notifications().post(name(N::SizePosReport));
      break;
    default:
      break;
  }
}

void QKWindowContentView::postDragSetup(bool optClick, bool cmdClick) {
  // MoveSetup makes every listening view, this one too, record its clickFrame_ and clear its group
  // mark. The second post sets the marks, so in the other order they would be wiped at once.
  notifications().post(name(N::MoveSetup), this);
  notifications().post(name(N::CalculateAffectedArea), this,
                       {{name(N::OptClickKey), optClick}, {name(N::CmdClickKey), cmdClick}});
}

void QKWindowContentView::mouseDragged(const QPointF& screenPoint) {
  // Other actions, such as a collapse toggle, finish at the press and ignore the drag.
  if (dragAction_ == MoveDrag) moveDrag(screenPoint);
  if (dragAction_ == ResizeDrag) resizeDrag(screenPoint);
}

void QKWindowContentView::mouseUp() { dragAction_ = NoDrag; }

void QKWindowContentView::moveDrag(const QPointF& screenPoint) {
  // The delta counts from the press and is applied to clickFrame_, not to the last step, so
  // rounding, clamping and snapping don't add up over a drag.
  const QPointF delta = whole(screenPoint - superClickLoc_);
  actualLocation_ = PaletteGeometry::clampMove(clickFrame_, delta, mainSize());
  // The other views answer by writing a snapped frame back into actualLocation_, so the lines
  // below have to come after this post.
  notifications().post(name(N::Move), this);
  // The group follows the frame as it was settled, not the pointer: if the pointer asks for 30 and
  // snapping leaves 28, the group moves 28 and its layout holds together.
  if (cmdClick_ || optClick_)
    postGroupMove(whole(actualLocation_.topLeft() - clickFrame_.topLeft()));
  setWindowFrame(actualLocation_);
  setNeedsDisplay();
  notifications().post(name(N::SizePosReport));
}

// The top edge stays; with the command key the palettes hanging below follow
// the bottom edge.
void QKWindowContentView::resizeDrag(const QPointF& screenPoint) {
  const QPointF delta = whole(screenPoint - superClickLoc_);
  actualLocation_ =
      resizedFrame(PaletteGeometry::clampResize(clickFrame_, delta, mainSize(), minSize_));
  // Snapping can change the height here, so the growth and the expanded size are read only
  // afterwards.
  notifications().post(name(N::Move), this);
  // Growing from 200 to 230 gives 30 and a group delta of (0, -30): down, as y points up.
  const double grown = std::trunc(actualLocation_.height() - clickFrame_.height());
  if (cmdClick_) postGroupMove({0, -grown});
  // Set before the window changes size; otherwise followWindowSize would take the resize for one
  // made from outside.
  expandedSize_ = actualLocation_.size();
  reRender_ = true;
  setWindowFrame(actualLocation_);
  layOutBody();
  setNeedsDisplay();
  notifications().post(name(N::SizePosReport));
}

// The delta is the total since the press, because receivers add it to their clickFrame_.
void QKWindowContentView::postGroupMove(QPointF delta) {
  notifications().post(name(N::MoveAffected), this, {{name(N::DeltaKey), delta}});
}

// --- Grouping and snapping ---

QKWindowContentView* QKWindowContentView::sender(const Notification& notification) {
  // An unchecked cast: use it only for notifications that carry a content view or null.
  // LockChanged carries the menu controller and SizePosReport carries nothing.
  return static_cast<QKWindowContentView*>(notification.object);
}

void QKWindowContentView::dragSetupNotification(const Notification&) {
  // Read back from the real window, so a move made from outside is taken in before the drag
  // begins.
  actualLocation_ = windowFrame();
  clickFrame_ = actualLocation_;
  affectedByChange_ = false;
}

void QKWindowContentView::calculateAffectedAreaNotification(const Notification& notification) {
  QKWindowContentView* object = sender(notification);
  // Already marked views stop here, which ends the chain of reposts; hidden ones don't join.
  if (!object || object == this || affectedByChange_ || !windowIsVisible()) return;
  const bool opt = notification.userInfo.value(name(N::OptClickKey)).toBool();
  const bool cmd = notification.userInfo.value(name(N::CmdClickKey)).toBool();
  if (!PaletteSnap::joinsGroup(object->actualLocation_, actualLocation_, opt, cmd)) return;
  // The group spreads from neighbour to neighbour: if A is dragged, B touches A and C touches B,
  // then B's repost brings in C. The mark has to be set first, or two neighbours would call each
  // other without end.
  affectedByChange_ = true;
  notifications().post(name(N::CalculateAffectedArea), this, notification.userInfo);
}

void QKWindowContentView::objectMoveNotification(const Notification& notification) {
  QKWindowContentView* object = sender(notification);
  // The palettes standing still do the snapping, so the dragged, selected one leaves itself out.
  if (!object || object == this || selected_ || !windowIsVisible()) return;
  const auto drag =
      object->dragAction_ == ResizeDrag ? PaletteSnap::Drag::Resize : PaletteSnap::Drag::Move;
  // Writes the result into the dragged view. The next view to hear the same post starts from that
  // adjusted frame, so several neighbours can each have a say.
  object->setActualLocation(
      PaletteSnap::snap(object->actualLocation_, actualLocation_, drag, affectedByChange_));
}

void QKWindowContentView::moveAffectedObjectsNotification(const Notification& notification) {
  // The dragged palette can carry the mark too, set by a neighbour's repost, and has to be skipped
  // because it places itself.
  if (!affectedByChange_ || sender(notification) == this) return;
  const QPointF delta = notification.userInfo.value(name(N::DeltaKey)).toPointF();
  // Starts from the frame at the press: with x = 50 there, deltas of 10 and then 15 give 60 and
  // 65, not 75.
  actualLocation_.moveTo(clickFrame_.topLeft() + delta);
  setWindowFrame(actualLocation_);
  setNeedsDisplay();
}

// --- Focus, lock, redraw, stored frames ---

void QKWindowContentView::windowSelectNotification(const Notification& notification) {
  if (notification.object == this || !selected_) return;
  selected_ = false;
  setNeedsDisplay();
}

void QKWindowContentView::windowBecameKey() {
  // A press may have selected the view already; then no second focus post goes out.
  if (selected_) return;
  notifications().post(name(N::WindowFocus), this);
  selected_ = true;
  setNeedsDisplay();
}

// The controller posts itself; a view that knows none yet takes it, or asks.
void QKWindowContentView::windowLockedNotification(const Notification& notification) {
  if (!menuController_ && notification.object)
    menuController_ = static_cast<WindowMenuControllerInterface*>(notification.object);
  if (!menuController_) lookForMenuController();
  // The lock state comes first, because applyBodyTheme picks its colours by locked_.
  refreshLockState();
  applyBodyTheme();
  setNeedsDisplay();
}

void QKWindowContentView::refreshLockState() {
  // Without a controller the last known state stays.
  if (!menuController_) return;
  fullyLocked_ = menuController_->interfaceLockAll();
  // A full lock implies the plain one, so code that tests locked_ covers both.
  locked_ = menuController_->interfaceLock() || fullyLocked_;
  setAllowResize(!locked_);
}

void QKWindowContentView::windowRedrawNotification(const Notification&) {
  applyBodyTheme();
  setNeedsDisplay();
}

// The standard widgets in the body (text fields, spin boxes, scroll bars,
// push buttons) inherit these colours; those that set their own keep them.
void QKWindowContentView::applyBodyTheme() {
  // Starts from the body's current palette and the background for the present lock state, so it
  // has to run again whenever either the scheme or the lock changes.
  body_->setPalette(WidgetTheme::bodyPalette(body_->palette(), backgroundColor()));
}

// Every palette hears every report (each step of any drag): the title's key
// is worked out once, and a frame is stored again only when it changed since
// this palette stored it (the key is this palette's own).
void QKWindowContentView::windowSizePosReportNotification(const Notification&) {
  const QString title = window()->windowTitle();
  if (title != frameKeyTitle_) {
    frameKeyTitle_ = title;
    frameKey_ = PaletteGeometry::storesFrameInDefaults(title)
                    ? PaletteGeometry::storedFrameKey(title)
                    : QString();
    // A new title means a new key, so the frame has to be written even if it equals the one stored
    // under the old title.
    storedFrame_.reset();
  }
  // An empty key marks a title whose frame is not kept.
  if (frameKey_.isEmpty()) return;
  UserDefaults& defaults = UserDefaults::standard();
  const StoredFrame frame{actualLocation_, expandedSize_, collapsed_, window()->isVisible()};
  // The second test writes the frame again when the defaults have lost the entry, although nothing
  // moved.
  if (storedFrame_ == frame && defaults.contains(frameKey_)) return;
  storedFrame_ = frame;
  const QVariantMap snapshot = createSnapshot();
  defaults.registerDefaults({{frameKey_, snapshot}});
  defaults.setValue(frameKey_, snapshot);
}

// --- Keys ---

void QKWindowContentView::keyDown(const QKeyEvent* event) {
  if (!dataSourceController_) lookForDataSourceController();
  // Dropped without effect if the search found no controller.
  if (dataSourceController_) dataSourceController_->inputNaming().keyDown(event);
}

void QKWindowContentView::keyPressEvent(QKeyEvent* event) {
  keyDown(event);
  event->accept();
}

void QKWindowContentView::keyReleaseEvent(QKeyEvent* event) {
  // A release does not search for a controller; the press before it has done so.
  if (dataSourceController_) dataSourceController_->inputNaming().keyDown(event);
  event->accept();
}

// --- Collapse and frames ---

void QKWindowContentView::collapse() {
  // Folding a folded palette again would shift the column below a second time, hence the test here
  // and in expand().
  if (!collapsed_) toggleCollapse(true);
}

void QKWindowContentView::expand() {
  if (collapsed_) toggleCollapse(false);
}

// The column hanging below moves by the height gained or lost (none on a
// command-toggle).
void QKWindowContentView::toggleCollapse(bool collapse) {
  notifications().post(name(N::MoveSetup), this);
  // The command flag goes out inverted: a plain toggle gathers the palettes a command-resize
  // would, and a command-toggle passes false to leave them where they are.
  notifications().post(name(N::CalculateAffectedArea), this,
                       {{name(N::OptClickKey), false}, {name(N::CmdClickKey), !cmdClick_}});
  const QRectF frame = actualLocation_;
  // Folding reads the height from the frame, unfolding from expandedSize_, since the frame is only
  // the bar by then. A height of 300 gives 300 - kBarHeight, moved up when folding and down when
  // unfolding.
  const double change =
      (collapse ? frame.height() : expandedSize_.height()) - PaletteGeometry::kBarHeight;
  postGroupMove({0, collapse ? change : -change});
  if (collapse) {
    expandedSize_ = frame.size();
    setCollapsedState(true, frame);
  } else {
    setCollapsedState(false, PaletteGeometry::expandedFrame(frame, expandedSize_));
  }
  // Told last, so the delegate finds the new state and frame in place.
  if (QKWindow* w = paletteWindow(); w && w->delegate())
    w->delegate()->QKWindowContentViewCollapsedStateChanged(this);
}

// Takes the state and the frame (the bar of `expanded` while collapsed) and
// shows it.
void QKWindowContentView::setCollapsedState(bool collapsed, const QRectF& expanded) {
  // Plain moves come through here as well; the signal goes out only if the state really flips.
  const bool changed = collapsed != collapsed_;
  collapsed_ = collapsed;
  expandedSize_ = expanded.size();
  actualLocation_ = collapsed ? PaletteGeometry::collapsedFrame(expanded) : expanded;
  reRender_ = true;
  // The minimum has to drop before the window shrinks, or Qt would hold it at the old height. It
  // comes back only after the window has grown, so that Qt does not enlarge the bar by itself.
  if (collapsed) fitWindowMinimumToBar();
  setWindowFrame(actualLocation_);
  if (!collapsed) restoreWindowMinimum();
  layOutBody();
  setNeedsDisplay();
  if (changed) Q_EMIT collapsedChanged(collapsed_);
}

// A window with a smallest height of its own (a layer window's) would stay
// that high when folded, its top fixed: the bar would be as tall, and the
// frame read back at the next toggle would put the palette that much lower.
// Folded, the window may be as low as its bar; unfolded, its own minimum
// holds again.
void QKWindowContentView::fitWindowMinimumToBar() {
  QWidget* w = window();
  const int bar = static_cast<int>(PaletteGeometry::kBarHeight);
  // Nothing is saved for a window that can already be this low, and restoreWindowMinimum then does
  // nothing.
  if (w->minimumHeight() <= bar) return;
  if (!expandedMinimumHeight_) expandedMinimumHeight_ = w->minimumHeight();
  w->setMinimumHeight(bar);
}

void QKWindowContentView::restoreWindowMinimum() {
  // Emptying the saved height makes the restore happen once per fold.
  if (const std::optional<int> height = std::exchange(expandedMinimumHeight_, std::nullopt))
    window()->setMinimumHeight(*height);
}

void QKWindowContentView::moveWindowToHere(const QRectF& frame) {
  // The frame is the expanded one. Collapsed, actualLocation_ is only the bar and can't be
  // compared with it, so the frame is applied in any case.
  if (!collapsed_ && frame == actualLocation_) return;
  setCollapsedState(collapsed_, frame);
}

void QKWindowContentView::moveWindowToDefaultLocation() {
  if (const auto snapshot = PaletteGeometry::defaultFrameSnapshot(window()->windowTitle()))
    loadSnapshot(*snapshot);
}

QVariantMap QKWindowContentView::createSnapshot() const {
  // Visibility stays unset unless the window is a QKPaletteWindow, the one kind loadSnapshot shows
  // or hides by it.
  std::optional<bool> visible;
  if (qobject_cast<const QKPaletteWindow*>(window())) visible = window()->isVisible();
  return FrameSnapshot::create(actualLocation_, expandedSize_, collapsed_, mainHeight(), visible);
}

// Only a change moves the window and redraws. A collapsed palette compares
// its expanded size too, so a snapshot that keeps the bar but changes the
// expanded height is not lost.
void QKWindowContentView::loadSnapshot(const QVariantMap& snapshot) {
  if (snapshot.isEmpty()) return;
  // Both sides are compared as expanded frames, so a folded palette has its own rebuilt from the
  // bar first.
  const QRectF currentExpanded =
      collapsed_ ? PaletteGeometry::expandedFrame(actualLocation_, expandedSize_) : actualLocation_;
  FrameSnapshot::State state =
      FrameSnapshot::read(snapshot, {currentExpanded, collapsed_, {}}, mainHeight());
  const QRectF saved = state.expanded;
  state.expanded = onScreen(state.expanded, state.collapsed);
  // Kept for arrangeReachable, which treats a palette moved onto a screen here differently from
  // one left at its saved place.
  broughtOnScreen_ = state.expanded != saved;
  const bool changed = state.collapsed != collapsed_ || state.expanded != currentExpanded ||
                       state.expanded.size() != expandedSize_;
  if (changed) setCollapsedState(state.collapsed, state.expanded);
  auto* palette = qobject_cast<QKPaletteWindow*>(window());
  if (!palette) return;
  // With a stored visibility, the window menu's action runs only if it differs from the present
  // one; without it, only for a hidden palette.
  if (state.visible ? *state.visible != palette->isVisible() : !palette->isVisible())
    palette->selectedInWindowMenu();
}

// A frame saved on a screen that is gone, or on a larger one, comes back on
// the nearest screen; a collapsed palette keeps its bar there.
QRectF QKWindowContentView::onScreen(const QRectF& expanded, bool collapsed) {
  QList<QRectF> screens;
  for (const QScreen* screen : QGuiApplication::screens())
    screens << PaletteGeometry::fromQt(QRectF(screen->geometry()), mainHeight());
  if (!collapsed) return PaletteGeometry::ontoNearestScreen(expanded, screens);
  // Only the bar is fitted to a screen, so the unfolded part may reach beyond the edge.
  const QRectF bar =
      PaletteGeometry::ontoNearestScreen(PaletteGeometry::collapsedFrame(expanded), screens);
  return PaletteGeometry::expandedFrame(bar, expanded.size());
}

// The frames of the other palettes on screen, which one brought forward
// does not cover.
QList<QRectF> QKWindowContentView::otherPaletteFrames() const {
  QList<QRectF> frames;
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    const auto* palette = qobject_cast<const QKPaletteWindow*>(widget);
    // Hidden palettes take no room, and the palette's own frame must not count as an obstacle.
    if (palette && palette != window() && palette->isVisible()) frames << palette->frame();
  }
  return frames;
}

void QKWindowContentView::bringOnScreen() {
  const QRectF screen = QKWindow::mainScreenFrame();
  QRectF frame = PaletteGeometry::bringForward(actualLocation_, screen, minSize_);
  // Others are avoided only if the palette had to move anyway; one that is fine where it is stays,
  // even if it overlaps.
  if (frame != actualLocation_)
    frame = PaletteGeometry::besideOthers(frame, otherPaletteFrames(), screen);
  if (frame == actualLocation_) return;
  if (collapsed_) {
    // Rebuilds the expanded frame from the new bar, because setCollapsedState takes the expanded
    // one. The width follows the bar and the height is kept: a bar 250 wide with an expanded
    // height of 300 gives 250 by 300.
    const QRectF expanded = PaletteGeometry::expandedFrame(
        QRectF(frame.x(), frame.y(), frame.width(), PaletteGeometry::kBarHeight),
        QSizeF(frame.width(), expandedSize_.height()));
    setCollapsedState(true, expanded);
  } else {
    setCollapsedState(false, frame);
  }
}

QList<QKWindowContentView*> QKWindowContentView::arrangeReachable(
    const QList<QKWindowContentView*>& loaded, const QList<QKWindowContentView*>& staying) {
  // Filled in step with palettes, so index i means the same palette in both and in the arranged
  // result.
  QList<QKWindowContentView*> shown;
  QList<PaletteArrangement::Palette> palettes;
  for (QKWindowContentView* view : loaded) {
    if (!view) continue;
    // Cleared before the visibility test, so a hidden view does not carry the flag into a later
    // arrangement.
    const bool brought = std::exchange(view->broughtOnScreen_, false);
    if (!view->windowIsVisible()) continue;
    shown << view;
    palettes.append({view->actualLocation_, !brought, false});
  }
  for (QKWindowContentView* view : staying) {
    // A view in both lists keeps its entry as a loaded one.
    if (!view || !view->windowIsVisible() || shown.contains(view)) continue;
    shown << view;
    palettes.append({view->actualLocation_, true, true});
  }
  QList<QRectF> screens;
  for (const QScreen* screen : QGuiApplication::screens())
    screens << PaletteGeometry::fromQt(QRectF(screen->geometry()), mainHeight());
  const PaletteArrangement::Result arranged = PaletteArrangement::reachable(palettes, screens);
  for (int i = 0; i < shown.size(); ++i) {
    QKWindowContentView* view = shown[i];
    const QRectF& frame = arranged.frames[i];
    if (arranged.folded[i]) {
      // The arranged frame is the bar here; the expanded frame is rebuilt around it so that
      // unfolding gives the old size back.
      view->setCollapsedState(true, PaletteGeometry::expandedFrame(frame, view->expandedSize_));
      continue;
    }
    if (frame == view->actualLocation_) continue;
    view->setCollapsedState(
        view->collapsed_,
        view->collapsed_ ? PaletteGeometry::expandedFrame(frame, view->expandedSize_) : frame);
  }
  QList<QKWindowContentView*> stacked;
  for (int index : arranged.stackingOrder) stacked << shown[index];
  return stacked;
}

void QKWindowContentView::raiseInOrder(const QList<QKWindowContentView*>& bottomToTop) {
  // Each raise goes above the one before, so the last view ends on top. The list must hold no null
  // entries.
  for (QKWindowContentView* view : bottomToTop) view->window()->raise();
}

// --- Window ---

bool QKWindowContentView::windowIsVisible() const { return window()->isVisible(); }

QRectF QKWindowContentView::windowFrame() const {
  if (const QKWindow* w = paletteWindow()) return w->frame();
  return PaletteGeometry::fromQt(QRectF(window()->geometry()), mainHeight());
}

void QKWindowContentView::setWindowFrame(const QRectF& frame) {
  if (QKWindow* w = paletteWindow()) return w->setFrame(frame);
  // Rounds to whole pixels, so the window's frame can differ from the one asked for by a fraction.
  window()->setGeometry(PaletteGeometry::toQt(frame, mainHeight()).toRect());
}

void QKWindowContentView::layOutBody() {
  if (collapsed_) {
    body_->hide();
    return;
  }
  const int title = static_cast<int>(PaletteGeometry::kTitleHeight);
  // The body lies inside the border and below the title; in a view smaller than these margins its
  // size stops at 0 instead of going negative.
  body_->setGeometry(kBorder, title, std::max(0, width() - 2 * kBorder),
                     std::max(0, height() - title - kBorder));
  body_->show();
}

void QKWindowContentView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // Adopts the new size before the body is laid out.
  followWindowSize();
  layOutBody();
}

// A size the palette did not set itself (the window system, a plain resize
// of the window) becomes its expanded size: the frame's paths and the
// flipped drawing coordinates are made from that size, and a stale one
// leaves the grown part unpainted.
void QKWindowContentView::followWindowSize() {
  // An empty expandedSize_ means awakeFromNib has not run yet. A match means the palette made the
  // resize itself, as its own methods store the size first. A folded palette must not take the
  // bar's height for its expanded one.
  if (collapsed_ || expandedSize_.isEmpty() || size() == expandedSize_.toSize()) return;
  actualLocation_ = windowFrame();
  expandedSize_ = size();
  reRender_ = true;
  setNeedsDisplay();
}

// --- Accessors ---

void QKWindowContentView::setPaletteName(const QString& name) {
  // Changes just the drawn title; the key for the stored frame comes from the window's own title.
  objectName_ = name;
  setNeedsDisplay();
}

void QKWindowContentView::setMinSize(const QSizeF& size) {
  // Remembered apart from minSize_, which awakeFromNib works out anew.
  ownMinSize_ = size;
  minSize_ = size;
}

void QKWindowContentView::setAllowResize(bool allow) {
  // Holds until the next refreshLockState with a known controller, which sets it from the lock.
  allowResize_ = allow;
  setNeedsDisplay();
}

void QKWindowContentView::setBgImage(const QImage& image) {
  bgImage_ = image;
  // The source rectangle covers the whole image, which is then scaled into the square; a null
  // image is not drawn, so its rectangle doesn't matter.
  if (!image.isNull()) bgImageRect_ = QRectF(0, 0, image.width(), image.height());
}

void QKWindowContentView::setDataSourceController(DataSourceController* controller) {
  dataSourceController_ = controller;
}

void QKWindowContentView::setMenuController(WindowMenuControllerInterface* controller) {
  // Called from inside the search post by the controller's owner, which is what ends the loop in
  // awakeFromNib.
  menuController_ = controller;
}
