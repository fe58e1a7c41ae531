// Hard edges and faces on a flat side of the convex hull of a point set.
#pragma once

#include "mesher/recovery/delaunay_th4_bdry.hpp"

namespace vx7::korvex {

/// Recovers the hard entities of `input` in a mesh of the convex hull of its nodes, one that has no enclosing cube.
/// Those that lie on a flat side of the hull are made in the plane of that side first: a node outside, above it, gives
/// the shells of the edges of the side the tets that the flips need beyond it, and goes again with them. So the
/// hull stays as it is. `steiner_nodes` lists the Steiner nodes in the mesh, before and after. False when a tet of that
/// node reached below the side, which then leaves a part of the hull empty.
bool recover_in_hull(delaunay_mgr& engine, const hard_input& input, node_list& steiner_nodes);

}  // namespace vx7::korvex
