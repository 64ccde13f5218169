/*
 * Keeps a web page in a hidden window on the main thread and turns its pictures into the layer's
 * texture. Each rendered frame of the current source asks the main thread to check the page's size
 * and scroll position, then uploads the view's picture if it is a new one. Addresses come from the
 * panel's field, a file or a snapshot and meet in loadAddress, while web archives go straight to
 * the view. When a load starts, triggering_ and blanking_ tell whether it belongs to the current
 * file, to an eject, or to navigation that drops the file.
 */
#include "app/sources/WebSource.h"

#include "app/compositor/Layer.h"
#include "app/sources/QKFavIconDisplay.h"
#include "app/sources/QKWebWindow.h"
#include "app/sources/SourceFileLookup.h"
#include "app/sources/SourceRouting.h"
#include "app/sources/WebGLPreview.h"
#include "app/sources/WebSourceRules.h"
#include "framework/controls/QKButton.h"
#include "framework/media/MediaNotifications.h"
#include "framework/media/QKURLFile.h"
#include "framework/params/CIPositionElement.h"
#include "framework/render/DeferredReleaseArrays.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/NotificationCenter.h"
#include "app/sources/SourcesNotifications.h"

#include <QLineEdit>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>

const QString WebSource::kSourceType = QStringLiteral("webSource");

namespace {
const QString kUrlKey = QStringLiteral("urlTextField");
const QString kFileIdKey = QStringLiteral("sourceFileID");
const QString kPositionKey = QStringLiteral("renderPositionElement");
const QString kBackKey = QStringLiteral("backButton");
const QString kFwdKey = QStringLiteral("fwdButton");
const QString kUseCustomRes = QStringLiteral("useCustomResForURL");
const QString kHorRes = QStringLiteral("urlHorRes");
const QString kVertRes = QStringLiteral("urlVertRes");

// Shared by all web sources. Atomic because the render thread stores the limit while the size
// fields read it on the main thread.
std::atomic<int> maxTexture{8192};

std::optional<int> intValue(const QVariant& value) { return SourceSizeFields::storedInt(value); }

// The handle is moved into the deferred list instead of being freed here, and the caller is left
// with an empty one. An empty handle adds nothing to the list.
void releaseLater(gl::TextureHandle& texture) {
  if (texture)
    DeferredReleaseArrays::shared().addBuffer(
        std::make_shared<gl::TextureHandle>(std::move(texture)));
  texture = {};
}

QKButton* navButton(QWidget* parent, const QString& title, const QRect& frame) {
  auto* button = new QKButton(parent);
  button->setTitle(title);
  button->setTitle2(title);
  button->setButtonType(0);
  // The action drives the page, which is a main thread widget.
  button->setTriggerOnMain(true);
  button->setGeometry(frame);
  return button;
}
}  // namespace

WebSource::WebSource(const QString& name, Layer* layer) : VidSourceObject(name, layer) {
  makePanel();
  // The null sender means no filter here, so urlFileParamsUpdated itself compares the object with
  // the current file.
  observers_.observe(QString::fromLatin1(SourcesNotifications::FileMoviePropsUpdated), nullptr,
                     [this](const Notification& n) { urlFileParamsUpdated(n.object); });
}

WebSource::~WebSource() {
  if (!deleted()) prepareToBeDeleted();
  MainThread::cancel(this);
  {
    // The render thread uses the view under this lock, so a frame that is busy with it finishes
    // before the view and its window go.
    std::lock_guard<std::mutex> lock(viewMutex_);
    delete view_.data();
    window_.reset();
  }
  delete preview_.data();
  releaseLater(texture_);
}

int WebSource::maxTextureSize() { return maxTexture.load(); }

