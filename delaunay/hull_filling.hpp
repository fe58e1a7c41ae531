// The rest of the convex hull of a point set, which the enclosing cube keeps from its Delaunay mesh.
#pragma once

#include "delaunay/mesh/mesh_store.hpp"
#include "delaunay/task/task_mgr.hpp"

namespace vx7::korvex {

/// What became of the hull.
enum class hull_fill {
  whole,        ///< The tets tile the hull, or the domain alone does to the rounding of the coordinates.
  left_open,    ///< Hard edges or faces kept the fill from part of the hull, or a node is in no tet, since each that it
                ///< could make is flat to rounding; the tets overlap nowhere.
  undone,       ///< What the fill made failed a check: the domain is left as it was.
  interrupted,  ///< The host stopped it, and the domain is left as it was.
};

/// The corners of the enclosing cube lie in the circumspheres of the tets of the hard nodes that are nearly flat, and
/// so their tets reach into the convex hull of those nodes, which the tets of the domain then fall short of. Replaces
/// the tets outside the domain by tets of the hard nodes, in `color`, that fill the rest of the hull: those of the
/// Delaunay mesh of the hard nodes of the rest, where no hard edge or face is in the way. The domain's tets whose faces
/// towards the rest are not faces of that mesh by more than rounding, which the tolerance of the insertion or the
/// recovery leaves, are taken back first, unless they hold a hard edge or face. Every decision is exact but for the
/// tets that are flat to rounding, which it never makes, and so is the check of the result. A domain that covers the
/// hull to the rounding of the coordinates already is kept as it is.
hull_fill fill_hull(mesh_store& store, color_id color, const task_mgr& task);

}  // namespace vx7::korvex
