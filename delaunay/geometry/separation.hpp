// Whether two convex bodies of a few points each overlap, decided exactly.
#pragma once

#include "delaunay/geometry/elements.hpp"

namespace vx7::korvex {

/// Whether the inside of the tet meets the segment, triangle or tet given by its two, three or four corners: whether no
/// plane has the tet on one side and the other on the other, sides taken closed. Touching, along a side or in a plane,
/// is not meeting. A triangle whose corners are in line counts as its sides; a second tet must not be flat.
bool tetra_meets(const std::array<vec3, 4>& tet, std::span<const vec3> simplex);

}  // namespace vx7::korvex
