// The rest of the convex hull of a point set, which the enclosing cube keeps from its Delaunay mesh.
#pragma once

#include "delaunay/mesh/mesh_store.hpp"

namespace vx7::korvex {

/// The corners of the enclosing cube lie in the circumspheres of the tets of the hard nodes that are nearly flat, and
/// so their tets reach into the convex hull of those nodes, which the tets of the domain then fall short of. Replaces
/// the tets outside the domain by Delaunay tets of the hard nodes, in `color`, that fill the rest of the hull as far as
/// none would cross a hard edge or face, or overlap another tet.
void fill_hull(mesh_store& store, color_id color);

}  // namespace vx7::korvex
