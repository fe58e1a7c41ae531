// Linear interpolation of sizes.
#pragma once

#include <optional>

#include "delaunay/geometry/primitives.hpp"

namespace vx7::korvex {

/// The size at the point with these weights. Nodes whose weight is all but 0 take no part, so that a point on a face
/// or an edge needs sizes only there. None when a node that takes part has no size.
std::optional<double> interpolate_in_tet(std::span<const double> sizes, const tetra& t, const tetra_weights& w);
std::optional<double> interpolate_on_triangle(std::span<const double> sizes, const faceT3& f,
                                              const triangle_weights& w);

/// The parameter at which the fraction `t` of a segment's metric length is reached, when the size varies linearly from
/// `h1` to `h2` along it.
double metric_split_fraction(double t, double h1, double h2);

/// The point at that parameter, and its size.
sized_point metric_split_point(const sized_point& a, const sized_point& b, double t);

inline sized_point metric_midpoint(const sized_point& a, const sized_point& b) { return metric_split_point(a, b, 0.5); }

}  // namespace vx7::korvex
