// Signs that decide what is connected to what, computed exactly: a floating-point evaluation answers whenever its error
// bound shows that its sign is right, and integer arithmetic on the exact values of the coordinates answers otherwise.
// No coordinate is too large, too small or too close to another for them.
#pragma once

#include <optional>

#include "delaunay/geometry/elements.hpp"

namespace vx7::korvex {

/// The sign of det(b0 - a0, b1 - a1, b2 - a2): -1, 0 or 1.
int det_sign(const vec3& a0, const vec3& b0, const vec3& a1, const vec3& b1, const vec3& a2, const vec3& b2);

/// The sign of `tetra_volume6`: 1 for a positive tet, 0 for a flat one.
inline int orient_sign(const vec3& p0, const vec3& p1, const vec3& p2, const vec3& p3) {
  return det_sign(p3, p0, p3, p1, p3, p2);
}

/// The corner of a positive tet that may come last, in the even order of the four that has it there, so that every
/// evaluation of `tetra_volume6` in doubles, whatever the order of its operations, comes out positive: the latest such
/// corner, or 4 where there is none, for a tet so flat that doubles could see its volume as 0 or negative however it is
/// turned.
unsigned steady_last_corner(const vec3& p0, const vec3& p1, const vec3& p2, const vec3& p3);

/// Whether rounding the coordinates of a tet's corners to doubles could have made it flat: four corners on a plane, or
/// on a line, to rounding.
bool is_flat_to_rounding(const vec3& p0, const vec3& p1, const vec3& p2, const vec3& p3);

/// Whether `q` lies on the circumsphere of a tet that is not flat, to the rounding of the coordinates.
bool is_on_sphere_to_rounding(const vec3& p0, const vec3& p1, const vec3& p2, const vec3& p3, const vec3& q);

/// An even order of a tet's corners: corner k of the turned tet is corner `turn[k]` of the tet, and so is face k.
using corner_turn = std::array<unsigned, 4>;

/// A tet's corners, or anything else that it has one of at each corner or face, turned.
template <class T>
constexpr std::array<T, 4> turned(const std::array<T, 4>& items, const corner_turn& turn) {
  return {items[turn[0]], items[turn[1]], items[turn[2]], items[turn[3]]};
}

/// The first of the twelve even turns of a tet, exactly positive, in which `tetra_volume6` comes out positive: those
/// with each corner last come first. None when doubles see it flat or inverted in every turn.
std::optional<corner_turn> first_positive_turn(const vec3& p0, const vec3& p1, const vec3& p2, const vec3& p3);

/// The turn of a positive tet that puts last the corner that `steady_last_corner` gives, if there is one.
std::optional<corner_turn> steady_turn(const vec3& p0, const vec3& p1, const vec3& p2, const vec3& p3);

/// How an exactly positive tet is to be turned for a host that measures it in doubles: its steady turn, where it has
/// one. A long thin tet may be far from flat and yet have none; it takes its first positive turn. None for a sliver,
/// one that rounding its corners could have made flat and that has no such corner, whose volume some evaluations would
/// see as 0 or negative.
std::optional<corner_turn> turn_for_doubles(const vec3& p0, const vec3& p1, const vec3& p2, const vec3& p3);

/// 1 when `q` is inside the circumsphere of the tet, -1 outside, 0 on it; whichever way the tet is turned. The tet must
/// not be flat.
int in_sphere_sign(const vec3& p0, const vec3& p1, const vec3& p2, const vec3& p3, const vec3& q);

/// The same where each node is lifted off the paraboloid by an infinitesimal that is infinitely larger for a smaller
/// id, which never leaves five nodes on one sphere: 1 or -1. So the Delaunay mesh of any nodes is one mesh, and the
/// same whatever the order in which its tets are found. `ids` name the five points; they must differ, and the first
/// four points must make a tet that is not flat.
int perturbed_in_sphere_sign(const std::array<vec3, 5>& points, const std::array<node_id, 5>& ids);

/// The same for a tet known to be positive, which most calls settle at a lower cost.
int perturbed_in_positive_sphere_sign(const vec3& p0, const vec3& p1, const vec3& p2, const vec3& p3, const vec3& q,
                                      const std::array<node_id, 5>& ids);

}  // namespace vx7::korvex
