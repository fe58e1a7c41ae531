#pragma once

#include <algorithm>
#include <cstdint>

namespace vx7::korvex {

/// How many nodes may still be added. It never wraps, and once unlimited it stays so.
class node_budget {
 public:
  /// A count of 0xFFFFFFFF or more means no limit.
  constexpr explicit node_budget(std::uint64_t count = 0) : left_(std::min(count, no_limit)) {}
  static constexpr node_budget unlimited() { return node_budget(no_limit); }

  constexpr bool is_unlimited() const { return left_ == no_limit; }
  constexpr bool exhausted() const { return left_ == 0; }
  constexpr std::uint64_t left() const { return left_; }

  constexpr void spend(std::uint64_t count = 1) {
    if (!is_unlimited()) left_ -= std::min(left_, count);
  }
  constexpr void refund(std::uint64_t count = 1) { left_ = std::min(left_ + count, no_limit); }

  /// What would be left after spending `count`.
  constexpr node_budget minus(std::uint64_t count) const {
    node_budget rest = *this;
    rest.spend(count);
    return rest;
  }

 private:
  static constexpr std::uint64_t no_limit = 0xFFFFFFFF;

  std::uint64_t left_;
};

}  // namespace vx7::korvex
