// The slivers of the exact Delaunay mesh of a point set.
#pragma once

#include "delaunay/delaunay_mgr.hpp"

namespace vx7::korvex {

/// Gives the place of each sliver to better tets where its nodes and those around lie on one sphere to rounding, and
/// otherwise leaves it out along the hull, or where doubles may see it flat. `unsteady` are the tets that doubles may
/// see flat; the others are found. Hard edges and faces stay.
void remove_hull_slivers(delaunay_mgr& engine, std::span<const tet_id> unsteady);

}  // namespace vx7::korvex
