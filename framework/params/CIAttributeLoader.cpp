/*
 * Builds a panel of controls from a filter's attribute dictionaries and passes their changes on
 * towards the render thread. Loading empties the panel, opens the accepting_ gate, makes and binds
 * an element per usable input key, then publishes the filter and its taps to the feed together and
 * lays the rows out. Changes are meant to reach the feed's queue only while the gate is open, and
 * removal closes it first. prepareToBeDeleted is final: once deleted_ is set, a later load makes
 * no elements.
 */
#include "framework/params/CIAttributeLoader.h"

#include "framework/datasource/MasterClockInterface.h"
#include "framework/params/CIColorElement.h"
#include "framework/params/CIPositionElement.h"
#include "framework/params/CIRectangleElement.h"
#include "framework/params/CITapElement.h"
#include "framework/params/QCButtonElement.h"
#include "framework/params/QCElementFactories.h"
#include "framework/params/QCElementHandOff.h"
#include "framework/params/QCPanelStack.h"
#include "framework/params/QCSliderElement.h"
#include "framework/taps/QKRTapMenuController.h"
#include "platform/foundation/Log.h"
#include "platform/image/Filter.h"
#include "platform/image/FilterKeys.h"
#include "platform/image/Image.h"
#include "platform/foundation/AppNotifications.h"

#include <QPointF>
#include <QVector2D>

#include <algorithm>

namespace {

using Kind = CIAttributeLoader::ElementKind;

bool isNumberType(const QString& type) {
  return type == FilterKeys::kTypeTime || type == FilterKeys::kTypeScalar ||
         type == FilterKeys::kTypeDistance || type == FilterKeys::kTypeAngle;
}

// A dictionary as the console shows one: {key = value; …}.
QString describe(const QVariantMap& map) {
  QStringList parts;
  for (auto it = map.cbegin(); it != map.cend(); ++it) {
    QString value = it.value().toString();
    // Tries the text form, then a list of texts, then the type's name, so a point shows as
    // "QPointF" and not as a blank.
    if (value.isEmpty() && it.value().canConvert<QStringList>())
      value = it.value().toStringList().join(QStringLiteral(", "));
    if (value.isEmpty()) value = QString::fromLatin1(it.value().typeName());
    parts << QStringLiteral("%1 = %2").arg(it.key(), value);
  }
  return QStringLiteral("{%1}").arg(parts.join(QStringLiteral("; ")));
}

}  // namespace

// The type decides first, and the class only where the type is none of those known. None and
// Unrecognized both yield no element, but only Unrecognized is logged by the caller.
CIAttributeLoader::ElementKind CIAttributeLoader::classify(const QVariantMap& attribute) {
  const QString type = attribute.value(FilterKeys::kType).toString();
  if (isNumberType(type))
    return attribute.contains(FilterKeys::kUIParameterSet) ? Kind::Slider : Kind::None;
  if (type == FilterKeys::kTypeBoolean) return Kind::Button;
  if (type == FilterKeys::kTypePosition) return Kind::Position;
  if (type == FilterKeys::kTypeRectangle) return Kind::Rectangle;
  if (type == FilterKeys::kTypeOpaqueColor) return Kind::Color;
  const QString attributeClass = attribute.value(FilterKeys::kClass).toString();
  if (attributeClass == FilterKeys::kClassColor) return Kind::Color;
  if (attributeClass == FilterKeys::kClassImage) return Kind::Tap;
  return Kind::Unrecognized;
}

QPointF CIAttributeLoader::startingPoint(const QVariantMap& attribute) {
  const QVariant fallback = attribute.value(FilterKeys::kDefault);
  if (fallback.typeId() == QMetaType::QPointF) return fallback.toPointF();
  if (fallback.typeId() == QMetaType::QVector2D) return fallback.value<QVector2D>().toPointF();
  const QVariantList pair = fallback.toList();
  // Only the first two entries count: [10, 20, 5] starts at (10, 20), while [10] falls through to
  // the point below.
  if (fallback.typeId() == QMetaType::QVariantList && pair.size() >= 2)
    return QPointF(pair[0].toDouble(), pair[1].toDouble());
  return QPointF(80, 60);
}

CIAttributeLoader::CIAttributeLoader(QWidget* parent)
    : QWidget(parent),
      feed_(std::make_shared<CIFilterFeed>()),
      accepting_(std::make_shared<std::atomic<bool>>(false)) {
  setAutoFillBackground(true);
  // The two notifications bracket a preset restore; in between, loading a snapshot does not have
  // the taps reloaded.
  observers_.observe(QString::fromLatin1(AppNotifications::PMRestoreStart), nullptr,
                     [this](const Notification&) { presetsAreLoading_ = true; });
  observers_.observe(QString::fromLatin1(AppNotifications::PMRestoreEnd), nullptr,
                     [this](const Notification&) { presetsAreLoading_ = false; });
}

CIAttributeLoader::~CIAttributeLoader() {
  // Observers go first so that no notification reaches a half-destroyed panel; the rest is skipped
  // when prepareToBeDeleted has already run.
  observers_.clear();
  if (!deleted_.load()) prepareToBeDeleted();
}

