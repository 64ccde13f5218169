#pragma once

#include <cstddef>
#include <random>

// `start` followed by `fewest` to `most` pieces drawn from `random`: the
// generated names and texts of the property tests.
template <class Text, std::size_t N>
Text joinedPieces(std::mt19937& random, const Text (&pieces)[N], int fewest, int most, Text start) {
  const int count = fewest + int(random() % unsigned(most - fewest + 1));
  for (int i = 0; i < count; ++i) start += pieces[random() % N];
  return start;
}
