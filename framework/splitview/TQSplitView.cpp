/*
 * Keeps a widget's child panes laid out along one axis and turns mouse input, saved strings and
 * resizes into new pane sizes. Changes set mustAdjust_, and a queued call, a paint or a resize
 * then runs layoutPass, which copies the panes into records, lets SplitLayout compute on them and
 * writes the results back. Drags and double-clicks follow the same record route through SplitDrag,
 * then ask the outermost view involved for a pass. The dividers_ rectangles left by the last pass
 * serve hit testing, cursors and painting, so they are only as fresh as that pass. Saving stays
 * off until restoreState or enableSaving has run.
 */
#include "framework/splitview/TQSplitView.h"

#include "framework/splitview/SplitLayout.h"
#include "framework/splitview/SplitState.h"
#include "framework/splitview/TQSplitViewDelegate.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/UserDefaults.h"

#include <QApplication>
#include <QChildEvent>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPaintEvent>
#include <QScreen>
#include <QScrollArea>

#include <array>
#include <cmath>

namespace {

const QString kAdditionNull = QStringLiteral("additionNull");
const QString kStatesArray = QStringLiteral("statesArray");
const char kFailedToRestore[] = "\t\terror: failed to restore the state";

// One table shared by all split views, indexed by CursorIndex. An empty entry means that cursor()
// falls back to its default shape.
std::array<std::optional<QCursor>, 4>& cursorTable() {
  static std::array<std::optional<QCursor>, 4> table;
  return table;
}

// Clears a flag when it goes out of scope, so no exception leaves a view
// that never lays out again.
class ScopedFlag {
 public:
  explicit ScopedFlag(bool& flag) : flag_(flag) { flag_ = true; }
  ~ScopedFlag() { flag_ = false; }
  ScopedFlag(const ScopedFlag&) = delete;
  ScopedFlag& operator=(const ScopedFlag&) = delete;

 private:
  bool& flag_;
};

}  // namespace

TQSplitView::TQSplitView(const QRectF& frame, QWidget* parent) : TQSplitSubview(frame, parent) {
  setMouseTracking(true);
  setVertical(true);
}

// Each pane starts with the whole frame as its size; the layout pass then shares out the real
// dimension. Zero or a negative count adds no panes.
TQSplitView::TQSplitView(const QRectF& frame, int subviews, QWidget* parent)
    : TQSplitView(frame, parent) {
  for (int i = 0; i < subviews; ++i) addSubview(new TQSplitSubview(frame));
  setMustAdjust();
}

TQSplitView::~TQSplitView() = default;

// --- Orientation, dividers, coupling ---

bool TQSplitView::isHorizontal() const {
  // A nested view takes the opposite of its parent's orientation, and horizontal_ counts only
  // while there is no parent. With three levels under a vertical root the answers run vertical,
  // horizontal, vertical.
  if (TQSplitView* parent = splitView()) return parent->isVertical();
  return horizontal_;
}

void TQSplitView::setVertical(bool vertical) {
  // A nested view's orientation is derived from its parent, so a request to change it is ignored.
  if (splitView() || horizontal_ == !vertical) return;
  horizontal_ = !vertical;
  const QImage image = divider();
  // The thickness is measured across the divider, so turning the view switches between the image's
  // width and its height. An 8 by 20 image gives 8 in a vertical view and 20 in a horizontal one.
  setDividerThickness(image.isNull() ? 0 : vertical ? image.width() : image.height());
  setMustAdjust();
}

float TQSplitView::dividerThickness() const {
  // Zero stands for "not set": the thickness then comes from the divider image, and without an
  // image it is 0.
  if (thickness_ > 0.0f) return thickness_;
  const QImage image = divider();
  if (image.isNull()) return 0.0f;
  return static_cast<float>(isHorizontal() ? image.height() : image.width());
}

void TQSplitView::setDividerThickness(float thickness) {
  // Only whole, non-negative values are stored: 2.7 becomes 2 and -3 becomes 0, which hands the
  // choice back to the image.
  const float whole = std::max(0.0f, std::floor(thickness));
  if (whole == thickness_) return;
  thickness_ = whole;
  setMustAdjust();
}

QImage TQSplitView::divider() const {
  // The lookup climbs through coupled parents until it reaches a view that is not coupled, and
  // that view's image serves the whole chain.
  if (TQSplitView* coupling = couplingSplitView()) return coupling->divider();
  return divider_;
}

void TQSplitView::setDivider(const QImage& image) {
  // A coupled view shows its parent's image, so setting one here does nothing until the view is
  // uncoupled.
  if (isCoupled()) return;
  divider_ = image;
  // Dropping the explicit thickness lets the new image decide it. That call returns early if the
  // thickness was already 0, so the layout is marked separately below.
  setDividerThickness(0);
  setMustAdjust();
}

QColor TQSplitView::background() const {
  if (TQSplitView* coupling = couplingSplitView()) return coupling->background();
  return background_;
}

