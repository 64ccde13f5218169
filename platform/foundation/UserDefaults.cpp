/*
 * Keeps settings in two maps: the stored values, and registered defaults that answer where no
 * value is stored. A change to the stored map is made under mutex_, marks it dirty and schedules
 * one delayed write; synchronize() and the application's quit write at once. Only the stored map
 * goes to the file. writeMutex_ lets one write run at a time and is taken before mutex_, never
 * after it. The file is written with mutex_ released, so readers need not wait for the disk.
 */
#include "platform/foundation/UserDefaults.h"

#include "platform/foundation/Log.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/PropertyList.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cmath>
#include <limits>

namespace {

using Lock = std::lock_guard<std::recursive_mutex>;

void logError(const QString& text) { Log::line(QStringLiteral("\t\terr: user defaults: ") + text); }

// A free name beside `path` for a broken file: "<name>.broken", then
// "<name>.broken-2" and so on, so that no earlier broken file is replaced.
QString brokenFileName(const QString& path) {
  QString aside = path + QStringLiteral(".broken");
  // exists() follows links and is false for a dangling one, so links are asked about separately.
  for (int n = 2; QFileInfo::exists(aside) || QFileInfo(aside).isSymLink(); ++n)
    aside = path + QStringLiteral(".broken-%1").arg(n);
  return aside;
}

// The value in property-list form, or invalid (logged) when it has none.
QVariant storable(const QString& key, const QVariant& value) {
  if (!PropertyList::isNormalized(key)) {  // the key is written as text too
    logError(QStringLiteral("\"%1\" not set: the key has control characters or broken Unicode")
                 .arg(key));
    return {};
  }
  if (PropertyList::isNormalized(value)) return value;
  QString error, repairs;
  // Text that can be repaired is kept and the repair logged; a value with no property-list form is
  // refused.
  const QVariant plain = PropertyList::normalized(value, &error, &repairs);
  if (!plain.isValid()) {
    logError(QStringLiteral("\"%1\" not set: %2").arg(key, error));
    return {};
  }
  if (!repairs.isEmpty())
    logError(QStringLiteral("\"%1\": text with control characters or broken Unicode is kept "
                            "with U+FFFD in their place at %2")
                 .arg(key, repairs));
  return plain;
}

// QVariant's == finds 1 and 1.0 equal; a stored integer must still become a
// real when a real is set.
bool sameValue(const QVariant& a, const QVariant& b) { return a.typeId() == b.typeId() && a == b; }

}  // namespace

bool UserDefaults::holds(const QVariantMap& domain, const QString& key,
                         const QVariant& value) const {
  // The map passed in is one of this object's own, so the look-up needs the lock.
  Lock lock(mutex_);
  const auto found = domain.constFind(key);
  return found != domain.constEnd() && sameValue(found.value(), value);
}

UserDefaults& UserDefaults::standard() {
  // Built on the first call, which also reads the file.
  static UserDefaults defaults;
  return defaults;
}

UserDefaults::UserDefaults() : path_(defaultFilePath()) {
  load();
  watchForQuit();
}

QString UserDefaults::defaultFilePath() const {
  const QString forced = qEnvironmentVariable("ZAPH_DEFAULTS_FILE");
  if (!forced.isEmpty()) return forced;
  return Paths::userConfigDir() + QStringLiteral("/defaults.plist");
}

void UserDefaults::load() {
  Lock lock(mutex_);
  persistent_.clear();
  dirty_ = false;
  writable_ = true;
  // No file is the normal first start: empty defaults that may be written.
  if (!QFileInfo::exists(path_)) return;
  const PropertyList::Result result = PropertyList::read(path_);
  if (!result.ok()) return moveAside(result.error);
  if (result.value.typeId() != QMetaType::QVariantMap)
    return moveAside(path_ + QStringLiteral(": not a dictionary"));
  persistent_ = result.value.toMap();
}

