#pragma once

#include <optional>

#include "mesher/recovery/recovery_context.hpp"

namespace vx7::korvex {

/// Brings a missing edge into general position: clears from its way the mesh edges `ctx.crossing`, which come within
/// the length `tol` of it, by moving their nodes, removing them, or cutting them at Steiner nodes.
///
/// Returns nothing when the way is clear, else why it is not; `ctx.conflicts` gets the hard nodes or edges in it.
std::optional<recovery_result> repair_edge_crossings(recovery_context& ctx, const edge2& missing, double tol,
                                                     node_budget& budget);

}  // namespace vx7::korvex
