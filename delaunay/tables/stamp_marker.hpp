#pragma once

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <span>
#include <vector>

#include "delaunay/tables/column_pool.hpp"

namespace vx7::korvex {

/// Visit marks that are all cleared at once by advancing a stamp.
class stamp_marker {
 public:
  /// Makes the indices below `count` markable.
  void cover(std::size_t count) {
    if (count > marks_.size()) marks_.resize(count, 0);
  }
  [[nodiscard]] bool try_reserve(std::size_t count) { return marks_.try_reserve(count); }

  /// Starts a pass in which nothing is marked.
  void next() {
    if (stamp_ == last_stamp) {
      std::fill(marks_.begin(), marks_.end(), 0);
      stamp_ = 0;
    }
    ++stamp_;
  }

  bool is_marked(std::uint32_t i) const { return marks_[i] == stamp_; }
  void mark(std::uint32_t i) { marks_[i] = stamp_; }
  void unmark(std::uint32_t i) { marks_[i] = 0; }

  /// Marks `i`; false when it was marked already.
  bool visit(std::uint32_t i) {
    const bool fresh = !is_marked(i);
    mark(i);
    return fresh;
  }

  /// Starts a pass in which just `ids` are marked.
  void mark_only(std::span<const std::uint32_t> ids) {
    next();
    for (const std::uint32_t i : ids) mark(i);
  }

  /// Appends to `out`, and marks, each of `ids` that is not marked yet.
  void append_unmarked(std::span<const std::uint32_t> ids, std::vector<std::uint32_t>& out) {
    for (const std::uint32_t i : ids) {
      if (visit(i)) out.push_back(i);
    }
  }

  /// Keeps the first occurrence of each id, in a new pass that leaves them marked.
  void unique_by_stamp(std::vector<std::uint32_t>& ids) {
    next();
    auto kept = ids.begin();
    for (const std::uint32_t i : ids) {
      if (visit(i)) *kept++ = i;
    }
    ids.erase(kept, ids.end());
  }

 private:
  static constexpr std::uint32_t last_stamp = 0xFFFFFFFE;

  column_array<std::uint32_t> marks_;
  std::uint32_t stamp_ = 1;
};

}  // namespace vx7::korvex
