#pragma once

#include <cstdint>
#include <vector>
#include <vx7/ptr.hpp>

namespace vx7::korvex {

/// A value that grows from `start` to `start + range` as `total` units of work get done. A child runs from 0 to 1 and
/// counts for `weight` units of its parent.
class progress_bar : public ref_counted {
 public:
  explicit progress_bar(std::uint64_t total, double start = 0, double range = 1);

  std::uint64_t done = 0;

  /// Never less than the last time.
  double value();

  /// Jumps to the end and drops the children.
  void finish();

  Ptr<progress_bar> add_child(double weight, std::uint64_t count);
  const Ptr<progress_bar>& child(std::size_t index) const { return children_[index].bar; }
  void remove_child(const progress_bar& bar) noexcept;

 private:
  struct weighted_child {
    Ptr<progress_bar> bar;
    double weight;
  };

  std::uint64_t total_;
  double start_, range_, step_, last_;
  std::vector<weighted_child> children_;
};

}  // namespace vx7::korvex
