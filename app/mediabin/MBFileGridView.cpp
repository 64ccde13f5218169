/*
 * Draws the bin's pages as tabs and grids of cells, and turns mouse, key and drag input into
 * selection, triggering and page changes. Geometry works in model coordinates that grow upward, so
 * points pass through toModel before hit testing and rectangles through toWidget before drawing.
 * Page contents are copied under the page controller's shared lock, while the selection and the
 * current page live in the bin. Changes are announced with post(), which this grid observes as
 * well, telling its own posts by their sender. Observers hand their work to the main thread, where
 * bursts of redraw requests are merged into one.
 */
#include "app/mediabin/MBFileGridView.h"

#include "app/mediabin/MBLayerController.h"
#include "app/mediabin/MBLayerQueueHost.h"
#include "app/mediabin/MBMediaBin.h"
#include "framework/datasource/DSInputNaming.h"
#include "framework/datasource/DataSourceController.h"
#include "framework/media/MediaPaths.h"
#include "framework/media/QKFile.h"
#include "framework/media/QKFileLoaderInterface.h"
#include "framework/media/QKPage.h"
#include "framework/media/QKPageController.h"
#include "framework/media/QKQTFile.h"
#include "framework/media/QKTextFile.h"
#include "framework/media/QKURLFile.h"
#include "framework/toolkit/ControllerFinder.h"
#include "framework/toolkit/ThemeDict.h"
#include "platform/foundation/Alert.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/VariantNumbers.h"
#include "app/compositor/CompositorNotifications.h"
#include "app/mediabin/MediaBinNotifications.h"
#include "framework/media/MediaNotifications.h"
#include "framework/taps/TapsNotifications.h"
#include "framework/toolkit/ThemeNotifications.h"

#include <QDrag>
#include <QDropEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPaintEvent>
#include <QRegion>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <cmath>

const QString MBFileGridView::kDragType = QStringLiteral("QKMBDragType");
const QString MBFileGridView::kSnapshotKey = QStringLiteral("gridView");

namespace G = MBGridGeometry;

namespace {

const QString kColumnsKey = QStringLiteral("numberOfColumns");
const QString kShortcutNamesKey = QStringLiteral("showShortcutNamesButton");
const QString kFileNamesKey = QStringLiteral("showFileNamesButton");

}  // namespace

// The "MediaBin" colours, read at every draw, each falling back to the
// shipped theme's.
struct MBFileGridView::Colors {
  Colors() {
    const QVariantMap dict = ThemeDict::map(ThemeDict::pluginColors(), QStringLiteral("MediaBin"));
    auto color = [&](const char* key, QColor fallback) {
      return ThemeDict::color(dict, QString::fromLatin1(key), fallback);
    };
    pageBg = color("pageBGColor", QColor::fromRgbF(0.1043f, 0.1043f, 0.1043f));
    tabBorder = color("pageLineStrokeColor", QColor::fromRgbF(0.1476f, 0.1476f, 0.1476f));
    tab = color("pageTitleBGColor", Qt::black);
    playing = color("cellPlayingColor", QColor::fromRgbF(0.0682f, 0.3534f, 0.9717f, 0.75f));
    selected = color("cellSelectColor", QColor::fromRgbF(1, 1, 1, 0.7f));
    queued = color("cellQueuedColor", QColor::fromRgbF(0.9897f, 0.8771f, 0.1864f, 0.75f));
    titleBg = color("cellTitleBG", QColor::fromRgbF(0, 0, 0, 0.75f));
    pageTitle = color("pageTitleColor", QColor::fromRgbF(0.4f, 0.4f, 0.4f));
    currentPageTitle = color("selPageTitleColor", QColor::fromRgbF(0.3837f, 0.9769f, 0.1907f));
    cellTitle = color("cellTitleColor", QColor::fromRgbF(0.7461f, 0.7461f, 0.7461f, 0.75f));
  }
  QColor pageBg, tabBorder, tab, playing, selected, queued, titleBg, pageTitle, currentPageTitle,
      cellTitle;
};

MBFileGridView::MBFileGridView(MBMediaBin* bin, MBLayerController* layers, QWidget* parent)
    : QWidget(parent), bin_(bin), layers_(layers) {
  // Lets gridForPoster recognise a notification's sender as a grid.
  liveGrids().push_back(this);
  // Qt no longer clears the widget before a paint, so paintEvent has to fill the whole exposed
  // area itself.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setFocusPolicy(Qt::StrongFocus);
  setAcceptDrops(true);
  findDataSourceController(this);
  auto redraw = [this](const Notification&) {
    MainThread::run(lifetime_, [this] { redrawSoon(); });
  };
  // The loader posts "QKFileLoaderLoadingFile" as it takes up each item: the
  // redraw that follows shows the file placed before it, so an import shows
  // file by file.
  for (const QString& name :
       {MediaNotifications::kFinishedDeletingFiles, MediaNotifications::kFileLoaderFinishedLoad,
        MediaNotifications::kFileLoaderLoadingFile,
        QString::fromLatin1(CompositorNotifications::SGStartRecording),
        QString::fromLatin1(CompositorNotifications::SGStopRecording),
        MediaNotifications::kPageListChanged,
        QString::fromLatin1(CompositorNotifications::LayerTriggerFile),
        QString::fromLatin1(CompositorNotifications::LayerSourceChange),
        QString::fromLatin1(TapsNotifications::TapReloadSTapList), MediaNotifications::kReloadAll})
    observers_.observe(name, nullptr, redraw);
  observers_.observe(
      QString::fromLatin1(MediaBinNotifications::MBVisiblePagesChanged), nullptr,
      [this](const Notification& n) {
        // Sender and info are taken out here and captured by value, because the work below may run
        // after this handler has returned.
        const bool mine = n.object == this;
        const QVariantMap info = n.userInfo;
        if (info.value(MediaBinNotifications::kReasonKey).toString() ==
            MediaBinNotifications::kFileTriggered) {
          // Triggers come in bursts from MIDI and OSC threads: one redraw serves them.
          MainThread::coalesce(&triggeredKey_, lifetime_, [this] { startLowPriorityRedraw(); });
          return;
        }
        // A selection made in another grid clears this bin's. Moved files clear it whoever posted
        // the change, this grid included.
        MainThread::run(lifetime_, [this, mine, info] {
          const QString reason = info.value(MediaBinNotifications::kReasonKey).toString();
          if (!mine && reason == MediaBinNotifications::kSelectedFilesChanged) bin_->deselectAll();
          if (!mine && reason == MediaBinNotifications::kExpandedStateChanged) recomputeSize();
          if (reason == MediaBinNotifications::kMovedFiles) bin_->deselectAll();
          startLowPriorityRedraw();
        });
      });
  // Posters come after their files, made in the background: the cells they
  // fill are drawn again, one redraw for a burst of them.
  observers_.observe(MediaNotifications::kPosterImageChanged, nullptr, [this](const Notification&) {
    MainThread::run(lifetime_, [this] { startLowPriorityRedraw(); });
  });
  observers_.observe(
      QString::fromLatin1(ThemeNotifications::RedrawPlugins), nullptr,
      [this](const Notification&) { MainThread::run(lifetime_, [this] { update(); }); });
}

