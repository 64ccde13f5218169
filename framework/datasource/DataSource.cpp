/*
 * Carries a tree node through its life: naming, placing, subscribing, stepping and deleting. A
 * step bangs the set call, through which a producer may write the node, then delivers a pending
 * value to the subscribers. Subscribing and unsubscribing build a new list and publish it, so a
 * delivery under way goes on walking the one it read. The name, the parent and the step to deleted
 * share one mutex, which is released before subscribers or the parent are called. Deletion marks
 * the type first and empties the list second, so that a late subscription is refused.
 */
#include "framework/datasource/DataSource.h"

#include "framework/datasource/DataSourceController.h"
#include "framework/datasource/DataSourceHolder.h"
#include "platform/foundation/Log.h"

#include <exception>

namespace {

// A node's set call may write the node itself; an immediate node then runs
// its step again from inside the set call. The set call is banged once per
// step, not again from within itself.
thread_local const DataSource* nodeBangingItsSetCall = nullptr;

// Longer paths than this can only come from a cycle.
constexpr int kMaxDepth = 4096;

QString exceptionText(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return QString::fromLocal8Bit(e.what());
  } catch (...) {
    return QStringLiteral("unknown exception");
  }
}

// Logs the exception being handled with `message`: %1 the node and %2 the
// exception when a node is given, else %1 the exception.
void logCaught(const DataSource* node, const char* message) {
  // Valid only inside a catch block: elsewhere the current exception is null, and a null one must
  // not be rethrown.
  const QString text = exceptionText(std::current_exception());
  const QString format = QString::fromLatin1(message);
  // Both texts go in through one arg call, so a "%1" inside a node's name is not taken for a place
  // marker.
  Log::line(node ? format.arg(node->description(), text) : format.arg(text));
}

// Runs `work`; an exception is logged (logCaught).
template <class Work>
void catchAndLog(const DataSource* node, const char* message, Work&& work) {
  try {
    work();
  } catch (...) {
    logCaught(node, message);
  }
}

}  // namespace

std::shared_ptr<DataSource> DataSource::createWithName(const QString& name, int32_t ofType,
                                                       std::weak_ptr<DataSourceTarget> setByTarget,
                                                       DataSourceCall::Action withAction) {
  if (name.isNull()) return nullptr;
  // The constructor is protected, so make_shared cannot be used here.
  return withSetCall(std::shared_ptr<DataSource>(new DataSource(name, ofType)),
                     std::move(setByTarget), std::move(withAction));
}

DataSource::DataSource(const QString& name, int32_t type) : sourceType_(type) {
  sourceName_ = KeyPathAdditions::ownCopy(name);
}

DataSource::~DataSource() = default;

void DataSource::setSourceType(int32_t type) {
  sourceType_.store(type, std::memory_order_release);
  const auto calls = fetchCalls();
  if (!calls) return;
  // The catch surrounds the whole loop: a subscriber that throws is logged, and those after it are
  // not told.
  catchAndLog(nullptr, "\t\tcaught exception while making fetch calls perform type change: %1",
              [&] {
                for (const auto& call : *calls) call->dataSourceTypeChanged(this);
              });
}

QString DataSource::sourceName() const {
  std::lock_guard<std::mutex> lock(identityMutex_);
  return KeyPathAdditions::ownCopy(sourceName_);
}

void DataSource::setSourceName(const QString& name) {
  if (name.isNull()) return;
  // Declared before the lock, so the old name swapped into it is freed after the mutex is
  // released.
  QString copy = KeyPathAdditions::ownCopy(name);
  std::lock_guard<std::mutex> lock(identityMutex_);
  std::swap(sourceName_, copy);
}

std::shared_ptr<DataSourceHolder> DataSource::parentSource() const {
  std::lock_guard<std::mutex> lock(identityMutex_);
  return parentSource_.lock();
}

std::shared_ptr<DataSourceCall> DataSource::setCall() const { return setCall_.owner(); }

void DataSource::setSetCall(std::shared_ptr<DataSourceCall> call) {
  // The call learns its node before it is published, because a bang that finds no node does
  // nothing.
  if (call) call->setDataSource(this);
  (void)setCall_.publish(std::move(call));
}

