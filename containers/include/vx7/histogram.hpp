#pragma once

#include <vx7/dense1D.hpp>
#include <vx7/export.hpp>

namespace vx7::auxlib {

/// Counts values in the bins between consecutive bounds. Copies are independent, and moving copies too.
///
/// A value on an inner bound falls into the upper bin, and the last bound belongs to the last bin. Values beyond the
/// bounds count in the total, the mean and the extremes; a NaN counts nowhere.
class histogram {
 public:
  /// A histogram without bins.
  histogram() = default;
  /// n + 1 increasing bounds give n bins.
  VX7_API explicit histogram(const dense1D<double>& bounds);

  /// Forgets every value and keeps the bins.
  VX7_API void clear_hits() noexcept;
  /// Counts one value.
  VX7_API void process(double value) noexcept;
  /// Counts each of the values.
  VX7_API void process(const dense1D<double>& values) noexcept;

  /// The number of values counted.
  unsigned total_hits() const noexcept { return total_hits_; }
  /// The count of bin `k` < `nb_bins`.
  unsigned hits(unsigned k) const noexcept { return hits_[k]; }
  /// Bound `k` <= `nb_bins`; bin k lies between bounds k and k + 1.
  double lower_bin_bound(unsigned k) const noexcept { return bounds_[k]; }
  /// The mean of the values counted; 0 without any.
  double mean_value() const noexcept { return total_hits_ != 0 ? sum_ / total_hits_ : 0; }

 private:
  /// A vector whose copies do not share. No standard container may serve: its layout depends on how a host is built.
  struct counts : dense1D<unsigned> {
    counts() = default;
    counts(const counts& other) : dense1D() { *this = other; }
    VX7_API counts& operator=(const counts& other);
  };

  counts hits_;             ///< First, so that an assignment that runs out of memory changes nothing.
  dense1D<double> bounds_;  ///< Shared between copies, which never write to it.
  unsigned total_hits_ = 0;
  double sum_ = 0;

 public:
  unsigned nb_bins = 0;       ///< One fewer than the bounds; only to be read.
  unsigned larger_hits = 0;   ///< Values above the last bound.
  unsigned smaller_hits = 0;  ///< Values below the first bound.
  double min_value = 0;       ///< The smallest value counted; 0 without any.
  double max_value = 0;       ///< The largest value counted; 0 without any.
};

}  // namespace vx7::auxlib