MBFileGridView::~MBFileGridView() {
  // Taken off the list first, so gridForPoster cannot return a grid that is being torn down.
  std::erase(liveGrids(), this);
  prepareToBeDeleted();
}

std::vector<MBFileGridView*>& MBFileGridView::liveGrids() {
  static std::vector<MBFileGridView*> grids;
  return grids;
}

MBFileGridView* MBFileGridView::gridForPoster(const void* object) {
  // Only addresses are compared and `object` is never dereferenced, so it may be of any type.
  for (MBFileGridView* grid : liveGrids())
    if (static_cast<const void*>(grid) == object) return grid;
  return nullptr;
}

void MBFileGridView::prepareToBeDeleted() {
  // The destructor calls this as well, so a second call must do nothing.
  if (lifetime_.ended()) return;
  // Ended before the rest, so that startLowPriorityRedraw refuses new requests while observers and
  // pending calls are being removed.
  lifetime_.end();
  observers_.clear();
  MainThread::cancel(this);
}

void MBFileGridView::setNumberOfColumns(int columns) {
  numberOfColumns_ = G::clampColumns(columns);
  // Cached images were made for the old cell size.
  images_.clear();
  recomputeSize();
  update();
}

// Scrolls until the cells that the listeners cover on the current page are in view. It does
// nothing without a scroll area above the grid, or when the current page is not laid out or is
// collapsed.
void MBFileGridView::transposeChanged() {
  QScrollArea* area = nullptr;
  for (QWidget* up = parentWidget(); up && !area; up = up->parentWidget())
    area = qobject_cast<QScrollArea*>(up);
  if (!area) return;
  const int listeners = std::max(1, bin_->listenerCount());
  const int first = bin_->transpose();
  for (const G::Block& block :
       G::layout(pages(), width(), height(), numberOfColumns_, bin_->listenerCount())) {
    if (block.pageId != bin_->currentPageId() || !block.showsGrid) continue;
    // The union of the first and last covered cells: with transpose 8 and 16 listeners, cells 8
    // and 23. A listener count of 0 is treated as 1 above, so the last cell never comes before the
    // first.
    const QRectF cells =
        G::toWidget(G::cellRect(block, first, width(), numberOfColumns_), height())
            .united(G::toWidget(
                G::cellRect(block, first + listeners - 1, width(), numberOfColumns_), height()));
    // ensureVisible takes a point and margins, so the centre with half the size on each side, and
    // 2 pixels to spare, covers the whole rectangle.
    area->ensureVisible(int(cells.center().x()), int(cells.center().y()),
                        int(cells.width() / 2) + 2, int(cells.height() / 2) + 2);
    return;
  }
}

// The size is worked out now and again at the redraw, which comes after
// the change under way (a file being placed) is done.
void MBFileGridView::redrawSoon() {
  recomputeSize();
  resizeAtRedraw_ = true;
  startLowPriorityRedraw();
}

// The first request starts a 0.3 second wait and later ones join it without restarting it, so a
// steady stream of requests cannot put the redraw off for ever.
void MBFileGridView::startLowPriorityRedraw() {
  if (lifetime_.ended() || redrawPending_) return;
  redrawPending_ = true;
  MainThread::runLater(this, lifetime_, 0.3, [this] {
    // Cleared before the work, so a request made from here on schedules a new redraw.
    redrawPending_ = false;
    // redrawSoon sets this flag even when a redraw is already waiting, and that redraw then takes
    // over the resize.
    if (resizeAtRedraw_) recomputeSize();
    resizeAtRedraw_ = false;
    ++redraws_;
    update();
  });
}

// Describes the pages for the layout code. With autoClose_ the list holds exactly the current
// page, whether or not it exists, and paintEvent relies on that when it calls front(). A visible
// id without a page keeps its place, with `exists` false and no entries.
std::vector<G::Page> MBFileGridView::pages() const {
  std::vector<G::Page> list;
  QKPageController* controller = bin_->pageController();
  const long current = bin_->currentPageId();
  const std::vector<long> ids = autoClose_ ? std::vector<long>{current} : bin_->visiblePageIds();
  // One lock spans the loop, so all the entry counts belong to the same state of the pages.
  const std::shared_lock<std::shared_mutex> guard(controller->pagesLock());
  for (long id : ids) {
    const auto page = controller->lockedPageForUniqueId(id);
    G::Page p;
    p.id = id;
    p.exists = page != nullptr;
    p.expanded = bin_->pageExpanded(id);
    p.current = id == current;
    p.entryCount = page ? static_cast<int>(page->contents().size()) : 0;
    list.push_back(p);
  }
  return list;
}

// Expects model coordinates, as toModel gives them. The autoClose_ view shows one page and has its
// own hit test.
G::Hit MBFileGridView::getPageAndIndexForPoint(const QPointF& point) const {
  if (autoClose_)
    return G::autoCloseHitTest(point, bin_->currentPageId(), width(), height(), numberOfColumns_);
  return G::hitTest(point, pages(), width(), height(), numberOfColumns_, bin_->listenerCount());
}

