#pragma once

#include <QByteArray>
#include <QVariant>

#include <array>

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
// written into a block the lanes take whole. Any thread.
class SetDigest {
 public:
  static QByteArray of(const QVariantMap& set);

 private:
  static constexpr qsizetype kBlock = 1 << 16;

  SetDigest() = default;
  void add(const QVariant& value);
  void addMap(const QVariantMap& map);
  void write(char tag, const void* data, qsizetype size);
  void writeText(char tag, const QString& text);
  void hashIn(const void* data, qsizetype size);
  void flush();
  QByteArray result();

  size_t lanes_[2] = {0x243f6a8885a308d3u, 0x13198a2e03707344u};
  std::array<char, kBlock> block_;
  qsizetype used_ = 0;
};
