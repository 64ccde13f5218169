/*
 * Runs a composition file inside a render context and gives it a palette window, a place in the
 * compositor's list and snapshots. Construction asks for a compositor, makes the context and loads
 * the file; awakeFromNib() then joins context and controls and registers for frames. The render
 * thread enters through draw(), which shares drawLock_ with the teardown. Teardown stops drawing,
 * leaves the compositor, gives up the context and only then ends the controls and the base class.
 */
#include "app/plugins/composition/QKGenericQCPlugin.h"

#include "app/compositor/Compositor.h"
#include "app/plugins/manager/QCPluginFile.h"
#include "framework/controls/QKButton.h"
#include "framework/params/QKQCGLAttrPubBuffContext.h"
#include "framework/params/QKQCScrollView.h"
#include "framework/render/DeferredReleaseArrays.h"
#include "framework/render/QCUtils.h"
#include "framework/toolkit/QKWindow.h"
#include "framework/toolkit/QKWindowContentView.h"
#include "platform/foundation/Alert.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/gl/RenderThread.h"
#include "platform/gl/TexturePool.h"
#include "app/compositor/CompositorNotifications.h"

#include <QVBoxLayout>

#include <thread>

const QString QKGenericQCPlugin::kAttributeSnapshot = QStringLiteral("QCAttributeSnapshot");
const QString QKGenericQCPlugin::kWarningTitle = QStringLiteral("Hang on a second....");
const QString QKGenericQCPlugin::kWarningMessage = QStringLiteral(
    "This composition can't be loaded because it contains a video input- please remove the "
    "video input from the composition and try again.");
const QString QKGenericQCPlugin::kWarningButton = QStringLiteral("Okay");

namespace {

// Tests the exact type, so the invalid value of a missing key is refused, as is one that could
// merely be converted to a map.
bool holdsMap(const QVariant& value) { return value.typeId() == QMetaType::QVariantMap; }

}  // namespace

bool QKGenericQCPlugin::isValidQCPluginAtPath(const QString& path) {
  return QCPluginFile::isValidQCPluginAtPath(path);
}

std::unique_ptr<QKGenericQCPlugin> QKGenericQCPlugin::create(const QString& type,
                                                             const QString& name,
                                                             std::int32_t uniqueID) {
  const QString path = QCUtils::pathForQCPluginNamed(type);
  if (path.isEmpty()) {
    Log::line(QStringLiteral("\t\terr: no composition named %1 in the plugins folders").arg(type));
    return nullptr;
  }
  return std::make_unique<QKGenericQCPlugin>(path, type, name, uniqueID);
}

PluginClass QKGenericQCPlugin::pluginClass() {
  PluginClass composition;
  composition.create = [](const QString& type, const QString& name, std::int32_t uniqueID) {
    return std::unique_ptr<QKPlugin>(create(type, name, uniqueID));
  };
  // Called apart from `create`, with the plug-in passed in as the window's owner.
  composition.layout = &QKGenericQCPlugin::buildWindow;
  return composition;
}

QKGenericQCPlugin::QKGenericQCPlugin(const QString& path, const QString& type, const QString& name,
                                     std::int32_t uniqueID)
    : QKPlugin(type, name, uniqueID), path_(path) {
  // Posted before the context is made, so that a compositor set in answer is known when
  // warnUnlessLoaded() asks about fullscreen. Without an answer compositor_ stays null, which
  // every use of it checks for.
  NotificationCenter::defaultCenter().post(
      QString::fromLatin1(CompositorNotifications::CompositorFinder),
      static_cast<CompositorClient*>(this));
  createContext();
  warnUnlessLoaded();
}

QKGenericQCPlugin::~QKGenericQCPlugin() {
  // Covers a plug-in destroyed without an explicit teardown; one already torn down is left alone.
  if (!deleted()) prepareToBeDeleted();
}

void QKGenericQCPlugin::createContext() {
  // Loaded only once it publishes under the instance name.
  context_ = QKQCGLAttrPubBuffContext::create(QString(), gl::RenderThread::instance().mainContext(),
                                              &gl::TexturePool::shared(), kRenderSize, true);
  // The plug-in lives on without a context, so each later use of context_ has to check for null.
  if (!context_) {
    Log::line(QStringLiteral("\t\terr: no render context for the composition plug-in %1")
                  .arg(windowTitle()));
    return;
  }
  context_->setLiveUpdating(false);
  context_->setPublisherCatName(windowTitle());
  context_->useFile(path_);
}

void QKGenericQCPlugin::warnUnlessLoaded() {
  // A missing context was already logged and says nothing about the composition. With a context, a
  // null composition after useFile() means the file was not loaded.
  if (!context_ || context_->composition()) return;
  // The alert is modal: hidden behind the fullscreen output, it would wait for an answer nobody
  // could see to give.
  if (compositor_ && compositor_->willFullscreenHideAModal()) return;
  openVideoInputQCWarning();
}

// --- Window ----------------------------------------------------------------------------------

std::unique_ptr<QWidget> QKGenericQCPlugin::buildWindow(QObject* owner) {
  auto window = std::make_unique<QKWindow>(QRectF(460, 300, 300, 300));
  auto* content = new QKWindowContentView;
  window->setContentView(content);
  content->setMinSize(kMinimumSize);
  content->setAllowResize(true);
  auto* self = qobject_cast<QKGenericQCPlugin*>(owner);
  // An owner that is null or of another class gets the bare window, without controls.
  if (!self) return window;
  QWidget* body = content->body();
  auto* column = new QVBoxLayout(body);
  column->setContentsMargins(3, 2, 3, 3);
  column->setSpacing(2);
  self->refreshButton_ = new QKButton(body);
  self->refreshButton_->setTitle(QStringLiteral("refresh"));
  self->refreshButton_->setTitle2(QStringLiteral("refresh"));
  self->refreshButton_->setFixedSize(64, 16);
  column->addWidget(self->refreshButton_, 0, Qt::AlignRight);
  self->scrollView_ = new QKQCScrollView(body);
  column->addWidget(self->scrollView_, 1);
  return window;
}

