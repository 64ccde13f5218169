#pragma once

#include "app/shell/SetDigest.h"
#include "platform/foundation/Lifetime.h"

#include <QByteArray>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

// Whether the set differs from what was last read or written: what
// File ▸ Update Preset and Save Project would write now against the same
// remembered as the set was read, written or made new, both reduced to a
// digest (`SetDigest`). A save remembers what the comparison gathers right
// after it: the set written with its selected preset taken afresh, so
// nothing changed is never asked about, whichever save wrote it.
//
// A set read is still coming in while its media load and its first preset
// waits to be recalled: what it is then is no measure (the recall makes its
// plug-ins and layers anew). It counts as changed once its presets change,
// or once what it holds beside them does: its pages' names and cells, its
// chain presets, its palette shortcuts and the live inputs' setup, taken as
// it was applied (its files queued with the loader, the form the file holds)
// and compared as it comes in and once it is in. A set in unchanged is
// remembered as it then stands, its digest taken on a worker.
//
// Main thread; the set is gathered and made comparable by the preset
// manager (`Gathering`).
class SetChanges {
 public:
  struct Gathering {
    // The set as a save would write it now; nullopt when a part of it could
    // not be gathered.
    std::function<std::optional<QVariantMap>()> gather;
    // `root` as compared: a first preset added to a set without one, and the
    // selected preset taken afresh.
    std::function<QVariantMap(QVariantMap root)> compared;
    // Finishes a gathering of the set as read still under way, before a
    // comparison.
    std::function<void()> settle;
  };

  explicit SetChanges(Gathering gathering);
  SetChanges(const SetChanges&) = delete;
  SetChanges& operator=(const SetChanges&) = delete;

  // A set that cannot be gathered is taken as changed: better a question
  // than a set lost.
  bool changed();
  // The set as it stands now is the one last read or written (or made new).
  void remember();
  // A save wrote `root`, as gathered for the file (a set still coming in
  // is compared with it from then on).
  void rememberWritten(const QVariantMap& root);

  // A set read was applied: `asRead` is it gathered at once, its files still
  // queued with the loader.
  void comingIn(const QVariantMap& asRead);
  bool isComingIn() const { return comingIn_; }
  // The performer took, updated, renamed or deleted a preset.
  void presetsChanged();
  // The set read is in, `compared` gathered as compared since its first
  // recall (nullopt: a part of it could not be gathered): remembered so
  // unless it changed while it came in. `asWritten`: a save meanwhile wrote
  // it, and its file is the set as read.
  void readIsIn(const std::optional<QVariantMap>& compared, bool asWritten);
  // The set went (New, an open): nothing comes in any more.
  void stopComingIn();

  // What a set holds beside its presets, in the form a change by the
  // performer shows whatever the loader has placed meanwhile: each page's
  // name, id and which of its cells hold a clip; the chain presets; the
  // palette shortcuts; the live inputs' setup.
  static QByteArray shapeOf(const QVariantMap& root);

 private:
  // The digest of the set as last read or written; one still being taken on
  // a worker is taken here.
  const std::optional<QByteArray>& savedDigest();
  void setSavedDigest(std::optional<QByteArray> digest);
  // `compared`: the set as compared.
  void rememberOnAWorker(const QVariantMap& compared);
  bool changedWhileComingIn();

  Gathering gathering_;
  // None while no set has been read, written or made new: nothing to
  // compare with.
  std::optional<QByteArray> savedDigest_;
  // The set gathered as it came in, while its digest is taken on a worker;
  // the digests taken so far (a digest that lands after another is dropped).
  std::shared_ptr<const QVariantMap> setToDigest_;
  quint64 savedDigests_ = 0;
  // What the main thread's digests keep between comparisons.
  SetDigest::Memo digestMemo_;
  bool comingIn_ = false;
  bool presetsChangedWhileComingIn_ = false;
  // The shape of the set as it was applied.
  QByteArray shapeAsRead_;
  Lifetime lifetime_;
};
