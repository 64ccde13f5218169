/*
 * Keeps one process-wide table that turns an input kind, a control found in a form or a class name
 * into a panel element or widget. The constructor fills the table, and the static calls reach it
 * through shared(). Lookups copy the callable under the mutex and run it after the lock is
 * released, because makers may come back into this class.
 */
#include "framework/params/QCElementFactories.h"

#include "framework/params/QCButtonElement.h"
#include "framework/params/QCSliderElement.h"
#include "framework/params/QCTabViewElement.h"
#include "framework/controls/QKButton.h"
#include "framework/controls/QKLogSliderControl.h"
#include "framework/controls/QKNSTabView.h"
#include "framework/controls/QKSliderControl.h"

namespace {

// The new widget belongs to the parent it is given, as Qt children do; with a null parent the
// caller has to delete it.
template <class Widget>
QCElementFactories::FormWidgetMaker makerOf() {
  return [](QWidget* parent) -> QWidget* { return new Widget(parent); };
}

}  // namespace

QCElementFactories::QCElementFactories() {
  // Sliders and log sliders share one create function, and the flag alone tells them apart.
  factories_[Kind::Slider] = [](const Request& request) {
    return QCSliderElement::create(request, false);
  };
  factories_[Kind::LogSlider] = [](const Request& request) {
    return QCSliderElement::create(request, true);
  };
  factories_[Kind::Button] = [](const Request& request) {
    return QCButtonElement::create(request);
  };
  adopters_.push_back([](QWidget* found, const Request& request) {
    return QCSliderElement::adopt(found, request);
  });
  adopters_.push_back([](QWidget* found, const Request& request) {
    return QCButtonElement::adopt(found, request);
  });
  adopters_.push_back([](QWidget* found, const Request& request) {
    return QCTabViewElement::adopt(found, request.key, true);
  });
  formWidgets_[QStringLiteral("QKSliderControl")] = makerOf<QKSliderControl>();
  formWidgets_[QStringLiteral("QKLogSliderControl")] = makerOf<QKLogSliderControl>();
  formWidgets_[QStringLiteral("QKButton")] = makerOf<QKButton>();
  formWidgets_[QStringLiteral("QKNSTabView")] = makerOf<QKNSTabView>();
  // Runs while the static in shared() is still being built, so nothing called from here may go
  // through registerFactory, create or another call that needs shared().
  installPanelElementKinds();
}

QCElementFactories& QCElementFactories::shared() {
  // Built on first use; the language makes other threads wait until the constructor has finished.
  static QCElementFactories factories;
  return factories;
}

void QCElementFactories::registerFactory(Kind kind, Factory factory) {
  QCElementFactories& self = shared();
  std::lock_guard lock(self.mutex_);
  self.factories_[kind] = std::move(factory);
}

std::shared_ptr<QCPanelElement> QCElementFactories::create(const Request& request) {
  Factory factory;
  {
    QCElementFactories& self = shared();
    std::lock_guard lock(self.mutex_);
    auto found = self.factories_.find(request.kind);
    // A kind without an entry and a kind registered with an empty function both end in null, the
    // second through the test below.
    if (found == self.factories_.end()) return nullptr;
    factory = found->second;
  }
  return factory ? factory(request) : nullptr;
}

std::shared_ptr<QCPanelElement> QCElementFactories::adopt(QWidget* found, const Request& request) {
  if (!found) return nullptr;
  // The list is copied because an adopter can call create, as QCFormElementSlot::adopt does, and
  // that locks the same non-recursive mutex. The first element returned ends the search, so an
  // earlier adopter wins over a later one.
  std::vector<Adopter> adopters;
  {
    QCElementFactories& self = shared();
    std::lock_guard lock(self.mutex_);
    adopters = self.adopters_;
  }
  for (const Adopter& adopter : adopters)
    if (auto element = adopter ? adopter(found, request) : nullptr) return element;
  return nullptr;
}

QWidget* QCElementFactories::createFormWidget(const QString& className, QWidget* parent) {
  FormWidgetMaker maker;
  {
    QCElementFactories& self = shared();
    std::lock_guard lock(self.mutex_);
    // value() gives an empty maker for an unknown name and adds no entry to the hash.
    maker = self.formWidgets_.value(className);
  }
  return maker ? maker(parent) : nullptr;
}

QString QCElementFactories::kindName(Kind kind) {
  // There is no default case, so a compiler can warn when a new kind is left out; a value outside
  // the enum falls through to the empty string.
  switch (kind) {
    case Kind::Slider:
      return QStringLiteral("slider");
    case Kind::LogSlider:
      return QStringLiteral("log slider");
    case Kind::Button:
      return QStringLiteral("button");
    case Kind::String:
      return QStringLiteral("string");
    case Kind::Text:
      return QStringLiteral("text");
    case Kind::FontMenu:
      return QStringLiteral("font menu");
    case Kind::Color:
      return QStringLiteral("colour");
    case Kind::Position:
      return QStringLiteral("position");
    case Kind::Rectangle:
      return QStringLiteral("rectangle");
    case Kind::Tap:
      return QStringLiteral("tap");
    case Kind::IndexMenu:
      return QStringLiteral("index menu");
  }
  return QString();
}
