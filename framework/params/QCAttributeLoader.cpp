/*
 * Builds a parameter panel from a composition's published inputs and carries changed values to a
 * renderer. Loading sorts and classifies the inputs, then makes elements or adopts a form's
 * controls. Element actions queue in the hand-off, which dumpToRenderer delivers along with tempo,
 * measure position and tap images. Because the element lists belong to the panel's side, the
 * render side works from a published plan, a copy that is replaced as a whole. Change notices keep
 * a live snapshot current, one element at a time.
 */
#include "framework/params/QCAttributeLoader.h"

#include "framework/datasource/MasterClockInterface.h"
#include "framework/controls/QKButton.h"
#include "framework/controls/QKNSTabView.h"
#include "framework/controls/QKSliderControl.h"
#include "framework/params/QCElementHandOff.h"
#include "framework/params/QCPanelStack.h"
#include "framework/params/QCFormLoader.h"
#include "framework/params/QCTabViewElement.h"
#include "framework/params/QKQCScrollView.h"
#include "framework/render/QKQCComposition.h"
#include "framework/taps/QKRTapMenuController.h"
#include "platform/composition/QCRenderer.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/AppNotifications.h"

#include <QPalette>

#include <algorithm>
#include <cmath>

namespace {

using Kind = QCElementFactories::Kind;
using Role = QCAttributeLoader::Choice::Role;

QCAttributeLoader::Choice element(Kind kind) { return {Role::Element, kind}; }

bool beginsWithAny(const QString& key, std::initializer_list<const char*> forms) {
  for (const char* form : forms)
    if (key.startsWith(QLatin1String(form), Qt::CaseSensitive)) return true;
  return false;
}

// The tests run from special to general: a key that begins with "ZAPHBPM" is a tempo even if it
// also contains "LogSlider".
QCAttributeLoader::Choice classifyNumber(const QString& key) {
  if (key.startsWith(QLatin1String("ZAPHBPM"))) return {Role::Tempo};
  // Prefixes, matched with case: "MeasurePosition2" qualifies, while "MEASUREPOSITION" ends up as
  // a slider.
  if (beginsWithAny(key, {"MeasurePosition", "measureposition", "Measure Position",
                          "measure position", "Measure_Position", "measure_position"}))
    return {Role::MeasurePosition};
  if (key.contains(QLatin1String("LogSlider"), Qt::CaseSensitive)) return element(Kind::LogSlider);
  return element(Kind::Slider);
}

// With both words in the key, "FontMenu" wins because it is tested first.
QCAttributeLoader::Choice classifyString(const QString& key) {
  if (key.contains(QLatin1String("FontMenu"), Qt::CaseSensitive)) return element(Kind::FontMenu);
  if (key.contains(QLatin1String("FileInput"), Qt::CaseSensitive)) return element(Kind::Text);
  return element(Kind::String);
}

// Matches anywhere in the key and without regard to case, "XY" first: "rectXY" becomes a position.
QCAttributeLoader::Choice classifyStructure(const QString& key) {
  if (key.contains(QLatin1String("XY"), Qt::CaseInsensitive)) return element(Kind::Position);
  if (key.contains(QLatin1String("RECT"), Qt::CaseInsensitive)) return element(Kind::Rectangle);
  return {Role::Skip};  // only a form's control of that key would take it
}

// Kinds whose elements report no snapshot-worthy changes to the panel.
bool takesNoNotices(Kind kind) {
  return kind == Kind::FontMenu || kind == Kind::IndexMenu || kind == Kind::Tap;
}

}  // namespace

QCAttributeLoader::Choice QCAttributeLoader::classify(const QString& portClass,
                                                      const QString& key) {
  if (portClass == QLatin1String("QCNumberPort")) return classifyNumber(key);
  if (portClass == QLatin1String("QCBooleanPort")) return element(Kind::Button);
  if (portClass == QLatin1String("QCStringPort")) return classifyString(key);
  if (portClass == QLatin1String("QCColorPort")) return element(Kind::Color);
  if (portClass == QLatin1String("QCGLImagePort")) return element(Kind::Tap);
  if (portClass == QLatin1String("QCIndexPort")) return element(Kind::IndexMenu);
  if (portClass == QLatin1String("QCStructurePort")) return classifyStructure(key);
  // An unknown port class gets no element and no place in the plan.
  return {Role::Skip};
}

