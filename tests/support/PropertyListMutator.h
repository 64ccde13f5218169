#pragma once

#include "tests/support/PropertyListTree.h"

#include <QByteArray>
#include <QString>
#include <QVariant>

#include <cstdint>
#include <random>

// Changes a property list as other programs, damaged disks and peers change
// files: a value of another type, odd values (NaN, the integer bounds, long
// and broken text), control characters, lone surrogates and noncharacters
// in text and keys, repeated keys, deep nesting (past the readers' bound at
// times), entries gone; where asked for, keys that differ only in what a
// file cannot hold and dates at the ends of the years 1 to 9999 (with
// offsets from UTC that carry some across).
class PropertyListMutator {
 public:
  // Keys that differ only in what a file cannot hold and dates at the ends
  // of the years 1 to 9999 are made only where asked for.
  enum class Kinds { Usual, WithEdgeDatesAndKeysAlike };
  // One to three changes, the same for the same seed; answers what was
  // done, for a failure's message.
  static QString mutate(PropertyListTree& list, std::uint32_t seed, Kinds kinds = Kinds::Usual);

  // The `n`th changed file made from `original` (mutated with `seed` + n),
  // as binary bytes, and what was changed. Every fourth is also cut short,
  // at a length `random` picks.
  struct ChangedFile {
    QByteArray bytes;
    QString changes;
  };
  static ChangedFile changedFile(const QVariant& original, std::uint32_t seed, int n,
                                 std::mt19937& random);

  // `size` bytes of noise, as `random` gives them.
  static QByteArray noise(int size, std::mt19937& random);

  // The positive number in the environment variable `name`, or `fallback`.
  static int environmentNumber(const char* name, int fallback);
};