// Makes the grid as tall as its content, but at least as tall as the scroll area's viewport.
// Content of 250.2 gives 251, or 600 in a viewport 600 high. In autoClose_ mode the content counts
// as 0, so the viewport alone decides.
void MBFileGridView::recomputeSize() {
  // A scroll area's widget is a child of the viewport, so the area itself is two levels up.
  auto* scroll =
      parentWidget() ? qobject_cast<QScrollArea*>(parentWidget()->parentWidget()) : nullptr;
  const int visibleHeight = scroll ? scroll->viewport()->height() : 0;
  int content = 0;
  if (autoClose_) {
    content = 0;
  } else {
    content = static_cast<int>(
        std::ceil(G::contentHeight(pages(), width(), numberOfColumns_, bin_->listenerCount())));
  }
  const int wanted = std::max(content, visibleHeight);
  // The minimum goes first: Qt does not resize a widget below its minimum height, so shrinking
  // past the old one would fail. A wanted height of 0 leaves the size alone.
  if (wanted > 0 && wanted != height()) setMinimumHeight(wanted), resize(width(), wanted);
}

// Returns null for a missing page, an index out of range and an empty cell alike. Callers that
// must tell these apart pass `entryCount`, which is -1 for a missing page and 0 for an empty one.
// The shared pointer keeps the file alive after the lock is released.
std::shared_ptr<QKFile> MBFileGridView::entryAt(long pageId, int index, int* entryCount) const {
  QKPageController* controller = bin_->pageController();
  const std::shared_lock<std::shared_mutex> guard(controller->pagesLock());
  const auto page = controller->lockedPageForUniqueId(pageId);
  if (entryCount) *entryCount = page ? static_cast<int>(page->contents().size()) : -1;
  if (!page || index < 0 || index >= static_cast<int>(page->contents().size())) return nullptr;
  return page->contents()[index];
}

// Picks the picture for a cell by file kind. A web file shows an icon until it has a poster, and a
// tap without one shows the missing-file image.
QImage MBFileGridView::imageForFile(const std::shared_ptr<QKFile>& file) const {
  if (!file) return {};
  switch (file->qkFileType()) {
    case QKFile::kTextKind:
      return bin_->textFileIconImage();
    case QKFile::kWebKind:
      return file->posterImage().isNull() ? bin_->urlFileIconImage() : file->posterImage();
    case QKFile::kMovieKind:
    case QKFile::kCompositionKind:
    case QKFile::kImageKind:
      // Validity decides here, not the poster: a valid file whose poster is not there yet gives a
      // null image, and the cell shows only its ground.
      return file->validFile() ? file->posterImage() : bin_->missingFileImage();
    case QKFile::kTapKind:
      return file->posterImage().isNull() ? bin_->missingFileImage() : file->posterImage();
    default:
      return {};
  }
}

// --- Drawing
// ----------------------------------------------------------------------------------------

void MBFileGridView::paintEvent(QPaintEvent* event) {
  const Colors colors;
  // drawCell reads the colours through this pointer to a local, so it may run only during a paint.
  colors_ = &colors;
  QPainter painter(this);
  const double W = width(), H = height();
  const QRect exposed = event->rect();
  painter.setClipRect(exposed);
  const QSizeF cell = G::cellSize(W, numberOfColumns_);
  const long current = bin_->currentPageId();
  QFont small = font();
  small.setPixelSize(9);
  painter.setFont(small);
  auto drawPage = [&](const G::Block& block, bool isCurrent, const QKPage::Cells& entries) {
    // Counts cells, not entries, so cells past the last entry are drawn empty.
    const int count = block.rows * G::clampColumns(numberOfColumns_);
    for (int i = 0; i < count; ++i) {
      const QRectF r = G::toWidget(G::cellRect(block, i, W, numberOfColumns_), H);
      // Widened by 2 pixels because frames are stroked along the cell's edge and can reach outside
      // it.
      if (!r.adjusted(-2, -2, 2, 2).intersects(event->rect())) continue;
      drawCell(painter, block, block.pageId, isCurrent, i,
               i < static_cast<int>(entries.size()) ? entries[i] : nullptr, H);
    }
  };
  // Copies what a page needs for drawing, so that the lock is not held while painting. A missing
  // page leaves `name` null, which the callers read as no title.
  auto contentsOf = [&](long id, QString* name, long* files) {
    QKPageController* controller = bin_->pageController();
    const std::shared_lock<std::shared_mutex> guard(controller->pagesLock());
    const auto page = controller->lockedPageForUniqueId(id);
    if (!page) return QKPage::Cells();
    if (name) *name = page->name();
    if (files) *files = static_cast<long>(page->filesOnlyContents().size());
    return page->contents();
  };
  if (autoClose_) {
    painter.fillRect(exposed, palette().window());
    QString name;
    const QKPage::Cells entries = contentsOf(current, &name, nullptr);
    // A page that exists may still have a null name and no entries, so only `exists` settles
    // whether the hint is shown.
    if (name.isNull() && entries.empty() && !pages().front().exists) {
      painter.setPen(colors.cellTitle);
      painter.drawText(
          QRectF(0, H / 2, W, H / 2), Qt::AlignHCenter | Qt::AlignTop,
          QStringLiteral("No page viewed. Use table of contents to set visible pages"));
    } else {
      // This view has no tabs, so its block is filled in by hand and hangs from the top: with a
      // height of 400 and four rows of 50, gridBottom is 199.
      G::Block block;
      block.pageId = current;
      block.rows = G::autoCloseRows(static_cast<int>(entries.size()), W, H, numberOfColumns_,
                                    bin_->listenerCount());
      block.gridHeight = block.rows * cell.height();
      block.gridBottom = H - 1 - block.gridHeight;
      block.showsGrid = true;
      drawPage(block, true, entries);
    }
  } else {
    const std::vector<G::Block> blocks =
        G::layout(pages(), W, H, numberOfColumns_, bin_->listenerCount());
    // Used both for cutting the grids out of the window colour and for filling their ground, so
    // the two always match.
    auto gridArea = [&](const G::Block& block) {
      return G::toWidget(QRectF(1, block.gridBottom + 1, W - 6, block.gridHeight), H);
    };
    // The window's colour goes only where no page's grid will cover it (a
    // pixel's overlap at the grid's edges), so that no pixel is filled twice
    // over.
    QRegion window(exposed);
    for (const G::Block& block : blocks)
      if (block.showsGrid) window -= QRegion(gridArea(block).toRect().adjusted(1, 1, -1, -1));
    for (const QRect& part : window) painter.fillRect(part, palette().window());
    for (const G::Block& block : blocks) {
      // Spans the page from just under its grid to the top of its tab. Pages outside the exposed
      // area are skipped before their contents are copied.
      const QRectF whole = G::toWidget(
          QRectF(0, block.gridBottom - 1, W, block.tabY + G::kTabHeight - block.gridBottom + 1), H);
      if (!whole.intersects(exposed)) continue;
      QString name;
      long files = 0;
      const QKPage::Cells entries = contentsOf(block.pageId, &name, &files);
      const QRectF tab = G::toWidget(QRectF(0, block.tabY, W - 5, G::kTabHeight), H);
      if (tab.intersects(exposed)) {
        painter.fillRect(tab, colors.tab);
        const QRectF box = G::toWidget(QRectF(2, block.tabY + 2, 9, 9), H);
        painter.fillRect(box, block.showsGrid ? colors.pageBg : colors.tab);
        painter.setPen(colors.tabBorder);
        painter.drawRect(box);
        if (!name.isNull()) {
          const QRectF title = G::toWidget(QRectF(15, block.tabY + 1, W - 17, 12), H);
          // Odd keys for pages: files' addresses are even.
          drawStrip(painter, quintptr(block.pageId) << 1 | 1, title,
                    QRectF(QPointF(), title.size()), G::pageTitle(name, files), Qt::transparent,
                    block.pageId == current ? colors.currentPageTitle : colors.pageTitle);
        }
        // A drag over a tab has index -1 and means the page as a whole; on a collapsed page the
        // tab is outlined.
        if (!block.showsGrid && drawDestImage_ && dragPageId_ == block.pageId && dragIndex_ < 0) {
          painter.setPen(Qt::red);
          painter.drawRect(G::toWidget(QRectF(1, block.tabY, W - 4, 11), H));
        }
      }
      if (!block.showsGrid) continue;
      painter.setPen(colors.tab);
      painter.drawRect(G::toWidget(QRectF(0, block.gridBottom, W - 4, block.gridHeight + 1), H));
      painter.fillRect(gridArea(block) & QRectF(exposed), colors.pageBg);
      drawPage(block, block.pageId == current, entries);
    }
  }
  if (bin_->listenersHardwareLearnMode())
    painter.fillRect(exposed, QColor::fromRgbF(0, 0, 1, 0.33f));
  images_.endRedraw();
}