// The sort is stable, so keys that differ only in case keep their incoming order: "b", "A", "a"
// becomes "A", "a", "b".
QStringList QCAttributeLoader::sortedKeys(QStringList keys) {
  std::stable_sort(keys.begin(), keys.end(), [](const QString& a, const QString& b) {
    return QString::compare(a, b, Qt::CaseInsensitive) < 0;
  });
  return keys;
}

// Starts with an empty plan, so a reader that comes before the first load finds a plan and not
// null. The hand-off and the accepting flag are shared because the elements' actions hold them
// too.
QCAttributeLoader::QCAttributeLoader(QWidget* parent)
    : QWidget(parent),
      handOff_(std::make_shared<QCElementHandOff>()),
      accepting_(std::make_shared<std::atomic<bool>>(false)),
      renderPlan_(std::make_shared<const RenderPlan>()) {
  setAutoFillBackground(true);
  // While presets are being restored, loadElementSnapshot skips the reload of the tap list for
  // each tap element.
  observers_.observe(QString::fromLatin1(AppNotifications::PMRestoreStart), nullptr,
                     [this](const Notification&) { presetsAreLoading_ = true; });
  observers_.observe(QString::fromLatin1(AppNotifications::PMRestoreEnd), nullptr,
                     [this](const Notification&) { presetsAreLoading_ = false; });
}

QCAttributeLoader::~QCAttributeLoader() {
  // The observers' callbacks capture this panel, so they go before anything else is taken down.
  observers_.clear();
  clockObservers_.clear();
  if (!deleted()) prepareToBeDeleted();
}

void QCAttributeLoader::awakeFromNib() {
  NotificationCenter::defaultCenter().post(
      QString::fromLatin1(MasterClockInterface::kFinderNotification),
      static_cast<MasterClockClient*>(this));
}

void QCAttributeLoader::setMasterClock(MasterClockInterface* clock) {
  clockObservers_.clear();
  masterClock_.store(clock);
  if (clock)
    clockObservers_.observe(
        QString::fromLatin1(MasterClockInterface::kMeasureDurationChangedNotification), nullptr,
        [this](const Notification&) { masterClockChangedNotification(); });
  // Marks the tempo as pending right away, so the next dump sends the new clock's tempo without
  // waiting for its measure to change.
  masterClockChangedNotification();
}

void QCAttributeLoader::setComposition(std::shared_ptr<const QKQCComposition> composition) {
  composition_ = std::move(composition);
  // This flag is the gate for queueing: without a composition, or after deletion, uiElementUsed
  // drops what it is given.
  accepting_->store(composition_ && !deleted());
}

// --- Loading -------------------------------------------------------------------

void QCAttributeLoader::loadAttributesForComposition(
    std::shared_ptr<const QKQCComposition> composition, const QString& formPath) {
  // A form that cannot be loaded stays null, and the null form makes the other overload generate
  // the elements itself.
  QWidget* form = nullptr;
  if (composition && !formPath.isEmpty() && !deleted()) {
    QString error;
    form = QCFormLoader::load(formPath, &error);
    if (!form)
      Log::line(QStringLiteral("\t\terr: panel form %1 not loaded, the panel is generated: %2")
                    .arg(formPath, error));
  }
  loadAttributesForComposition(std::move(composition), form);
}

void QCAttributeLoader::loadAttributesForComposition(
    std::shared_ptr<const QKQCComposition> composition, QWidget* form) {
  // Owns the form until the panel adopts it, so that the early return below frees it.
  std::unique_ptr<QWidget> taken(form);
  // A null composition closes the gate and stops here, leaving the present elements in place.
  setComposition(composition);
  if (!composition) return;
  removeAllExistingElements();
  // Needed a second time: removing the old elements also resets the composition and closes the
  // gate.
  setComposition(composition);
  if (taken && !deleted()) {
    // From here on the Qt parent owns the form, so the unique_ptr must let go of it.
    topNibView_ = taken.release();
    topNibView_->setParent(this);
    topNibViewNativeSize_ = QSizeF(topNibView_->size());
  }
  generateInterface();
  if (topNibView_) {
    topNibView_->show();
    resizeAndReposition();
    update();
  }
  updateParentScrollView();
  // The base for live updates; paramSnapUpdated ignores changes while this is empty.
  currentSnapshotDict_ = createSnapshot();
}