void TQSplitView::setBackground(const QColor& color) {
  if (isCoupled()) return;
  // Invalid and fully transparent colors are both stored as an invalid QColor, so drawDivider
  // needs only isValid() to decide whether to fill.
  background_ = color.isValid() && color.alphaF() > 0.0f ? color : QColor();
  update();
}

// Coupling needs both the flag and a parent split view, so a root view is never coupled although
// the flag starts out true.
bool TQSplitView::isCoupled() const { return coupled_ && splitView(); }

void TQSplitView::setCoupled(bool coupled) {
  if (coupled == coupled_) return;
  coupled_ = coupled;
  // A view that leaves the coupling without an image of its own takes over the parent's, so its
  // dividers keep their look. coupled_ must already be false here, or setDivider would ignore the
  // call.
  if (!coupled && divider_.isNull())
    if (TQSplitView* parent = splitView()) setDivider(parent->divider());
  setMustAdjust();
}

TQSplitView* TQSplitView::couplingSplitView() const { return isCoupled() ? splitView() : nullptr; }

TQSplitView* TQSplitView::coupledSplitView() const {
  return isCoupled() ? const_cast<TQSplitView*>(this) : nullptr;
}

// --- Panes ---

QList<TQSplitSubview*> TQSplitView::panes() const {
  QList<TQSplitSubview*> out;
  for (QObject* child : children())
    if (auto* pane = qobject_cast<TQSplitSubview*>(child)) out.append(pane);
  return out;
}

QList<TQSplitSubview*> TQSplitView::visiblePanes() const {
  QList<TQSplitSubview*> out;
  for (TQSplitSubview* pane : panes())
    if (!pane->isHidden()) out.append(pane);
  return out;
}

TQSplitSubview* TQSplitView::subviewAtPosition(int index) const {
  const QList<TQSplitSubview*> all = panes();
  return index >= 0 && index < all.size() ? all[index] : nullptr;
}

TQSplitSubview* TQSplitView::subviewWithIdentifier(const QString& identifier) const {
  for (TQSplitSubview* pane : panes())
    if (pane->identifier() == identifier) return pane;
  return nullptr;
}

TQSplitSubview* TQSplitView::addSubview(QWidget* view) { return addSubview(view, -1); }

// Inserts before the pane now at `position`; a negative position or one past the end appends. The
// view becomes the Qt parent and so owns the pane.
TQSplitSubview* TQSplitView::addSubview(QWidget* view, int position) {
  const QList<TQSplitSubview*> before = panes();
  auto* pane = qobject_cast<TQSplitSubview*>(view);
  if (!pane) {
    // The geometry is read before the widget moves into the pane, because the pane takes over that
    // size and the widget itself goes to the pane's origin.
    const QRect frame = view->geometry();
    pane = new TQSplitSubview(QRectF(frame));
    view->setParent(pane);
    view->move(0, 0);
    view->setProperty("TQSplitContent", true);  // follows the pane's size
    // QWidget::setParent hides the widget it moves, so both the content and, further down, the
    // pane must be shown again.
    view->show();
  }
  pane->setParent(this);
  // stackUnder also moves the pane within the parent's child list, and this is what gives it its
  // place among the panes.
  if (position >= 0 && position < before.size()) pane->stackUnder(before[position]);
  pane->show();
  setMustAdjust();
  return pane;
}

// --- Layout ---

void TQSplitView::setMustAdjust() {
  mustAdjust_ = true;
  update();
  if (passScheduled_) return;
  passScheduled_ = true;
  // With `this` as the context object, Qt drops the queued call if the view is destroyed first.
  QMetaObject::invokeMethod(
      this,
      [this] {
        passScheduled_ = false;
        if (mustAdjust_ && !adjusting_) adjustSubviews();
      },
      Qt::QueuedConnection);
}

double TQSplitView::dimensionWithoutDividers() const {
  const double d = isVertical() ? frame().width() : frame().height();
  const double without = d - (panes().size() - 1) * static_cast<double>(dividerThickness());
  // The result is at least 1, so it can be used as a divisor even when the dividers take up the
  // whole view.
  return std::max(1.0, without);
}

float TQSplitView::dividerOrigin(int divider) const {
  if (divider < 0 || divider >= static_cast<int>(dividers_.size())) return 0.0f;
  return static_cast<float>(along(dividers_[divider].topLeft()));
}

void TQSplitView::adjustSubviews() { layoutPass(nullptr); }

void TQSplitView::adjustSubviewsExcepting(TQSplitSubview* pane) {
  // A collapsed pane cannot be held at its size, so the request then becomes an ordinary pass.
  layoutPass(pane && !pane->isCollapsed() ? pane : nullptr);
}