void CIAttributeLoader::awakeFromNib() {
  NotificationCenter::defaultCenter().post(
      QString::fromLatin1(MasterClockInterface::kFinderNotification),
      static_cast<MasterClockClient*>(this));
}

// --- Loading -------------------------------------------------------------------

void CIAttributeLoader::loadAttributesForFilter(std::shared_ptr<image::Filter> filter) {
  // Comes first because it also drops changes still queued for the old filter; a null filter thus
  // leaves the panel empty with its gate closed.
  removeAllExistingElements();
  if (parentScrollView_) parentScrollView_->setBackgroundRole(QPalette::Window);
  filter_ = std::move(filter);
  if (!filter_) {
    Log::line("err:filter was nil on loadAttributesForFiter");
    return;
  }
  // Opened before the elements are made, so a change is taken as soon as an element is bound; a
  // deleted panel stays shut.
  accepting_->store(!deleted_.load());
  generateGenericInterfaceForFilter();
}

void CIAttributeLoader::generateGenericInterfaceForFilter() {
  if (deleted_.load()) return;
  const QVariantMap attributes = filter_->attributes();
  for (const QString& key : filter_->inputKeys()) {
    const QVariant entry = attributes.value(key);
    if (entry.typeId() != QMetaType::QVariantMap) continue;
    const QVariantMap attribute = entry.toMap();
    const ElementKind kind = classify(attribute);
    if (kind == ElementKind::None) continue;
    if (kind == ElementKind::Unrecognized) {
      Log::line(QStringLiteral("\t\terr: unrecognized ci attr type: %1").arg(describe(attribute)));
      continue;
    }
    std::shared_ptr<QCPanelElement> element;
    // Images go through the virtual factory, where null is a deliberate way to leave the attribute
    // out and so is not logged.
    if (kind == ElementKind::Tap) {
      element = createTapElementForKey(key);
      if (!element) continue;
    } else {
      element = makeElement(kind, key, attribute);
    }
    if (!element) {
      Log::line(
          QStringLiteral("\t\terr: no element for the filter attribute %1, skipped").arg(key));
      continue;
    }
    bindElement(element, kind);
  }
  // Comes after the loop, which still reads values from the filter; once published, the filter
  // belongs to the render thread.
  feed_->publish(filter_, tapArray_);
  resizeAndReposition();
  if (parentScrollView_) parentScrollView_->ensureVisible(0, 0, 0, 0);
  update();
}

std::shared_ptr<QCPanelElement> CIAttributeLoader::makeElement(ElementKind kind, const QString& key,
                                                               const QVariantMap& attribute) {
  using Factories = QCElementFactories;
  const double panelWidth = width();
  switch (kind) {
    case ElementKind::Slider: {
      QVariantMap description;
      // Slider limits win over plain ones: limits 0 to 100 with slider limits 0 to 10 give a 0 to
      // 10 slider. A limit found under neither key is left out of the description, not passed as
      // an invalid value.
      const QVariant min =
          attribute.value(FilterKeys::kSliderMin, attribute.value(FilterKeys::kMin));
      const QVariant max =
          attribute.value(FilterKeys::kSliderMax, attribute.value(FilterKeys::kMax));
      if (min.isValid()) description.insert(QStringLiteral("inputMin"), min);
      if (max.isValid()) description.insert(QStringLiteral("inputMax"), max);
      description.insert(QStringLiteral("defaultVal"), attribute.value(FilterKeys::kDefault));
      return QCSliderElement::create({Factories::Kind::Slider, key, description, panelWidth, this},
                                     false);
    }
    case ElementKind::Button: {
      const QVariantMap description{
          {QStringLiteral("defaultVal"), attribute.value(FilterKeys::kDefault).toBool() ? 1 : 0}};
      return QCButtonElement::create({Factories::Kind::Button, key, description, panelWidth, this});
    }
    default:
      return makeOtherElement(kind, key, attribute);
  }
}

void CIAttributeLoader::bindElement(const std::shared_ptr<QCPanelElement>& element,
                                    ElementKind kind) {
  // The action is built from the shared queue and gate, not from the panel, so closing the gate
  // also covers elements that something else still holds.
  element->setAction(QCPanelStack::queueingAction(element, feed_->handOffPtr(), accepting_));
  element->setCanvasSize(canvasSize_);
  elementArray_.push_back(element);
  // Qt does not show a child added to a parent that is already visible, so each view is shown by
  // hand.
  if (QWidget* view = element->view()) view->show();
  if (kind == ElementKind::Tap) tapArray_.push_back(element);
}

