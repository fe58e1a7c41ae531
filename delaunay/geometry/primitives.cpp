#include "delaunay/geometry/primitives.hpp"

#include <algorithm>
#include <cmath>

namespace vx7::korvex {
namespace {

/// A direct solve is followed by this many corrections from its residual, unless one of them changes nothing.
constexpr int correction_passes = 2;

bool is_negligible(double correction, double value) { return std::abs(correction) <= base_tolerance * std::abs(value); }

/// Solves (c0 c1 c2) y = b; y = 0 when the matrix is singular.
vec3 solve_3x3(const vec3& c0, const vec3& c1, const vec3& c2, const vec3& b) {
  const vec3 k0 = cross(c1, c2), k1 = cross(c2, c0), k2 = cross(c0, c1);
  const double determinant = (dot(c0, k0) + dot(c1, k1) + dot(c2, k2)) * one_third;
  const double inverse = determinant != 0 ? 1 / determinant : 0;
  const auto solve = [&](const vec3& r) { return inverse * vec3{dot(k0, r), dot(k1, r), dot(k2, r)}; };

  vec3 y = solve(b);
  for (int pass = 0; pass < correction_passes; ++pass) {
    const vec3 dy = solve(b - (c0 * y.x + c1 * y.y + c2 * y.z));
    y += dy;
    if (is_negligible(dy.x, y.x) && is_negligible(dy.y, y.y) && is_negligible(dy.z, y.z)) break;
  }
  return y;
}

/// The Gram matrix of two vectors.
struct gram_matrix {
  gram_matrix(const vec3& u, const vec3& v) : uu(norm2(u)), uv(dot(u, v)), vv(norm2(v)), det(uu * vv - uv * uv) {}

  /// A determinant up to this is mostly rounding.
  double noise() const { return uu * base_tolerance * vv; }

