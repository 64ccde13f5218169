/*
 * Keeps one plug-in instance paired with its window, which is built on demand, and announces both
 * through the default notification center. Construction posts the plug-in itself; the first call
 * to window() builds the layout, wakes the window and then the plug-in, which posts the window.
 * Snapshots and renames work on whatever window exists at that moment, and teardown runs through
 * detach, either from prepareToBeDeleted or from the destructor.
 */
#include "framework/toolkit/QKPlugin.h"

#include "framework/datasource/DataSourceNotifications.h"
#include "framework/toolkit/LayoutRegistry.h"
#include "framework/toolkit/PaletteNotifications.h"
#include "framework/toolkit/QKWindow.h"
#include "framework/toolkit/QKWindowContentView.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "framework/toolkit/RenameNotifications.h"

const QString QKPlugin::kName = QStringLiteral("name");
const QString QKPlugin::kUniqueID = QStringLiteral("uniqueID");
const QString QKPlugin::kWindowTitle = QStringLiteral("windowTitle");
const QString QKPlugin::kWindowSnap = QStringLiteral("windowSnap");
const QString QKPlugin::kSuperSnap = QStringLiteral("superSnap");

namespace {
namespace N = PaletteNotifications;
NotificationCenter& center() { return NotificationCenter::defaultCenter(); }
}  // namespace

// Both posts happen while only this base is constructed, so an observer that calls a virtual
// method here gets this class's version, not the subclass's.
QKPlugin::QKPlugin(const QString& name, const QString& windowTitle, std::int32_t uniqueID)
    : name_(name), windowTitle_(windowTitle), uniqueID_(uniqueID) {
  center().post(QString::fromLatin1(DataSourceNotifications::ControllerFinder),
                static_cast<DataSourceControllerClient*>(this));
  center().post(QString::fromLatin1(N::NewPlugin), this);
}

QKPlugin::~QKPlugin() {
  if (!deleted_) {
    Log::line(QStringLiteral("\t\terr: plug-in \"%1\" went without prepareToBeDeleted")
                  .arg(windowTitle_));
    // A virtual call from a destructor no longer reaches the subclass, so only the base part of
    // the teardown is done here.
    detach();
  }
}

QKWindow* QKPlugin::window() {
  if (!windowLoaded_) loadWindow();
  return window_.get();
}

void QKPlugin::loadWindow() {
  // Set before building, so a missing layout is not tried again and a call to window() during the
  // build does not start a second one.
  windowLoaded_ = true;
  const LayoutRegistry* registry = LayoutRegistry::shared();
  std::unique_ptr<QWidget> built = registry ? registry->build(name_, this) : nullptr;
  if (auto* window = dynamic_cast<QKWindow*>(built.get())) {
    // Ownership moves only once the cast has succeeded; a widget of another type stays with built
    // and is freed on return.
    built.release();
    window_.reset(window);
    window_->awakeFromNib();
    awakeFromNib();
    return;
  }
  Log::line(QStringLiteral("\t\terr: no window layout for the plug-in type \"%1\"").arg(name_));
}

void QKPlugin::awakeFromNib() {
  if (!window_) return;
  window_->setTitle(windowTitle_);
  center().post(QString::fromLatin1(N::AddPluginWindow), window_.get());
}

void QKPlugin::setPluginName(const QString& name) {
  const QString old = windowTitle_;
  windowTitle_ = name;
  if (window_) window_->setTitle(name);
  // Giving a first title or clearing one is not announced as a rename, but the menu reloads in
  // either case.
  if (!old.isEmpty() && !name.isEmpty())
    center().post(
        QString::fromLatin1(N::PluginRenamed), this,
        {{RenameNotifications::kOldNameKey, old}, {RenameNotifications::kNewNameKey, name}});
  center().post(QString::fromLatin1(N::ReloadMenu));
}

int QKPlugin::sortByPluginName(const QKPlugin& other) const {
  const int byName = QString::compare(name_, other.name_, Qt::CaseSensitive);
  const int order =
      byName != 0 ? byName : QString::compare(windowTitle_, other.windowTitle_, Qt::CaseSensitive);
  // Reduces the comparison to -1, 0 or 1: with equal type names, titles "A" and "B" give -1.
  return (order > 0) - (order < 0);
}

QVariantMap QKPlugin::createSnapshot() const {
  QVariantMap snapshot{
      {kName, name_}, {kUniqueID, static_cast<qint64>(uniqueID_)}, {kWindowTitle, windowTitle_}};
  // Reads window_ rather than window(), so taking a snapshot never builds a window; without one
  // the key is left out.
  if (window_ && window_->contentView())
    snapshot.insert(kWindowSnap, window_->contentView()->createSnapshot());
  return snapshot;
}

void QKPlugin::loadSnapshot(const QVariantMap& snapshot) {
  // Loading, unlike saving, builds the window if needed.
  QKWindow* w = window();
  if (!w || !w->contentView()) return;
  const QVariant frame = snapshot.value(kWindowSnap);
  w->contentView()->loadSnapshot(frame.isValid() ? frame.toMap() : snapshot);
}

void QKPlugin::prepareToBeDeleted() { detach(); }

void QKPlugin::detach() {
  // Marks the teardown as done, which keeps the destructor from detaching again.
  deleted_ = true;
  if (window_) window_->prepareToBeDeleted();
}
