/*
 * Spreads the readying and the gathering of a set over turns of the main loop, with each turn
 * posting the next. The gathering takes the root map first and then appends pages, joining the two
 * when the last page is in. A run number ties posted turns to their start: starting again,
 * finishing early or stopping raises it, and turns that carry an old number do nothing.
 */
#include "app/shell/SetReadGathering.h"

#include "app/shell/PresetManagerHost.h"
#include "platform/foundation/MainThread.h"

#include <utility>

SetReadGathering::SetReadGathering(PresetManagerHost* host, Parts parts)
    : host_(host), parts_(std::move(parts)) {}

void SetReadGathering::readyThen(std::function<void()> ready) {
  ready_ = std::move(ready);
  readyFrom(0, ++runs_);
}

void SetReadGathering::readyFrom(int cell, quint64 run) {
  if (run != runs_) return;
  bool more = false;
  if (host_)
    parts_.asSaveWould([&] { more = host_->prepareFileSnapshots(cell, kCellsReadiedPerTurn); });
  if (more) {
    MainThread::post(lifetime_.weak(),
                     [this, cell, run] { readyFrom(cell + kCellsReadiedPerTurn, run); });
    return;
  }
  // Taken out before the call, so that the callback can start another run and store a new one.
  if (const std::function<void()> ready = std::exchange(ready_, nullptr)) ready();
}

void SetReadGathering::gatherThen(std::function<void(const std::optional<QVariantMap>&)> gathered) {
  ready_ = nullptr;
  gathered_ = std::move(gathered);
  pages_.clear();
  root_.reset();
  // If this stays empty, the next turn finds no root and delivers nullopt from there, not from
  // inside this call.
  if (host_) parts_.asSaveWould([&] { root_ = parts_.allButPages(); });
  nextPage_ = 0;
  gatherLater(0, ++runs_);
}

void SetReadGathering::gatherLater(int page, quint64 run) {
  MainThread::post(lifetime_.weak(), [this, page, run] {
    if (run != runs_ || !gathered_) return;
    const int next = gatherFrom(page, false);
    if (next >= 0) gatherLater(next, run);
  });
}

void SetReadGathering::finishNow() {
  if (!gathered_) return;
  // Makes the turn already posted stale, so its pages are not gathered twice.
  ++runs_;
  gatherFrom(nextPage_, true);
}

int SetReadGathering::gatherFrom(int page, bool all) {
  int next = page;
  std::optional<QVariantList> pages = QVariantList();
  do {
    const int from = next;
    pages.reset();
    if (root_)
      parts_.asSaveWould([&] { pages = host_->pageSnapshots(from, kCellsGatheredPerTurn, &next); });
    if (pages) pages_.append(*pages);
  } while (all && pages && next >= 0);
  nextPage_ = next;
  if (pages && next >= 0) return next;
  // One failed page drops the root as well: the receiver gets a whole set or nullopt.
  std::optional<QVariantMap> root = pages ? std::exchange(root_, std::nullopt) : std::nullopt;
  if (root)
    root->insert(QStringLiteral("pageControllerSetup"),
                 QVariantMap{{QStringLiteral("pages"), std::exchange(pages_, QVariantList())}});
  const auto gathered = std::exchange(gathered_, nullptr);
  // Cleared before the delivery; after it, this would wipe a gathering the callback had just
  // started.
  stop();
  gathered(root);
  return -1;
}

void SetReadGathering::stop() {
  ++runs_;
  ready_ = nullptr;
  gathered_ = nullptr;
  root_.reset();
  pages_.clear();
}