// The panel: back, forward, the icon and the address on top; the size
// fields; the preview; the position at the bottom.
void WebSource::makePanel() {
  auto* panel = new QWidget;
  panel->resize(320, 300);
  backButton_ = navButton(panel, QStringLiteral("<"), QRect(4, 4, 24, 18));
  fwdButton_ = navButton(panel, QStringLiteral(">"), QRect(30, 4, 24, 18));
  for (QKButton* button : {backButton_.data(), fwdButton_.data()}) {
    button->setTarget(lifetime_.target());
    button->setAction([this, button](QKButtonCell&) { navButtonUsed(button); });
  }
  favIcon_ = new QKFavIconDisplay(panel);
  favIcon_->setGeometry(58, 4, 18, 18);
  urlField_ = new QLineEdit(panel);
  urlField_->setGeometry(80, 3, 236, 20);
  // The field is also the context object, so the connection ends with it.
  QObject::connect(urlField_, &QLineEdit::returnPressed, urlField_, [this] { urlTextFieldUsed(); });

  sizeFields_.build(panel, {QRect(4, 28, 40, 18), QRect(46, 28, 56, 18), QRect(108, 28, 44, 18),
                            QRect(154, 28, 56, 18)});
  for (QLineEdit* field : {sizeFields_.width(), sizeFields_.height()})
    QObject::connect(field, &QLineEdit::editingFinished, field,
                     [this, field] { resolutionTextFieldUsed(field); });

  preview_ = new WebGLPreview(panel);
  preview_->setGeometry(4, 50, 312, 162);
  preview_->setWebSource(this);
  // The top left of the page.
  position_ = CIPositionElement::create(QRectF(4, 216, 312, 80), panel, QSizeF(1, 1));
  if (position_) position_->setPointValue(QPointF(0, 0));
  setView(panel);
}

bool WebSource::isCurrentSource() const { return layer() && layer()->currentSource() == this; }

QWidget* WebSource::renderWindow() const { return window_.get(); }

// An archive stored on disk answers with its file path, other web entries with their address.
// Without a file, or with a file of another kind, the path is empty.
QString WebSource::currentPath() const {
  auto file = std::dynamic_pointer_cast<QKURLFile>(currentFile_.load());
  if (!file) return {};
  if (file->webArchive() && !file->fullPath().isEmpty()) return file->fullPath();
  return file->urlString().isEmpty() ? QString() : file->urlString();
}

// --- The page window -------------------------------------------------------------------------

void WebSource::prepareWebViewsIfNeeded() {
  if (deleted()) return;
  if (!window_ || !view_) {
    // The render thread tests view_ under the same lock, so it sees no half-made window or view.
    std::lock_guard<std::mutex> lock(viewMutex_);
    if (!window_) window_.reset(QKWebWindow::create());
    if (!view_) {
      view_ = new QKWebView(window_.get());
      view_->setGeometry(0, 0, 320, 240);
      // These handlers use the view as context and end with it. A load start decides what becomes
      // of the current file; its end and a new icon only refresh what is shown.
      QObject::connect(view_->page(), &QWebEnginePage::loadingChanged, view_,
                       [this](const QWebEngineLoadingInfo& info) {
                         if (info.status() == QWebEngineLoadingInfo::LoadStartedStatus)
                           provisionalLoadStarted(info.url());
                       });
      QObject::connect(view_, &WebView::loadEnded, view_,
                       [this](const WebLoadOutcome&) { loadFinished(); });
      QObject::connect(view_->page(), &QWebEnginePage::iconChanged, view_,
                       [this](const QIcon&) { updateFavIcon(); });
    }
    window_->show();  // drawn, never on screen
  }
  const QSize size = renderSize();
  // The layer takes the page's size only while this source is the one it shows; otherwise it would
  // be resized for a page nobody sees.
  if (isCurrentSource() && layer()->layerSize() != QSizeF(size))
    layer()->setLayerSize(QSizeF(size));
  const bool resize = window_->size() != size || view_->size() != size;
  // The exchange lets one resize wait at a time. The call that queues it leaves scrolling to
  // mainThreadResize, because the scroll origin depends on the new size.
  if (resize && !pendingResizeCall_.exchange(true)) {
    MainThread::post(lifetime_, [this] { mainThreadResize(); });
    return;
  }
  scrollIfNeeded();
}

void WebSource::mainThreadResize() {
  if (!view_) {
    pendingResizeCall_.store(false);
    return;
  }
  // The size is read again here, so a change made after the call was queued is applied too.
  const QSize size = renderSize();
  if (window_->size() != size) window_->setGeometry(0, 0, size.width(), size.height());
  if (view_->size() != size) view_->setGeometry(0, 0, size.width(), size.height());
  scrollIfNeeded();
  // Each way out clears the flag; if it stayed set, no later resize would be queued.
  pendingResizeCall_.store(false);
}

