/*
 * Turns queued web files into poster images, one page at a time, through a single renderer. Adding
 * an ID starts a run unless one is going; each page is loaded, left a moment to draw and captured,
 * then its ID leaves the queue and the next page starts. The renderer's callbacks and two delayed
 * calls, one for the load limit and one for the next step, drive the run, and the stage decides
 * which of them still count. The lock guards the ID queue.
 */
#include "framework/media/QKFlashThumbnailGenerator.h"

#include "framework/media/MediaNotifications.h"
#include "framework/media/QKFlashThumbnailHost.h"
#include "framework/media/QKURLFile.h"
#include "platform/foundation/DelayedCalls.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"

#include <algorithm>
#include <optional>

const QString QKFlashThumbnailGenerator::kLoadRemoteDefault =
    QStringLiteral("loadThumbnailsForRemoteURLFilesDefault");

namespace {
void noThumbnail(const QString& page, const QString& why) {
  Log::line(QStringLiteral("\t\terr: no thumbnail for %1: %2").arg(page, why));
}

bool isFlashAddress(const QUrl& url) {
  return url.path().endsWith(QStringLiteral(".swf"), Qt::CaseInsensitive);
}
}  // namespace

QKFlashThumbnailGenerator::QKFlashThumbnailGenerator(std::unique_ptr<WebThumbnailRenderer> renderer,
                                                     DelayedCalls& calls)
    : renderer_(std::move(renderer)), calls_(calls) {
  renderer_->setListener(this);
}

QKFlashThumbnailGenerator::~QKFlashThumbnailGenerator() {
  // Both delayed calls capture this object, so they must go first; the listener is cleared before
  // stopping so that no callback arrives during destruction.
  calls_.cancel(&timeoutKey_);
  calls_.cancel(&stepKey_);
  renderer_->setListener(nullptr);
  renderer_->stop();
}

bool QKFlashThumbnailGenerator::remotePagesAllowed() const {
  return UserDefaults::standard().integerValue(kLoadRemoteDefault) == 1;
}

std::deque<long> QKFlashThumbnailGenerator::queue() const {
  std::lock_guard<std::mutex> lock(queueLock_);
  return fileQueue_;
}

// Local files go to the front and remote ones to the back: adding local 12 to [7, 9] gives [12, 7,
// 9]. An ID already queued keeps its place. A null or refused file still starts a run, which ends
// at once if the queue is empty.
void QKFlashThumbnailGenerator::addFileToQueue(const std::shared_ptr<QKURLFile>& file) {
  if (file) {
    const bool remoteAllowed = remotePagesAllowed();
    const long id = file->uniqueFileId();
    std::lock_guard<std::mutex> lock(queueLock_);
    if (std::find(fileQueue_.begin(), fileQueue_.end(), id) == fileQueue_.end()) {
      if (file->isLocalFile())
        fileQueue_.push_front(id);
      else if (remoteAllowed)
        fileQueue_.push_back(id);
    }
  }
  startRun();
}

// Checks neither for duplicates nor the remote preference; startLoad turns away a forbidden page,
// and finishing an ID removes all its copies.
void QKFlashThumbnailGenerator::addFileIDToQueue(long uniqueId) {
  {
    std::lock_guard<std::mutex> lock(queueLock_);
    fileQueue_.push_back(uniqueId);
  }
  startRun();
}

void QKFlashThumbnailGenerator::dropQueue() {
  {
    std::lock_guard<std::mutex> lock(queueLock_);
    fileQueue_.clear();
  }
  if (!loading_) return;
  cancelTimeout();
  calls_.cancel(&stepKey_);
  // Set before the renderer stops, so that callbacks from the abandoned page are ignored.
  stage_ = Stage::Idle;
  renderer_->stop();
  currentFileID_ = -1;
  loading_ = false;
  calls_.callLater(&stepKey_, kCloseDelay, [this] { closeRenderer(); });
}

void QKFlashThumbnailGenerator::startRun() {
  if (loading_) return;
  renderer_->prepare();
  loading_ = true;
  calls_.callLater(&stepKey_, kStartDelay, [this] { createThumbnailForNextFile(); });
}

