#pragma once

#include <bit>
#include <cstdint>

// Whether two floats are the same bit for bit: a NaN is the same as itself,
// and 0 is not -0. For "did it change" tests on the tick, which compare in
// integer registers.
inline bool sameBits(float a, float b) {
  return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b);
}