// Draws a line of text through the image cache. All that affects its look goes into the Strip, the
// screen's pixel ratio included. `textRect` is relative to the strip's own corner. Files use their
// address as key, and page 3, for example, uses 7.
void MBFileGridView::drawStrip(QPainter& painter, quintptr key, const QRectF& rect,
                               const QRectF& textRect, const QString& text,
                               const QColor& background, const QColor& color) {
  MBGridImageCache::Strip strip;
  strip.text = text;
  strip.size = rect.size();
  strip.textRect = textRect;
  strip.flags = Qt::AlignLeft | Qt::AlignVCenter;
  strip.font = painter.font();
  strip.background = background;
  strip.color = color;
  strip.pixelRatio = painter.device()->devicePixelRatioF();
  painter.drawImage(rect.topLeft(), images_.strip(key, strip));
}

// Paints one cell from back to front: ground, poster, file name, playing or queued tint,
// selection, frame, listener frame, drop target. Each step may cover the ones before it, so the
// order decides what stays visible.
void MBFileGridView::drawCell(QPainter& painter, const G::Block& block, long pageId, bool current,
                              int index, const std::shared_ptr<QKFile>& entry, double H) {
  const Colors& theme = *colors_;
  const QSizeF cell = G::cellSize(width(), numberOfColumns_);
  const QRectF model = G::cellRect(block, index, width(), numberOfColumns_);
  const QRectF r = G::toWidget(model, H);
  const QImage* poster = nullptr;
  if (entry) {
    const QImage& image = images_.poster(entry.get(), imageForFile(entry), r.size().toSize());
    if (!image.isNull()) poster = &image;
  }
  // An opaque poster hides the cell's ground; its frame is drawn below.
  if (!poster || poster->hasAlphaChannel()) painter.fillRect(r, theme.tabBorder);
  if (entry) {
    if (poster) painter.drawImage(r.topLeft(), *poster);
    const double strip = autoClose_ ? 11 : 12;
    // Cells 20 pixels high or lower get no name, as the strip would hide most of the poster.
    if (cell.height() > 20 && showFileNames_) {
      const QRectF bottom(r.left(), r.bottom() - strip, r.width(), strip);
      drawStrip(painter, quintptr(entry.get()), bottom,
                QRectF(QPointF(), bottom.size()).adjusted(2, 0, 0, -1), entry->name(),
                theme.titleBg, theme.cellTitle);
    }
    QString layerName;
    MBLayerQueueHost* host = layers_ ? layers_->host() : nullptr;
    QColor mark;
    // Playing wins over queued, because the queue is asked only when the host does not report the
    // file as playing. Without a layer controller the cell gets neither mark.
    if (host && host->fileIsPlaying(*entry, &layerName)) {
      mark = theme.playing;
    } else if (layers_) {
      layerName = layers_->layerForFileIdInLayerQueueArray(entry->uniqueFileId());
      if (!layerName.isEmpty()) mark = theme.queued;
    }
    if (mark.isValid()) {
      painter.fillRect(r, mark);
      const QRectF top(r.left(), r.top(), r.width(), strip);
      painter.fillRect(top, theme.titleBg);
      painter.setPen(theme.cellTitle);
      painter.drawText(top.adjusted(2, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, layerName);
    }
    // Files swept over in a shift-drag look selected already, though the bin learns of them at the
    // release.
    if (bin_->isSelected(entry->uniqueFileId()) || proposed_.contains(entry->uniqueFileId()))
      painter.fillRect(r, theme.selected);
  }
  painter.setPen(theme.tabBorder);
  painter.drawRect(r);
  // The frame grows with the cell but stays between 2 and 4 pixels: a height of 400 gives 2, 900
  // gives 3, and 1600 or more gives 4.
  const double w = std::clamp(0.1 * std::sqrt(cell.height()), 2.0, 4.0);
  const bool learn = bin_->listenersHardwareLearnMode();
  const int transpose = bin_->transpose();
  const int listeners = bin_->listenerCount();
  // Listeners map to consecutive cells of the current page, starting at the transpose: 16
  // listeners at transpose 8 cover cells 8 to 23.
  if (current && index >= transpose && index < transpose + listeners) {
    painter.setPen(QPen(learn ? Qt::blue : QColor(255, 140, 0), w));
    // Inset by half the pen's width on each side, so that the thick stroke stays inside the
    // rectangle.
    painter.drawRect(r.translated(1, -1).adjusted(w / 2, w / 2, -w / 2, -w / 2));
    if ((showShortcutNames_ || learn) && cell.height() >= 9) {
      const QString name = bin_->listenerName(index - transpose);
      QFont label = painter.font();
      // A single character gets 0.9 of the height left after 9 pixels, longer names 0.5, and
      // neither goes below 9. In a cell 49 high that makes 36 or 20.
      const double large = std::max((cell.height() - 9) * 0.9, 9.0);
      const double smallSize = std::max((cell.height() - 9) * 0.5, 9.0);
      label.setPixelSize(static_cast<int>(name.size() > 1 ? smallSize : large));
      // Without the save and restore the label's font would leak into later cells, whose name
      // strips use the painter's font.
      painter.save();
      painter.setFont(label);
      painter.setPen(Qt::black);
      const QPointF at(r.left() + 3 + w, r.bottom() - 3 - w);
      // A black copy, 2 pixels off, goes underneath so that the label stays readable on any
      // poster.
      painter.drawText(at + QPointF(2, 2), name);
      painter.setPen(learn ? Qt::blue : QColor(255, 140, 0));
      painter.drawText(at, name);
      painter.restore();
    }
  }
  if (drawDestImage_ && dragPageId_ == pageId && dragIndex_ == index) {
    painter.setPen(QPen(Qt::red, w));
    painter.drawRect(r.translated(1, -1).adjusted(w / 2, w / 2, -w / 2, -w / 2));
  }
}

// --- Interaction
// ------------------------------------------------------------------------------------

void MBFileGridView::post(const QString& reason, long pageId, long fileId) {
  QVariantMap info{{QStringLiteral("BinId"), qint64(bin_->uniqueID())},
                   {MediaBinNotifications::kReasonKey, reason}};
  if (reason != MediaBinNotifications::kMovedFiles)
    info.insert(QStringLiteral("PageId"), qint64(pageId));
  if (fileId != -1) info.insert(QStringLiteral("FileId"), qint64(fileId));
  NotificationCenter::defaultCenter().post(
      QString::fromLatin1(MediaBinNotifications::MBVisiblePagesChanged), this, info);
}

std::vector<long> MBFileGridView::selectedIdsArray() const { return bin_->selectedIds(); }

// Records the press for the move and release handlers, then acts on what was hit. Some branches
// post for themselves and return; the others set `prepared`, and the end of the method posts once
// and resizes.
void MBFileGridView::mousePressEvent(QMouseEvent* event) {
  bin_->gridMouseDown();
  const Qt::KeyboardModifiers mods = event->modifiers();
  shiftOnClick_ = mods & Qt::ShiftModifier;
  optionOnClick_ = mods & Qt::AltModifier;
  cmdOnClick_ = mods & Qt::ControlModifier;
  // On macOS, Qt reports the Control key as Meta and Command as Control, so a Control-click opens
  // the menu there.
  const bool control = (mods & Qt::MetaModifier) || event->button() == Qt::RightButton;
  mouseDownPageId_ = mouseDownFileId_ = -1;
  mouseDownGridIndex_ = -1;
  mouseDownPoint_ = G::toModel(event->position(), height());
  const G::Hit hit = getPageAndIndexForPoint(mouseDownPoint_);
  QString prepared;
  if (hit.item == G::Hit::None) {
    bin_->deselectAll();
    post(MediaBinNotifications::kSelectedFilesChanged, -1);
    update();
    return;
  }
  mouseDownPageId_ = hit.pageId;
  if (hit.item == G::Hit::DisclosureTriangle) {
    const bool expanded = !bin_->pageExpanded(hit.pageId);
    bin_->setPageExpanded(hit.pageId, expanded);
    if (expanded && autoClose_) bin_->setCurrentPageId(hit.pageId);
    prepared = MediaBinNotifications::kExpandedStateChanged;
  } else if (hit.item == G::Hit::PageTab) {
    // Qt's default double-click handler calls mousePressEvent, which is how such an event arrives
    // here. The toggle comes first, so a double-click that collapses the page does not go on to
    // make it current below.
    if (event->type() == QEvent::MouseButtonDblClick) {
      bin_->setPageExpanded(hit.pageId, !bin_->pageExpanded(hit.pageId));
      prepared = MediaBinNotifications::kExpandedStateChanged;
    }
    if (bin_->pageExpanded(hit.pageId)) {
      bin_->setCurrentPageId(hit.pageId);
      prepared = MediaBinNotifications::kExpandedStateChanged;
    }
  } else if (hit.item == G::Hit::Grid) {
    // The transpose counts cells of the current page, so it starts again at 0 when the page
    // changes.
    if (bin_->currentPageId() != hit.pageId) {
      bin_->setCurrentPageId(hit.pageId);
      bin_->justSetTranspose(0);
    }
    int count = -1;
    const std::shared_ptr<QKFile> entry = entryAt(hit.pageId, hit.index, &count);
    // Kept for empty cells too, since the menu's actions need to know which cell to fill; it stays
    // -1 if the page has gone.
    if (count >= 0) mouseDownGridIndex_ = hit.index;
    if (control) {
      menuPageId_ = hit.pageId;
      menuGridIndex_ = mouseDownGridIndex_;
      menuOnFile_ = entry != nullptr;
      // A right-click on an unselected file makes it the selection, or adds it with Shift. On a
      // selected file the whole selection stays, so the menu acts on all of it.
      if (entry && !bin_->isSelected(entry->uniqueFileId())) {
        if (!shiftOnClick_) bin_->deselectAll();
        bin_->setSelected(entry->uniqueFileId(), true);
      }
      if (menus_) menus_->reloadAvailableTapsMethod();
      update();
      // The menu opens once this event has been handled.
      const QPoint global = event->globalPosition().toPoint();
      // With `this` as context, Qt drops the call if the grid is destroyed first.
      QTimer::singleShot(10, this, [this, global] { doRightMouseDown(global); });
      return;
    }
    if (!entry) {
      bin_->deselectAll();
      prepared = MediaBinNotifications::kSelectedFilesChanged;
    } else {
      const long id = entry->uniqueFileId();
      mouseDownFileId_ = id;
      const auto* movie = dynamic_cast<const QKQTFile*>(entry.get());
      // Shift toggles the file at once and triggers nothing. Moving on with the button down starts
      // the sweep in mouseMoveEvent.
      if (shiftOnClick_) {
        bin_->setSelected(id, !bin_->isSelected(id));
        post(MediaBinNotifications::kSelectedFilesChanged, hit.pageId, id);
        update();
        return;
      } else if (cmdOnClick_ || bin_->isSelected(id)) {
        bin_->setSelected(id, true);
        // Returns when the drag is over, so kMovedFiles is posted after the drop, and observing it
        // clears the selection.
        startSelectedDrag();
        prepared = MediaBinNotifications::kMovedFiles;
      } else if (movie && !movie->recSourceName().isEmpty()) {
        return;  // a recording in progress: its own toggle stops it
      } else if (entry->validFile()) {
        bin_->deselectAll();
        if (layers_) layers_->triggerThisFile(id);
        prepared = MediaBinNotifications::kSelectedFilesChanged;
      } else {
        return;
      }
    }
  }
  // Empty after a single click on a collapsed page's tab, which changes nothing.
  if (!prepared.isEmpty()) {
    post(prepared, hit.pageId);
    recomputeSize();
    update();
  }
}

// Sweeps out a range of files while Shift is held, always on the page where the press began. For a
// press on cell 5 of a page with 12 entries, moving to cell 2 proposes 2 to 5, moving above the
// page 0 to 5, and moving below it 5 to 11.
void MBFileGridView::mouseMoveEvent(QMouseEvent* event) {
  if (!shiftOnClick_ || mouseDownPageId_ == -1) return;
  int count = -1;
  entryAt(mouseDownPageId_, 0, &count);
  if (count < 0) return;
  const QPointF point = G::toModel(event->position(), height());
  const G::Hit hit = getPageAndIndexForPoint(point);
  // An empty range, which stands if no case below sets it.
  int from = 0, to = -1;
  if (hit.pageId == mouseDownPageId_) {
    if (hit.item == G::Hit::PageTab) {
      to = mouseDownGridIndex_;
    } else if (hit.item == G::Hit::Grid) {
      const int index = std::min(hit.index, count - 1);
      from = std::min(mouseDownGridIndex_, index);
      to = std::max(mouseDownGridIndex_, index);
    }
  } else if (point.y() > mouseDownPoint_.y()) {
    to = mouseDownGridIndex_;
  } else {
    from = mouseDownGridIndex_;
    to = count - 1;
  }
  // Built anew at each move, so files drop out again when the sweep shrinks.
  proposed_.clear();
  // A press on the tab leaves the start index at -1, which becomes 0 here: sweeping from the tab
  // to cell 3 takes 0 to 3. Empty cells in the range are passed over.
  for (int i = std::max(0, from); i <= to; ++i)
    if (const auto file = entryAt(mouseDownPageId_, i)) proposed_.insert(file->uniqueFileId());
  update();
}

void MBFileGridView::mouseReleaseEvent(QMouseEvent*) {
  // The swept files are added to the selection one by one but announced with a single post.
  // Resetting the press state afterwards ends the sweep.
  if (shiftOnClick_ && !proposed_.isEmpty()) {
    for (long id : proposed_) bin_->setSelected(id, true);
    proposed_.clear();
    post(MediaBinNotifications::kSelectedFilesChanged, mouseDownPageId_);
    update();
  }
  mouseDownPageId_ = mouseDownFileId_ = -1;
  mouseDownGridIndex_ = -1;
}

void MBFileGridView::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Backspace || event->key() == Qt::Key_Delete) {
    openConfirmDeletePanel();
  } else if (event->key() == Qt::Key_Escape) {
    bin_->deselectAll();
    update();
  } else {
    passKeyToControlData(event);
  }
}