void QKGenericQCPlugin::awakeFromNib() {
  QKPlugin::awakeFromNib();
  // The context is made in the constructor, before there is a window, so the scroll view can be
  // handed over only now.
  if (context_ && scrollView_) context_->setParentScrollView(scrollView_);
  if (refreshButton_) {
    refreshButton_->setTarget(lifetime_.target());
    // refreshButtonUsed() touches widgets and may open an alert, which belongs on the main thread.
    refreshButton_->setTriggerOnMain(true);
    refreshButton_->setAction([this](QKButtonCell&) { refreshButtonUsed(); });
  }
  // Done last, since frames may arrive on the render thread from here on. The flag keeps a second
  // call from registering twice and tells the teardown whether there is anything to remove.
  if (compositor_ && !registered_) {
    compositor_->registerNewPreviewWindow(this);
    registered_ = true;
  }
}

// --- Lifecycle -------------------------------------------------------------------------------

void QKGenericQCPlugin::prepareToBeDeleted() {
  if (deleted()) return;
  // Cleared before anything is released: a draw that takes the lock from now on returns without
  // touching the context.
  drawable_.store(false);
  // Taken under the render lock: the frame under way ends first and no
  // later one reaches this plug-in.
  if (compositor_ && registered_) compositor_->removeRegisteredPreviewWindow(this);
  registered_ = false;
  // Follows the removal above, so the compositor no longer calls draw() while the context is given
  // up.
  releaseContext();
  if (refreshButton_) refreshButton_->prepareToBeDeleted();
  lifetime_.end();
  QKPlugin::prepareToBeDeleted();
}

void QKGenericQCPlugin::releaseContext() {
  // A draw called outside the compositor's pass finishes first.
  std::unique_lock<std::mutex> lock(drawLock_, std::defer_lock);
  while (!lock.try_lock()) std::this_thread::yield();
  if (!context_) return;
  // The scroll view lets go of its document before the context is torn down. drawLock_ stays held
  // to the end of this function, so a draw() meanwhile skips its frame.
  if (scrollView_) scrollView_->setDocumentView(nullptr);
  context_->prepareToBeDeleted();
  // Its GL objects go on the render thread, after the frame under way.
  DeferredReleaseArrays::shared().addRenderer(std::move(context_));
}

void QKGenericQCPlugin::setPluginName(const QString& name) {
  if (context_) context_->setPublisherCatName(name);
  QKPlugin::setPluginName(name);
}

// --- Frames (render thread) ------------------------------------------------------------------

void QKGenericQCPlugin::draw() {
  // Tried once, so the render thread does not wait for a teardown on the main thread. The context
  // is looked at only after the lock is owned, and a skipped frame is not counted in draws_.
  std::unique_lock<std::mutex> lock(drawLock_, std::try_to_lock);
  if (!lock.owns_lock() || !drawable_.load() || !context_) return;
  context_->render();
  context_->draw();
  draws_.fetch_add(1);
}

// --- Controls (main thread) ------------------------------------------------------------------

void QKGenericQCPlugin::refreshButtonUsed() {
  if (deleted() || !context_) return;
  // Copied before the file is dropped in the next line. The fallback to path_ lets a composition
  // that failed to load be tried again once it has been edited.
  const QString path = context_->rendererPath().isEmpty() ? path_ : context_->rendererPath();
  // Unloads first, so the next call does not name the path already in use.
  context_->useFile(QString());
  context_->useFile(path);
  // The geometry is unchanged; setting it again lays out the panel of the reloaded composition.
  if (scrollView_) scrollView_->setFrame(scrollView_->geometry());
  warnUnlessLoaded();
}

// The lambda captures nothing and uses static strings alone, so it may still run after this
// plug-in is gone.
void QKGenericQCPlugin::openVideoInputQCWarning() {
  // Queued from other threads: the caller may hold a lock the main thread
  // wants, and an alert must never hold up the render thread.
  MainThread::run([] { Alert::show(kWarningTitle, kWarningMessage, {kWarningButton}); });
}

// --- Snapshots -------------------------------------------------------------------------------

// The type the snapshot names is the one the plug-in was made from: the name
// the Plugin Manager lists its composition under, which reaches that file
// alone (the file's own name may be one a set cannot hold, or clean to
// another file's).
QVariantMap QKGenericQCPlugin::createSnapshot() const {
  QVariantMap snapshot{{kSuperSnap, QKPlugin::createSnapshot()}};
  // The key is left out when there are no attribute values, and loadSnapshot() then leaves the
  // context as it is.
  if (context_ && context_->hasAttributes()) {
    const QVariantMap values = context_->createSnapshot();
    if (!values.isEmpty()) snapshot.insert(kAttributeSnapshot, values);
  }
  return snapshot;
}

void QKGenericQCPlugin::loadSnapshot(const QVariantMap& snapshot) {
  // The two parts are restored independently: one that is missing or not a map is skipped without
  // stopping the other.
  if (holdsMap(snapshot.value(kSuperSnap)))
    QKPlugin::loadSnapshot(snapshot.value(kSuperSnap).toMap());
  if (context_ && holdsMap(snapshot.value(kAttributeSnapshot)))
    context_->loadSnapshot(snapshot.value(kAttributeSnapshot).toMap());
}