// The part of a larger page the position picks; the same arithmetic gives
// the wanted and the applied point, so a settled page asks for nothing.
void WebSource::scrollIfNeeded() {
  // Without a document there is no page size to scroll within; loadFinished calls this again once
  // the page is there.
  if (!view_ || !view_->hasDocument() || !position_) return;
  const QSizeF page = view_->getPageSize();
  const QPointF position = position_->pointValue();
  const QPoint wanted = WebSourceRules::scrollOrigin(page, QSizeF(renderSize()), position);
  const QPointF shown = view_->documentVisibleRect().topLeft();
  if (wanted == shown.toPoint()) return;
  view_->page()->runJavaScript(
      QStringLiteral("window.scrollTo(%1, %2);").arg(wanted.x()).arg(wanted.y()));
}

void WebSource::askMainThreadToCheck() {
  // Frames may come faster than the main thread gets to them, so one check stands for all those
  // asked for meanwhile. The flag drops before the check runs, and a frame rendered during it can
  // queue the next.
  if (checkPending_.exchange(true)) return;
  MainThread::post(lifetime_, [this] {
    checkPending_.store(false);
    prepareWebViewsIfNeeded();
  });
}

// --- The frame -----------------------------------------------------------------------------

void WebSource::render(const gl::DisplayLink::Frame&) {
  if (deleted() || !isCurrentSource()) return;
  // A function-local static runs the query once per process. It sits here because reading the
  // limit needs the render thread's current GL context.
  static const bool queried = [] {
    if (QOpenGLContext* context = QOpenGLContext::currentContext()) {
      GLint size = 0;
      context->functions()->glGetIntegerv(GL_MAX_TEXTURE_SIZE, &size);
      if (size > 0) maxTexture.store(size);
    }
    return true;
  }();
  (void)queried;
  askMainThreadToCheck();
  // Only tried, so a frame does not wait while the main thread makes or deletes the view. A
  // skipped frame keeps showing the texture it has.
  std::unique_lock<std::mutex> lock(viewMutex_, std::try_to_lock);
  if (!lock.owns_lock() || !view_) return;
  QKWebView::Picture picture = view_->render();  // queues a grab on the main thread
  // Released before the conversion and upload, which need only the picture and would otherwise
  // hold up the main thread.
  lock.unlock();
  if (!picture) {
    Log::limited(QStringLiteral("WebSource.rep"), QStringLiteral("\t\terr: rep was nil"));
    return;
  }
  if (picture->width() < 1 || picture->height() < 1) {
    Log::limited(QStringLiteral("WebSource.repSize"),
                 QStringLiteral("\t\terr: webview's rep sized %1 x %2")
                     .arg(picture->width())
                     .arg(picture->height()));
    return;
  }
  // An unchanged page ends here, without a conversion or an upload.
  if (picture == lastPicture_) return;
  lastPicture_ = picture;
  gl::TextureHandle made = uploader_.upload(gl::PixelUploader::toStraightRGBA(*picture));
  if (!made) {
    Log::limited(QStringLiteral("WebSource.texture"),
                 QStringLiteral("\t\terr creating texture: 0 "));
    return;
  }
  // The old texture goes only after the new one exists, so a failed upload leaves the last picture
  // on the layer.
  releaseLater(texture_);
  texture_ = std::move(made);
  uploads_.fetch_add(1);
  // A new picture comes only when the page drew: the preview shows each
  // (its repaints are coalesced).
  if (preview_) preview_->pictureChanged();
}

gl::TextureHandle WebSource::currentTexture() {
  // The texture is kept while the frame is black; provisionalLoadStarted lifts the black when the
  // next real load begins.
  if (blackFrame()) return {};
  return texture_;
}

// --- Loading -------------------------------------------------------------------------------

void WebSource::refresh() { urlTextFieldUsed(); }

// A typed or pasted address is taken, and shown, as a set file can hold
// it: percent-encoded, it names the same page, and a lone surrogate no
// longer hides the scheme it was typed with.
void WebSource::urlTextFieldUsed() {
  if (deleted() || !urlField_) return;
  const QString typed = QKURLFile::storableAddress(urlField_->text());
  if (typed != urlField_->text()) urlField_->setText(typed);
  const std::optional<QString> address = WebSourceRules::addressFromTyped(typed);
  if (!address) return;  // an empty field loads nothing
  // Makes the view first, since loadAddress does nothing without one. triggering_ is not set here,
  // so the start of this load drops a file that is still current.
  prepareWebViewsIfNeeded();
  loadAddress(*address);
  updateFavIcon();
}

void WebSource::loadAddress(const QString& address) {
  if (view_ && !view_->loadAddress(QUrl(address)))
    Log::line(QStringLiteral("\t\terr: the web source cannot load %1").arg(address));
}