// Releases go too, so that a key's data source falls back to 0.
void MBFileGridView::keyReleaseEvent(QKeyEvent* event) {
  // The presses of these two keys were not passed on, so their releases are held back as well.
  if (event->key() != Qt::Key_Backspace && event->key() != Qt::Key_Delete)
    passKeyToControlData(event);
}

// Keys still reach their bound controls while the grid has the focus.
void MBFileGridView::passKeyToControlData(QKeyEvent* event) {
  // The lookup is tried again and the pointer tested once more below, so this key still gets
  // through if the controller is found at once.
  if (!dataSourceController_) {
    Log::line(QStringLiteral("\t\terror: dataSourceController is NIL"));
    findDataSourceController(this);
  }
  if (dataSourceController_) dataSourceController_->inputNaming().keyDown(event);
}

// Anything selected in the bin brings up the file menu, even for a click on an empty cell. The
// empty-cell menu therefore needs both an empty cell and no selection.
QMenu* MBFileGridView::menuForLastRightClick() const {
  if (!menus_) return nullptr;
  if (menuOnFile_ || !bin_->selectedIds().empty()) return menus_->loadedCellMenu();
  return menus_->emptyCellMenu();
}

void MBFileGridView::doRightMouseDown(const QPoint& globalPos) {
  // The menu opens a moment after the click, and the page may have been deleted by then.
  if (!bin_->pageController()->pageForUniqueId(menuPageId_)) return;
  QMenu* menu = menuForLastRightClick();
  if (!menu) {
    if (!menuOnFile_ && bin_->selectedIds().empty())
      Log::line(QStringLiteral("\t\terr: empty cell menu was nil!"));
    return;
  }
  menu->popup(globalPos);
}

