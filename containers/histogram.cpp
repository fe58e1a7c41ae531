#include <algorithm>
#include <cassert>
#include <cmath>
#include <vx7/histogram.hpp>

namespace vx7::auxlib {

histogram::histogram(const dense1D<double>& bounds)
    : bounds_(bounds.begin(), bounds.end()),
      hits_(bounds.empty() ? 0 : bounds.size() - 1),
      nb_bins(static_cast<unsigned>(hits_.size())) {
  assert(std::is_sorted(bounds_.begin(), bounds_.end()));
}

void histogram::clear_hits() noexcept {
  std::fill(hits_.begin(), hits_.end(), 0);
  total_hits_ = larger_hits = smaller_hits = 0;
  sum_ = min_value = max_value = 0;
}

void histogram::process(double value) noexcept {
  if (std::isnan(value)) return;
  if (total_hits_ == 0 || value < min_value) min_value = value;
  if (total_hits_ == 0 || value > max_value) max_value = value;
  ++total_hits_;
  sum_ += value;

  if (hits_.empty()) return;
  if (value < bounds_.front()) {
    ++smaller_hits;
  } else if (value > bounds_.back()) {
    ++larger_hits;
  } else {
    const auto inner_bounds = bounds_.begin() + 1;
    ++hits_[std::upper_bound(inner_bounds, bounds_.end() - 1, value) - inner_bounds];
  }
}

void histogram::process(const dense1D<double>& values) noexcept {
  for (const double value : values) process(value);
}

}  // namespace vx7::auxlib
