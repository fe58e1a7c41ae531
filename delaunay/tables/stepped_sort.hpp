// A sort that a long run can pause in, to hear the host.
#pragma once

#include <algorithm>
#include <functional>
#include <vector>

namespace vx7::korvex {

/// Sorts as `std::ranges::sort` does, but for the order among equal items, in steps of a millisecond or so: runs of a
/// few thousand items are sorted, then merged in pairs. After each step `stop()` tells whether to give up, which leaves
/// the items in some order and returns false.
template <class T, class Stop, class Less = std::ranges::less, class Key = std::identity>
bool stepped_sort(std::vector<T>& items, Stop&& stop, Less less = {}, Key key = {}) {
  constexpr std::size_t run = 1 << 13;
  const std::size_t size = items.size();
  for (std::size_t begin = 0; begin < size; begin += run) {
    std::ranges::sort(items.begin() + begin, items.begin() + std::min(begin + run, size), less, key);
    if (stop()) return false;
  }
  if (size <= run) return true;
  std::vector<T> merged(size);
  for (std::size_t width = run; width < size; width *= 2) {
    for (std::size_t begin = 0; begin < size; begin += 2 * width) {
      const auto first = items.begin() + begin, middle = items.begin() + std::min(begin + width, size),
                 last = items.begin() + std::min(begin + 2 * width, size);
      std::ranges::merge(first, middle, middle, last, merged.begin() + begin, less, key, key);
      if (stop()) return false;
    }
    items.swap(merged);
  }
  return true;
}

}  // namespace vx7::korvex
