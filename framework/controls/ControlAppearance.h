#pragma once

#include <QVariant>
#include <QVariantMap>

#include <cstddef>
#include <functional>
#include <span>
#include <vector>

// The three levels the slider and button appearance dictionaries share:
// "selected" or "unselected", then "sync" or "unsync", then "HLM" or
// "non-HLM" (hardware-learn mode), down to a leaf of the control's own
// entries (SliderColorDict, QKButtonManager::defaultAppearanceDict).
class ControlAppearance {
 public:
  // The four leaves of one selection state.
  struct Leaves {
    QVariantMap unsync, unsyncLearning, sync, syncLearning;
  };
  static QVariantMap dictionary(const Leaves& selected, const Leaves& unselected);
  // The leaf for one drawing state; empty when a level is missing or is not
  // a dictionary.
  static QVariantMap leaf(const QVariantMap& all, bool selected, bool sync, bool learnMode);

  // One opaque colour of a built-in table: red, green and blue, or a grey
  // level written as a bare number.
  struct Colour {
    constexpr Colour(double grey) : red(grey), green(grey), blue(grey) {}
    constexpr Colour(double r, double g, double b) : red(r), green(g), blue(b) {}
    double red, green, blue;
  };
  // The leaves of a built-in table, a row each: the selected control's four
  // in the order of Leaves, then the unselected one's.
  static constexpr std::size_t kTableLeaves = 8;
  using LeafColours = std::vector<QVariant>;
  using LeafMaker = std::function<QVariantMap(const LeafColours& colours)>;
  // A built-in dictionary from its table of colours; `makeLeaf` turns one
  // row into the entries of its leaf.
  template <std::size_t PerLeaf>
  static QVariantMap fromTable(const Colour (&table)[kTableLeaves][PerLeaf],
                               const LeafMaker& makeLeaf) {
    std::vector<std::span<const Colour>> rows;
    for (const auto& row : table) rows.emplace_back(row);
    return fromRows(rows, makeLeaf);
  }

 private:
  static QVariantMap fromRows(const std::vector<std::span<const Colour>>& rows,
                              const LeafMaker& makeLeaf);
};
