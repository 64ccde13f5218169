/*
 * Keeps the Window menu in step with the open windows and holds the interface lock flags. Windows
 * announce themselves by notification; each handler updates one of three lists of QPointers and
 * then rebuilds the entries from scratch. The constructor lays down fixed headers and separators,
 * and the rebuild finds its insertion points relative to them, so they must stay in the menu in
 * that order. Changes of the lock, from the menu or from setLock(), end in postLockChanged(),
 * which sets the check marks and notifies.
 */
#include "app/shell/AppWindowMenuController.h"

#include "framework/toolkit/PaletteNotifications.h"
#include "framework/toolkit/QKPaletteWindow.h"
#include "framework/toolkit/WindowMenuControllerClient.h"
#include "platform/foundation/MainThread.h"

#include <QAction>
#include <QMenu>

#include <algorithm>

namespace {

namespace N = PaletteNotifications;

struct KeyEquivalent {
  const char* title;
  const char* key;
};

constexpr KeyEquivalent kKeyEquivalents[] = {
    {"Preset Manager", "1"},     {"Slider/Button Inspector", "2"},
    {"Behavior Chains", "3"},    {"Layer Manager", "4"},
    {"Video FX Palette", "5"},   {"Media Inspector", "6"},
    {"Plugin Manager", "7"},     {"Clock", "8"},
    {"Live Input Manager", "9"},
};

}  // namespace

AppWindowMenuController::AppWindowMenuController(QMenu* windowMenu, QObject* parent)
    : QObject(parent), menu_(windowMenu) {
  lockItem_ = menu_->addAction(QStringLiteral("Lock Interface"));
  lockAllItem_ = menu_->addAction(QStringLiteral("Lock Interface and Title Bars"));
  for (QAction* item : {lockItem_, lockAllItem_}) item->setCheckable(true);
  // Connected to triggered and not toggled: setChecked() in postLockChanged() emits only toggled,
  // so updating the marks does not call the handlers again.
  connect(lockItem_, &QAction::triggered, this, [this] { lockInterfaceItemUsed(); });
  connect(lockAllItem_, &QAction::triggered, this, [this] { lockAllInterfaceItemUsed(); });
  menu_->addSeparator();
  paletteHeader_ = menu_->addAction(QStringLiteral("Palettes"));
  // Disabled so that it serves as a heading and cannot be chosen.
  paletteHeader_->setEnabled(false);
  menu_->addSeparator();
  layerHeader_ = menu_->addAction(QStringLiteral("Layers"));
  layerHeader_->setEnabled(false);
  menu_->addSeparator();
  pluginHeader_ = menu_->addAction(QStringLiteral("Plugins"));
  pluginHeader_->setEnabled(false);
  observeNotifications();
}

// The registered callbacks hold this object's pointer, so they are removed before the members they
// use are destroyed.
AppWindowMenuController::~AppWindowMenuController() { observers_.clear(); }

void AppWindowMenuController::observeNotifications() {
  const auto onMain = [this](const char* name, std::function<void(const Notification&)> handler) {
    // The handler and the notification are captured by value, since the reference to the
    // notification need not outlast this callback.
    observers_.observe(QString::fromLatin1(name), nullptr, [handler](const Notification& n) {
      MainThread::run([handler, n] { handler(n); });
    });
  };
  // Answered at once, on the asking thread: the asker waits for it.
  observers_.observe(
      QString::fromLatin1(N::FindWindowMenuController), nullptr, [this](const Notification& n) {
        if (n.object) static_cast<WindowMenuControllerClient*>(n.object)->setMenuController(this);
      });
  onMain(N::AddPaletteWindow, [this](const Notification& n) {
    addPaletteWindow(static_cast<QKPaletteWindow*>(n.object));
  });
  onMain(N::AddLayerWindow, [this](const Notification& n) {
    addWindow(layerWindows_, static_cast<QKWindow*>(n.object));
  });
  onMain(N::AddPluginWindow, [this](const Notification& n) {
    addWindow(pluginWindows_, static_cast<QKWindow*>(n.object));
  });
  onMain(N::RemoveWindow, [this](const Notification& n) { removeWindow(n.object); });
  onMain(N::ReloadMenu, [this](const Notification&) { reloadMenuContents(); });
}

namespace {

// Compares addresses only, so the window passed in is not dereferenced. An entry whose window was
// destroyed reads as null and matches no live window.
template <typename Window>
bool listed(const std::vector<QPointer<Window>>& list, const void* window) {
  return std::any_of(list.begin(), list.end(), [window](const auto& entry) {
    return static_cast<const void*>(entry.data()) == window;
  });
}

}  // namespace

// A window shown again announces itself again: it keeps its one entry.
void AppWindowMenuController::addPaletteWindow(QKPaletteWindow* window) {
  if (window && !listed(paletteWindows_, window)) paletteWindows_.emplace_back(window);
  reloadMenuContents();
}

void AppWindowMenuController::addWindow(std::vector<QPointer<QKWindow>>& list, QKWindow* window) {
  if (window && !listed(list, window)) list.emplace_back(window);
  reloadMenuContents();
}

// The window may be on its way out: it is compared, never used. It leaves
// the first list that holds it.
void AppWindowMenuController::removeWindow(const void* window) {
  const auto same = [window](const auto& entry) {
    return static_cast<const void*>(entry.data()) == window;
  };
  if (listed(paletteWindows_, window))
    std::erase_if(paletteWindows_, same);
  else if (listed(layerWindows_, window))
    std::erase_if(layerWindows_, same);
  else
    std::erase_if(pluginWindows_, same);
  reloadMenuContents();
}