// Triggers the files in the selection's order. Without a layer controller nothing is triggered,
// but the selection is still cleared.
void MBFileGridView::triggerSelectedFiles() {
  for (long id : bin_->selectedIds())
    if (layers_) layers_->triggerThisFile(id);
  bin_->deselectAll();
  update();
}

// Deletes without asking; the Delete and Backspace keys go through openConfirmDeletePanel instead.
void MBFileGridView::deleteSelectedFiles() {
  bin_->pageController()->deleteFilesWithIds(bin_->selectedIds(), true);
  bin_->deselectAll();
  recomputeSize();
  update();
}

void MBFileGridView::loadFilesToPageWithSheet() {
  // Page and cell were stored at the right-click. If the page has gone, the request is logged and
  // dropped.
  const auto page = bin_->pageController()->pageForUniqueId(menuPageId_);
  if (!page)
    Log::line(QStringLiteral("\t\terr: attempted to load files by sheet to nil page"));
  else if (QKFileLoaderInterface* loader = bin_->fileLoader())
    loader->loadWithOpenPanelToFolder(page.get(), menuGridIndex_, false, window());
  bin_->deselectAll();
  update();
}

void MBFileGridView::groupSelectionOnNewPage() {
  QKPageController* controller = bin_->pageController();
  // Read before the page is added, as the ids are needed for the move and the selection is cleared
  // afterwards. If no page can be made, the selection stays as it was.
  const std::vector<long> ids = bin_->selectedIds();
  const auto page = controller->addBlankPage();
  if (!page) return;
  const long pageId = page->uniqueFileId();
  bin_->setPageExpanded(pageId, true);
  controller->moveFilesWithIds(ids, page, 0, true);
  bin_->deselectAll();
  post(MediaBinNotifications::kExpandedStateChanged, pageId);
  recomputeSize();
  redrawSoon();
}