void QKFlashThumbnailGenerator::createThumbnailForNextFile() {
  // A page that cannot start finishes at once, and finishing calls back here. The flag turns that
  // recursion into another pass of the loop, so a long row of unusable files does not deepen the
  // stack. With [4, 5] and 4 refused, the nested call only sets the flag and the loop takes 5.
  if (inNextFile_) {
    nextFileAgain_ = true;
    return;
  }
  inNextFile_ = true;
  do {
    nextFileAgain_ = false;
    const bool remoteMayLoad = remotePagesAllowed() && host_ && host_->internetAvailable();
    renderer_->prepare();
    cancelTimeout();
    receivedAtLeastSomeData_ = false;
    timedOut_ = false;
    timedOutWhileLoading_ = false;
    blankRetries_ = 0;
    stage_ = Stage::Idle;
    std::optional<long> next;
    {
      std::lock_guard<std::mutex> lock(queueLock_);
      // The ID is read but stays queued until its page is finished, so addFileToQueue ignores the
      // same file meanwhile.
      if (!fileQueue_.empty()) next = fileQueue_.front();
    }
    bool started = false;
    if (next) {
      currentFileID_ = *next;
      started = startPage(*next, remoteMayLoad);
    }
    if (started) {
      stage_ = Stage::Loading;
      calls_.callLater(&timeoutKey_, loadTimeout_, [this] { webViewLoadTimedOut(); });
    } else {
      finishedGeneratingThumbnail();
    }
  } while (nextFileAgain_);
  inNextFile_ = false;
}

bool QKFlashThumbnailGenerator::startPage(long uniqueId, bool remoteMayLoad) {
  // The queue holds IDs, not files, so a file that has gone since is noticed here and skipped.
  const std::shared_ptr<QKFile> file = host_ ? host_->fileForUniqueId(uniqueId) : nullptr;
  const auto web = std::dynamic_pointer_cast<QKURLFile>(file);
  if (!web || web->qkFileType() != QKFile::kWebKind) {
    Log::line(
        QStringLiteral("\t\terr: thumbnail skipped: no web file has the ID %1").arg(uniqueId));
    return false;
  }
  currentPage_ = web->webArchive() ? web->name() : web->urlString();
  return startLoad(*web, remoteMayLoad);
}

bool QKFlashThumbnailGenerator::startLoad(const QKURLFile& file, bool remoteMayLoad) {
  // Checked again because an ID may have been queued without the preference check, or the
  // connection lost since.
  if (!file.isLocalFile() && !remoteMayLoad) {
    Log::line(
        "\terr: attempted to create thumbnail for remote file but blocked by prefs or no "
        "connection available");
    return false;
  }
  if (file.webArchive()) {
    if (file.webArchive()->mainResource().data.isEmpty()) {
      noThumbnail(currentPage_, QStringLiteral("the web archive's page is empty"));
      return false;
    }
    return renderer_->loadArchive(*file.webArchive());
  }
  if (file.urlString().isEmpty()) {
    noThumbnail(file.name(), QStringLiteral("it has no address"));
    return false;
  }
  const QUrl url(file.urlString());
  if (isFlashAddress(url)) {
    noThumbnail(currentPage_, QStringLiteral("Flash files cannot be shown"));
    return false;
  }
  return renderer_->load(url);
}

void QKFlashThumbnailGenerator::pageProgressed() {
  if (stage_ == Stage::Loading) receivedAtLeastSomeData_ = true;
}

void QKFlashThumbnailGenerator::pageFinished() {
  // A page that has already timed out or failed is past this stage, so a late report cannot
  // schedule a second capture.
  if (stage_ != Stage::Loading) return;
  receivedAtLeastSomeData_ = true;
  cancelTimeout();
  scheduleCapture(kCaptureDelay);
}

void QKFlashThumbnailGenerator::pageFailed(const QString& reason) {
  if (stage_ != Stage::Loading) return;
  noThumbnail(currentPage_, reason);
  skipPage();
}

void QKFlashThumbnailGenerator::pageNeedsAuthentication(const QUrl& url) {
  if (stage_ != Stage::Loading) return;
  Log::line(QStringLiteral("\t\terr: URL required authorization on thumbnail creation: "
                           "skipping %1")
                .arg(url.toDisplayString()));
  skipPage();
}

