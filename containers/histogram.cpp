/*
 * Counts values into bins between ascending bounds, and keeps a running total, sum and extremes
 * that also take in values outside the bounds.
 */
#include <algorithm>
#include <cassert>
#include <cmath>
#include <new>
#include <vx7/histogram.hpp>

namespace vx7::auxlib {

// Plain assignment would share the block, so later hits in one histogram would show in the other.
// The copy is built first, so a failure leaves the target unchanged.
histogram::counts& histogram::counts::operator=(const counts& other) {
  dense1D own;
  if (!own.append(other)) throw std::bad_alloc();
  shallow_copy(own);
  return *this;
}

histogram::histogram(const dense1D<double>& bounds)
    : nb_bins(bounds.empty() ? 0 : static_cast<unsigned>(bounds.size() - 1)) {
  assert(std::is_sorted(bounds.begin(), bounds.end()));
  if (!hits_.resize(nb_bins, 0) || !bounds_.append(bounds)) throw std::bad_alloc();
}

void histogram::clear_hits() noexcept {
  std::fill(hits_.begin(), hits_.end(), 0);
  total_hits_ = larger_hits = smaller_hits = 0;
  sum_ = min_value = max_value = 0;
}

void histogram::process(double value) noexcept {
  if (std::isnan(value)) return;
  // The first value sets both extremes, since the zeros left by clearing are not data.
  if (total_hits_ == 0 || value < min_value) min_value = value;
  if (total_hits_ == 0 || value > max_value) max_value = value;
  ++total_hits_;
  sum_ += value;

  if (hits_.empty()) return;
  if (value < bounds_[0]) {
    ++smaller_hits;
  } else if (value > bounds_[hits_.size()]) {
    ++larger_hits;
  } else {
    const auto inner_bounds = bounds_.begin() + 1;
    // Bins are closed below and open above, except the last, which is closed: the search leaves
    // out the final bound. With bounds 0, 1, 2, the value 1 goes to bin 1, and so does 2.
    ++hits_[std::upper_bound(inner_bounds, bounds_.end() - 1, value) - inner_bounds];
  }
}

void histogram::process(const dense1D<double>& values) noexcept {
  for (const double value : values) process(value);
}

}  // namespace vx7::auxlib
