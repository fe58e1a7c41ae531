#pragma once

#include "delaunay/delaunay_mgr.hpp"
#include "mesher/refine/pass_mesh.hpp"
#include "mesher/refine/refine_context.hpp"

namespace vx7::korvex {

/// Brings the sizes of `new_nodes`, and of the pending nodes in `around`, as near to the target as the gradation
/// allows. `around` holds all tets at the new nodes. Nodes inside a background mesh keep their sizes, and pending nodes
/// that are not in `around` cease to be pending.
void default_new_node_sizes(delaunay_mgr& engine, refine_context& context, const pass_mesh& around,
                            std::span<const node_id> new_nodes);

}  // namespace vx7::korvex