void QKFlashThumbnailGenerator::skipPage() {
  cancelTimeout();
  // Nothing is captured here; the stage only shuts out further callbacks until the delayed finish,
  // which leaves the file's poster as it was.
  stage_ = Stage::Capturing;
  renderer_->stop();
  receivedAtLeastSomeData_ = false;
  calls_.callLater(&stepKey_, kSkipDelay, [this] { finishedGeneratingThumbnail(); });
}

void QKFlashThumbnailGenerator::webViewLoadTimedOut() {
  if (stage_ != Stage::Loading) return;
  cancelTimeout();
  timedOut_ = true;
  // Must be read before stopping, which ends the loading; the icon fallback depends on it later.
  timedOutWhileLoading_ = renderer_->isLoading();
  renderer_->stop();
  scheduleCapture(kCaptureDelay);
}

void QKFlashThumbnailGenerator::scheduleCapture(double delay) {
  stage_ = Stage::Capturing;
  calls_.callLater(&stepKey_, delay, [this] { setThumbnailForCurrentFile(); });
}

// A null picture counts as blank. The conversion gives each pixel the layout of QRgb, so one
// differing pixel, even in alpha alone, makes the picture not blank.
bool QKFlashThumbnailGenerator::looksBlank(const QImage& picture, const QColor& background) {
  if (picture.isNull()) return true;
  const QImage rgb = picture.convertToFormat(QImage::Format_ARGB32);
  const QRgb expected = background.rgba();
  for (int y = 0; y < rgb.height(); ++y) {
    const auto* row = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
    for (int x = 0; x < rgb.width(); ++x)
      if (row[x] != expected) return false;
  }
  return true;
}

void QKFlashThumbnailGenerator::setThumbnailForCurrentFile() {
  QImage poster;
  if (receivedAtLeastSomeData_) {
    poster = renderer_->render();
    if (looksBlank(poster, renderer_->backgroundColor())) {
      // A blank picture is retried after another delay, so a page is rendered at most
      // kBlankRetries + 1 times; the count restarts with each page.
      if (blankRetries_ < kBlankRetries) {
        ++blankRetries_;
        scheduleCapture(kCaptureDelay);
        return;
      }
      // A page that finished may be blank; one that timed out drew nothing.
      if (timedOut_) poster = QImage();
    }
  }
  // The icon stands in only for a page whose loading was cut short or is still going, and is
  // fetched before the renderer stops.
  if (poster.isNull() && (renderer_->isLoading() || timedOutWhileLoading_))
    poster = renderer_->icon();
  renderer_->stop();
  if (poster.isNull()) {
    noThumbnail(currentPage_, QStringLiteral("the page drew nothing"));
  } else if (const std::shared_ptr<QKFile> file =
                 host_ ? host_->fileForUniqueId(currentFileID_) : nullptr) {
    file->setPosterImage(poster);
  }
  finishedGeneratingThumbnail();
}

void QKFlashThumbnailGenerator::finishedGeneratingThumbnail() {
  cancelTimeout();
  stage_ = Stage::Idle;
  {
    std::lock_guard<std::mutex> lock(queueLock_);
    // Erased by value, not popped: if local 12 was added while 7 was loading, the queue is [12,
    // 7], and finishing 7 must leave 12.
    std::erase(fileQueue_, currentFileID_);
    loading_ = !fileQueue_.empty();
  }
  if (loading_) {
    createThumbnailForNextFile();
    NotificationCenter::defaultCenter().post(MediaNotifications::kReloadAll, this);
  } else {
    NotificationCenter::defaultCenter().post(MediaNotifications::kReloadAll, this);
    calls_.callLater(&stepKey_, kCloseDelay, [this] { closeRenderer(); });
  }
}

void QKFlashThumbnailGenerator::closeRenderer() {
  // A run asked for meanwhile keeps the view.
  if (!loading_) renderer_->close();
}

void QKFlashThumbnailGenerator::cancelTimeout() { calls_.cancel(&timeoutKey_); }
