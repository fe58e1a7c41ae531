#pragma once

#include "delaunay/geometry/elements.hpp"

namespace vx7::korvex {

/// Where a search inside a set of faces ended.
struct interior_point {
  vec3 point;
  /// The smallest squared distance to the face planes, negative behind one, before the last step of the search.
  /// The point can be trusted to be inside only when this is positive.
  double value;
};

/// Seeks the point that is farthest from the planes of some faces, on the side of their normals: the place from which a
/// node sees all the faces of its ball best. It climbs the sum of the logarithms of the distances, a barrier that no
/// step crosses.
class face_plane_system {
 public:
  /// A start behind some plane gets a single step towards the inside; a second search can go on from there. Faces that
  /// enclose nothing leave the point at `start` with the value `-max_double`.
  interior_point optimal_interior_point(point_span pos, std::span<const faceT3> faces, const vec3& start);

 private:
  /// Points are relative to the centre of the faces, which keeps the digits of a small ball far from the origin.
  struct plane {
    vec3 normal;
    double offset;
    double norm2;
    double weight;  ///< Turns a squared `at` into a squared distance.

    double at(const vec3& x) const { return offset + dot(normal, x); }
  };

  struct ascent {
    vec3 direction;
    double value;
  };

  void setup_face_planes(point_span pos, std::span<const faceT3> faces, const vec3& centre);
  ascent interior_point_value(const vec3& x) const;
  double max_interior_step(const vec3& x, const ascent& up) const;
  double best_step(const vec3& x, const ascent& up) const;
  template <std::size_t N>
  std::array<double, N> barriers(const std::array<vec3, N>& points) const;

  std::vector<plane> planes_;
  double scale_ = 0;  ///< The inverse of a typical squared distance; it keeps the barrier's product in range.
};

}  // namespace vx7::korvex
