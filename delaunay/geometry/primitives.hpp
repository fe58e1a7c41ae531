// Measures of triangles and tets. Degenerate input is answered by a documented value, never by an error.
//
// Several kernels pick the two edge vectors they work with by length: the cross product of two long, nearly parallel
// edges cancels most of its digits, that of a long and the short one does not.
#pragma once

#include <optional>

#include "delaunay/geometry/elements.hpp"

namespace vx7::korvex {

/// The relative tolerance of point location and of the geometric predicates.
inline constexpr double base_tolerance = 1e-12;

/// Height of a regular tet divided by the perimeter of its base: sqrt(6) / 9.
inline constexpr double apex_height_per_perimeter = 0.2721655269759087;

/// A point and the target edge length there.
struct sized_point {
  vec3 point;
  double size = 0;
};

/// Products of six lengths leave the range of doubles where a tet is far smaller or larger than 1. Such a tet is
/// measured in a unit of a power of two that brings its longest edge component near 1, which changes no digit: this
/// power, for the tet's edges from one corner. It is 0 for every tet whose products stay in range.
int unit_shift(const std::array<vec3, 3>& edges);

/// `p` times 2^`shift`, exactly.
vec3 shifted(const vec3& p, int shift);

/// Six times the signed volume.
constexpr double tetra_volume6(const vec3& p0, const vec3& p1, const vec3& p2, const vec3& p3) {
  return det(p0 - p3, p1 - p3, p2 - p3);
}
inline double tetra_volume6(point_span pos, const tetra& t) {
  return tetra_volume6(pos[t[0]], pos[t[1]], pos[t[2]], pos[t[3]]);
}

/// The right-hand normal, as long as twice the area.
constexpr vec3 triangle_normal(const vec3& p0, const vec3& p1, const vec3& p2) {
  const vec3 u = p0 - p2, v = p1 - p2, e = p1 - p0;
  return cross(u, norm2(e) > std::min(norm2(u), norm2(v)) ? v : e);
}
inline vec3 triangle_normal(point_span pos, const faceT3& f) {
  return triangle_normal(pos[f[0]], pos[f[1]], pos[f[2]]);
}
inline vec3 unit_triangle_normal(const vec3& p0, const vec3& p1, const vec3& p2) {
  return normalized(triangle_normal(p0, p1, p2));
}

constexpr vec3 triangle_centroid(const vec3& p0, const vec3& p1, const vec3& p2) { return (p0 + p1 + p2) * one_third; }
inline vec3 triangle_centroid(point_span pos, const faceT3& f) {
  return triangle_centroid(pos[f[0]], pos[f[1]], pos[f[2]]);
}

/// Twice the area.
double triangle_area2(point_span pos, const faceT3& f);

/// Entry k belongs to the side opposite node k.
inline std::array<double, 3> triangle_sqr_edge_lengths(point_span pos, const faceT3& f) {
  const vec3 &p0 = pos[f[0]], &p1 = pos[f[1]], &p2 = pos[f[2]];
  return {sqr_distance(p1, p2), sqr_distance(p2, p0), sqr_distance(p0, p1)};
}
inline double triangle_perimeter(point_span pos, const faceT3& f) {
  const auto [e0, e1, e2] = triangle_sqr_edge_lengths(pos, f);
  return std::sqrt(e0) + std::sqrt(e1) + std::sqrt(e2);
}

box3 nodes_bbox(point_span pos, std::span<const node_id> nodes);

struct sphere {
  vec3 centre;
  double sqr_radius;
};

/// The squared radius is `max_double` for aligned points.
sphere triangle_circumcenter(const vec3& p0, const vec3& p1, const vec3& p2);

/// The squared radius is `max_double` for a flat or inverted tet, unless its four points lie on one circle.
sphere tetra_circumsphere(const vec3& p0, const vec3& p1, const vec3& p2, const vec3& p3);

/// Whether `p` is in conflict with the circumsphere of the tet, as a cavity asks it: whether |p - centre|^2 / radius^2
/// is not above `tol`. A flat tet is in conflict with every point, and a tet of no size with none.
bool in_circumsphere(const vec3& p0, const vec3& p1, const vec3& p2, const vec3& p3, const vec3& p, double tol);

/// Barycentric weights of the first nodes of a simplex; the last node has what is left of 1.
using triangle_weights = std::array<double, 2>;
using tetra_weights = std::array<double, 3>;

struct triangle_projection {
  triangle_weights weights{};
  double area2 = 0;  ///< Twice the triangle's area; 0 when it is too thin for the weights to mean anything.
};

/// The projection of `q` on the plane of `f`.
triangle_projection triangle_barycentrics(point_span pos, const faceT3& f, const vec3& q);

/// All zero for a flat tet.
tetra_weights tetra_barycentrics(point_span pos, const tetra& t, const vec3& q);

/// Signed distance from the point with these weights to the nearest face of the reference tet; positive inside.
constexpr double depth_in_tetra(const tetra_weights& w) {
  constexpr double inverse_sqrt_three = 0.5773502691896257;
  return std::min({w[0], w[1], w[2], (1 - w[0] - w[1] - w[2]) * inverse_sqrt_three});
}

vec3 point_from_barycentrics(point_span pos, const tetra& t, tetra_weights w);

/// The point at parameter `t` from `p` to `q`, measured from the nearer end so that both ends are exact.
constexpr vec3 lerp3(double t, const vec3& p, const vec3& q) {
  return t >= 0.5 ? q + (p - q) * (1 - t) : p + (q - p) * t;
}
inline vec3 lerp_nodes(point_span pos, const edge2& e, double t) { return lerp3(t, pos[e[0]], pos[e[1]]); }

/// (a - b) / (ln a - ln b): the size by which to divide a length when the size varies linearly from a to b along it.
inline double log_mean(double a, double b) {
  if (a == b) return a;
  const double larger = std::max(a, b), z = (std::min(a, b) - larger) / larger;
  if (!(z > -0.1)) return larger * (z / std::log1p(z));
  const double y = z / 2;
  return larger * (1 + y * (1 - y * (one_third - y * (one_third - 0.42222222222222217 * y))));
}

/// The metric length of a segment: its length in units of the target size, 0 where there is no size.
inline double edge_length_ratio(const sized_point& a, const sized_point& b) {
  const double size = log_mean(a.size, b.size);
  return size > 0 ? distance(a.point, b.point) / size : 0;
}

/// The metric length or its inverse, whichever is smaller: 1 for a segment of just the target size.
inline double edge_length_quality(const sized_point& a, const sized_point& b) {
  const double length = distance(a.point, b.point), size = log_mean(a.size, b.size);
  if (length > size) return size / length;
  return size > 0 ? length / size : 0;
}

}  // namespace vx7::korvex
