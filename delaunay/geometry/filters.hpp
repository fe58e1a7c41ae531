// Cheap tests that settle the plain cases of costly ones. When a filter is sure, the costly test, rounding included,
// would say the same, so filters never change a mesh. Overflow and underflow make them unsure.
#pragma once

#include "delaunay/geometry/vec3.hpp"

namespace vx7::korvex {

/// Whether the shape quality of the tet (apex, a, b, c) is certainly far above `doubtful_quality`.
constexpr bool is_clearly_valid(const vec3& apex, const vec3& a, const vec3& b, const vec3& c) {
  // No edge is longer than sqrt(reach), and the quality is at least the volume over the cube of the longest edge.
  const vec3 u = a - apex, v = b - apex, w = c - apex;
  const double volume6 = det(u, w, v), reach = 4 * (norm2(u) + norm2(v) + norm2(w));
  return volume6 * std::abs(volume6) > reach * reach * reach * 1e-14;
}

/// How far from 1 the tolerance of a circumsphere test may lie for `quick_in_sphere` to answer in its stead.
inline constexpr double sphere_filter_reach = 1e-10;

struct sphere_verdict {
  bool sure;
  bool inside;
};

/// Where `p` is with respect to the circumsphere of a tet, as `in_circumsphere` says it for any tolerance within
/// `sphere_filter_reach` of 1.
///
/// The determinant below is the power of `p` times the volume. A computed sphere misses the corners by the rounding of
/// its radius and centre, which the three conditions keep a hundred times below that: the tet is not flat, `p` is not
/// near the sphere, and the tet is not a million times smaller than its coordinates.
constexpr sphere_verdict quick_in_sphere(const vec3& p0, const vec3& p1, const vec3& p2, const vec3& p3,
                                         const vec3& p) {
  const vec3 a = p0 - p, b = p1 - p, c = p2 - p, d = p3 - p;
  const vec3 ab = cross(a, b), cd = cross(c, d);
  const double bcd = dot(b, cd), acd = dot(a, cd), abd = dot(d, ab), abc = dot(c, ab);
  const double aa = norm2(a), bb = norm2(b), cc = norm2(c), dd = norm2(d);

  const double volume6 = (abc - abd) + (acd - bcd), lifted = (dd * abc - cc * abd) + (bb * acd - aa * bcd);
  const double reach = std::max(std::max(aa, bb), std::max(cc, dd)), reach3 = reach * reach * reach;
  const bool solid = volume6 * std::abs(volume6) > reach3 * 1e-6;
  const bool clear = lifted * lifted > reach3 * reach * reach * 1e-7 + 1e-290;
  const bool resolved = reach > norm2(p) * 1e-12;
  return {solid && clear && resolved, lifted > 0};
}

}  // namespace vx7::korvex
