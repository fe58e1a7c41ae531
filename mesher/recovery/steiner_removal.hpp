// Takes nodes out of the mesh by merging each into a node of its ball.
#pragma once

#include "mesher/optim/optim_context.hpp"
#include "mesher/recovery/recovery_context.hpp"

namespace vx7::korvex {

/// What the recovery asks of a local optimisation: it only re-triangulates, and only for a gain of this ratio.
inline constexpr double worthwhile_gain = 1.01;

/// Merges a node into `target`, if that leaves valid tets. Here and in `collapse_node` the node is not freed, and one
/// on the boundary of the mesh stays.
bool merge_node(recovery_context& ctx, node_id node, node_id target);

/// Merges a node into the first of its `max_tries` nearest neighbours that leaves all tets above `floor`.
bool collapse_node(recovery_context& ctx, node_id node, std::size_t max_tries, double floor);

enum class merge_targets : bool { any, listed };

/// One quick try to remove and free each free node of the list, at a modest loss of quality. The list keeps the nodes
/// that are still in the mesh; returns how many left it.
std::size_t remove_steiner_nodes(recovery_context& ctx, node_list& nodes, merge_targets targets = merge_targets::any);

/// The same for `ctx.steiner_nodes` from position `first` on.
void remove_steiner_nodes_from(recovery_context& ctx, std::size_t first);

/// The thorough removal of `ctx.steiner_nodes`, which improves the ball of each node that resists and tries again. The
/// effort grows with `level` and is none at 0. A collapse may at first lower the worst quality of a ball to the share
/// `factor` of what it was. The nodes are not freed. Returns how many left the list.
std::size_t remove_extra_nodes(recovery_context& ctx, optim_context& optim, double factor, unsigned level);

}  // namespace vx7::korvex