// Runs one full pass. `exempt` is handed to SplitLayout by its index, or -1 for none. The delegate
// hears willAdjustSubviews before the records are taken, so what it changes in the panes still
// counts.
void TQSplitView::layoutPass(TQSplitSubview* exempt) {
  // The mark is cleared before the early returns, so a view with no visible panes or under one
  // unit in size waits for the next change instead of trying again at every paint.
  mustAdjust_ = false;
  const QList<TQSplitSubview*> all = panes();
  if (visiblePanes().isEmpty() || frame().width() < 1.0 || frame().height() < 1.0) return;
  if (adjusting_) return;
  {
    ScopedFlag guard(adjusting_);
    if (delegate_) delegate_->willAdjustSubviews(this);
    std::vector<SplitPane> records;
    // Hidden panes get records too, so that records and panes share their indices; the write-back
    // further down skips them.
    for (TQSplitSubview* pane : all) records.push_back(pane->record());
    const bool vertical = isVertical();
    SplitLayout::Params params;
    params.dimension = static_cast<float>(vertical ? frame().width() : frame().height());
    params.crossDimension = static_cast<float>(vertical ? frame().height() : frame().width());
    params.thickness = dividerThickness();
    params.inScrollView = isInScrollView();
    params.exempt = exempt ? static_cast<int>(all.indexOf(exempt)) : -1;
    params.clearFractions = mustClearFractions_;
    const SplitLayout::Result result = SplitLayout::run(records, params);
    // Without a result the old dividers and the request to clear fractions stay as they were, and
    // didAdjustSubviews is not sent.
    if (!result.ran) return;
    dividers_.clear();
    const double cross = vertical ? frame().height() : frame().width();
    for (float origin : result.dividers)
      dividers_.push_back(vertical ? QRectF(origin, 0, params.thickness, cross)
                                   : QRectF(0, origin, cross, params.thickness));
    for (int i = 0; i < all.size(); ++i)
      if (!records[i].hidden) {
        records[i].frameChanged = false;
        all[i]->takeRecord(records[i], params.crossDimension);
      }
    // As the document of a scroll area the view takes the length its panes need, rather than
    // fitting them into a given one. adjusting_ is still set, so this change of size cannot start
    // a second pass.
    if (isInScrollView()) {
      QRectF own = frame();
      if (vertical)
        own.setWidth(result.dimension);
      else
        own.setHeight(result.dimension);
      TQSplitSubview::setFrame(own);
    }
    // Nested views that were marked, for instance by their new size, are laid out within this
    // pass, so the parent and its nested views are up to date together.
    for (TQSplitSubview* pane : all) {
      TQSplitView* sv = pane->asSplitView();
      if (sv && sv->mustAdjust_) sv->adjustSubviews();
    }
    // Drops marks raised by the steps above, which would otherwise cause another pass for the
    // pass's own changes.
    mustAdjust_ = false;
    mustClearFractions_ = false;
    // A drag lays out at each step; setDragging saves once when it ends.
    if (!dragging_) saveState(false);
  }
  // Sent after the guard's scope has closed, so the delegate can start a new pass from here
  // without it being ignored.
  if (delegate_) delegate_->didAdjustSubviews(this);
  update();
}

void TQSplitView::frameSizeChanged(const QSizeF& oldSize) {
  setMustAdjust();
  const bool vertical = isVertical();
  const double before = vertical ? oldSize.width() : oldSize.height();
  const double after = vertical ? frame().width() : frame().height();
  // The delegate hears only of changes in whole units along the axis: 200.2 to 200.9 stays silent,
  // 200.9 to 201.0 is reported.
  if (delegate_ && std::trunc(before) != std::trunc(after))
    delegate_->wasResizedFrom(this, static_cast<float>(before), static_cast<float>(after));
  // Lays out at once instead of waiting for the queued call. If the delegate has already run a
  // pass, the mark is gone and no second one follows.
  if (mustAdjust_ && !adjusting_) adjustSubviews();
}

void TQSplitView::childEvent(QChildEvent* event) {
  TQSplitSubview::childEvent(event);
  if (event->type() != QEvent::ChildRemoved) return;
  if (auto* pane = qobject_cast<TQSplitSubview*>(event->child())) pane->stopAnimation();
  setMustAdjust();
}

bool TQSplitView::isInScrollView() const {
  QWidget* viewport = parentWidget();
  // QScrollArea puts its document inside a viewport widget, so the area is the grandparent, not
  // the parent.
  auto* area = viewport ? qobject_cast<QScrollArea*>(viewport->parentWidget()) : nullptr;
  return area && area->widget() == this;
}

// --- Dragging ---

void TQSplitView::setDragging(bool dragging) {
  const bool ended = dragging_ && !dragging;
  dragging_ = dragging;
  if (ended) saveState(false);
}

QCursor TQSplitView::cursor(int index) {
  if (index < 0 || index >= 4) return QCursor();  // the arrow
  // The default shapes below stand in CursorIndex order, and the two must be kept in step.
  if (const std::optional<QCursor>& set = cursorTable()[index]) return *set;
  static const Qt::CursorShape defaults[] = {Qt::SplitVCursor, Qt::SplitHCursor, Qt::OpenHandCursor,
                                             Qt::ClosedHandCursor};
  return QCursor(defaults[index]);
}

void TQSplitView::setCursor(int index, std::optional<QCursor> cursor) {
  if (index >= 0 && index < 4) cursorTable()[index] = std::move(cursor);
}

