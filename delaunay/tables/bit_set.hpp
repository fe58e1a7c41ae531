#pragma once

#include <bit>
#include <cstdint>
#include <span>
#include <vector>

namespace vx7::korvex {

/// A set of indices held as bits. It grows on demand; whatever lies beyond its end is not in it.
class bit_set {
 public:
  bool contains(std::size_t i) const { return i / word_bits < words_.size() && (words_[i / word_bits] & mask(i)) != 0; }
  std::size_t count() const { return count_; }
  bool empty() const { return count_ == 0; }

  /// False when `i` was in the set already.
  bool insert(std::size_t i) {
    if (contains(i)) return false;
    if (i / word_bits >= words_.size()) words_.resize(i / word_bits + 1);
    words_[i / word_bits] |= mask(i);
    ++count_;
    return true;
  }

  void insert_list(std::span<const std::uint32_t> list) {
    for (const std::uint32_t i : list) insert(i);
  }

  /// False when `i` was not in the set.
  bool erase(std::size_t i) {
    if (!contains(i)) return false;
    words_[i / word_bits] &= ~mask(i);
    --count_;
    return true;
  }

  void clear() {
    words_.clear();
    count_ = 0;
  }

  /// The members in increasing order.
  std::vector<std::uint32_t> to_list() const {
    std::vector<std::uint32_t> list;
    list.reserve(count_);
    for (std::size_t w = 0; w < words_.size(); ++w) {
      for (std::uint64_t bits = words_[w]; bits != 0; bits &= bits - 1) {
        list.push_back(static_cast<std::uint32_t>(w * word_bits + std::countr_zero(bits)));
      }
    }
    return list;
  }

 private:
  static constexpr std::size_t word_bits = 64;
  static constexpr std::uint64_t mask(std::size_t i) { return std::uint64_t{1} << (i % word_bits); }

  std::vector<std::uint64_t> words_;
  std::size_t count_ = 0;
};

}  // namespace vx7::korvex