  double uu, uv, vv, det;
};

std::array<double, 2> solve_2x2_sym(const gram_matrix& g, double b1, double b2) {
  const double inverse = 1 / g.det;
  const auto solve = [&](double r1, double r2) {
    return std::array{(g.vv * r1 - g.uv * r2) * inverse, (g.uu * r2 - g.uv * r1) * inverse};
  };

  auto [x1, x2] = solve(b1, b2);
  for (int pass = 0; pass < correction_passes; ++pass) {
    const auto [dx1, dx2] = solve(b1 - (g.uu * x1 + g.uv * x2), b2 - (g.uv * x1 + g.vv * x2));
    x1 += dx1;
    x2 += dx2;
    if (is_negligible(dx1, x1) && is_negligible(dx2, x2)) break;
  }
  return {x1, x2};
}

/// Whether the side p0p1 is strictly shorter than the other two.
bool first_side_is_shortest(const vec3& p0, const vec3& p1, const vec3& p2) {
  return sqr_distance(p1, p0) < std::min(sqr_distance(p0, p2), sqr_distance(p1, p2));
}

}  // namespace

int unit_shift(const std::array<vec3, 3>& edges) {
  // Lengths from 2^-widest_exponent to below 2^(widest_exponent + 1) are kept: nearly every tet's, which so need no
  // call to find their exponent.
  constexpr int widest_exponent = 150;
  constexpr double least_kept = 0x1p-150, beyond_kept = 0x1p151;
  double longest = 0;
  for (const vec3& e : edges) longest = std::max({longest, std::abs(e.x), std::abs(e.y), std::abs(e.z)});
  if (!(longest > 0) || !std::isfinite(longest) || (longest >= least_kept && longest < beyond_kept)) return 0;
  const int exponent = std::ilogb(longest);
  return std::abs(exponent) > widest_exponent ? -exponent : 0;
}

vec3 shifted(const vec3& p, int shift) {
  return {std::ldexp(p.x, shift), std::ldexp(p.y, shift), std::ldexp(p.z, shift)};
}

double triangle_area2(point_span pos, const faceT3& f) {
  const vec3 &p0 = pos[f[0]], &p1 = pos[f[1]], &p2 = pos[f[2]];
  return norm(cross(p0 - p2, p1 - (first_side_is_shortest(p0, p1, p2) ? p0 : p2)));
}

box3 nodes_bbox(point_span pos, std::span<const node_id> nodes) {
  box3 box;
  for (const node_id n : nodes) box.widen(pos[n]);
  return box;
}

sphere triangle_circumcenter(const vec3& p0, const vec3& p1, const vec3& p2) {
  const bool from_p0 = first_side_is_shortest(p0, p1, p2);
  const vec3& base = from_p0 ? p0 : p2;
  const vec3 u = (from_p0 ? p2 : p0) - base, v = p1 - base;
  const gram_matrix g(u, v);
  if (!(g.det > g.noise())) return {p2, max_double};

  const auto [s, t] = solve_2x2_sym(g, g.uu, g.vv);
  const vec3 offset = s * 0.5 * u + t * 0.5 * v;
  return {base + offset, norm2(offset)};
}

sphere tetra_circumsphere(const vec3& p0, const vec3& p1, const vec3& p2, const vec3& p3) {
  const sphere circle = triangle_circumcenter(p1, p2, p3);
  if (circle.sqr_radius == max_double) return circle;

  // The centre slides along the axis of the circle until the sphere reaches p0.
  const vec3 n = triangle_normal(p1, p2, p3), d = p0 - circle.centre;
  const double height = dot(d, n), power = norm2(d) - circle.sqr_radius;
  constexpr double min_sqr_sine = 1e-24;
  if (height > 0 && sqr(height) > norm2(d) * min_sqr_sine * norm2(n)) {
    const double shift = power * (0.5 / height);
    return {circle.centre + shift * n, circle.sqr_radius + sqr(shift) * norm2(n)};
  }
  return {circle.centre, std::abs(power) > circle.sqr_radius * base_tolerance ? max_double : circle.sqr_radius};
}

bool in_circumsphere(const vec3& p0, const vec3& p1, const vec3& p2, const vec3& p3, const vec3& p, double tol) {
  const sphere s = tetra_circumsphere(p0, p1, p2, p3);
  // A flat tet has no circumsphere. A cavity that meets one can be rid of it only by swallowing it.
  if (s.sqr_radius == max_double) return true;
  return s.sqr_radius != 0 && !(sqr_distance(p, s.centre) / s.sqr_radius > tol);
}

triangle_projection triangle_barycentrics(point_span pos, const faceT3& f, const vec3& q) {
  const vec3 &p0 = pos[f[0]], &p1 = pos[f[1]], &p2 = pos[f[2]];
  const bool swapped = first_side_is_shortest(p0, p1, p2);
  const vec3 u = p0 - p2, v = p1 - (swapped ? p0 : p2);
  gram_matrix g(u, v);
  if (g.det < g.noise()) g.det = norm2(cross(u, v));
  const double area2 = std::sqrt(g.det);

  if (q == p0) return {{1, 0}, area2};
  if (q == p1) return {{0, 1}, area2};
  if (!(g.det > g.noise())) return {};
  const auto [l0, l1] = solve_2x2_sym(g, dot(q - p2, u), dot(q - p2, v));
  return {{swapped ? l0 - l1 : l0, l1}, area2};
}

tetra_weights tetra_barycentrics(point_span pos, const tetra& t, const vec3& q) {
  const vec3& p3 = pos[t[3]];
  const vec3 w = solve_3x3(pos[t[0]] - p3, pos[t[1]] - p3, pos[t[2]] - p3, q - p3);
  return {w.x, w.y, w.z};
}

vec3 point_from_barycentrics(point_span pos, const tetra& t, tetra_weights w) {
  const vec3& p3 = pos[t[3]];
  vec3 base = p3;
  // Starting from the nearest corner keeps the offsets, and so their rounding, small.
  if (const auto largest = std::max_element(w.begin(), w.end()); *largest > 0.5) {
    base = pos[t[largest - w.begin()]];
    *largest -= 1;
  }
  return base + w[0] * (pos[t[0]] - p3) + w[1] * (pos[t[1]] - p3) + w[2] * (pos[t[2]] - p3);
}

}  // namespace vx7::korvex