int TQSplitView::dividerHitBy(const QPointF& point, const QWidget* view, float thickness) const {
  // QWidget::mapFrom requires `view` to be an ancestor of this view; a null `view` means that the
  // point is already in its own coordinates.
  const QPointF p = view && view != this ? mapFrom(view, point) : point;
  for (int i = 0; i < static_cast<int>(dividers_.size()); ++i) {
    QRectF r = dividers_[i];
    if (isVertical())
      r.adjust(0, -thickness, 0, thickness);
    else
      r.adjust(-thickness, 0, thickness, 0);
    if (r.contains(p)) return i;
  }
  return -1;
}

QRectF TQSplitView::dividerRect(int divider, const QWidget* relativeTo) const {
  if (divider < 0 || divider >= static_cast<int>(dividers_.size())) return QRectF();
  const QRectF r = dividers_[divider];
  if (!relativeTo || relativeTo == this) return r;
  return QRectF(mapTo(relativeTo, r.topLeft()), r.size());
}

int TQSplitView::dividerAt(const QPointF& point) const {
  for (int i = 0; i < static_cast<int>(dividers_.size()); ++i)
    if (dividers_[i].contains(point)) return i;
  return -1;
}

void TQSplitView::mousePressEvent(QMouseEvent* event) {
  const QList<TQSplitSubview*> visible = visiblePanes();
  if (dividers_.empty() || visible.size() < 2 || event->button() != Qt::LeftButton) {
    event->accept();
    return;
  }
  // Presses are handled here only if this view acts as no divider itself and has a divider image;
  // otherwise the pane's own handling takes over.
  if (actDivider() != kNoDivider || divider().isNull()) {
    TQSplitSubview::mousePressEvent(event);
    return;
  }
  const int index = dividerAt(event->position());
  // Divider i lies between visible panes i and i + 1, so both must exist before the delegate is
  // asked about them.
  if (index < 0 || index + 1 >= visible.size()) return;
  if (delegate_ &&
      !delegate_->shouldHandleEvent(this, event, index, visible[index], visible[index + 1]))
    return;
  beginDrag(index, event->position());
  event->accept();
}

// Finds out whether a press on this view's divider also catches a divider of a coupled view beside
// it. If it doesn't, the result has a null view, which continueDrag skips.
TQSplitView::NestedGrab TQSplitView::grabNested(TQSplitSubview* pane, const QPointF& point) const {
  NestedGrab grab;
  TQSplitView* nested = pane ? pane->coupledSplitView() : nullptr;
  if (!nested) return grab;
  // The nested divider ends at the edge of its pane. Lengthening it by this view's thickness lets
  // it reach across the divider that was pressed.
  const int index = nested->dividerHitBy(point, this, dividerThickness());
  if (index < 0) return grab;
  grab.view = nested;
  grab.divider = index;
  const QRectF inParent = nested->dividerRect(index, this);
  grab.grabOffset = static_cast<float>(nested->isVertical() ? point.x() - inParent.x()
                                                            : point.y() - inParent.y());
  grab.start = nested->mapFrom(this, point);
  return grab;
}

void TQSplitView::beginDrag(int divider, const QPointF& point) {
  // This resets drag_ completely, so the nested grabs can only be filled in afterwards.
  beginClaimedDrag(divider, point);
  const QList<TQSplitSubview*> visible = visiblePanes();
  // QList::value gives null for an index out of range, and grabNested accepts that.
  drag_.leading = grabNested(visible.value(divider), point);
  drag_.trailing = grabNested(visible.value(divider + 1), point);
}

void TQSplitView::beginClaimedDrag(int divider, const QPointF& point) {
  drag_ = Drag();
  drag_.active = true;
  drag_.divider = divider;
  drag_.start = point;
  // The distance between the pointer and the divider's origin is kept, so that the divider doesn't
  // jump to the pointer: pressing at 103 on a divider at 100 stores 3.
  drag_.grabOffset = along(point) - dividerOrigin(divider);
  // Qt stacks override cursors, so each start of a drag must be matched by one endDrag, which
  // removes one entry.
  QGuiApplication::setOverrideCursor(cursor(Dragging));
  setDragging(true);
}

void TQSplitView::continueDrag(const QPointF& point) {
  if (!drag_.active) return;
  // The parent's divider and the grabbed nested ones all take their moves first; a single layout
  // then covers both axes.
  trackDivider(drag_.divider, drag_.start, 0.0f, point);
  for (NestedGrab* grab : {&drag_.leading, &drag_.trailing})
    if (grab->view)
      grab->view->trackDivider(grab->divider, grab->start, 0.0f, grab->view->mapFrom(this, point));
  const bool pending = mustAdjust_ || (drag_.leading.view && drag_.leading.view->mustAdjust_) ||
                       (drag_.trailing.view && drag_.trailing.view->mustAdjust_);
  if (!pending) return;
  layOutAfterMove();
  // The divider follows the pointer at its grab offset and stays where the
  // limits stop it.
  const float origin = dividerOrigin(drag_.divider) + drag_.grabOffset;
  if (isVertical())
    drag_.start.setX(origin);
  else
    drag_.start.setY(origin);
  for (NestedGrab* grab : {&drag_.leading, &drag_.trailing}) {
    // A collapsed nested view keeps its old start instead of taking one from its divider.
    if (!grab->view || grab->view->isCollapsed()) continue;
    const float nestedOrigin = grab->view->dividerOrigin(grab->divider) + grab->grabOffset;
    if (grab->view->isVertical())
      grab->start.setX(nestedOrigin);
    else
      grab->start.setY(nestedOrigin);
  }
}

