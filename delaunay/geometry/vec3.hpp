#pragma once

#include <algorithm>
#include <cmath>
#include <limits>

namespace vx7::korvex {

/// Stands for an infinite radius, a missing parameter or "no bound".
inline constexpr double max_double = std::numeric_limits<double>::max();

inline constexpr double one_third = 0.3333333333333333;
inline constexpr double one_sixth = 0.16666666666666666;
inline constexpr double sqrt_two = 1.4142135623730951;
inline constexpr double sqrt_half = 0.7071067811865476;

constexpr double sqr(double x) { return x * x; }

/// Whether a size or a bound is really set: neither 0, negative, NaN nor "infinite".
constexpr bool is_positive_finite(double x) { return x > 0 && x < max_double; }

struct vec3 {
  double x = 0, y = 0, z = 0;

  constexpr double operator[](unsigned axis) const { return axis == 0 ? x : axis == 1 ? y : z; }
  constexpr double& operator[](unsigned axis) { return axis == 0 ? x : axis == 1 ? y : z; }
  friend constexpr bool operator==(const vec3&, const vec3&) = default;
};

constexpr vec3 operator+(const vec3& a, const vec3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
constexpr vec3 operator-(const vec3& a, const vec3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
constexpr vec3 operator-(const vec3& a) { return {-a.x, -a.y, -a.z}; }
constexpr vec3 operator*(const vec3& a, double s) { return {a.x * s, a.y * s, a.z * s}; }
constexpr vec3 operator*(double s, const vec3& a) { return a * s; }
constexpr vec3 operator/(const vec3& a, double s) { return {a.x / s, a.y / s, a.z / s}; }
constexpr vec3& operator+=(vec3& a, const vec3& b) { return a = a + b; }

constexpr double dot(const vec3& a, const vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
constexpr vec3 cross(const vec3& a, const vec3& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
constexpr double det(const vec3& a, const vec3& b, const vec3& c) { return dot(a, cross(b, c)); }
constexpr double norm2(const vec3& a) { return dot(a, a); }
inline double norm(const vec3& a) { return std::sqrt(norm2(a)); }
constexpr double sqr_distance(const vec3& a, const vec3& b) { return norm2(a - b); }
inline double distance(const vec3& a, const vec3& b) { return norm(a - b); }

constexpr double min_coordinate(const vec3& a) { return std::min({a.x, a.y, a.z}); }
constexpr double max_coordinate(const vec3& a) { return std::max({a.x, a.y, a.z}); }
inline bool is_finite(const vec3& a) { return std::isfinite(a.x) && std::isfinite(a.y) && std::isfinite(a.z); }

/// `a` scaled to length 1; the zero vector stays zero.
inline vec3 normalized(const vec3& a) {
  const double length2 = norm2(a);
  return length2 == 0 ? a : a / std::sqrt(length2);
}

/// A closed axis-aligned box, empty until it is widened.
struct box3 {
  vec3 min{max_double, max_double, max_double};
  vec3 max{-max_double, -max_double, -max_double};

  static constexpr box3 around(const vec3& centre, double half_side) {
    const vec3 half{half_side, half_side, half_side};
    return {centre - half, centre + half};
  }

  /// A coordinate that is NaN stays in `min`, so that no later point can hide it.
  void widen(const vec3& p) {
    for (unsigned axis = 0; axis < 3; ++axis) {
      if (p[axis] < min[axis] || std::isnan(p[axis])) min[axis] = p[axis];
      if (p[axis] > max[axis]) max[axis] = p[axis];
    }
  }

  constexpr vec3 extents() const { return max - min; }
  constexpr vec3 centre() const { return (min + max) * 0.5; }

  /// Whether all three extents are below the largest double.
  bool is_bounded() const { return is_finite(extents()) && max_coordinate(extents()) < max_double; }

  constexpr bool contains(const vec3& p) const {
    return p.x >= min.x && p.x <= max.x && p.y >= min.y && p.y <= max.y && p.z >= min.z && p.z <= max.z;
  }
  /// The square of the distance from `p` to the nearest point of the box; 0 inside.
  constexpr double sqr_distance_to(const vec3& p) const {
    double sum = 0;
    for (unsigned axis = 0; axis < 3; ++axis) sum += sqr(std::max({min[axis] - p[axis], p[axis] - max[axis], 0.0}));
    return sum;
  }
  constexpr bool overlaps(const box3& b) const {
    return max.x >= b.min.x && b.max.x >= min.x && max.y >= b.min.y && b.max.y >= min.y && max.z >= b.min.z &&
           b.max.z >= min.z;
  }
};

}  // namespace vx7::korvex