KeyPath DataSource::pathArray() const {
  KeyPath path;
  std::shared_ptr<const DataSource> keep;  // holds the ancestor being read
  const DataSource* node = this;
  for (int level = 0; node; ++level) {
    // After 4096 levels without reaching a root, the names gathered so far are returned.
    if (level == kMaxDepth) {
      Log::line("\t\terr: data-source path too deep (a cycle?)");
      break;
    }
    std::shared_ptr<DataSourceHolder> parent;
    {
      // One node is locked at a time, for its own name and parent only. The block ends before
      // `keep` lets go of this node, whose mutex must not be destroyed while locked. Names are
      // prepended on the way up: "a", then its parent "MIDI", gives {"MIDI", "a"}.
      std::lock_guard<std::mutex> lock(node->identityMutex_);
      if (!node->sourceName_.isNull()) path.prepend(KeyPathAdditions::ownCopy(node->sourceName_));
      parent = node->parentSource_.lock();
    }
    keep = parent;
    node = parent.get();
  }
  return path;
}

std::shared_ptr<const DataSource::CallList> DataSource::fetchCalls() const {
  return calls_.owner();
}

std::size_t DataSource::fetchCallCount() const {
  const auto calls = fetchCalls();
  return calls ? calls->size() : 0;
}

bool DataSource::addThisFetchCall(std::shared_ptr<DataSourceCall> call) {
  if (!call || isDeleted()) return false;
  bool added = false;
  (void)calls_.update([&](std::shared_ptr<const CallList>& calls) {
    // Deletion empties the list under the same lock, after the type changed.
    if (isDeleted()) return;
    // Set before the search for a duplicate: a call already in the list leaves the list unchanged,
    // yet the result is true.
    added = true;
    auto next = std::make_shared<CallList>();
    if (calls) {
      for (const auto& existing : *calls) {
        if (existing == call) return;
        if (existing->isLive()) next->push_back(existing);  // drops calls of vanished targets
      }
    }
    call->setDataSource(this);
    next->push_back(call);
    calls = std::move(next);
  });
  if (added) tellParentSubscriptionsChanged();
  return added;
}

void DataSource::tellParentSubscriptionsChanged() {
  if (const std::shared_ptr<DataSourceHolder> parent = parentSource())
    parent->childSubscriptionsChanged(*this);
}

namespace {

// A living target's own call first; a call whose target matches by address
// but has gone (a target unsubscribing from its destructor) otherwise.
const DataSourceCall* callFor(const DataSource::CallList& calls, const DataSourceTarget* target) {
  // A freed target's address can be used again, so a dead call and a living target's call may
  // carry the same pointer; hence the pass for live calls first.
  for (const auto& call : calls)
    if (call->target() == target && call->isLive()) return call.get();
  for (const auto& call : calls)
    if (call->target() == target) return call.get();
  return nullptr;
}

}  // namespace

bool DataSource::removeFetchCallForObject(const DataSourceTarget* target) {
  if (!target || isDeleted()) return false;
  bool removed = false;
  (void)calls_.update([&](std::shared_ptr<const CallList>& calls) {
    const DataSourceCall* const found = calls ? callFor(*calls, target) : nullptr;
    if (!found) return;
    removed = true;
    // Only the call found is taken out, so with live calls {A, A, B} removing A leaves {A, B}.
    // Calls whose targets have gone are dropped on the same occasion.
    auto next = std::make_shared<CallList>();
    for (const auto& call : *calls) {
      if (call.get() == found)
        call->cancel();
      else if (call->isLive())
        next->push_back(call);
    }
    // An emptied list is published as null, which lets deliverNow return without opening a read
    // section.
    calls = next->empty() ? nullptr : std::move(next);
  });
  if (removed) tellParentSubscriptionsChanged();
  return removed;
}

void DataSource::DSCProc() {
  if (!isDeleted()) stepLiveNode();
}