std::shared_ptr<QCPanelElement> CIAttributeLoader::makeOtherElement(ElementKind kind,
                                                                    const QString& key,
                                                                    const QVariantMap& attribute) {
  auto frame = [this](QCPanelElement::Row row) { return QCPanelElement::rowFrame(row, width()); };
  switch (kind) {
    case ElementKind::Color: {
      auto element = CIColorElement::create(frame(QCPanelElement::Row::Color), this);
      element->setTitleAndKey(key);
      // The starting colour comes from the filter's present value, not the attribute's default; a
      // value that is no QColor leaves the element as created.
      const QVariant current = filter_->value(key);
      if (current.typeId() == QMetaType::QColor)
        element->setColorFromCIColor(current.value<QColor>());
      return element;
    }
    case ElementKind::Position: {
      auto element =
          CIPositionElement::create(frame(QCPanelElement::Row::Position), this, canvasSize_);
      element->setTitleAndKey(key);
      element->setPointValue(startingPoint(attribute));
      return element;
    }
    case ElementKind::Rectangle: {
      auto element =
          CIRectangleElement::create(frame(QCPanelElement::Row::Rectangle), this, canvasSize_);
      element->setTitleAndKey(key);
      return element;
    }
    default:
      return nullptr;
  }
}

// Answers the element unbound; generateGenericInterfaceForFilter binds it and adds it to both
// lists.
std::shared_ptr<QCPanelElement> CIAttributeLoader::createTapElementForKey(const QString& key) {
  auto element =
      CITapElement::create(QCPanelElement::rowFrame(QCPanelElement::Row::Tap, width()), this);
  element->setTitleAndKey(key);
  return element;
}

// --- Layout --------------------------------------------------------------------

void CIAttributeLoader::setCanvasSize(QSizeF size) {
  // Kept as well as passed on, because bindElement gives it to elements made later.
  canvasSize_ = size;
  for (const auto& element : elementArray_) element->setCanvasSize(size);
}

void CIAttributeLoader::resizeAndReposition() {
  if (deleted_.load()) {
    Log::line("err: attribute loader called resize and position after being deleted");
    return;
  }
  const int panelWidth = parentScrollView_ ? parentScrollView_->viewport()->width() : width();
  QCPanelStack::layOut(elementArray_, panelWidth, *this);
}

// --- Hand-off ------------------------------------------------------------------

void CIAttributeLoader::uiElementUsed(const std::shared_ptr<QCPanelElement>& element) {
  if (!element || !accepting_->load()) return;
  feed_->handOff().queue(element);
}

// --- Elements --------------------------------------------------------------------

std::shared_ptr<QCPanelElement> CIAttributeLoader::findElementWithKey(const QString& key) const {
  return deleted_.load() ? nullptr : QCPanelStack::find(elementArray_, key);
}

void CIAttributeLoader::removeAllExistingElements() {
  // Gate first, then the elements, then the queue: with the order reversed, an element could queue
  // a change after the queue was cleared.
  accepting_->store(false);
  QCPanelStack::retire(elementArray_);
  tapArray_.clear();
  feed_->handOff().clear();
  filter_.reset();
  // filter_ is null and the tap list empty here, so the feed is not left holding the old ones.
  feed_->publish(filter_, tapArray_);
}

void CIAttributeLoader::prepareToBeDeleted() {
  // Set before anything is removed, so that from here on layout is refused and no load can reopen
  // the gate.
  deleted_.store(true);
  feed_->setDeleted();
  observers_.clear();
  removeAllExistingElements();
}

// --- Snapshots -------------------------------------------------------------------

QVariantMap CIAttributeLoader::createSnapshot() const {
  QVariantMap snapshot;
  for (const auto& element : elementArray_) {
    const QString key = element->key();
    // Elements without a key or without values leave no entry. With two elements of the same key,
    // the later one's entry replaces the earlier's.
    if (key.isEmpty()) continue;
    const QVariantMap elementSnapshot = element->createSnapshot();
    if (!elementSnapshot.isEmpty()) snapshot.insert(key, elementSnapshot);
  }
  return snapshot;
}

void CIAttributeLoader::loadSnapshot(const QVariantMap& snapshot) {
  if (snapshot.isEmpty() || elementArray_.empty()) return;
  for (const QVariant& entry : snapshot) {
    const QVariantMap elementSnapshot = entry.toMap();
    for (const auto& element : elementArray_) {
      // Matches by the legacy name held inside the entry; the key it was filed under is not looked
      // at. The first element that matches takes the entry.
      const auto name = elementSnapshot.constFind(element->legacyNameKey());
      if (name == elementSnapshot.constEnd() || name->toString() != element->legacyName()) continue;
      element->loadSnapshot(elementSnapshot);
      if (element->isTap() && !presetsAreLoading_) element->reloadAvailableTaps();
      break;
    }
  }
}

void CIAttributeLoader::deprecatedLoadSnapshot(const QVariantMap& snapshot) {
  for (const auto& element : elementArray_) {
    const QString key = element->key();
    // Goes from element to entry, the reverse of loadSnapshot, and compares no legacy name. An
    // element without an entry is left as it is.
    const auto entry = snapshot.constFind(key);
    if (key.isEmpty() || entry == snapshot.constEnd()) continue;
    element->loadSnapshot(entry->toMap());
    if (element->isTap() && !presetsAreLoading_) element->reloadAvailableTaps();
  }
}
