/*
 * Keeps a row of tab buttons matched to the bin's visible pages. Page notifications lead to
 * `reloadPageButtons`, which reuses, makes and retires tabs, and then to `updateButtonStates`,
 * which lights the current one. A used tab goes the other way: its action reaches
 * `pageButtonUsed`, which changes the bin's page and posts a notice that the strip itself passes
 * over. Snapshots restore the tabs first and are then matched against the visible pages by the
 * same reload. `lifetime_` guards whatever may run late, so it has to end before the rest is torn
 * down.
 */
#include "app/mediabin/MBPageTabsView.h"

#include "app/mediabin/MBMediaBin.h"
#include "app/mediabin/MBPageButton.h"
#include "app/mediabin/MBTriggerListenersController.h"
#include "framework/media/QKPage.h"
#include "framework/media/QKPageController.h"
#include "framework/render/InterfaceColorScheme.h"
#include "framework/toolkit/QKWindowContentView.h"
#include "framework/toolkit/ThemeDict.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/NotificationCenter.h"
#include "app/mediabin/MediaBinNotifications.h"
#include "framework/media/MediaNotifications.h"

#include <QPainter>
#include <QPaintEvent>

#include <algorithm>

const QString MBPageTabsView::kSnapshotKey = QStringLiteral("pageTabsView");
const QString MBPageTabsView::kPageTabsArrayKey = QStringLiteral("pageTabsArray");
const QString MBPageTabsView::kNoPagesVisible = QStringLiteral("No Pages Visible");

namespace {}  // namespace

MBPageTabsView::MBPageTabsView(MBMediaBin* bin, MBTriggerListenersController* listeners,
                               QWidget* parent)
    : QWidget(parent), bin_(bin), listeners_(listeners) {
  // Qt no longer erases the background for this widget, so `paintEvent` has to fill the whole
  // rectangle.
  setAttribute(Qt::WA_OpaquePaintEvent);
  for (const QString& name : {MediaNotifications::kPageListChanged,
                              QString::fromLatin1(MediaBinNotifications::MBVisiblePagesChanged)})
    observers_.observe(name, nullptr, [this](const Notification& n) {
      visiblePagesChanged(n.userInfo, n.object);
    });
}

MBPageTabsView::~MBPageTabsView() { prepareToBeDeleted(); }

void MBPageTabsView::awakeFromNib() { reloadPageButtons(); }

// On the posting thread: only the notification is read here.
void MBPageTabsView::visiblePagesChanged(const QVariantMap& userInfo, const void* object) {
  // `pageButtonUsed` posts with this strip as the poster and updates the tab states itself, so its
  // own notice needs no reload.
  if (object == this) return;
  if (userInfo.value(MediaBinNotifications::kReasonKey).toString() ==
      MediaBinNotifications::kSelectedFilesChanged)
    return;
  // A reload handed to the main thread may run after the strip has gone, so it goes through a weak
  // handle instead of relying on `this`.
  const Lifetime::Weak alive = lifetime_.weak();
  auto reload = [this, alive] {
    alive.run([this] {
      if (lifetime_.ended()) return;
      reloadPageButtons();
      updateButtonStates();
      update();
    });
  };
  if (MainThread::isMainThread())
    reload();
  else
    MainThread::coalesce(this, reload);
}

QString MBPageTabsView::pageName(long pageId) const {
  QKPageController* pages = bin_->pageController();
  if (!pages) return {};
  // Held until the name has been read from the page. An unknown page id gives an empty title.
  const std::shared_lock<std::shared_mutex> guard(pages->pagesLock());
  const auto page = pages->lockedPageForUniqueId(pageId);
  return page ? page->name() : QString();
}

MBPageButton* MBPageTabsView::makeTab() {
  return MBPageButton::createWithFrame(QRectF(10, 10, std::max(1, width() - 25), 30), this);
}

// The tab must already have its page id, since the title is looked up by it. Titles come from the
// page, so they replace those a snapshot brought.
void MBPageTabsView::setUpTab(MBPageButton* tab) {
  const QString name = pageName(tab->pageId());
  tab->setTitle(name);
  tab->setTitle2(name);
  tab->setButtonType(1);
  tab->setTriggerMode(1);
  // The action captures a bare `this`; tying it to the strip's lifetime keeps it from running
  // after `prepareToBeDeleted`.
  tab->setTarget(lifetime_.target());
  tab->setTriggerOnMain(true);
  tab->setAction([this](QKButtonCell& sender) {
    pageButtonUsed(static_cast<MBPageButtonCell&>(sender).pageId());
  });
  tab->show();
  tab->awakeFromNib();
}

MBPageButton* MBPageTabsView::findButtonWithPageId(long pageId) const {
  for (const auto& tab : pageTabsArray_)
    if (tab && tab->pageId() == pageId) return tab;
  return nullptr;
}