void TQSplitView::endDrag() {
  // Lets a release without a drag pass through without removing someone else's override cursor.
  if (!drag_.active) return;
  drag_ = Drag();
  setDragging(false);
  QGuiApplication::restoreOverrideCursor();
}

void TQSplitView::layOutAfterMove() {
  // A nested view is laid out through its parent, whose pass also runs the nested views that are
  // marked. This way one call settles both.
  TQSplitView* outer = splitView() ? splitView() : this;
  outer->setMustClearFractions();
  outer->adjustSubviews();
  outer->update();
}

SplitDrag::Context TQSplitView::dragContext(const QList<TQSplitSubview*>& visible) {
  SplitDrag::Context context;
  context.whole = dimensionWithoutDividers();
  context.inScrollView = isInScrollView();
  // The callbacks capture `this` and a copy of the pane list. The window is never resized for a
  // view in a scroll area, nor without a delegate that agrees.
  context.shouldResizeWindow = [this, visible](int divider, bool grow) {
    return !isInScrollView() && delegate_ &&
           delegate_->shouldResizeWindowForDivider(this, divider, visible.value(divider),
                                                   visible.value(divider + 1), grow);
  };
  context.windowRoom = [this](bool grow) { return windowRoom(grow); };
  // The window changes once the panes took the move.
  context.resizeWindow = [this](float change) { pendingWindowChange_ += change; };
  return context;
}

// Tells how far the window can change along the axis. Shrinking stops at its minimum size. Growing
// stops at the screen's edge or the maximum size, whichever is nearer: with 420 units left on
// screen and 200 up to the maximum, the answer is 200.
float TQSplitView::windowRoom(bool grow) const {
  const QWidget* target = window();
  const QRect frame = target->geometry();
  const bool vertical = isVertical();
  if (!grow)
    return static_cast<float>(vertical ? frame.width() - target->minimumWidth()
                                       : frame.height() - target->minimumHeight());
  const QScreen* screen = target->screen() ? target->screen() : QGuiApplication::primaryScreen();
  const QRect area = screen ? screen->availableGeometry() : QRect(0, 0, 1000000, 1000000);
  const int onScreen = vertical ? (area.x() + area.width()) - (frame.x() + frame.width())
                                : (area.y() + area.height()) - (frame.y() + frame.height());
  const int maximum =
      vertical ? target->maximumWidth() - frame.width() : target->maximumHeight() - frame.height();
  return static_cast<float>(std::min(maximum, std::max(0, onScreen)));
}

void TQSplitView::resizeWindow(float change) {
  QWidget* target = window();
  // Window sizes are whole numbers, so the change is rounded once and the same value goes to the
  // window and to this view, which keeps the two in step.
  const int g = static_cast<int>(std::lround(change));
  const bool vertical = isVertical();
  if (target != this) {
    if (vertical)
      target->resize(target->width() + g, target->height());
    else
      target->resize(target->width(), target->height() + g);  // the top edge stays
  }
  // The window's own layout follows later; the split view, which fills it
  // along the axis, grows with it now, so this step lays out at the new size.
  QRectF own = frame();
  if (vertical)
    own.setWidth(own.width() + g);
  else
    own.setHeight(own.height() + g);
  TQSplitSubview::setFrame(own);
  setMustAdjust();
}

// The records hold only visible panes, so `divider` counts among those. SplitDrag changes the
// records, and nothing reaches the panes until applyMoves. With start 103, base 0 and the pointer
// at 150, delta is 47.
void TQSplitView::trackDivider(int divider, const QPointF& start, float base,
                               const QPointF& point) {
  const QList<TQSplitSubview*> visible = visiblePanes();
  if (divider < 0 || divider + 1 >= visible.size()) return;
  std::vector<SplitPane> records;
  for (TQSplitSubview* pane : visible) records.push_back(pane->record());
  const float delta = along(point) - base - along(start);
  SplitDrag(records, dragContext(visible)).track(divider, delta);
  applyMoves(records, visible);
}

void TQSplitView::applyMoves(std::vector<SplitPane>& records,
                             const QList<TQSplitSubview*>& visible) {
  takeMoves(records, visible);
  const float change = pendingWindowChange_;
  // The sum is cleared before it is used, so the next step doesn't apply the same change again.
  pendingWindowChange_ = 0.0f;
  if (change != 0.0f) resizeWindow(change);
}

