// Boxes turned to fit a set of points, so that a flat or thin set gets a flat or thin box however it lies in space.
#pragma once

#include "delaunay/geometry/elements.hpp"

namespace vx7::korvex {

/// The points p with |dot(axes[i], p - centre)| <= half[i] for each i. The axes are orthonormal to the rounding.
struct oriented_box {
  vec3 centre;
  std::array<vec3, 3> axes{vec3{1, 0, 0}, vec3{0, 1, 0}, vec3{0, 0, 1}};
  vec3 half;
  vec3 spread;  ///< How far the box reaches from its centre along each coordinate.

  /// How far the box reaches along `direction` from its centre.
  double reach(const vec3& direction) const {
    return std::abs(dot(direction, axes[0])) * half.x + std::abs(dot(direction, axes[1])) * half.y +
           std::abs(dot(direction, axes[2])) * half.z;
  }

  /// The coordinates of `p` along the axes, from the centre.
  vec3 local(const vec3& p) const {
    const vec3 d = p - centre;
    return {dot(axes[0], d), dot(axes[1], d), dot(axes[2], d)};
  }

  /// The square of the distance from `p` to the box, 0 inside.
  double sqr_distance_to(const vec3& p) const {
    const vec3 q = local(p);
    double sum = 0;
    for (unsigned i = 0; i < 3; ++i) sum += sqr(std::max(std::abs(q[i]) - half[i], 0.0));
    return sum;
  }
};

/// The box along the principal axes of the points, the first the longest, which holds them all despite the rounding of
/// its axes. The points must be finite.
oriented_box fit_oriented_box(point_span pos, std::span<const node_id> ids);

}  // namespace vx7::korvex
