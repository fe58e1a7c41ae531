#pragma once

#include "delaunay/delaunay_mgr.hpp"
#include "mesher/refine/refine_context.hpp"

namespace vx7::korvex {

/// Fills the domain with nodes, layer by layer from its boundary, until its edges are short enough in the size field,
/// no place for a node is left, the budget is spent or the run is stopped. Nodes that could not be inserted stay in
/// the store, in no tet. Progress is measured against the room for nodes that the store has reserved.
void refine_mesh(delaunay_mgr& engine, refine_context& context, const task_mgr& task);

}  // namespace vx7::korvex