void TQSplitView::doubleClickDivider(int divider) {
  const QList<TQSplitSubview*> visible = visiblePanes();
  if (divider < 0 || divider + 1 >= visible.size()) return;
  std::vector<SplitPane> records;
  for (TQSplitSubview* pane : visible) records.push_back(pane->record());
  std::optional<bool> pick;
  TQSplitSubview* l = visible[divider];
  TQSplitSubview* r = visible[divider + 1];
  // The delegate is asked only if both neighbours can collapse. An empty `pick` leaves the choice
  // to SplitDrag; otherwise true means the leading pane.
  if (delegate_ && l->canCollapse() && r->canCollapse())
    if (TQSplitSubview* chosen = delegate_->collapseLeading(this, l, r)) pick = chosen == l;
  SplitDrag(records, dragContext(visible)).doubleClick(divider, pick);
  applyMoves(records, visible);
  // Outside a drag no continueDrag follows to lay out, so it happens here, and only if a pane or
  // the window changed.
  if (mustAdjust_) layOutAfterMove();
}

void TQSplitView::takeMoves(std::vector<SplitPane>& records,
                            const QList<TQSplitSubview*>& visible) {
  bool moved = false;
  for (int i = 0; i < visible.size(); ++i) {
    // Untouched panes are left alone, and if no pane moved the view isn't marked, which lets
    // continueDrag skip the layout.
    if (records[i].change == SplitPane::Change::None && !records[i].frameChanged) continue;
    visible[i]->takeRecord(records[i]);
    moved = true;
  }
  if (!moved) return;
  setMustClearFractions();
  setMustAdjust();
}

void TQSplitView::mouseMoveEvent(QMouseEvent* event) {
  if (drag_.active) {
    continueDrag(event->position());
    event->accept();
    return;
  }
  int shape = -1;
  // The first rectangle that holds the pointer wins, so a divider's crossings must come before the
  // divider in the list, as cursorRects builds it.
  for (const auto& [rect, index] : cursorRects())
    if (rect.contains(event->position())) {
      shape = index;
      break;
    }
  if (shape >= 0)
    QWidget::setCursor(cursor(shape));
  else
    unsetCursor();
  TQSplitSubview::mouseMoveEvent(event);
}

void TQSplitView::mouseReleaseEvent(QMouseEvent* event) {
  if (drag_.active) {
    endDrag();
    event->accept();
    return;
  }
  TQSplitSubview::mouseReleaseEvent(event);
}

void TQSplitView::mouseDoubleClickEvent(QMouseEvent* event) {
  const QList<TQSplitSubview*> visible = visiblePanes();
  if (dividers_.empty() || visible.size() < 2 || divider().isNull()) return;
  const int index = dividerAt(event->position());
  if (index < 0 || index + 1 >= visible.size()) return;
  if (delegate_ &&
      !delegate_->shouldHandleEvent(this, event, index, visible[index], visible[index + 1]))
    return;
  doubleClickDivider(index);
  event->accept();
}

// Gives the spot where a nested divider meets the parent's, in the parent's coordinates. Say the
// parent's divider covers x 100 to 108 and a nested one runs from x 0 to 100 at y 40, 8 high.
// Lengthened by 8 it spans -8 to 108, and the overlap is the 8 by 8 square at (100, 40). Without
// the lengthening the two would only touch.
QRectF TQSplitView::crossing(int ownDivider, const QRectF& parentDivider, float thickness,
                             const QWidget* parent) const {
  QRectF r = dividerRect(ownDivider, parent);
  if (isVertical())
    r.adjust(0, -thickness, 0, thickness);
  else
    r.adjust(-thickness, 0, thickness, 0);
  return r.intersected(parentDivider);
}

std::vector<std::pair<QRectF, int>> TQSplitView::cursorRects() const {
  std::vector<std::pair<QRectF, int>> rects;
  const QList<TQSplitSubview*> visible = visiblePanes();
  if (dividers_.empty()) return rects;
  if (visible.size() < 2 || divider().isNull()) {
    // With no divider to drag, the delegate is still called, with an empty rectangle, and its
    // answer is not used.
    if (delegate_) delegate_->cursorRect(const_cast<TQSplitView*>(this), QRectF(), 0);
    return rects;
  }
  const int own = isVertical() ? VerticalDivider : HorizontalDivider;
  const float thickness = dividerThickness();
  for (int i = 0; i < static_cast<int>(dividers_.size()) && i + 1 < visible.size(); ++i) {
    for (TQSplitSubview* side : {visible[i], visible[i + 1]}) {
      TQSplitView* nested = side->coupledSplitView();
      if (!nested || nested->divider().isNull()) continue;
      for (int k = 0; k < static_cast<int>(nested->dividers_.size()); ++k) {
        const QRectF c = nested->crossing(k, dividers_[i], thickness, this);
        if (!c.isEmpty()) rects.push_back({c, Crossing});
      }
    }
    QRectF r = dividers_[i];
    // The delegate can replace a divider's cursor area, and an empty rectangle removes it. The
    // crossings above are not affected.
    if (delegate_)
      if (std::optional<QRectF> replaced =
              delegate_->cursorRect(const_cast<TQSplitView*>(this), r, i))
        r = *replaced;
    if (!r.isEmpty()) rects.push_back({r, own});
  }
  return rects;
}