void AppWindowMenuController::reloadMenuContents() {
  // An entry may be the one being chosen right now: it goes later.
  for (QAction* entry : std::as_const(paletteEntries_) + std::as_const(layerEntries_) +
                            std::as_const(pluginEntries_)) {
    // Taken out of the menu at once, although deletion is deferred, so old and new entries do not
    // show together.
    menu_->removeAction(entry);
    entry->deleteLater();
  }
  paletteEntries_.clear();
  layerEntries_.clear();
  pluginEntries_.clear();
  // Must come before the sort: the comparison dereferences each pointer, and a destroyed window
  // leaves a null one. The layer and plug-in lists are swept for the same reason before their
  // titles are read.
  std::erase_if(paletteWindows_, [](const auto& window) { return window.isNull(); });
  std::stable_sort(
      paletteWindows_.begin(), paletteWindows_.end(),
      [](const auto& a, const auto& b) { return a->paletteStackOrder() < b->paletteStackOrder(); });
  // Each section's entries stand above the next header's separator.
  const auto separatorAbove = [this](QAction* header) {
    return menu_->actions().at(menu_->actions().indexOf(header) - 1);
  };
  QAction* beforeLayers = separatorAbove(layerHeader_);
  for (const auto& window : paletteWindows_) {
    QAction* entry = makeEntry(window.data());
    menu_->insertAction(beforeLayers, entry);
    paletteEntries_.append(entry);
  }
  std::erase_if(layerWindows_, [](const auto& window) { return window.isNull(); });
  QAction* beforePlugins = separatorAbove(pluginHeader_);
  for (const auto& window : layerWindows_) {
    QAction* entry = makeWindowEntry(window.data());
    menu_->insertAction(beforePlugins, entry);
    layerEntries_.append(entry);
  }
  std::erase_if(pluginWindows_, [](const auto& window) { return window.isNull(); });
  // QString's < compares code units: upper case before lower case.
  std::stable_sort(pluginWindows_.begin(), pluginWindows_.end(),
                   [](const auto& a, const auto& b) { return a->title() < b->title(); });
  for (const auto& window : pluginWindows_) {
    QAction* entry = makeWindowEntry(window.data());
    // Appended at the end, which works because the "Plugins" header is the last fixed item.
    menu_->addAction(entry);
    pluginEntries_.append(entry);
  }
}

// A layer or plug-in window is brought onto the screen and forward, never
// hidden: a layer window is built as a palette, whose own choice toggles.
QAction* AppWindowMenuController::makeWindowEntry(QKWindow* window) {
  auto* entry = new QAction(window->title(), menu_);
  // The entry can outlive its window until the next rebuild; the QPointer turns null then, and
  // choosing the entry does nothing.
  QPointer<QKWindow> target(window);
  connect(entry, &QAction::triggered, this, [target] {
    if (target) target->QKWindow::selectedInWindowMenu();
  });
  return entry;
}

QAction* AppWindowMenuController::makeEntry(QKPaletteWindow* window) {
  auto* entry = new QAction(window->title(), menu_);
  entry->setCheckable(true);
  // A reading taken at rebuild time: showing or hiding the palette changes the mark only through
  // another rebuild.
  entry->setChecked(window->isVisible());
  const QString key = keyEquivalentForTitle(window->title());
  if (!key.isEmpty()) {
    entry->setShortcut(QKeySequence(QStringLiteral("Ctrl+") + key));
    // Palettes are windows of their own: the shortcut works from any of them.
    entry->setShortcutContext(Qt::ApplicationShortcut);
  }
  QPointer<QKPaletteWindow> target(window);
  connect(entry, &QAction::triggered, this, [target] {
    if (target) target->selectedInWindowMenu();
  });
  return entry;
}

QString AppWindowMenuController::keyEquivalentForTitle(const QString& title) {
  // The title must match exactly, case included: "Clock" gives "8" and so Ctrl+8, while "clock"
  // gives an empty string and no shortcut.
  for (const KeyEquivalent& k : kKeyEquivalents)
    if (title == QLatin1String(k.title)) return QString::fromLatin1(k.key);
  return {};
}

void AppWindowMenuController::lockInterfaceItemUsed() {
  interfaceLock_ = !interfaceLock_;
  // Turning this lock on turns the other off, so the two flags are not left set together.
  if (interfaceLock_) interfaceLockAll_ = false;
  postLockChanged();
}

void AppWindowMenuController::lockAllInterfaceItemUsed() {
  interfaceLockAll_ = !interfaceLockAll_;
  interfaceLock_ = false;
  postLockChanged();
}

// Works by toggling, and the order decides the outcome. From both off, setLock(true, true) first
// sets the plain lock; the second step then sets the full lock and clears the plain one, so only
// the full lock remains. That call also posts two notifications, and a call that changes nothing
// posts none.
void AppWindowMenuController::setLock(bool lock, bool lockAll) {
  if (interfaceLock_ != lock) lockInterfaceItemUsed();
  if (interfaceLockAll_ != lockAll) lockAllInterfaceItemUsed();
}

// The check marks show the flags; palettes learn of the change with the
// controller as the notification's object.
void AppWindowMenuController::postLockChanged() {
  lockItem_->setChecked(interfaceLock_);
  lockAllItem_->setChecked(interfaceLockAll_);
  // The cast fixes which base-class pointer is sent; a receiver must read the object back as that
  // same type.
  NotificationCenter::defaultCenter().post(QString::fromLatin1(N::LockChanged),
                                           static_cast<WindowMenuControllerInterface*>(this));
}
