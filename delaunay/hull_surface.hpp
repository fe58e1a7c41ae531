// The tests of the surface of a filled hull: whether it dents, whether it closes, whether a tet on it is a sliver.
#pragma once

#include "delaunay/geometry/primitives.hpp"
#include "delaunay/mesh/numbering.hpp"
#include "delaunay/task/task_mgr.hpp"

namespace vx7::korvex {

/// A face of a surface as the tet behind it sees it, with that tet's fourth corner.
struct surface_face {
  faceT3 nodes;
  node_id apex;
};

/// What may pass for a flat surface.
enum class flatness {
  exact,     ///< Only a plane.
  rounding,  ///< Whatever rounding the coordinates of four nodes to doubles could bend off a plane.
};

/// The side of the plane of a, b and c that d lies on, as the right-hand normal of (a, b, c) points, or 0 where
/// rounding the coordinates of the four to doubles could have moved it there.
int side_beyond_rounding(const vec3& a, const vec3& b, const vec3& c, const vec3& d);

/// Whether rounding the coordinates of a tet's corners to doubles could have made it flat: the corner across its
/// largest face lies within rounding of that face's plane.
bool is_flat_to_rounding(point_span pos, const tetra& t);

/// Whether a surface dents where a face, given by an edge in its order and its far corner, meets another, given by its
/// far corner: that lies beyond the plane of the first, or, on that plane, the two fold onto each other.
bool dents(point_span pos, const edge2& e, const surface_face& face, node_id twin_far, flatness flat);

/// Whether the faces make a closed surface, with one face each way round every edge, dented at no edge: a convex one.
/// False too when the host stopped the check.
bool is_closed_and_convex(point_span pos, std::span<const surface_face> faces, flatness flat, const task_mgr& task);

}  // namespace vx7::korvex