void MBFileGridView::recordVideoInputSelected(const QString& inputName) {
  // The name can also be the menu's "<all>" entry, which is passed on unchanged.
  bin_->pageController()->recordVideoInputNamed(inputName, menuPageId_, menuGridIndex_);
  recomputeSize();
  redrawSoon();
}

void MBFileGridView::addTapMenuItemSelected(const QString& tapName) {
  bin_->pageController()->addTapNamed(tapName, menuPageId_, menuGridIndex_);
  recomputeSize();
  redrawSoon();
}

void MBFileGridView::closeGapAtClickLocation() {
  bin_->pageController()->closeGapAtIndex(menuGridIndex_, menuPageId_);
  // The file positions after the gap have changed, and this reason makes observing grids clear
  // their selection.
  post(MediaBinNotifications::kMovedFiles, menuPageId_);
  recomputeSize();
  redrawSoon();
}

void MBFileGridView::closeAllGapsOnPage() {
  bin_->pageController()->closeAllGapsOnPageWithId(menuPageId_);
  post(MediaBinNotifications::kMovedFiles, menuPageId_);
  recomputeSize();
  redrawSoon();
}

void MBFileGridView::addEmptyTextFileMenuItemSelected() {
  bin_->pageController()->addBlankTextFileToPageWithId(menuPageId_, menuGridIndex_);
  recomputeSize();
  redrawSoon();
}

void MBFileGridView::addURLFileMenuItemSelected() {
  bin_->pageController()->addNewURLFileToPageWithId(menuPageId_, menuGridIndex_);
  recomputeSize();
  redrawSoon();
}

void MBFileGridView::openConfirmDeletePanel() {
  // Taken before the question, so the files deleted are the ones that were counted in it.
  const std::vector<long> ids = bin_->selectedIds();
  if (ids.empty()) return;
  // Deleting without asking would lose the performer's entries unseen.
  if (bin_->willFullscreenHideAModal()) {
    Log::line(QStringLiteral("\t\terr: not deleting %1 files while fullscreen hides the question")
                  .arg(ids.size()));
    return;
  }
  const int answer =
      Alert::show(QStringLiteral("Warning!"),
                  QStringLiteral("Are you sure you want to delete %1 files?").arg(ids.size()),
                  {QStringLiteral("Yes"), QStringLiteral("Cancel")}, 1);
  // 0 is the position of "Yes" in the list; any other answer deletes nothing.
  if (answer != 0) return;
  bin_->pageController()->deleteFilesWithIds(ids, true);
  bin_->deselectAll();
  recomputeSize();
  update();
}

// Puts the selected ids where the receiving grid will look for them. With nothing selected the old
// list is removed, so an earlier drag's files cannot be dropped again.
bool MBFileGridView::prepareDragContents() {
  const std::vector<long> ids = bin_->selectedIds();
  if (ids.empty()) {
    dragContents_.remove(QStringLiteral("uniqueIdArray"));
    return false;
  }
  QVariantList list;
  for (long id : ids) list << qint64(id);
  dragContents_.insert(QStringLiteral("uniqueIdArray"), list);
  return true;
}