void QCAttributeLoader::updateParentScrollView() {
  if (auto* scrollView = qobject_cast<QKQCScrollView*>(parentScrollView_.data()))
    scrollView->updateContents();
}

void QCAttributeLoader::generateInterface() {
  if (!composition_) {
    Log::line("err:composition was nil on loadAttributesForComposition");
    return;
  }
  if (deleted()) {
    Log::line("err: attribute loader called loadAttributesForComposition after being deleted");
    return;
  }
  const QVariantMap& inputs = composition_->publishedInputsDict();
  for (const QString& key : sortedKeys(inputs.keys())) {
    const QVariantMap description = inputs.value(key).toMap();
    const QString portClass = description.value(QStringLiteral("portClass")).toString();
    if (portClass.isEmpty()) continue;
    // Tempo and measure position inputs get no element: their keys go into the plan and are fed
    // from the clock. A structure input that classify skips is still tried as a position when
    // there is a form, since the form may hold a control with that key.
    const Choice choice = classify(portClass, key);
    if (choice.role == Role::Tempo)
      bpmInputsArray_ << key;
    else if (choice.role == Role::MeasurePosition)
      measurePositionInputsArray_ << key;
    else if (choice.role == Role::Element && wantsElementForInput(key, choice))
      addElementForInput(key, description, choice);
    else if (topNibView_ && portClass == QLatin1String("QCStructurePort"))
      addElementForInput(key, description, element(Kind::Position));  // a form's own control
  }
  if (topNibView_) addFormTabViews();
  // After the loop, because the plan copies the lists; a key or tap added later would be missing
  // until the next publishing.
  publishRenderPlan();
  resizeAndReposition();
  if (parentScrollView_) parentScrollView_->ensureVisible(0, 0, 0, 0);
}

void QCAttributeLoader::addElementForInput(const QString& key, const QVariantMap& description,
                                           Choice choice) {
  std::shared_ptr<QCPanelElement> made;
  if (topNibView_) {
    made = findInForm(key, description, choice);
    if (!made) return;  // a form leaves out what it does not show
  } else {
    QCElementFactories::Request request{choice.kind, key, description, double(width()), this};
    made = QCElementFactories::create(request);
    if (!made) {
      Log::line(QStringLiteral("\t\terr: no %1 element for the input %2, skipped")
                    .arg(QCElementFactories::kindName(choice.kind), key));
      return;
    }
  }
  // A tab view reports its changes even for a kind that otherwise has no notices, because the
  // control behind an input is the form's choice.
  const bool tabView = dynamic_cast<QCTabViewElement*>(made.get()) != nullptr;
  bindElement(made, choice, tabView || !takesNoNotices(choice.kind));
  // Queued at once, so the renderer gets the starting point or rectangle before anybody moves a
  // slider.
  if (choice.kind == Kind::Position || choice.kind == Kind::Rectangle) uiElementUsed(made);
}

std::shared_ptr<QCPanelElement> QCAttributeLoader::findInForm(const QString& key,
                                                              const QVariantMap& description,
                                                              Choice choice) const {
  QWidget* found = recursivelySearchView(topNibView_, key);
  if (!found) return nullptr;
  // No parent is given, as the control already has its place in the form.
  QCElementFactories::Request request{choice.kind, key, description, double(width()), nullptr};
  std::shared_ptr<QCPanelElement> adopted = QCElementFactories::adopt(found, request);
  if (!adopted) {
    Log::line(QStringLiteral("\t\terr: the form's control %1 (%2) drives no input, skipped")
                  .arg(key, QString::fromLatin1(found->metaObject()->className())));
    return nullptr;
  }
  // An image input needs an element that can supply a texture, so a control that is no tap is
  // refused.
  if (choice.kind == Kind::Tap && !adopted->isTap()) return nullptr;
  return adopted;
}

void QCAttributeLoader::bindElement(const std::shared_ptr<QCPanelElement>& element, Choice choice,
                                    bool notices) {
  // Watched before it is listed, so its action and notice are in place when the rest of the panel
  // can find it.
  watchElement(element, notices);
  elementArray_.push_back(element);
  if (QWidget* view = element->view()) view->show();
  if (choice.kind == Kind::Tap) tapArray_.push_back(element);
  if (choice.kind == Kind::Text) defaultFileInput_ = element;
}

