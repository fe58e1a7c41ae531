/*
 * Adds up the work of a bar and its children, asking each child for its value whenever its own is
 * wanted.
 */
#include "delaunay/task/progress_bar.hpp"

#include <algorithm>

namespace vx7::korvex {

// With a total of 0 the step is 0, and the value stays at start until finish().
progress_bar::progress_bar(std::uint64_t total, double start, double range)
    : total_(total),
      start_(start),
      range_(range),
      step_(total == 0 ? 0 : range / static_cast<double>(total)),
      last_(start) {}

double progress_bar::value() {
  auto units = static_cast<double>(std::min(done, total_));
  for (const weighted_child& c : children_) units += c.bar->value() * c.weight;
  // Removing a child takes its share out of the sum; last_ keeps the value from falling back until
  // done catches up.
  last_ = std::max(start_ + std::min(units * step_, range_), last_);
  return last_;
}

void progress_bar::finish() {
  children_.clear();
  done = total_;
  last_ = start_ + range_;
}

Ptr<progress_bar> progress_bar::add_child(double weight, std::uint64_t count) {
  Ptr<progress_bar> bar = new progress_bar(count);
  children_.push_back({bar, weight});
  return bar;
}

void progress_bar::remove_child(const progress_bar& bar) noexcept {
  std::erase_if(children_, [&](const weighted_child& c) { return c.bar.get() == &bar; });
}

}  // namespace vx7::korvex
