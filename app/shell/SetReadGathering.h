#pragma once

#include "platform/foundation/Lifetime.h"

#include <QVariantList>
#include <QVariantMap>

#include <functional>
#include <optional>

class PresetManagerHost;

// A set read, gathered as a save would write it for the digest it is
// compared with from then on (`SetChanges`), in pieces over turns of the
// main loop: once its media are in, its files are readied for that
// gathering (`kCellsReadiedPerTurn` of the media bin's cells a turn); once
// it is in (its first preset recalled), all of it but its pages is gathered
// at once, as compared (the selected preset taken afresh), and its pages
// `kCellsGatheredPerTurn` cells a turn from the turn after the recall on. A
// set of ten thousand files then holds neither the main thread nor a
// recall's frames for the whole gathering. A comparison meanwhile finishes
// it at once (`finishNow`); New, an open or a save drops it. Main thread.
class SetReadGathering {
 public:
  static constexpr int kCellsReadiedPerTurn = 100;
  static constexpr int kCellsGatheredPerTurn = 500;

  struct Parts {
    // Runs `step` with clips stored as a save would store them.
    std::function<void(const std::function<void()>& step)> asSaveWould;
    // The set as a save would write it and as compared, but for its media
    // bin's pages; nullopt when a part of it could not be gathered.
    std::function<std::optional<QVariantMap>()> allButPages;
  };

  SetReadGathering(PresetManagerHost* host, Parts parts);
  SetReadGathering(const SetReadGathering&) = delete;
  SetReadGathering& operator=(const SetReadGathering&) = delete;

  // Readies the set's files from this turn on, then `ready` runs.
  void readyThen(std::function<void()> ready);
  // Gathers the set, its pages from the next turn on (a readying under way
  // ends), then `gathered` gets it, as compared (nullopt: a part could not
  // be gathered).
  void gatherThen(std::function<void(const std::optional<QVariantMap>&)> gathered);
  bool gathering() const { return bool(gathered_); }
  // The pages still to gather are gathered now, and `gathered` runs.
  void finishNow();
  // The set went: nothing more is readied or gathered, and nothing follows.
  void stop();

 private:
  void readyFrom(int cell, quint64 run);
  // Gathers the pages from `page` on, one turn's worth unless `all`;
  // answers the next page, -1 once the set is gathered (and delivered).
  int gatherFrom(int page, bool all);
  void gatherLater(int page, quint64 run);

  PresetManagerHost* host_;
  Parts parts_;
  quint64 runs_ = 0;
  std::function<void()> ready_;
  std::function<void(const std::optional<QVariantMap>&)> gathered_;
  std::optional<QVariantMap> root_;
  QVariantList pages_;
  int nextPage_ = 0;
  Lifetime lifetime_;
};
