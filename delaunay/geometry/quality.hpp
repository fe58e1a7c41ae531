// Shape quality: 1 for the regular element, 0 for a flat one, negative for an inverted one.
#pragma once

#include "delaunay/geometry/elements.hpp"

namespace vx7::korvex {

/// A tet is usable only when its quality is above this.
inline constexpr double quality_floor = 1e-12;

/// Below this a quality is too close to its own rounding error to be taken at face value.
inline constexpr double doubtful_quality = 1e-10;

/// 6 sqrt(6) V / (longest edge x surface), in [-1, 1]. A nearly flat tet is measured from each of its corners and
/// gets the most pessimistic value, or 0 when the sign is not stable.
double tetra_shape_quality(const vec3& p0, const vec3& p1, const vec3& p2, const vec3& p3);

inline double tetra_shape_quality(point_span pos, const tetra& t) {
  return tetra_shape_quality(pos[t[0]], pos[t[1]], pos[t[2]], pos[t[3]]);
}

/// A few tets, laid out so that the processor can measure them side by side.
class tetra_lanes {
 public:
  static constexpr unsigned width = 4;

  void set(unsigned lane, unsigned corner, const vec3& p) {
    for (unsigned axis = 0; axis < 3; ++axis) coordinates_[corner][axis][lane] = p[axis];
  }
  vec3 get(unsigned lane, unsigned corner) const {
    return {coordinates_[corner][0][lane], coordinates_[corner][1][lane], coordinates_[corner][2][lane]};
  }

  /// What `tetra_shape_quality` gives for each.
  std::array<double, width> shape_qualities() const;

 private:
  double coordinates_[4][3][width];
};

/// 4 sqrt(3) A / (longest edge x perimeter), in [0, 1].
double triangle_shape_quality(point_span pos, const faceT3& f);

/// The quality of the best tet that can stand on a triangle of quality `q`.
constexpr double best_tetra_quality(double q) { return q * sqrt_two / (q * sqrt_two + 1 - q); }

/// The solid angle under which `o` sees the triangle abc; positive when (a - o, b - o, c - o) is right-handed.
double solid_angle(const vec3& o, const vec3& a, const vec3& b, const vec3& c);

/// Whether every tet of `block` is above `threshold`. `qualities` receives them up to the first that is not.
bool check_tetra_block_quality(point_span pos, std::span<const tetra> block, double threshold,
                               std::vector<double>& qualities);

}  // namespace vx7::korvex