void UserDefaults::moveAside(const QString& reason) {
  // The broken file has to leave its path, or the next save would replace it.
  const QString aside = brokenFileName(path_);
  if (QFile::rename(path_, aside)) {
    logError(
        QStringLiteral("%1; moved aside to %2, going on with empty defaults").arg(reason, aside));
  } else {
    // The broken file is still in place, so writing stays off until the next load() turns it on
    // again.
    writable_ = false;
    logError(QStringLiteral("%1; it could not be moved aside, so changes will not be saved")
                 .arg(reason));
  }
}

QVariant UserDefaults::value(const QString& key) const {
  Lock lock(mutex_);
  const auto found = persistent_.constFind(key);
  if (found != persistent_.constEnd()) return found.value();
  return registration_.value(key);
}

bool UserDefaults::contains(const QString& key) const {
  Lock lock(mutex_);
  return persistent_.contains(key) || registration_.contains(key);
}

void UserDefaults::setValue(const QString& key, const QVariant& value) {
  // An invalid value removes the key, so a registered default shows through again.
  if (!value.isValid()) return remove(key);
  if (holds(persistent_, key, value)) return;  // unchanged: nothing to convert
  const QVariant plain = storable(key, value);
  if (!plain.isValid()) return;
  {
    Lock lock(mutex_);
    const auto found = persistent_.constFind(key);
    // Compared again because the converted form may equal the stored value where the original did
    // not, and another thread may have set the key in between.
    if (found != persistent_.constEnd() && sameValue(found.value(), plain)) return;
    persistent_.insert(key, plain);
    dirty_ = true;
  }
  scheduleWrite();
}

void UserDefaults::remove(const QString& key) {
  {
    Lock lock(mutex_);
    // Removing a key that is not stored changes nothing and causes no write.
    if (persistent_.remove(key) == 0) return;
    dirty_ = true;
  }
  scheduleWrite();
}

void UserDefaults::registerDefaults(const QVariantMap& defaults) {
  // Never marks anything dirty, so registering does not touch the file. A default that cannot be
  // stored is logged and skipped, and the rest still go in.
  for (auto it = defaults.constBegin(); it != defaults.constEnd(); ++it) {
    if (holds(registration_, it.key(), it.value())) continue;
    const QVariant value = storable(it.key(), it.value());
    if (!value.isValid()) continue;
    Lock lock(mutex_);
    registration_.insert(it.key(), value);
  }
}

bool UserDefaults::boolValue(const QString& key) const {
  const QVariant v = value(key);
  // Text has its own rule, since QVariant would take "no" as true. Here "Yes", "TRUE" and " 2 "
  // are true, while "no", "0" and the empty string are false.
  if (v.typeId() != QMetaType::QString) return v.toBool();
  const QString text = v.toString().trimmed();
  return text.compare(QLatin1String("yes"), Qt::CaseInsensitive) == 0 ||
         text.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0 || text.toLongLong() != 0;
}

double UserDefaults::doubleValue(const QString& key) const { return value(key).toDouble(); }

qint64 UserDefaults::integerValue(const QString& key) const {
  const QVariant v = value(key);
  const bool isText = v.typeId() == QMetaType::QString;
  bool ok = false;
  if (isText) {
    // Whole numbers are parsed directly, as a double would lose digits: "9007199254740993" would
    // become 9007199254740992. "3.7" fails here and goes on as a real, giving 3.
    const qint64 whole = v.toString().trimmed().toLongLong(&ok);
    if (ok) return whole;
  }
  if (v.typeId() != QMetaType::Double && !isText) return v.toLongLong();
  // Reals are cut toward zero (QVariant would round them).
  const double real = v.toDouble();
  constexpr double kLimit = 9.2233720368547748e18;
  // Casting a double that does not fit in qint64 is undefined behaviour, so such values, NaN and
  // the infinities give 0.
  if (!std::isfinite(real) || real >= kLimit || real < -kLimit) return 0;
  return static_cast<qint64>(real);
}

QString UserDefaults::stringValue(const QString& key) const {
  const QVariant v = value(key);
  switch (v.typeId()) {
    case QMetaType::QString:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
      return v.toString();
    // Booleans, dates, data, containers and missing keys answer an empty string, not a converted
    // one.
    default:
      return {};
  }
}