void QCAttributeLoader::watchElement(const std::shared_ptr<QCPanelElement>& element, bool notices) {
  std::weak_ptr<QCPanelElement> weak = element;
  handOff_->hold(element);
  // The action only queues the element. Its value is read later, in dumpToRenderer, so the
  // renderer gets what is current at delivery.
  element->setAction(QCPanelStack::queueingAction(element, handOff_, accepting_));
  if (!notices) return;
  // Notices come on any thread and may outlive the panel by a call in
  // flight: the panel is touched on the main thread only, while it lives.
  const Lifetime::Weak alive = lifetime_.weak();
  element->setSnapshotNotice([this, weak, alive] {
    // Off the main thread the refresh is passed on, with the element's address as its key and the
    // panel's lifetime as its condition. On the main thread it runs directly, under the same
    // lifetime check.
    if (!MainThread::isMainThread()) {
      MainThread::coalesce(weak.lock().get(), alive, [this, weak] {
        if (auto changed = weak.lock()) paramSnapUpdated(*changed);
      });
      return;
    }
    auto changed = weak.lock();
    if (changed) alive.run([&] { paramSnapUpdated(*changed); });
  });
}

void QCAttributeLoader::addFormTabViews() {
  // Depth first, in the order of the children.
  for (QKNSTabView* tabView : topNibView_->findChildren<QKNSTabView*>()) {
    // A tab view that already drives an input is in elementArray_; adopting it again would give
    // one view two elements.
    const bool bound = std::any_of(elementArray_.begin(), elementArray_.end(),
                                   [tabView](const auto& held) { return held->view() == tabView; });
    if (bound) continue;
    auto element = QCTabViewElement::adopt(tabView, keyOfView(tabView), false);
    if (!element) continue;
    watchElement(element, true);
    // Listed apart from the input elements, so its snapshot goes under "tabViewsDict" and its key
    // cannot clash with an input's.
    tabViewArray_.push_back(element);
  }
}

// A "key" property on the widget wins over the control's own key. Other widgets yield an empty
// string, which no search matches because recursivelySearchView refuses an empty key.
QString QCAttributeLoader::keyOfView(const QWidget* view) {
  if (!view) return QString();
  const QVariant property = view->property("key");
  if (property.isValid()) return property.toString();
  if (auto* slider = qobject_cast<const QKSliderControl*>(view)) return slider->key();
  if (auto* button = qobject_cast<const QKButton*>(view)) return button->key();
  if (auto* tabView = qobject_cast<const QKNSTabView*>(view)) return tabView->key();
  return QString();
}

// Depth first, and the first match wins: a child's whole subtree is searched before its next
// sibling.
QWidget* QCAttributeLoader::recursivelySearchView(QWidget* view, const QString& key) const {
  if (deleted() || !view || key.isEmpty()) return nullptr;
  // Pages are reached by index because QTabWidget keeps them inside an internal stack, not as its
  // direct children.
  if (auto* tabs = qobject_cast<QTabWidget*>(view)) {
    for (int index = 0; index < tabs->count(); ++index) {
      QWidget* page = tabs->widget(index);
      if (keyOfView(page) == key) return page;
      if (QWidget* found = recursivelySearchView(page, key)) return found;
    }
    return nullptr;
  }
  for (QWidget* child : view->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    if (keyOfView(child) == key) return child;
    if (QWidget* found = recursivelySearchView(child, key)) return found;
  }
  return nullptr;
}

// The order of the three stores matters: plan, then number, then tempo flag. A reader that sees
// the new number finds that plan or a later one, and the flag has the tempo sent to the ports of
// the new plan.
void QCAttributeLoader::publishRenderPlan() {
  auto plan = std::make_shared<RenderPlan>();
  plan->bpmKeys = bpmInputsArray_;
  plan->measurePositionKeys = measurePositionInputsArray_;
  plan->taps = tapArray_;
  plan->textElement = defaultFileInput_.lock();
  renderPlan_.store(std::move(plan));
  renderPlanNumber_.fetch_add(1, std::memory_order_release);
  tempoPending_.store(true);
}

const QCAttributeLoader::RenderPlan& QCAttributeLoader::renderThreadPlan() {
  // Read before the plan. If a publishing falls between the two loads, the newer plan is held
  // under the older number, and the next call merely loads again; the other way round, a stale
  // plan could pass for the new one.
  const std::uint64_t number = renderPlanNumber_.load(std::memory_order_acquire);
  // With an unchanged number the cached plan is used, at the cost of one atomic load.
  if (number != renderThreadPlanNumber_ || !renderThreadPlan_) {
    std::shared_ptr<const RenderPlan> replaced = std::move(renderThreadPlan_);
    renderThreadPlan_ = renderPlan_.load();
    renderThreadPlanNumber_ = number;
    // The last owner of the panel's old elements: let them go where their
    // views live.
    if (replaced && replaced.use_count() == 1 && !MainThread::isMainThread())
      MainThread::post([replaced] {});
  }
  return *renderThreadPlan_;
}