void MBFileGridView::startSelectedDrag() {
  if (!prepareDragContents()) return;
  auto* mime = new QMimeData();
  // The data is empty because the format is just a mark; performDrop reads the ids from the source
  // grid itself.
  mime->setData(kDragType, QByteArray());
  auto* drag = new QDrag(this);
  // The drag takes ownership of the mime data, and Qt deletes the drag object, so neither is freed
  // here.
  drag->setMimeData(mime);
  QPixmap image(80, 60);
  image.fill(Qt::transparent);
  drag->setPixmap(image);
  // The Option key's state at the press decides which action is offered. exec() blocks until the
  // drag ends.
  drag->exec(optionOnClick_ ? Qt::CopyAction : Qt::MoveAction);
}

// Handles a drop of grid entries, of local files or of web addresses at a point in model
// coordinates. A drop on a tab uses index -1, and one outside the pages has no target page.
bool MBFileGridView::performDrop(const QMimeData* mime, const QPointF& point, const QObject* source,
                                 bool copy) {
  const G::Hit hit = getPageAndIndexForPoint(point);
  dragPageId_ = hit.pageId;
  dragIndex_ = hit.item == G::Hit::Grid ? hit.index : -1;
  QKPageController* controller = bin_->pageController();
  const auto page = hit.item == G::Hit::None ? nullptr : controller->pageForUniqueId(hit.pageId);
  // Cleared before the early returns below, so the red outline goes away however the drop turns
  // out.
  drawDestImage_ = false;
  update();
  if (!mime) return true;
  if (mime->hasFormat(kDragType)) {
    const auto* grid = qobject_cast<const MBFileGridView*>(source);
    // The source is null for a drag from another program, and the cast gives null for other
    // widgets; there are no ids to read in either case.
    if (!grid || !page) return true;
    std::vector<long> ids;
    for (const QVariant& id : grid->dragContents().value(QStringLiteral("uniqueIdArray")).toList())
      ids.push_back(id.toLongLong());
    if (copy)
      controller->copyFilesWithIds(ids, page, dragIndex_);
    else
      controller->moveFilesWithIds(ids, page, dragIndex_, true);
    recomputeSize();
    return true;
  }
  if (!mime->hasUrls()) return true;
  // One drop can hold both kinds: local paths go to the file loader's queue, while other valid
  // addresses become URL files below.
  QStringList paths = MediaPaths::droppedLocalPaths(mime->urls());
  std::vector<QUrl> web;
  for (const QUrl& url : mime->urls())
    if (!url.isLocalFile() && url.isValid()) web.push_back(url);
  if (!paths.isEmpty()) {
    // Files land on the page in name order whatever order they were dropped in: "b.mov" and
    // "A.mov" are queued as A, then b.
    std::sort(paths.begin(), paths.end(), [](const QString& a, const QString& b) {
      return QString::compare(a, b, Qt::CaseInsensitive) < 0;
    });
    if (!page)
      Log::line(QStringLiteral("\t\terr: dest page was nil"));
    else if (QKFileLoaderInterface* loader = bin_->fileLoader())
      loader->addTheseFilesToQueue(paths, page.get(), dragIndex_, false);
  }
  for (const QUrl& url : web) {
    auto file = QKURLFile::createWithURLString(bin_->compositor(), url.toString());
    // An address that yields no file is skipped, and the rest still go in.
    if (!file) continue;
    controller->addObjects({file}, page, dragIndex_);
    if (QKFileLoaderInterface* loader = bin_->fileLoader()) loader->createThumbnailForURLFile(file);
  }
  recomputeSize();
  return true;
}

void MBFileGridView::dragEnterEvent(QDragEnterEvent* event) {
  const QMimeData* mime = event->mimeData();
  // Ignoring the event here refuses the drag, so other kinds of data are turned away before any
  // outline is drawn.
  if (!mime->hasFormat(kDragType) && !mime->hasUrls()) return event->ignore();
  drawDestImage_ = true;
  // Sets the target and the action at once, so the outline is right before the first move.
  dragMoveEvent(event);
}

void MBFileGridView::dragMoveEvent(QDragMoveEvent* event) {
  const G::Hit hit = getPageAndIndexForPoint(G::toModel(event->position(), height()));
  dragPageId_ = hit.pageId;
  dragIndex_ = hit.item == G::Hit::Grid ? hit.index : -1;
  update();
  // Read at each move, so pressing or letting go of Alt in mid-drag switches between copying and
  // moving.
  event->setDropAction(event->modifiers() & Qt::AltModifier ? Qt::CopyAction : Qt::MoveAction);
  event->accept();
}

void MBFileGridView::dragLeaveEvent(QDragLeaveEvent*) {
  drawDestImage_ = false;
  update();
}

void MBFileGridView::dropEvent(QDropEvent* event) {
  // Alt held at the moment of the drop also makes it a copy, even if the event's action is a move.
  const bool copy = event->dropAction() == Qt::CopyAction || (event->modifiers() & Qt::AltModifier);
  performDrop(event->mimeData(), G::toModel(event->position(), height()), event->source(), copy);
  event->acceptProposedAction();
}

// --- Snapshot
// -----------------------------------------------------------------------------------------

QVariantMap MBFileGridView::createSnapshot() const {
  // The two switches are stored as 1 and 0, the form loadSnapshot compares against.
  return {{kColumnsKey, numberOfColumns_},
          {kShortcutNamesKey, showShortcutNames_ ? 1 : 0},
          {kFileNamesKey, showFileNames_ ? 1 : 0}};
}

// Restores the settings from createSnapshot. A value that is absent or not a number leaves its
// setting as it is. A column count of 0 or less becomes 1 before setNumberOfColumns clamps it, and
// a switch is on only when its number is 1.
void MBFileGridView::loadSnapshot(const QVariantMap& snapshot) {
  const QVariant columns = snapshot.value(kColumnsKey);
  if (VariantNumbers::isNumber(columns))
    setNumberOfColumns(columns.toInt() > 0 ? columns.toInt() : 1);
  const QVariant names = snapshot.value(kShortcutNamesKey);
  if (VariantNumbers::isNumber(names, true)) showShortcutNames_ = names.toInt() == 1;
  const QVariant files = snapshot.value(kFileNamesKey);
  if (VariantNumbers::isNumber(files, true)) showFileNames_ = files.toInt() == 1;
  recomputeSize();
  update();
}
