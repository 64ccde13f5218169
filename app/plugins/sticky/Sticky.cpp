/*
 * Keeps a text note in a plug-in window and carries its text and font through snapshots.
 * buildWindow creates the view and stores it in stickyText_; the methods that use the note check
 * that pointer first, so they do little or nothing before the window exists. Loading checks each
 * stored value before applying it, and teardown cuts the callbacks before the base class is taken
 * down.
 */
#include "app/plugins/sticky/Sticky.h"

#include "app/plugins/manager/BuiltInPlugins.h"
#include "app/plugins/manager/PluginComponents.h"
#include "app/plugins/sticky/StickyTextView.h"
#include "app/plugins/sticky/StickyWindowContentView.h"
#include "framework/toolkit/QKWindow.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/VariantNumbers.h"
#include "framework/toolkit/ThemeNotifications.h"

#include <QFontDatabase>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

const QString Sticky::kTypeName = QStringLiteral("Sticky");
ZAPH_BUILT_IN_PLUGIN(Sticky);
// These strings are written into snapshots; changing one would make loadComponent miss notes that
// are already stored.
const QString Sticky::kComponentName = QStringLiteral("stickyText");
const QString Sticky::kStickyStringKey = QStringLiteral("stickyString");
const QString Sticky::kFontNameKey = QStringLiteral("fontName");
const QString Sticky::kFontSizeKey = QStringLiteral("fontSize");

namespace {
const QString kComponentArray = QStringLiteral("componentArray");
const QString kComponentNameKey = QStringLiteral("componentName");
}  // namespace

Sticky::Sticky(const QString& type, const QString& name, std::int32_t uniqueID)
    : QKPlugin(type, name, uniqueID) {
  observers_.observe(QString::fromLatin1(ThemeNotifications::RedrawPlugins), nullptr,
                     [this](const Notification&) { forceRedrawNotification(); });
}

Sticky::~Sticky() {
  // Covers an object destroyed without an earlier teardown, so the observers and the window's
  // delegate are still released.
  if (!deleted()) prepareToBeDeleted();
}

PluginClass Sticky::pluginClass() { return PluginClass::of<Sticky>(&Sticky::buildWindow); }

std::unique_ptr<QWidget> Sticky::buildWindow(QObject* owner) {
  auto window = std::make_unique<QKWindow>(QRectF(420, 360, 200, 160));
  auto* self = qobject_cast<Sticky*>(owner);
  auto* content = new StickyWindowContentView(self);
  window->setContentView(content);
  content->setAllowResize(true);
  // An owner that is not a Sticky gets a window with an empty content view and no delegate.
  if (!self) return window;
  auto* column = new QVBoxLayout(content->body());
  column->setContentsMargins(2, 2, 2, 2);
  // The body owns the view as its Qt parent; stickyText_ is a QPointer and turns null when the
  // view is destroyed.
  self->stickyText_ = new StickyTextView(self, content->body());
  self->stickyText_->setFont(QFont(QStringLiteral("DejaVu Sans"), 11));
  column->addWidget(self->stickyText_);
  window->setDelegate(self);
  return window;
}

void Sticky::awakeFromNib() { QKPlugin::awakeFromNib(); }

void Sticky::redisplayMethod() {
  // A text edit paints its text in the viewport, so the update has to go there and not to the view
  // itself.
  if (stickyText_) stickyText_->viewport()->update();
}

void Sticky::forceRedrawNotification() {
  QKWindow* w = stickyText_ ? window() : nullptr;
  auto* content = w ? qobject_cast<StickyWindowContentView*>(w->contentView()) : nullptr;
  if (!content) return;
  content->setColorsFromWindowProps();
  content->setNeedsDisplay();
}

void Sticky::QKWindowContentViewCollapsedStateChanged(QKWindowContentView* view) {
  if (auto* content = qobject_cast<StickyWindowContentView*>(view))
    content->setColorsFromWindowProps();
}

QVariantMap Sticky::createSnapshot() const {
  // The base class's data is nested under its own key, so its entries cannot collide with those
  // added here.
  QVariantMap snapshot{{kSuperSnap, QKPlugin::createSnapshot()}};
  QVariantList components;
  if (stickyText_) {
    const QString text = stickyText_->toPlainText();
    QVariantMap component{{kComponentNameKey, kComponentName}, {kStickyStringKey, text}};
    // An empty note is stored without a font. On loading, its empty string still replaces the
    // text, while the font in use stays.
    if (!text.isEmpty()) {
      const QFont font = stickyText_->font();
      component.insert(kFontNameKey, font.family());
      component.insert(kFontSizeKey, font.pointSizeF());
    }
    components.append(component);
  }
  snapshot.insert(kComponentArray, components);
  return snapshot;
}

void Sticky::loadSnapshot(const QVariantMap& snapshot) {
  const QVariant superSnap = snapshot.value(kSuperSnap);
  // A missing or mistyped base snapshot becomes an empty map, so the base class still gets its
  // load call.
  QKPlugin::loadSnapshot(superSnap.typeId() == QMetaType::QVariantMap ? superSnap.toMap()
                                                                      : QVariantMap());
  for (const QVariant& entry : snapshot.value(kComponentArray).toList()) {
    if (entry.typeId() != QMetaType::QVariantMap) continue;
    const QVariantMap component = entry.toMap();
    // The plug-in manager marks the components it stored for restoring.
    if (component.value(kComponentNameKey).toString() != kComponentName ||
        !PluginComponents::restorable(component))
      continue;
    loadComponent(component);
  }
  MainThread::runLater(this, lifetime_, 0.1, [this] { redisplayMethod(); });
}

void Sticky::loadComponent(const QVariantMap& component) {
  if (!stickyText_) return;
  if (component.contains(kStickyStringKey)) {
    const QVariant text = component.value(kStickyStringKey);
    // Text and font are handled separately: text of the wrong type is logged, and the font below
    // is still tried.
    if (text.typeId() == QMetaType::QString)
      stickyText_->setPlainText(text.toString());
    else
      Log::line(QStringLiteral("\t\terr: %1: the stored note is not text").arg(windowTitle()));
  }
  const QVariant name = component.value(kFontNameKey);
  const QVariant size = component.value(kFontSizeKey);
  if (!component.contains(kFontNameKey) || !component.contains(kFontSizeKey)) return;
  // The finite check matters because std::clamp lets NaN through: both of its comparisons are
  // false.
  if (name.typeId() != QMetaType::QString || !VariantNumbers::isNumber(size) ||
      !std::isfinite(size.toDouble())) {
    Log::line(QStringLiteral("\t\terr: %1: the stored font is unreadable").arg(windowTitle()));
    return;
  }
  // Qt substitutes any family it lacks, so the family is looked up first.
  if (!QFontDatabase::families().contains(name.toString(), Qt::CaseInsensitive)) return;
  QFont font(name.toString());
  // A stored 0.2 becomes 1 and 900 becomes 512; the lower bound also keeps the size positive, as
  // Qt requires.
  font.setPointSizeF(std::clamp(size.toDouble(), kMinFontSize, kMaxFontSize));
  stickyText_->setFont(font);
}

void Sticky::prepareToBeDeleted() {
  if (deleted()) return;
  // Delayed and observed callbacks capture this, so they are cut off before the base class
  // teardown.
  lifetime_.end();
  observers_.clear();
  MainThread::cancel(this);
  // The delegate is removed only if it is still this object; one set by somebody else stays.
  if (QKWindow* w = stickyText_ ? window() : nullptr; w && w->delegate() == this)
    w->setDelegate(nullptr);
  QKPlugin::prepareToBeDeleted();
}