// --- Layout --------------------------------------------------------------------

void QCAttributeLoader::setParentScrollView(QScrollArea* scrollView) {
  parentScrollView_ = scrollView;
  resizeAndReposition();
}

std::shared_ptr<QCPanelElement> QCAttributeLoader::renderThreadFileInput() const {
  // Goes through the published plan, since defaultFileInput_ is changed during loading and
  // removal.
  return renderPlan_.load()->textElement;
}

void QCAttributeLoader::resizeAndReposition() {
  if (deleted()) {
    Log::line("err: attribute loader called resize and position after being deleted");
    return;
  }
  // With a form the panel takes the form's size and no stacking is done.
  if (topNibView_) {
    setGeometry(QRect(QPoint(0, 0), topNibView_->size()));
    topNibView_->setGeometry(rect());
    return;
  }
  // The viewport's width leaves out a visible scroll bar, which would otherwise cover part of the
  // elements.
  const int panelWidth = parentScrollView_ ? parentScrollView_->viewport()->width() : width();
  // Reorders elementArray_ itself, so searches and snapshots walk the elements in layout order
  // afterwards.
  orderElementsForLayout(elementArray_);
  QCPanelStack::layOut(elementArray_, panelWidth, *this);
}

// --- Hand-off ------------------------------------------------------------------

void QCAttributeLoader::uiElementUsed(const std::shared_ptr<QCPanelElement>& element) {
  if (!element || !accepting_->load()) return;
  handOff_->queue(element);
}

// Sends in a fixed order: a pending tempo, the queued elements, the measure positions, the tap
// images. The ports are looked up before that, since they depend on both the renderer and the
// plan.
void QCAttributeLoader::dumpToRenderer(const std::shared_ptr<composition::QCRenderer>& renderer,
                                       const composition::PortValue& fallbackImage) {
  if (deleted()) {
    Log::limited(QStringLiteral("QCAttributeLoader.dumpAfterDelete"),
                 QStringLiteral("err:attributeLoader dumpToRenderer after deleted"));
    return;
  }
  // The flag before the plan: a plan published meanwhile sets the flag
  // after itself, so a flag seen here comes with that plan.
  bool pushTempoNow =
      tempoPending_.load(std::memory_order_relaxed) && tempoPending_.exchange(false);
  const RenderPlan& plan = renderThreadPlan();
  // Owner identity, without locking: the weak pointer keeps the old
  // renderer's control block, so a new renderer never shares it.
  if (renderer_.owner_before(renderer) || renderer.owner_before(renderer_)) {
    // Static, so the numbers are shared by the panels of the process and a port cached in an
    // element cannot match another panel's binding. A new number makes the cached ports of the old
    // renderer stale without visiting the elements.
    static std::atomic<std::uint64_t> bindings{0};
    renderer_ = renderer;
    rendererBinding_ = ++bindings;
    // A new renderer has not been sent the tempo yet, even if the clock has not changed.
    pushTempoNow = true;
  }
  if (!renderer) {
    // The flag was cleared above although nothing was sent, so it is raised again for the next
    // dump.
    if (pushTempoNow) tempoPending_.store(true);
    return;
  }
  const PlanPorts& ports = planPortsOn(*renderer, plan);
  if (pushTempoNow) pushTempo(*renderer, ports);
  handOff_->deliverEach(
      [this, &renderer](const std::shared_ptr<QCPanelElement>& element, auto&... held) {
        // A held element comes with its record in the hand-off.
        if constexpr (sizeof...(held) == 0)
          processUIElement(element, *renderer);
        else
          (processHeldElement(element, held.number, held.listing, *renderer), ...);
      });
  dumpMeasurePositions(*renderer, ports);
  dumpTaps(*renderer, plan, ports, fallbackImage);
}

