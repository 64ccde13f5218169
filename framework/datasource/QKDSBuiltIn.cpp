/*
 * Feeds the pointer position into the data-source tree under "Mouse". A main-thread timer writes
 * the normalised position into two atomics, and the point holder's delegate calls read them back
 * on the thread that asks. Subscriptions drive the timer: pointFollowersChanged moves to the main
 * thread if needed and ends in followPointer, which starts or stops sampling.
 */
#include "framework/datasource/QKDSBuiltIn.h"

#include "framework/datasource/DSPointHolder.h"
#include "framework/datasource/DataSourceController.h"

#include "platform/foundation/MainThread.h"

#include <QCryptographicHash>
#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <QtEndian>

namespace {

// The cast fails without an application object as well as with a plain QCoreApplication, so a run
// without a GUI gets null; creation then falls back to identifier 0 and an empty rectangle.
const QScreen* mainScreen() {
  if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return nullptr;
  return QGuiApplication::primaryScreen();
}

}  // namespace

std::shared_ptr<QKDSBuiltIn> QKDSBuiltIn::createWithController(DataSourceController* controller) {
  const QScreen* screen = mainScreen();
  const std::uint32_t display =
      screen ? displayIdentifier(screen->name(), screen->serialNumber()) : 0;
  const QRectF bounds = screen ? QRectF(screen->geometry()) : QRectF();
  const std::shared_ptr<QKDSBuiltIn> builtIn =
      DataSourceTarget::shareOnMainThread(new QKDSBuiltIn(controller, display, bounds));
  // Must wait until a shared pointer owns the object: install calls shared_from_this, which throws
  // when called from the constructor.
  builtIn->install();
  return builtIn;
}

QKDSBuiltIn::QKDSBuiltIn(DataSourceController* controller, std::uint32_t mainDisplay,
                         QRectF displayRect)
    : dataSourceController_(controller), mainDisplay_(mainDisplay), displayRect_(displayRect) {}

QKDSBuiltIn::~QKDSBuiltIn() = default;

std::uint32_t QKDSBuiltIn::displayIdentifier(const QString& name, const QString& serialNumber) {
  // The newline keeps pairs apart that would otherwise join to the same bytes, such as "AB" with
  // "1" and "A" with "B1".
  const QByteArray digest = QCryptographicHash::hash(name.toUtf8() + '\n' + serialNumber.toUtf8(),
                                                     QCryptographicHash::Sha1);
  const auto identifier = qFromBigEndian<std::uint32_t>(digest.constData());
  return identifier ? identifier : 1;
}

void QKDSBuiltIn::install() {
  mousePointHolder_ = DSPointHolder::createWithName(QStringLiteral("Mouse"));
  // The delegate is handed over weakly because this object owns the holder. It is set before the
  // holder enters the tree, so a reader there finds it in place.
  mousePointHolder_->setDelegate(std::weak_ptr<DSPointHolderDelegate>(shared_from_this()));
  if (dataSourceController_)
    dataSourceController_->setDataSource(mousePointHolder_, KeyPath{QStringLiteral("Mouse")});
}

float QKDSBuiltIn::xValForPointHolder(DSPointHolder*) {
  return pointer_->x.load(std::memory_order_relaxed);
}

float QKDSBuiltIn::yValForPointHolder(DSPointHolder*) {
  return pointer_->y.load(std::memory_order_relaxed);
}

// For a 1920 by 1080 display at (0, 0), the position (480, 270) gives x = 480 / 1920 = 0.25 and y
// = (1080 - 270) / 1080 = 0.75. An empty rectangle gives (0, 0) instead of a division by zero.
QPointF QKDSBuiltIn::normalizedPointer(QPointF position, QRectF mainDisplay) {
  if (mainDisplay.width() <= 0.0 || mainDisplay.height() <= 0.0) return {};
  const double fromLeft = position.x() - mainDisplay.left();
  const double fromBottom = mainDisplay.top() + mainDisplay.height() - position.y();
  return {fromLeft / mainDisplay.width(), fromBottom / mainDisplay.height()};
}

void QKDSBuiltIn::setGlobalPointerPosition(QPointF position) {
  const QPointF normalized = normalizedPointer(position, displayRect_);
  pointer_->x.store(static_cast<float>(normalized.x()), std::memory_order_relaxed);
  pointer_->y.store(static_cast<float>(normalized.y()), std::memory_order_relaxed);
}

void QKDSBuiltIn::samplePointer() {
  if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return;
  setGlobalPointerPosition(QCursor::pos());
}

void QKDSBuiltIn::followPointer() {
  if (!QCoreApplication::instance() || !MainThread::isMainThread()) return;
  if (!pointerFollowed()) {
    stopSampling();
    return;
  }
  if (!timer_) {
    timer_ = std::make_unique<QTimer>();
    // Capturing this is sound because the object owns the timer, so the connection goes with it.
    QObject::connect(timer_.get(), &QTimer::timeout, [this] { samplePointer(); });
  }
  // A further subscriber leaves the running interval as it is.
  if (timer_->isActive()) return;
  // Samples at once, so a new follower does not read an old position until the first timeout.
  samplePointer();
  timer_->start(kFollowedSampleMilliseconds);
}

void QKDSBuiltIn::stopSampling() {
  if (timer_) timer_->stop();
}

bool QKDSBuiltIn::samplingPointer() const { return timer_ && timer_->isActive(); }

void QKDSBuiltIn::pointFollowersChanged(DSPointHolder*) {
  if (MainThread::isMainThread()) {
    followPointer();
    return;
  }
  // The weak reference lets the posted call do nothing if the object has gone meanwhile.
  // followPointer looks at the subscriptions afresh, so several queued calls settle on the state
  // they find when they run.
  MainThread::post([weak = weak_from_this()] {
    if (const auto self = weak.lock()) self->followPointer();
  });
}

bool QKDSBuiltIn::pointerFollowed() const {
  if (!mousePointHolder_) return false;
  for (const QString& axis : {QStringLiteral("X"), QStringLiteral("Y")}) {
    const std::shared_ptr<DataSource> component = mousePointHolder_->elements().objectForKey(axis);
    if (component && component->fetchCallCount() > 0) return true;
  }
  return false;
}
