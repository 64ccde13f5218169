#include "app/shell/SetChanges.h"

#include "framework/media/QKPage.h"
#include "framework/media/QKPageController.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/WorkerPool.h"

#include <QStringList>

#include <utility>

SetChanges::SetChanges(Gathering gathering) : gathering_(std::move(gathering)) {}

void SetChanges::setSavedDigest(std::optional<QByteArray> digest) {
  ++savedDigests_;
  // A set at the bounds gathered is a tree of a million values: it goes on
  // a worker.
  if (setToDigest_) WorkerPool::shared().postRelease([set = std::move(setToDigest_)] {});
  setToDigest_.reset();
  savedDigest_ = std::move(digest);
}

const std::optional<QByteArray>& SetChanges::savedDigest() {
  if (setToDigest_) setSavedDigest(SetDigest::of(*setToDigest_, &digestMemo_));
  return savedDigest_;
}

void SetChanges::remember() {
  const std::optional<QVariantMap> root = gathering_.gather();
  setSavedDigest(root ? SetDigest::of(gathering_.compared(*root), &digestMemo_) : QByteArray());
}

// What the next comparison gathers: the set as written, its selected preset
// as it would be taken now (a Save As or a Save Without Preset Update wrote
// it as it was taken last).
// A set written while it comes in is, from then on, the file written: what
// it holds beside its presets is compared with that, and its presets are
// as written.
void SetChanges::rememberWritten(const QVariantMap& root) {
  setSavedDigest(SetDigest::of(gathering_.compared(root), &digestMemo_));
  if (!comingIn_) return;
  presetsChangedWhileComingIn_ = false;
  shapeAsRead_ = shapeOf(root);
}

// The set is gathered now, as it stands; its digest (a set of ten thousand
// clips is tens of megabytes to hash) is taken on a worker, or here when a
// comparison asks for it first.
void SetChanges::rememberOnAWorker(const QVariantMap& root) {
  setSavedDigest(savedDigest_);
  const auto compared = std::make_shared<const QVariantMap>(root);
  setToDigest_ = compared;
  const quint64 digest = savedDigests_;
  // The worker's memo comes back with its digest, for the comparisons to
  // come.
  const auto landed = [this, digest](const QByteArray& value,
                                     const std::shared_ptr<SetDigest::Memo>& memo) {
    if (digest != savedDigests_ || !setToDigest_) return;
    setSavedDigest(value);
    digestMemo_ = std::move(*memo);
  };
  const bool posted = WorkerPool::shared().post([alive = lifetime_.weak(), compared, landed] {
    const auto memo = std::make_shared<SetDigest::Memo>();
    const QByteArray value = SetDigest::of(*compared, memo.get());
    MainThread::post(alive, [landed, value, memo] { landed(value, memo); });
  });
  if (!posted) setSavedDigest(SetDigest::of(*compared, &digestMemo_));
}

bool SetChanges::changed() {
  if (gathering_.settle) gathering_.settle();
  if (comingIn_) return changedWhileComingIn();
  if (!savedDigest()) return false;
  const std::optional<QVariantMap> root = gathering_.gather();
  if (!root) return true;
  const QByteArray now = SetDigest::of(gathering_.compared(*root), &digestMemo_);
  return now.isEmpty() || now != *savedDigest_;
}

bool SetChanges::changedWhileComingIn() {
  if (presetsChangedWhileComingIn_) return true;
  const std::optional<QVariantMap> root = gathering_.gather();
  return !root || shapeOf(*root) != shapeAsRead_;
}

void SetChanges::comingIn(const QVariantMap& asRead) {
  comingIn_ = true;
  presetsChangedWhileComingIn_ = false;
  shapeAsRead_ = shapeOf(asRead);
}

void SetChanges::presetsChanged() {
  if (comingIn_) presetsChangedWhileComingIn_ = true;
}

// A set changed while it came in keeps the digest remembered before it (the
// set it replaced, made new): it stays changed until it is saved.
void SetChanges::readIsIn(const std::optional<QVariantMap>& root, bool asWritten) {
  if (!std::exchange(comingIn_, false)) return;
  const bool presetsChanged = std::exchange(presetsChangedWhileComingIn_, false);
  if (asWritten) return;
  if (!root) {
    setSavedDigest(QByteArray());
    return;
  }
  if (presetsChanged || shapeOf(*root) != shapeAsRead_) return;
  rememberOnAWorker(*root);
}

void SetChanges::stopComingIn() {
  comingIn_ = false;
  presetsChangedWhileComingIn_ = false;
  shapeAsRead_.clear();
}

QByteArray SetChanges::shapeOf(const QVariantMap& root) {
  QVariantList pages;
  const QVariantMap setup = root.value(QStringLiteral("pageControllerSetup")).toMap();
  for (const QVariant& entry : setup.value(QKPageController::kPagesKey).toList()) {
    const QVariantMap page = entry.toMap();
    QString cells;
    for (const QVariant& cell : page.value(QKPage::kContentsKey).toList())
      cells += cell.typeId() == QMetaType::QVariantMap ? QLatin1Char('x') : QLatin1Char('-');
    while (cells.endsWith(QLatin1Char('-'))) cells.chop(1);
    pages << QVariantMap{{QKPage::kNameKey, page.value(QKPage::kNameKey)},
                         {QKPage::kUniqueIdKey, page.value(QKPage::kUniqueIdKey)},
                         {QKPage::kContentsKey, cells}};
  }
  QVariantMap shape{{QStringLiteral("pages"), pages}};
  for (const char* key : {"layerChainManagerSnapshot", "behaviorChainManagerSnapshot",
                          "paletteShortcutSnapshot", "sequenceGrabberSetup"})
    shape.insert(QString::fromLatin1(key), root.value(QString::fromLatin1(key)));
  return SetDigest::of(shape);
}
