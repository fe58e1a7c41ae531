// The spheres through a triangle, and bounds that tell which of them parts of space can reach. They guide searches
// whose every answer is then decided exactly, so they must never rule out what an exact test would let in; they only
// need to rule out most of what it would not.
#pragma once

#include "delaunay/geometry/oriented_box.hpp"

namespace vx7::korvex {

/// A value known to lie between two bounds.
struct interval {
  double low, high;
};

/// The spheres through a triangle have their centres on the line across its plane through the centre of its circle,
/// and each is named by its offset: how far its centre lies beyond the plane. A point beyond the plane is inside the
/// spheres whose offset is larger than its own, the offset of the sphere through the triangle and that point; a point
/// behind is inside those whose offset is smaller than its own. So the node beyond whose offset is the least makes a
/// tet with the triangle whose sphere holds no node beyond.
///
/// All is measured from a corner, so that rounding grows with the distances involved and not with the
/// coordinates, and every bound allows for the rounding of what it rests on.
class face_spheres {
 public:
  /// The corners as the tet behind the triangle sees them: a point q is beyond when the tet (q, p0, p2, p1) is
  /// positive.
  face_spheres(const vec3& p0, const vec3& p1, const vec3& p2);

  /// The offset of the sphere through the triangle and `q`, a point beyond or behind its plane; the whole line where
  /// rounding cannot tell on which side `q` is.
  interval offset(const vec3& q) const;

  /// A bound below the offsets of the points of the box beyond the plane that may lie inside the sphere of offset
  /// `limit`: `max_double` when none can, `-max_double` when some may lie inside every sphere.
  double least_offset(const oriented_box& box, double limit) const;

  /// Whether a point of the box on or behind the plane may lie inside a sphere whose offset is in `s`.
  bool may_hold_behind(const oriented_box& box, const interval& s) const;

 private:
  struct extent {
    double low, high;
  };
  /// The circle and the plane in the axes of a box, from its centre.
  struct box_view {
    vec3 circle;  ///< The centre of the circle.
    vec3 normal;
    extent heights;      ///< Of the points of the box above the plane.
    double far;          ///< A bound above the distance of a box point from the corner.
    double size;         ///< A bound above the distances between the corner, the circle's centre and box points.
    double rise_error;   ///< A bound above the rounding of the height of a box point.
    double least_power;  ///< A bound below the power of a box point with respect to the circle.
  };
  /// All but the heights and their rounding.
  box_view view(const oriented_box& box, const vec3& from_box) const;
  extent heights(const oriented_box& box, const vec3& from_box, double& rise_error) const;

  /// A bound above the rounding of the height of a point whose coordinates from the corner are at most `d` in size,
  /// but for that of the height itself.
  double height_error(const vec3& d) const;

  /// A bound below the least power of a box point with respect to the sphere of offset `s`: its squared distance from
  /// the centre minus the squared radius.
  double least_power(const oriented_box& box, const box_view& v, double s) const;

  vec3 corner_;   ///< The corner that the others are measured from.
  vec3 centre_;   ///< Of the circle, from the corner.
  vec3 normal_;   ///< Of unit length, pointing beyond.
  vec3 tilt_;     ///< How far each coordinate of the normal may be off.
  double shift_;  ///< How far the centre may be off.
  bool regular_;  ///< Whether the triangle has a circle that rounding leaves meaningful.
};

}  // namespace vx7::korvex