void WebSource::navButtonUsed(QKButton* sender) {
  if (!view_ || !sender) return;
  if (sender == fwdButton_)
    view_->forward();
  else if (sender == backButton_)
    view_->back();
}

// Text that is no number reads as 0 and is raised to the smallest size, 4 for the width and 1 for
// the height. A width of 1023 becomes 1020, and the field is rewritten to show it. Only the wanted
// size is stored; the page follows at the next prepareWebViewsIfNeeded.
void WebSource::resolutionTextFieldUsed(QLineEdit* sender) {
  if (!sender) return;
  const int typed = sender->text().toInt();
  if (sender == sizeFields_.width()) {
    const int width = WebSourceRules::renderWidth(typed, maxTextureSize());
    // The text is compared as well, so "0640" turns into "640" although the number is the same.
    if (width != typed || sender->text() != QString::number(width))
      sender->setText(QString::number(width));
    renderWidth_.store(width);
  } else if (sender == sizeFields_.height()) {
    const int height = WebSourceRules::renderHeight(typed, maxTextureSize());
    if (height != typed) sender->setText(QString::number(height));
    renderHeight_.store(height);
  }
}

void WebSource::loadThisFile(const std::shared_ptr<QKFile>& file) {
  if (deleted()) return;
  auto urlFile = std::dynamic_pointer_cast<QKURLFile>(file);
  // A file that is no web entry empties the source instead of leaving the old page up.
  if (!urlFile) {
    eject();
    return;
  }
  // The old file must lose its link to this source before the slot is overwritten. This also runs
  // when the same file is loaded again.
  if (currentFile_.load()) softEject();
  prepareWebViewsIfNeeded();
  view_->stopLoading();
  currentFile_.store(file);
  // shared_from_this requires that a shared_ptr already owns this source.
  file->setCurrentSource(shared_from_this());
  takeFileSize(*file);
  if (urlFile->webArchive()) {
    // Set before the load, because provisionalLoadStarted takes it as the sign that this load is
    // the file's own; without it the file would be dropped at once.
    triggering_ = true;
    view_->loadArchive(*urlFile->webArchive());
  } else if (!urlFile->urlString().isEmpty()) {
    urlField_->setText(urlFile->urlString());
    triggering_ = true;
    loadAddress(urlFile->urlString());
  }
  updateFavIcon();
  // The first call ran before takeFileSize, so this one brings the page to a size the file may
  // have set.
  prepareWebViewsIfNeeded();
}

void WebSource::provisionalLoadStarted(const QUrl& url) {
  if (deleted()) return;
  // Tested first: the blank page must neither lift the black frame nor put its own address in the
  // field.
  if (blanking_) {  // the blank page of an eject: the frame stays black
    blanking_ = false;
    return;
  }
  setBlackFrame(false);
  if (urlField_) urlField_->setText(url.toString());
  prepareWebViewsIfNeeded();
  // The flag covers one load start. The next one, such as a followed link, finds it cleared and
  // lets go of the file while the page stays.
  if (triggering_)
    triggering_ = false;
  else
    softEject();  // navigated away from the file's page
  updateFavIcon();
}

void WebSource::loadFinished() {
  if (deleted()) return;
  updateFavIcon();
  scrollIfNeeded();
}

void WebSource::updateFavIcon() {
  if (!favIcon_) return;
  if (!view_) {
    favIcon_->setImage({});
  } else {
    const QIcon icon = view_->pageIcon();
    favIcon_->setImage(icon.isNull() ? QImage() : icon.pixmap(32, 32).toImage());
    // A page without an address leaves the icon's last one in place.
    if (view_->url().isValid() && !view_->url().isEmpty()) favIcon_->setURL(view_->url());
  }
  if (layer()) SourceRouting::displayGeneralSourceLater(*layer());
}

void WebSource::softEject() {
  // This copy keeps the file alive while its link and the slot are cleared.
  std::shared_ptr<QKFile> file = currentFile_.load();
  if (!file) return;
  file->setCurrentSource(nullptr);
  currentFile_.store(nullptr);
  triggering_ = false;
  if (view_) view_->stopLoading();
  // Posted after the slot is empty, so observers that ask for the current file find none.
  NotificationCenter::defaultCenter().post(MediaNotifications::kReloadAll);
  updateFavIcon();
}

void WebSource::blankPage() {
  if (!view_) return;
  // Set before setHtml, whose load start would otherwise count as navigation.
  blanking_ = true;
  view_->setHtml(QStringLiteral(" "));
}

