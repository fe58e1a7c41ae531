// The three modes. Each leaves its mesh, compacted, in the engine, and tells how to hand it over; none means that
// there is nothing to hand over.
#pragma once

#include <optional>

#include "mesher/pipeline/output.hpp"

namespace vx7::korvex {

/// Mode 0: fills the domain that the hard faces bound.
std::optional<hand_over> mesh_domain(run_context& run);

/// Mode 1: improves the host's tets.
std::optional<hand_over> optimize_input_mesh(run_context& run);

/// What a point set's mesh fills. The enclosing cube takes from the hull the tets whose spheres are largest, which lie
/// along its boundary and are nearly flat.
enum class hull_extent {
  whole,       ///< The hull: there the Delaunay tets of the hard nodes make up for what the cube took. For the host.
  within_box,  ///< What the cube leaves, widened by removing edges of its corners. The missing sizes of a domain's
               ///< nodes are interpolated in it, and so the domain's mesh depends on it.
};

/// Mode 2: the Delaunay mesh of the hard nodes.
std::optional<hand_over> mesh_hull(run_context& run, hull_extent extent);

}  // namespace vx7::korvex
