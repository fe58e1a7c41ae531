// The rest of the convex hull of a point set, which the enclosing cube keeps from its Delaunay mesh.
#pragma once

#include "delaunay/mesh/mesh_store.hpp"
#include "delaunay/task/task_mgr.hpp"

namespace vx7::korvex {

/// What became of the hull.
enum class hull_fill {
  whole,        ///< The tets tile the hull, but where tets that doubles could see as flat are left out; or the domain
                ///< alone covers it to the rounding of the coordinates.
  undone,       ///< What the fill made failed its check: the domain is left as it was, or without the tets it gave back
                ///< where the tets of the rest failed to link.
  interrupted,  ///< The host stopped it, and the domain is left as it was.
};

/// The corners of the enclosing cube lie in the circumspheres of the tets of the hard nodes that are nearly flat, and
/// so their tets reach into the convex hull of those nodes, which the tets of the domain then fall short of. Replaces
/// the tets outside the domain by tets of the hard nodes, in `color`, that fill the rest of the hull: those of the
/// exact Delaunay mesh of the hard nodes of the rest. The domain's tets whose faces towards the rest are not faces of
/// that mesh, as the tolerance of the insertion leaves some, are taken back into the rest first, and so are those that
/// hold a hard node that the insertion left out, unless it lies at the very place of another. Every sign that decides
/// is exact, and so is the check of the result. A domain that covers the hull to the rounding of the coordinates
/// already is kept as it is.
hull_fill fill_hull(mesh_store& store, color_id color, const task_mgr& task);

}  // namespace vx7::korvex