// --- Drawing ---

void TQSplitView::paintEvent(QPaintEvent* event) {
  // A pending layout runs before painting, so the dividers are not drawn at outdated positions.
  if (mustAdjust_ && !adjusting_) adjustSubviews();
  QPainter painter(this);
  paintAsPane(painter, event->rect());
  const QList<TQSplitSubview*> visible = visiblePanes();
  if (dividers_.empty() || visible.size() < 2) return;
  const QImage image = divider();
  const float thickness = dividerThickness();
  for (int i = 0; i < static_cast<int>(dividers_.size()) && i + 1 < visible.size(); ++i) {
    const QRectF& rect = dividers_[i];
    if (!event->rect().intersects(rect.toAlignedRect())) continue;
    TQSplitSubview* l = visible[i];
    TQSplitSubview* r = visible[i + 1];
    // A collapsed neighbour shows no dividers of its own, so it contributes no crossings.
    TQSplitView* shownL = !image.isNull() && !l->isCollapsed() ? l->coupledSplitView() : nullptr;
    TQSplitView* shownR = !image.isNull() && !r->isCollapsed() ? r->coupledSplitView() : nullptr;
    // Where a coupled view lies beside the divider, the image is left out along its length and
    // drawn at the crossings instead. The divider itself then gets only its background.
    drawDivider(painter, shownL || shownR || image.isNull() ? nullptr : &image, rect, l, r);
    for (TQSplitView* nested : {shownL, shownR})
      if (nested) nested->drawCrossings(painter, this, rect, thickness);
  }
}

void TQSplitView::drawCrossings(QPainter& painter, TQSplitView* parent, const QRectF& parentDivider,
                                float thickness) const {
  const QImage image = parent->divider();
  for (int k = 0; k < static_cast<int>(dividers_.size()); ++k) {
    const QRectF c = crossing(k, parentDivider, thickness, parent);
    // Null panes tell drawDivider that this is a crossing, so the background already painted there
    // isn't filled a second time.
    if (!c.isEmpty()) parent->drawDivider(painter, &image, c, nullptr, nullptr);
  }
}

void TQSplitView::drawDivider(QPainter& painter, const QImage* image, const QRectF& rect,
                              TQSplitSubview* leading, TQSplitSubview* trailing) {
  const QColor fill = background();
  if ((leading || trailing) && fill.isValid()) painter.fillRect(rect, fill);
  QRectF imageRect;
  if (image && !image->isNull())
    imageRect = QRectF(std::floor((rect.width() - image->width()) / 2 + rect.x()),
                       std::floor((rect.height() - image->height()) / 2 + rect.y()), image->width(),
                       image->height());
  // The delegate can move or resize the image, or return an empty rectangle to draw none. It is
  // asked even when there is no image.
  if (delegate_)
    if (std::optional<QRectF> replaced =
            delegate_->willDrawDividerInRect(this, rect, leading, trailing, imageRect))
      imageRect = *replaced;
  if (!imageRect.isEmpty() && image) painter.drawImage(imageRect, *image);
}

// --- State ---

QString TQSplitView::defaultsKeyForName(const QString& name, bool horizontal) {
  return SplitState::defaultsKey(name, horizontal);
}

void TQSplitView::removeStateUsingName(const QString& name) {
  if (name.isEmpty()) return;
  // The key depends on the orientation, so both are removed to leave nothing behind from before a
  // turn.
  UserDefaults::standard().remove(defaultsKeyForName(name, true));
  UserDefaults::standard().remove(defaultsKeyForName(name, false));
}

// The state stored under the old name is removed before the new name is taken. Nested views get
// names built from their pane index, hidden panes counted: under "main" the nested view in pane 2
// is "main[2]", and one in its pane 0 is "main[2][0]". An empty name is passed down as empty,
// which turns their saving off.
void TQSplitView::setAutosaveName(const QString& name, bool recursively) {
  removeStateUsingName(autosaveName_);
  autosaveName_ = name;
  if (!recursively) return;
  const QList<TQSplitSubview*> all = panes();
  for (int i = 0; i < all.size(); ++i)
    if (TQSplitView* nested = all[i]->asSplitView())
      nested->setAutosaveName(name.isEmpty() ? QString() : name + QStringLiteral("[%1]").arg(i),
                              true);
}

bool TQSplitView::saveState(bool recurse) {
  // Until canSaveState_ is set, nothing is written, so the first layouts cannot overwrite a stored
  // state before restoreState has read it. A false answer also means that nested views were not
  // visited.
  if (!canSaveState_ || dragging_ || autosaveName_.isEmpty()) return false;
  UserDefaults::standard().setValue(defaultsKeyForName(autosaveName_, isHorizontal()),
                                    stringWithSavedState());
  if (recurse)
    for (TQSplitSubview* pane : panes())
      if (TQSplitView* nested = pane->asSplitView()) nested->saveState(true);
  return true;
}