// Inline: called for every delivered element, from the delivery above.
inline void QCAttributeLoader::processUIElement(const std::shared_ptr<QCPanelElement>& element,
                                                composition::QCRenderer& renderer) {
  // A negative port means the renderer has no such input. No value is sent then, but the element
  // may still ask for a snapshot refresh.
  const int port = portOf(*element, renderer);
  if (port >= 0)
    if (std::optional<composition::PortValue> value = element->value())
      renderer.setValue(port, *value);
  if (liveUpdating_.load() && element->snapshotAfterDelivery(port >= 0))
    requestSnapshotRefresh(element);
}

// A held element: its port as found for it in the hand-off's record, and
// a direct number read without touching the element.
inline void QCAttributeLoader::processHeldElement(const std::shared_ptr<QCPanelElement>& element,
                                                  QCPanelElement::DirectNumber number,
                                                  QCPanelElement::RendererListing& listing,
                                                  composition::QCRenderer& renderer) {
  // Without a direct number the element takes the general path through value().
  if (!number) {
    processUIElement(element, renderer);
    return;
  }
  // The lookup by key runs once per binding; afterwards the port comes from the record.
  if (listing.binding != rendererBinding_)
    listing = {rendererBinding_, renderer.inputPort(element->key())};
  if (listing.port >= 0)
    renderer.setValue(listing.port, composition::PortValue::number(number.read()));
  if (liveUpdating_.load() && element->snapshotAfterDelivery(listing.port >= 0))
    requestSnapshotRefresh(element);
}

inline int QCAttributeLoader::portOf(const QCPanelElement& element,
                                     const composition::QCRenderer& renderer) const {
  // The listing is a cache kept in the element and can be written through the const reference.
  QCPanelElement::RendererListing& listing = element.rendererListing();
  if (listing.binding != rendererBinding_)
    listing = {rendererBinding_, renderer.inputPort(element.key())};
  return listing.port;
}

void QCAttributeLoader::requestSnapshotRefresh(const std::shared_ptr<QCPanelElement>& element) {
  if (!liveUpdating_.load()) return;
  // Off the main thread the snapshot is built later. The weak pointer lets an element that was
  // removed in the meantime drop out.
  if (MainThread::isMainThread()) {
    paramSnapUpdated(*element);
    return;
  }
  std::weak_ptr<QCPanelElement> weak = element;
  MainThread::coalesce(element.get(), lifetime_, [this, weak] {
    if (auto changed = weak.lock()) paramSnapUpdated(*changed);
  });
}

// --- Clock and taps --------------------------------------------------------------

std::optional<float> QCAttributeLoader::tempoOf(const MasterClockInterface& clock) {
  // A measure of 2 seconds with 4 beats gives 60 / 2 × 4 = 120. A duration of 0 gives infinity or
  // NaN, and no tempo is returned.
  const float duration = clock.measureDuration();
  const float bpm = 60.0f / duration * static_cast<float>(clock.beatsPerMeasure());
  if (!std::isfinite(bpm)) return std::nullopt;
  return bpm;
}

// Leaves the clock unread: pushTempo asks it for the values during a dump.
void QCAttributeLoader::masterClockChangedNotification() { tempoPending_.store(true); }

const QCAttributeLoader::PlanPorts& QCAttributeLoader::planPortsOn(
    const composition::QCRenderer& renderer, const RenderPlan& plan) {
  // Valid while both numbers agree, so a new renderer or a new plan leads to a fresh lookup.
  if (planPorts_.binding == rendererBinding_ && planPorts_.planNumber == renderThreadPlanNumber_)
    return planPorts_;
  const auto find = [&renderer](const QStringList& keys, std::vector<int>& ports) {
    ports.clear();
    // A missing input keeps its place with a negative port, so each list runs parallel to the
    // plan's; dumpTaps relies on that when it uses one index for both.
    for (const QString& key : keys) ports.push_back(renderer.inputPort(key));
  };
  find(plan.bpmKeys, planPorts_.bpm);
  find(plan.measurePositionKeys, planPorts_.measurePosition);
  planPorts_.taps.clear();
  for (const auto& tap : plan.taps) planPorts_.taps.push_back(renderer.inputPort(tap->key()));
  planPorts_.binding = rendererBinding_;
  planPorts_.planNumber = renderThreadPlanNumber_;
  return planPorts_;
}

