// Every random draw of the library. All engines start from one seed, which makes runs repeatable, and nothing here
// uses a standard distribution, whose results differ between standard libraries.
#pragma once

#include <cstdint>
#include <random>
#include <utility>

namespace vx7::korvex {

class mt19937 {
 public:
  std::uint32_t next() { return static_cast<std::uint32_t>(engine_()); }

 private:
  std::mt19937 engine_{1};
};

/// A real in [0, 1], both ends included.
inline double random_real(mt19937& engine) { return engine.next() * 2.3283064370807974e-10; }

template <class List>
void random_shuffle(List& list, mt19937& engine) {
  for (std::size_t i = 1; i < list.size(); ++i) std::swap(list[i], list[engine.next() % (i + 1)]);
}

/// Draws of a few bits each, cut from the words of an engine of its own, low bits first.
template <unsigned Bits>
class random_bits {
 public:
  unsigned draw() {
    if (draws_left_ == 0) {
      word_ = engine_.next();
      draws_left_ = 32 / Bits;
    }
    const unsigned value = word_ & ((1U << Bits) - 1);
    word_ >>= Bits;
    --draws_left_;
    return value;
  }

 private:
  std::uint32_t word_ = 0;
  unsigned draws_left_ = 0;
  mt19937 engine_;
};

/// Draws one of the four sides of a tet.
using random_sides = random_bits<2>;

}  // namespace vx7::korvex
