#pragma once

#include <functional>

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

/// The best of six equally spaced samples from `from` on (the first of equals), and the bracket that its two
/// neighbours make within [from, to]: the start of a `bracket_search` over an objective with several optima.
template <class Objective, class Better>
std::pair<double, double> coarse_bracket(double from, double to, Objective&& f, Better better) {
  const double step = (to - from) * one_sixth;
  line_sample best{from, f(from)};
  for (int k = 1; k < 6; ++k) {
    const double x = from + k * step;
    if (const double value = f(x); better(value, best.value)) best = {x, value};
  }
  return {std::max(best.x - step, from), std::min(best.x + step, to)};
}

}  // namespace vx7::korvex