void QCAttributeLoader::pushTempo(composition::QCRenderer& renderer, const PlanPorts& ports) {
  MasterClockInterface* clock = masterClock_.load();
  // Without a clock the request is spent here; setMasterClock raises it again.
  if (!clock || ports.bpm.empty()) return;
  const std::optional<float> bpm = tempoOf(*clock);
  if (!bpm) return;
  for (const int port : ports.bpm)
    if (port >= 0) renderer.setValue(port, composition::PortValue::number(*bpm));
}

void QCAttributeLoader::dumpMeasurePositions(composition::QCRenderer& renderer,
                                             const PlanPorts& ports) {
  MasterClockInterface* clock = masterClock_.load();
  if (!clock || ports.measurePosition.empty()) return;
  // Read once, so that the inputs fed in one dump agree. Unlike the tempo, the position is sent on
  // each dump that has a clock.
  const float position = clock->measurePosition();
  for (const int port : ports.measurePosition)
    if (port >= 0) renderer.setValue(port, composition::PortValue::number(position));
}

void QCAttributeLoader::dumpTaps(composition::QCRenderer& renderer, const RenderPlan& plan,
                                 const PlanPorts& ports,
                                 const composition::PortValue& fallbackImage) {
  for (std::size_t i = 0; i < plan.taps.size(); ++i) {
    const int port = ports.taps[i];
    if (port < 0) continue;
    // The tap's own frame comes first, then the fallback image. With neither, nothing is sent to
    // the port.
    if (gl::TextureHandle texture = plan.taps[i]->tapTexture())
      renderer.setValue(port, composition::PortValue::texture(texture));
    else if (!fallbackImage.isEmpty())
      renderer.setValue(port, fallbackImage);
  }
}

// --- Elements --------------------------------------------------------------------

std::shared_ptr<QCPanelElement> QCAttributeLoader::findElementWithKey(const QString& key) const {
  return deleted() ? nullptr : QCPanelStack::find(elementArray_, key);
}

std::shared_ptr<QCPanelElement> QCAttributeLoader::findTabViewWithKey(const QString& key) const {
  return deleted() ? nullptr : QCPanelStack::find(tabViewArray_, key);
}

// Closes the gate first, so that elements being retired cannot queue themselves again. The lists
// are emptied before the plan is published, which gives the render side an empty plan, and only
// then does the hand-off drop its holds.
void QCAttributeLoader::removeAllExistingElements() {
  accepting_->store(false);
  defaultFileInput_.reset();
  QCPanelStack::retire(elementArray_);
  QCPanelStack::retire(tabViewArray_);
  if (QWidget* top = topNibView_.data()) {
    top->hide();
    // Taken out of the panel at once, but destroyed by the event loop, so a form control whose
    // signal is still being handled stays valid until that returns.
    top->setParent(nullptr);
    top->deleteLater();
  }
  topNibView_.clear();
  tapArray_.clear();
  bpmInputsArray_.clear();
  measurePositionInputsArray_.clear();
  publishRenderPlan();
  handOff_->letGoOfAll();
  composition_.reset();
}

void QCAttributeLoader::prepareToBeDeleted() {
  // Ended first, so refreshes that wait on the main thread under this lifetime do not reach a
  // panel being taken down.
  lifetime_.end();
  liveUpdating_.store(false);
  observers_.clear();
  clockObservers_.clear();
  removeAllExistingElements();
}

// --- Snapshots -------------------------------------------------------------------

QVariantMap QCAttributeLoader::createSnapshot() const {
  if (elementArray_.empty() && tabViewArray_.empty()) return {};
  QVariantMap snapshot;
  const auto collect = [](const std::vector<std::shared_ptr<QCPanelElement>>& elements,
                          const char* nilKeyError) {
    QVariantMap dicts;
    for (const auto& element : elements) {
      const QString key = element->key();
      // The key is the entry's name in the dictionary, so an element without one is logged and
      // left out. If two elements share a key, the later one replaces the earlier.
      if (key.isEmpty()) {
        Log::line(QString::fromLatin1(nilKeyError).arg(element->legacyName()));
        continue;
      }
      const QVariantMap elementSnapshot = element->createSnapshot();
      if (!elementSnapshot.isEmpty()) dicts.insert(key, elementSnapshot);
    }
    return dicts;
  };
  if (!elementArray_.empty())
    snapshot.insert(QStringLiteral("attributeDicts"),
                    collect(elementArray_, "\t\terr: attribute element's key was nil: %1"));
  if (!tabViewArray_.empty())
    snapshot.insert(QStringLiteral("tabViewsDict"),
                    collect(tabViewArray_, "\t\terr: tab view's key was nil: %1"));
  return snapshot;
}

