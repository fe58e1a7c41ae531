// How close segments, planes and triangles come to each other. Along a segment, parameter 0 is its first end.
#pragma once

#include <optional>

#include "delaunay/geometry/primitives.hpp"

namespace vx7::korvex {

/// The point of a segment that is nearest to something.
struct segment_approach {
  double sqr_distance;
  double t;
};

segment_approach sqr_distance_point_segment(const vec3& a, const vec3& b, const vec3& q);

/// 0 when the triangle has no normal.
double point_plane_sqr_distance(point_span pos, const faceT3& f, const vec3& q);

struct plane_crossing {
  double t;             ///< `max_double` when the line is parallel to the plane.
  double sqr_distance;  ///< Of the nearer end to the plane when it is parallel, else 0.
  bool parallel() const { return t == max_double; }
};

/// Where the line ab meets the plane of `f`.
plane_crossing line_plane_param(point_span pos, const faceT3& f, const vec3& a, const vec3& b);

/// The point where the line of `e` meets the plane of `f`, unless they are parallel.
std::optional<vec3> edge_plane_intersection(point_span pos, const faceT3& f, const edge2& e);

/// The closest points of two lines or segments.
struct mutual_approach {
  double sqr_distance;
  double s;  ///< Parameter on the first.
  double t;  ///< Parameter on the second.
  bool parallel;
};

/// For parallel lines both parameters are `max_double`.
mutual_approach lines_closest_params(const vec3& a0, const vec3& a1, const vec3& b0, const vec3& b1);

/// The same with both parameters clamped to [0, 1].
mutual_approach segments_closest_points(const vec3& a0, const vec3& a1, const vec3& b0, const vec3& b1);

/// Whether two edges come within the length `tol` of each other, other than at a node that they share.
bool edges_intersect(point_span pos, const edge2& e, const edge2& f, double tol);

enum class tolerance_kind {
  absolute,  ///< A length.
  relative,  ///< A fraction of the segment or triangle concerned.
};

/// The nearest approach of a segment to a triangle.
struct triangle_contact {
  double t = max_double;  ///< `max_double` for a segment of no length, or one parallel to the plane and far from it.
  vec3 point;             ///< The point of the segment at `t`.
  triangle_weights weights{};
  bool close = false;   ///< The segment comes within the tolerance of the triangle's plane or of a side.
  bool inside = false;  ///< That contact is with the triangle itself.
  bool spread = false;  ///< The contact is a stretch of the segment, not a single point.

  bool touches() const { return close && inside; }
};

triangle_contact segment_triangle_proximity(point_span pos, const faceT3& f, const vec3& a, const vec3& b, double tol,
                                            tolerance_kind kind);

/// Whether the convex hulls of two sets of two to four points have a point in common, or a part of their insides, up to
/// a few roundings of their coordinates. A triangle or a segment counts by its own inside: one that lies in the side of
/// a tet meets it, but does not overlap it.
bool convex_hulls_meet(std::span<const vec3> a, std::span<const vec3> b);
bool convex_hulls_overlap(std::span<const vec3> a, std::span<const vec3> b);

/// Whether an edge comes within the length `tol` of a face. Being a side of the face, or merely starting at one of
/// its nodes, does not count.
bool edge_face_intersect(point_span pos, const faceT3& f, const edge2& e, double tol);

}  // namespace vx7::korvex