void WebSource::eject() {
  blankPage();
  // A page opened from the address field has no file to drop, so its eject ends with the blank
  // page.
  if (!currentFile_.load()) return;
  setBlackFrame(true);
  softEject();
}

void WebSource::urlFileParamsUpdated(const void* object) {
  auto file = std::dynamic_pointer_cast<QKURLFile>(currentFile_.load());
  if (deleted() || !file || file.get() != object) return;
  // The size is taken first, so an entry that is not local still gets its new size in the fields;
  // a local one is also loaded again, but only if the fields changed.
  if (takeFileSize(*file) && file->isLocalFile()) loadThisFile(file);
}

// A file with a size of its own ("useCustomResForURL" 1) puts it in the
// fields, as if typed. True when it changed them.
bool WebSource::takeFileSize(const QKFile& file) {
  if (intValue(file.movieProp(kUseCustomRes)) != 1) return false;
  return sizeFields_.take(intValue(file.movieProp(kHorRes)), intValue(file.movieProp(kVertRes)),
                          [this](QLineEdit* field) { resolutionTextFieldUsed(field); });
}

void WebSource::prepareToBeDeleted() {
  if (deleted()) return;
  // Ended first, so tasks posted with this lifetime are cut off before the page and the controls
  // are taken apart. The view is prepared last because eject still uses it.
  lifetime_.end();
  observers_.clear();
  if (view_) view_->stopLoading();
  if (preview_) preview_->prepareToBeDeleted();
  if (position_) position_->prepareToBeDeleted();
  eject();
  VidSourceObject::prepareToBeDeleted();
  if (view_) view_->prepareToBeDeleted();
}

// --- Snapshots -----------------------------------------------------------------------------

QVariantMap WebSource::createSnapshot() const {
  QVariantMap snapshot{{QStringLiteral("sourceType"), kSourceType}};
  const QUrl shown = view_ ? view_->url() : QUrl();
  // HTML set directly shows up as a data address, so after an eject the snapshot falls back to the
  // text in the field.
  if (shown.isValid() && !shown.isEmpty() && shown.scheme() != QStringLiteral("data") &&
      shown != QUrl(QStringLiteral("about:blank")))
    snapshot.insert(kUrlKey, shown.toString());
  else if (urlField_ && !urlField_->text().isEmpty())
    snapshot.insert(kUrlKey, urlField_->text());
  if (std::shared_ptr<QKFile> file = currentFile_.load())
    snapshot.insert(kFileIdKey, qint64(file->uniqueFileId()));
  sizeFields_.writeTo(snapshot);
  if (position_) snapshot.insert(kPositionKey, position_->createSnapshot());
  if (backButton_) snapshot.insert(kBackKey, backButton_->createSnapshot());
  if (fwdButton_) snapshot.insert(kFwdKey, fwdButton_->createSnapshot());
  return snapshot;
}

void WebSource::loadSnapshot(const QVariantMap& snapshot, bool trigger) {
  if (deleted()) return;
  // Sizes come first, so a page loaded further down is prepared at the stored size.
  sizeFields_.readFrom(snapshot, [this](QLineEdit* field) { resolutionTextFieldUsed(field); });
  const QVariant position = snapshot.value(kPositionKey);
  if (position_ && position.typeId() == QMetaType::QVariantMap)
    position_->loadSnapshot(position.toMap());
  for (const auto& [key, button] :
       {std::pair{kBackKey, backButton_.data()}, std::pair{kFwdKey, fwdButton_.data()}}) {
    const QVariant stored = snapshot.value(key);
    if (button && stored.typeId() == QMetaType::QVariantMap) button->loadSnapshot(stored.toMap());
  }
  std::shared_ptr<QKFile> file;
  if (intValue(snapshot.value(kFileIdKey)))
    file = SourceFileLookup::fileForUniqueId(long(snapshot.value(kFileIdKey).toLongLong()));
  // A valid file wins over the stored address, even when nothing is triggered; the address serves
  // when the file cannot be found.
  if (file && file->validFile()) {
    if (trigger && layer()) SourceRouting::triggerFileAndWait(*layer(), file);
    return;
  }
  const QVariant url = snapshot.value(kUrlKey);
  if (url.typeId() != QMetaType::QString) return;
  // Filled in without a trigger too, so a later refresh can load it.
  if (urlField_) urlField_->setText(url.toString());
  if (trigger) {
    prepareWebViewsIfNeeded();
    loadAddress(url.toString());
  }
}
