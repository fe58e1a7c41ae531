#pragma once

#include <array>
#include <functional>
#include <span>

#include "delaunay/geometry/vec3.hpp"

namespace vx7::korvex {

/// A parameter and the value of the objective there.
struct line_sample {
  double x;
  double value;
};

/// Narrows [from, to] around an optimum of `f` until the values in the bracket agree to `rel_tol`, or both its halves
/// are no longer than `width`. `better` is `std::greater` for a maximum and `std::less` for a minimum.
template <class Objective, class Better>
line_sample bracket_search(double from, double to, Objective&& f, Better better, double rel_tol, double width) {
  const auto sample = [&](double x) { return line_sample{x, f(x)}; };
  const auto beats = [&](const line_sample& a, const line_sample& b) { return better(a.value, b.value); };

  line_sample lo = sample(from);
  if (!(from < to)) return lo;
  line_sample hi = sample(to), mid = sample((from + to) / 2);
  for (;;) {
    const double old_width = hi.x - lo.x, a = (lo.x + mid.x) / 2, b = (mid.x + hi.x) / 2;
    if (!beats(mid, lo) || !beats(mid, hi)) {
      const bool upwards = beats(hi, lo);
      (upwards ? lo : hi) = mid;
      mid = sample(upwards ? b : a);
    } else if (const line_sample left = sample(a); beats(left, mid)) {
      hi = mid;
      mid = left;
    } else if (const line_sample right = sample(b); beats(right, mid)) {
      lo = mid;
      mid = right;
    } else {
      lo = left;
      hi = right;
    }
    const double spread = std::max(std::abs(mid.value - hi.value), std::abs(mid.value - lo.value));
    if (spread <= std::abs(mid.value) * rel_tol) break;
    if (!(mid.x - lo.x > width || hi.x - mid.x > width)) break;
    // `width` may be finer than the doubles around here.
    if (!(hi.x - lo.x < old_width)) break;
  }
  const line_sample best = beats(lo, mid) && beats(lo, hi) ? lo : mid;
  return beats(hi, best) && beats(hi, lo) ? hi : best;
}

/// Six equally spaced samples from `from` on, short of `to`: the start of a `bracket_search` over an objective with
/// several optima. An objective that is cheaper to take at several points at once can be taken at all six together.
class coarse_samples {
 public:
  static constexpr unsigned count = 6;

  coarse_samples(double from, double to) : from_(from), to_(to), step_((to - from) * one_sixth) {}

  double operator[](unsigned k) const { return k == 0 ? from_ : from_ + k * step_; }

  /// The bracket that the two neighbours of the best sample (the first of equals) make within [from, to], given the
  /// values of the objective at the samples.
  template <class Better>
  std::pair<double, double> bracket(std::span<const double, count> values, Better better) const {
    unsigned best = 0;
    for (unsigned k = 1; k < count; ++k) {
      if (better(values[k], values[best])) best = k;
    }
    return {std::max((*this)[best] - step_, from_), std::min((*this)[best] + step_, to_)};
  }

 private:
  double from_, to_, step_;
};

/// The bracket of `coarse_samples` for an objective taken at one point at a time.
template <class Objective, class Better>
std::pair<double, double> coarse_bracket(double from, double to, Objective&& f, Better better) {
  const coarse_samples samples(from, to);
  std::array<double, coarse_samples::count> values;
  for (unsigned k = 0; k < coarse_samples::count; ++k) values[k] = f(samples[k]);
  return samples.bracket(values, better);
}

}  // namespace vx7::korvex