bool TQSplitView::restoreState(bool recurse) {
  bool applied = false;
  if (!autosaveName_.isEmpty()) {
    const QVariant stored =
        UserDefaults::standard().value(defaultsKeyForName(autosaveName_, isHorizontal()));
    // A missing entry or one of another type counts as nothing to restore, and the panes stay as
    // they are.
    applied = stored.typeId() == QMetaType::QString && setStateFromString(stored.toString());
  }
  // Nested views restore only under a restored parent; without one they
  // still start saving, so their layout survives the next run too.
  if (recurse)
    for (TQSplitSubview* pane : panes())
      if (TQSplitView* nested = pane->asSplitView()) {
        if (applied)
          nested->restoreState(true);
        else
          nested->enableSaving();
      }
  // Set whether or not a state was found, so that saving begins from here on.
  canSaveState_ = true;
  return applied;
}

void TQSplitView::enableSaving() {
  canSaveState_ = true;
  for (TQSplitSubview* pane : panes())
    if (TQSplitView* nested = pane->asSplitView()) nested->enableSaving();
}

QString TQSplitView::stringWithSavedState() const {
  std::vector<SplitState::Field> fields;
  for (TQSplitSubview* pane : panes()) {
    SplitState::Field f;
    f.hidden = pane->isHidden();
    // One number carries both size and collapse: an open pane of 120 with fraction 0.25 is written
    // as 120.25, a collapsed one of 80 as -80.
    f.value = pane->isCollapsed() ? -static_cast<double>(pane->dimension())
                                  : static_cast<double>(pane->dimension()) + pane->fraction();
    fields.push_back(f);
  }
  return SplitState::format(fields);
}

// Reverses stringWithSavedState. The string is parsed against the number of panes before anything
// is touched, so a string that fails to parse changes nothing.
bool TQSplitView::setStateFromString(const QString& state) {
  const QList<TQSplitSubview*> all = panes();
  const std::optional<std::vector<SplitState::Field>> fields =
      SplitState::parse(state, static_cast<int>(all.size()));
  if (!fields) return false;
  const bool vertical = isVertical();
  for (int i = 0; i < all.size(); ++i) {
    const SplitState::Field& f = (*fields)[i];
    // Zero counts as collapsed too, because a collapsed pane of dimension 0 has no sign left to
    // tell it by.
    const bool collapsed = f.value <= 0.0;
    const double v = collapsed ? -f.value : f.value;
    QRectF frame(QPointF(0, 0), this->frame().size());
    if (vertical)
      frame.setWidth(std::floor(v));
    else
      frame.setHeight(std::floor(v));
    // The whole part becomes the size and the rest the fraction, so 120.25 gives 120 and 0.25. The
    // size is set before collapse(), since -80 stands for a collapsed pane with 80 as its
    // dimension.
    all[i]->setFrame(frame, v - std::floor(v), false);
    if (collapsed) all[i]->collapse();
    all[i]->setHiddenWithoutLayout(f.hidden);
  }
  // One mark after the loop covers all the panes, so they are laid out together.
  setMustAdjust();
  return true;
}

// The first element is this view's own string, followed by one per pane: a nested array for a
// split view, a placeholder string for a plain pane. setStatesFromArray relies on this order.
QVariantList TQSplitView::arrayWithStates() const {
  QVariantList states{stringWithSavedState()};
  for (TQSplitSubview* pane : panes()) {
    if (TQSplitView* nested = pane->asSplitView())
      states.append(QVariant(nested->arrayWithStates()));
    else
      states.append(kAdditionNull);
  }
  return states;
}

bool TQSplitView::setStatesFromArray(const QVariantList& states) {
  const QList<TQSplitSubview*> all = panes();
  // One element for the view itself plus one per pane; any other length is refused before a change
  // is made.
  if (states.size() != all.size() + 1) return false;
  const QVariant& own = states.first();
  if (own.typeId() != QMetaType::QString || own.toString() == kAdditionNull ||
      !setStateFromString(own.toString()))
    return false;
  for (int i = 0; i < all.size(); ++i) {
    const QVariant& element = states[i + 1];
    const bool isArray = element.typeId() == QMetaType::QVariantList;
    TQSplitView* nested = all[i]->asSplitView();
    // The shape must match the current panes, with arrays exactly where split views are. This
    // view's own state and those of earlier nested views are already applied by then, so false
    // doesn't mean that nothing changed.
    if (isArray != (nested != nullptr)) return false;
    if (nested && !nested->setStatesFromArray(element.toList())) return false;
  }
  return true;
}

QVariantMap TQSplitView::createSnapshot() const {
  return QVariantMap{{kStatesArray, QVariant(arrayWithStates())}};
}

void TQSplitView::loadSnapshot(const QVariantMap& snapshot) {
  // A snapshot without this key is no error: nothing is logged and the layout stays.
  if (!snapshot.contains(kStatesArray)) return;
  const QVariant states = snapshot.value(kStatesArray);
  if (states.typeId() != QMetaType::QVariantList || !setStatesFromArray(states.toList()))
    Log::line(kFailedToRestore);
  // Lays out at once, also after a failure, because part of the states may have been applied.
  adjustSubviews();
}
