#pragma once

#include <QByteArray>
#include <QVariant>

#include <array>
#include <memory>
#include <unordered_map>

// A set as compared for unsaved changes, reduced to a digest: its values as
// they stand, its numbers by value whatever their type (a preset read from
// a file holds 64-bit integers where the one taken holds ints), without the
// values its controls show now, which a show moves by itself (a movie's
// place, a slider a behaviour or a note drives, a button a key toggles),
// and without where its palettes stand, which the window manager has its
// say in.
//
// The digest never leaves the process and only has to tell a changed set
// from the one remembered, so two 64-bit lanes of Qt's fast hash, seeded
// apart, stand in for a cryptographic hash: SHA-1 took a quarter of a
// second over the 80 MB a set at its bounds is written as. Values are
// written into a block the lanes take whole. A map of many entries (a
// clip's movie properties) goes in as its own digest, which a `Memo` keeps
// while the map is shared with the one it was taken of: the files keep
// those maps between gatherings, so comparing a set again hashes only what
// is new. Any thread; a memo is used on one thread at a time.
class SetDigest {
 public:
  using Lanes = std::array<size_t, 2>;

  class Memo {
   private:
    friend class SetDigest;
    struct Entry {
      QVariantMap map;  // held, so its data is not freed and reused
      Lanes lanes;
    };
    std::unordered_map<const void*, Entry> taken_;
    std::unordered_map<const void*, Entry> takenNow_;
  };

  static QByteArray of(const QVariantMap& set, Memo* memo = nullptr);

 private:
  static constexpr qsizetype kBlock = 1 << 16;
  static constexpr qsizetype kEntriesOfAMapOnItsOwn = 16;

  explicit SetDigest(Memo* memo);
  void add(const QVariant& value);
  void addMap(const QVariantMap& map);
  void addEntries(const QVariantMap& map);
  Lanes lanesOf(const QVariantMap& map);
  void write(char tag, const void* data, qsizetype size);
  void writeText(char tag, const QString& text);
  void hashIn(const void* data, qsizetype size);
  void flush();
  Lanes lanes();

  Memo* memo_;
  Lanes lanes_ = {0x243f6a8885a308d3u, 0x13198a2e03707344u};
  std::unique_ptr<char[]> block_;
  qsizetype used_ = 0;
};