// A "key" in the snapshot decides alone: if no element has it, the name is not tried. Without one,
// the name is compared under each element's own name key, and the first match in list order wins.
std::shared_ptr<QCPanelElement> QCAttributeLoader::matchSnapshot(
    const QVariantMap& snapshot) const {
  const auto key = snapshot.constFind(QStringLiteral("key"));
  for (const auto& element : elementArray_) {
    if (key != snapshot.constEnd()) {
      if (key->toString() == element->key()) return element;
      continue;
    }
    const auto name = snapshot.constFind(element->legacyNameKey());
    if (name != snapshot.constEnd() && name->toString() == element->legacyName()) return element;
  }
  return nullptr;
}

void QCAttributeLoader::loadElementSnapshot(QCPanelElement& element, const QVariantMap& snapshot) {
  element.loadSnapshot(snapshot);
  // A tap's list of sources is refreshed after its load, except during a preset restore.
  if (element.isTap() && !presetsAreLoading_) element.reloadAvailableTaps();
}

void QCAttributeLoader::loadSnapshot(const QVariantMap& snapshot) {
  if (snapshot.isEmpty() || !hasAttributes()) return;
  const QVariantMap attributeDicts = snapshot.value(QStringLiteral("attributeDicts")).toMap();
  // Matched by what the entry contains, not by the name it is filed under, so entries without a
  // "key" can still find their element.
  for (const QVariant& entry : attributeDicts) {
    const QVariantMap elementSnapshot = entry.toMap();
    if (auto element = matchSnapshot(elementSnapshot))
      loadElementSnapshot(*element, elementSnapshot);
  }
  const QVariantMap tabViewsDict = snapshot.value(QStringLiteral("tabViewsDict")).toMap();
  for (auto it = tabViewsDict.cbegin(); it != tabViewsDict.cend(); ++it)
    if (auto tabView = findTabViewWithKey(it.key())) tabView->loadSnapshot(it.value().toMap());
  // Taken anew from the elements, since entries that matched nothing should not stay in the live
  // snapshot.
  currentSnapshotDict_ = createSnapshot();
}

// Looks entries up by the name they are filed under and ignores a "key" inside them. Tab views are
// left as they are.
void QCAttributeLoader::deprecatedLoadSnapshot(const QVariantMap& snapshot) {
  if (elementArray_.empty()) return;
  const QVariantMap attributeDicts = snapshot.value(QStringLiteral("attributeDicts")).toMap();
  for (const auto& element : elementArray_) {
    const auto entry = attributeDicts.constFind(element->key());
    if (element->key().isEmpty() || entry == attributeDicts.constEnd()) continue;
    loadElementSnapshot(*element, entry->toMap());
  }
  currentSnapshotDict_ = createSnapshot();
}

void QCAttributeLoader::setCurrentSnapshotDict(const QVariantMap& snapshot) {
  // An empty snapshot would switch live updates off, so the present state takes its place.
  currentSnapshotDict_ = snapshot.isEmpty() ? createSnapshot() : snapshot;
}

// Replaces one entry instead of building the whole snapshot again: a change to an input "Speed"
// rewrites just "attributeDicts" / "Speed".
void QCAttributeLoader::paramSnapUpdated(const QCPanelElement& element) {
  if (!liveUpdating_.load() || currentSnapshotDict_.isEmpty()) return;
  // Compares addresses, not keys, so a late notice from a removed element cannot overwrite the
  // entry of a new one with the same key.
  const auto holds = [&element](const std::vector<std::shared_ptr<QCPanelElement>>& elements) {
    return std::any_of(elements.begin(), elements.end(),
                       [&element](const auto& held) { return held.get() == &element; });
  };
  const QString dictKey = holds(elementArray_)   ? QStringLiteral("attributeDicts")
                          : holds(tabViewArray_) ? QStringLiteral("tabViewsDict")
                                                 : QString();
  const QString key = element.key();
  if (dictKey.isEmpty() || key.isEmpty()) return;
  const QVariantMap snapshot = element.createSnapshot();
  if (snapshot.isEmpty()) return;
  // This is a copy, so it has to be put back below for the change to count.
  QVariantMap dicts = currentSnapshotDict_.value(dictKey).toMap();
  dicts.insert(key, snapshot);
  currentSnapshotDict_.insert(dictKey, dicts);
}