// Tabs are matched by page id. Each reused tab moves out of `pageTabsArray_`, so what is left
// there belongs to no visible page and is retired. With tabs for pages 1, 2, 3 and visible pages
// 3, 4, tab 3 is kept, tab 4 is made, and tabs 1 and 2 go. The new array follows the order of
// `visiblePageIds`.
void MBPageTabsView::reloadPageButtons() {
  if (lifetime_.ended()) return;
  std::vector<QPointer<MBPageButton>> tabs;
  for (long id : bin_->visiblePageIds()) {
    if (MBPageButton* tab = findButtonWithPageId(id)) {
      const QString name = pageName(id);
      tab->setTitle(name);
      tab->setTitle2(name);
      tabs.push_back(tab);
      std::erase(pageTabsArray_, QPointer<MBPageButton>(tab));
    } else {
      MBPageButton* made = makeTab();
      made->setPageId(id);
      setUpTab(made);
      tabs.push_back(made);
    }
  }
  for (const auto& gone : pageTabsArray_)
    if (gone) gone->retire();
  pageTabsArray_ = std::move(tabs);
  resizePageButtons();
  update();
}

// In a strip 600 wide, 4 tabs would get 150 each and are held to 120, 10 tabs get 60, and 50 tabs
// would get 12 but are raised to 20, so they take 1000 and overflow.
double MBPageTabsView::tabWidth(double width, int count) {
  if (count <= 0) return 0;
  return std::clamp(width / count, kMinTabWidth, kMaxTabWidth);
}

void MBPageTabsView::resizePageButtons() {
  const int count = int(pageTabsArray_.size());
  if (count == 0) return;
  const double w = tabWidth(width(), count);
  for (int i = 0; i < count; ++i)
    if (MBPageButton* tab = pageTabsArray_[size_t(i)])
      tab->setFrame(QRectF(i * w, 0, w, std::max(1, height() - 1)));
}

void MBPageTabsView::pageButtonUsed(long pageId) {
  if (lifetime_.ended()) return;
  bin_->showPage(pageId, this);
  if (listeners_) listeners_->setTranspose(0);
  updateButtonStates();
}

// When the current page has no tab, all tabs go to 0.
void MBPageTabsView::updateButtonStates() {
  const long current = bin_->currentPageId();
  for (const auto& tab : pageTabsArray_)
    if (tab) tab->setIntValue(tab->pageId() == current ? 1 : 0, false);
}

void MBPageTabsView::addButtonWithSnapshot(const QVariantMap& snapshot) {
  if (snapshot.isEmpty()) return;
  MBPageButton* tab = makeTab();
  pageTabsArray_.push_back(tab);
  // Loaded before `setUpTab`, because the snapshot brings the page id that the title depends on.
  tab->cell()->loadSnapshot(snapshot, true);
  setUpTab(tab);
}

void MBPageTabsView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  resizePageButtons();
  update();
}

void MBPageTabsView::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  QColor fill = QColor::fromRgbF(0.17f, 0.17f, 0.17f);
  // Takes the colour of the nearest window content view above the strip, so the two blend; the
  // dark grey serves only when there is none.
  for (QWidget* up = parentWidget(); up; up = up->parentWidget())
    if (auto* content = qobject_cast<QKWindowContentView*>(up)) {
      fill = content->backgroundColor();
      break;
    }
  painter.fillRect(rect(), fill);
  if (!pageTabsArray_.empty()) return;
  const QVariantMap attributes = ThemeDict::labelColors();
  QColor color = ThemeDict::color(attributes, InterfaceColorScheme::kForegroundColorAttribute);
  painter.setPen(color.isValid() ? color : QColor(Qt::white));
  painter.setFont(ThemeDict::font(attributes, InterfaceColorScheme::kFontAttribute, font()));
  const QRect area = event->rect();
  painter.drawText(area.adjusted(2, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, kNoPagesVisible);
}

QVariantMap MBPageTabsView::createSnapshot() const {
  QVariantList tabs;
  for (const auto& tab : pageTabsArray_)
    if (tab) tabs << tab->cell()->createSnapshot();
  QVariantMap snapshot;
  // An empty strip writes no key at all, and `loadSnapshot` then keeps the tabs it has instead of
  // clearing them.
  if (!tabs.isEmpty()) snapshot.insert(kPageTabsArrayKey, tabs);
  return snapshot;
}

void MBPageTabsView::loadSnapshot(const QVariantMap& snapshot) {
  if (lifetime_.ended()) return;
  if (snapshot.contains(kPageTabsArrayKey)) {
    for (const auto& tab : pageTabsArray_)
      if (tab) tab->retire();
    pageTabsArray_.clear();
    for (const QVariant& entry : snapshot.value(kPageTabsArrayKey).toList())
      if (entry.typeId() == QMetaType::QVariantMap) addButtonWithSnapshot(entry.toMap());
  }
  // Restored tabs may name pages that are not visible now, and visible pages may have no saved
  // tab; the reload settles both.
  reloadPageButtons();
  updateButtonStates();
  update();
}

// Also run by the destructor, so a second call must do nothing. The lifetime ends first, so that
// no queued reload or tab action runs while the observers and tabs are shut down.
void MBPageTabsView::prepareToBeDeleted() {
  if (lifetime_.ended()) return;
  lifetime_.end();
  observers_.clear();
  for (const auto& tab : pageTabsArray_)
    if (tab) {
      tab->prepareToBeDeleted();
      tab->hide();
    }
}
