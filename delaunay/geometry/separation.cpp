#include "delaunay/geometry/separation.hpp"

#include <cassert>
#include <limits>

#include "delaunay/geometry/exact.hpp"

namespace vx7::korvex {
namespace {

/// The direction of the cross product of two differences of points, which rounding never spoils: its products with
/// other differences are the signs of determinants.
struct direction {
  vec3 u0, u1, v0, v1;

  /// The sign of its product with `to - from`.
  int along(const vec3& from, const vec3& to) const { return det_sign(u0, u1, v0, v1, from, to); }

  bool is_zero() const {
    // Mostly settled by the cross product of the rounded differences, which is off by a few roundings of its terms.
    const vec3 u = u1 - u0, v = v1 - v0, c = cross(u, v);
    const double size = 16 * std::numeric_limits<double>::epsilon() * norm(u) * norm(v);
    if (std::abs(c.x) > size || std::abs(c.y) > size || std::abs(c.z) > size) return false;
    const vec3 origin{};
    return along(origin, {1, 0, 0}) == 0 && along(origin, {0, 1, 0}) == 0 && along(origin, {0, 0, 1}) == 0;
  }
};

/// Whether a plane across `n` has all of `a` on one side and all of `b` on the other. A zero direction says nothing.
bool separates(const direction& n, std::span<const vec3> a, std::span<const vec3> b) {
  if (n.is_zero()) return false;
  bool below = true, above = true;
  for (const vec3& p : a) {
    for (const vec3& q : b) {
      const int sign = n.along(p, q);
      below = below && sign >= 0;
      above = above && sign <= 0;
      if (!below && !above) return false;
    }
  }
  return true;
}

constexpr std::array<std::array<unsigned, 3>, 4> tetra_faces{{{1, 2, 3}, {2, 0, 3}, {0, 1, 3}, {2, 1, 0}}};
constexpr std::array<std::array<unsigned, 2>, 6> tetra_edges{{{1, 2}, {2, 0}, {0, 1}, {0, 3}, {1, 3}, {2, 3}}};

/// Pairs of corners that make the sides of a segment, a triangle or a tet.
std::span<const std::array<unsigned, 2>> sides_of(std::size_t corners) {
  static constexpr std::array<std::array<unsigned, 2>, 6> sides{{{0, 1}, {1, 2}, {2, 0}, {0, 3}, {1, 3}, {2, 3}}};
  return std::span(sides).first(corners == 2 ? 1 : corners == 3 ? 3 : 6);
}

}  // namespace

bool tetra_meets(const std::array<vec3, 4>& tet, std::span<const vec3> simplex) {
  assert(simplex.size() >= 2 && simplex.size() <= 4);
  // The planes of the faces of each, and across a side of each: no other plane separates convex bodies that these do
  // not.
  for (const auto& [a, b, c] : tetra_faces) {
    if (separates({tet[a], tet[b], tet[a], tet[c]}, tet, simplex)) return false;
  }
  if (simplex.size() == 4) {
    for (const auto& [a, b, c] : tetra_faces) {
      if (separates({simplex[a], simplex[b], simplex[a], simplex[c]}, tet, simplex)) return false;
    }
  } else if (simplex.size() == 3) {
    const direction normal{simplex[0], simplex[1], simplex[0], simplex[2]};
    if (normal.is_zero()) {
      return std::ranges::any_of(sides_of(3), [&](const std::array<unsigned, 2>& s) {
        return tetra_meets(tet, std::array{simplex[s[0]], simplex[s[1]]});
      });
    }
    if (separates(normal, tet, simplex)) return false;
  }
  for (const auto& [i, j] : tetra_edges) {
    for (const auto& [k, l] : sides_of(simplex.size())) {
      if (separates({tet[i], tet[j], simplex[k], simplex[l]}, tet, simplex)) return false;
    }
  }
  return true;
}

}  // namespace vx7::korvex