void DataSource::bangSetCall() {
  // The outer step goes on to pushIfNeeded after the set call returns, so skipping the nested bang
  // loses no pending value.
  if (nodeBangingItsSetCall == this) return;
  const ReadGate::Section read;
  const DataSourceCall* const call = setCall_.get(read);
  if (!call) return;
  // The previous node is put back afterwards, since one node's set call may write another node
  // whose step bangs a set call of its own. catchAndLog swallows exceptions, so the restore below
  // is reached after a throw too.
  const DataSource* outer = std::exchange(nodeBangingItsSetCall, this);
  catchAndLog(this, "\t\tcaught error while banging the set call of data source %1: %2",
              [&] { call->bang(); });
  nodeBangingItsSetCall = outer;
}

void DataSource::logDeliveryError() const {
  Log::line(QStringLiteral("\t\tcaught error while banging fetch calls of data source %1: %2")
                .arg(description(), exceptionText(std::current_exception())));
}

void DataSource::prepareToBeDeleted() {
  {
    std::lock_guard<std::mutex> lock(identityMutex_);
    // The exchange lets one caller through: a repeated or concurrent call finds the type already
    // deleted and returns. Under the mutex it also waits for a store running in unlessDeleted.
    if (sourceType_.exchange(DSType::Deleted, std::memory_order_acq_rel) == DSType::Deleted) return;
  }
  std::shared_ptr<const CallList> calls;
  std::shared_ptr<DataSourceCall> setCall;
  {
    const ReadGate::Retired retiredCalls =
        calls_.update([&](std::shared_ptr<const CallList>& list) { calls = std::move(list); });
    const ReadGate::Retired retiredSetCall = setCall_.update(
        [&](std::shared_ptr<DataSourceCall>& current) { setCall = std::move(current); });
  }
  if (setCall) setCall->cancel();
  if (!calls) return;
  // A push that read the list before it was emptied delivers nothing more.
  for (const auto& call : *calls) call->cancel();
  catchAndLog(this, "\t\tcaught error while data source %1 was prepping for deletion: %2", [&] {
    for (const auto& call : *calls) call->dataSourcePrepareToBeDeleted();
  });
  ReadGate::retire(std::move(calls));
}

void DataSource::setParentSource(const std::shared_ptr<DataSourceHolder>& parent,
                                 DataSourceController* fromDSC) {
  {
    std::lock_guard<std::mutex> lock(identityMutex_);
    parentSource_ = parent;
  }
  // Called with the mutex released: sourceName and pathArray lock it again, and it is not
  // recursive.
  announcePlacement(fromDSC);
}

void DataSource::announcePlacement(DataSourceController* dsc) {
  if (sourceName().isNull() || isDeleted()) return;
  if (const auto calls = fetchCalls()) {
    catchAndLog(nullptr, "\t\tcaught exception while making fetch calls perform name change: %1",
                [&] {
                  for (const auto& call : *calls) call->dataSourceNameChanged(this);
                });
  }
  const KeyPath path = pathArray();
  // A root stores 1 and its child 2, provided that each has a name.
  depth_.store(static_cast<int32_t>(path.size()), std::memory_order_relaxed);
  if (dsc) dsc->checkForBrokenSlidersAtKeyArray(path);
}

bool DataSource::visibleInContextualMenu() const {
  // The answer comes from above: an ancestor that overrides this decides for the nodes below it
  // that do not, and a chain without an override ends in true at the root.
  const auto parent = parentSource();
  return parent ? parent->visibleInContextualMenu() : true;
}

QString DataSource::descriptionPrefix() const { return QStringLiteral("DS"); }

QString DataSource::description() const {
  return QStringLiteral("<%1: %2>").arg(descriptionPrefix(), sourceName());
}

void DataSource::addTabsToMutString(QString& string) const {
  for (auto parent = parentSource(); parent; parent = parent->parentSource())
    string.append(QLatin1Char('\t'));
}

void DataSource::addObjectAtKey(const QString& key, QString& toDescriptionString) const {
  (void)key;
  addTabsToMutString(toDescriptionString);
  toDescriptionString.append(description());
  toDescriptionString.append(QLatin1Char('\n'));
}

int32_t DataSource::DSCTime() { return DataSourceController::DSCTime(); }
