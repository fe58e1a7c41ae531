// What the local operators mean by "better": the worst shape in a region, blended with its worst edge length.
#pragma once

#include <optional>

#include "delaunay/delaunay_mgr.hpp"

namespace vx7::korvex {

/// The smallest of some qualities; there must be one.
inline double lowest_quality(std::span<const double> qualities) {
  assert(!qualities.empty());
  return *std::min_element(qualities.begin(), qualities.end());
}

/// `value`, with a stand-in for NaN, which no sort can take.
inline double sortable(double value, double for_nan) { return std::isnan(value) ? for_nan : value; }

/// A metric length or its inverse, whichever is smaller: 1 for an edge of just the target size.
constexpr double length_quality(double metric_length) { return metric_length > 1 ? 1 / metric_length : metric_length; }

/// The geometric mean of a shape quality and a length quality, in which the shape counts for `weight`.
inline double weighted_quality(double shape, double length, double weight) {
  return std::pow(shape, weight) * std::pow(length, 1 - weight);
}

/// How shape is weighed against length, and where lengths come from. By default only shape counts.
struct score_rule {
  delaunay_mgr& engine;
  double weight = 1;              ///< The share of shape in a score.
  bool background_sizes = false;  ///< Sizes are looked up in the engine's size field, not taken from the nodes.

  bool weighs_lengths() const { return weight < 1; }

  /// `weighted_quality` for the price of one power; `length` must be positive.
  double blend_quality(double shape, double length) const {
    return weighs_lengths() ? length * std::pow(shape / length, weight) : shape;
  }

  /// The length of an edge, present or planned, in units of the target size; 0 where there is no size.
  double metric_edge_length(const edge2& e) const;

  /// The size that the background mesh gives to `p`, when it is to be asked and holds the point.
  std::optional<double> background_size(const vec3& p) const;
  sized_point with_background_size(const sized_point& p) const {
    return {p.point, background_size(p.point).value_or(p.size)};
  }

  /// Where a node that splits the edge, or takes the place of both its ends, belongs.
  sized_point edge_middle(const edge2& e) const;
};

}  // namespace vx7::korvex