QVariantMap UserDefaults::dictionaryValue(const QString& key) const {
  const QVariant v = value(key);
  return v.typeId() == QMetaType::QVariantMap ? v.toMap() : QVariantMap();
}

QVariantList UserDefaults::arrayValue(const QString& key) const {
  const QVariant v = value(key);
  return v.typeId() == QMetaType::QVariantList ? v.toList() : QVariantList();
}

void UserDefaults::scheduleWrite() {
  if (!QCoreApplication::instance()) return;  // written at synchronize
  watchForQuit();
  {
    Lock lock(mutex_);
    // One pending write covers later changes too, as the map is copied only when the delay is
    // over: ten quick setters cause one write.
    if (writeScheduled_ || !dirty_) return;
    writeScheduled_ = true;
  }
  MainThread::runLater(this, debounce_.load(), [this] { writeScheduled(); });
}

void UserDefaults::writeScheduled() {
  {
    Lock lock(mutex_);
    // Cleared before the write, so that a change made during it can schedule the next one.
    writeScheduled_ = false;
  }
  writePending();
}

bool UserDefaults::synchronize() { return writePending(); }

bool UserDefaults::writePending() {
  std::lock_guard<std::mutex> writeLock(writeMutex_);
  return writePendingHoldingWriteLock();
}

// The caller must hold writeMutex_. It is not recursive, so setFilePath(), which already holds it,
// calls this and not writePending().
bool UserDefaults::writePendingHoldingWriteLock() {
  QVariantMap snapshot;
  QString path;
  {
    Lock lock(mutex_);
    if (!dirty_) return true;
    // dirty_ stays set, so each later call reports the unsaved changes as well.
    if (!writable_) return false;
    snapshot = persistent_;
    path = path_;
    // Cleared together with the copy: a change that comes during the write sets it again and is
    // not taken for saved.
    dirty_ = false;
  }
  QDir().mkpath(QFileInfo(path).absolutePath());
  const QString error = PropertyList::write(snapshot, path);
  {
    Lock lock(mutex_);
    // The snapshot shares the map's data until a change copies it: let go
    // of it under the lock, so that a setter on another thread that finds
    // the data no longer shared, and changes it in place, comes after every
    // read of the write above.
    snapshot = QVariantMap();
    if (error.isEmpty()) return true;
    // Counts the changes as unsaved again. No retry is scheduled here; the next change or
    // synchronize() tries again.
    if (path_ == path) dirty_ = true;
  }
  logError(QStringLiteral("could not save: ") + error);
  return false;
}

void UserDefaults::watchForQuit() {
  QCoreApplication* app = QCoreApplication::instance();
  // Without an application there is nothing to connect to yet; scheduleWrite() comes back here on
  // a later change.
  if (!app) return;
  {
    Lock lock(mutex_);
    if (watchingQuit_) return;
    watchingQuit_ = true;
  }
  // The direct connection saves while the signal is being emitted; a queued call would need an
  // event loop that is about to end.
  QObject::connect(
      app, &QCoreApplication::aboutToQuit, app, [this] { synchronize(); }, Qt::DirectConnection);
}

QString UserDefaults::filePath() const {
  Lock lock(mutex_);
  return path_;
}

void UserDefaults::setFilePath(const QString& path) {
  std::lock_guard<std::mutex> writeLock(writeMutex_);
  // Pending changes go to the old path first, because load() below empties the map.
  writePendingHoldingWriteLock();
  Lock lock(mutex_);
  MainThread::cancel(this);
  writeScheduled_ = false;
  path_ = path.isEmpty() ? defaultFilePath() : path;
  // Takes mutex_ a second time on this thread, which works because it is recursive.
  load();
}

void UserDefaults::resetForTesting() {
  Lock lock(mutex_);
  MainThread::cancel(this);
  writeScheduled_ = false;
  // Keeps the emptied map from being written over the file, which is left as it is along with its
  // path.
  dirty_ = false;
  persistent_.clear();
  registration_.clear();
}
