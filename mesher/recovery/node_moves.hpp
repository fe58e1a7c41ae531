// Moves of free nodes inside their balls. A move is made only when every tet of the ball stays valid, and then the
// stored qualities follow it.
#pragma once

#include <optional>

#include "mesher/recovery/recovery_context.hpp"

namespace vx7::korvex {

/// Moves a node to where it and its edges stay clear of a missing edge by more than `tol`.
bool move_node_in_ball(recovery_context& ctx, node_id node, const edge2& missing, double tol);

/// Cuts an edge that meets a missing edge at a Steiner node, which is placed as by `move_node_in_ball`.
bool split_crossing_edge(recovery_context& ctx, const edge2& crossing, const edge2& missing, double tol);

/// Cuts `edge`, whose closed shell is `shell`, at a Steiner node at `point`, unless a tet would not be valid.
std::optional<node_id> split_shell(recovery_context& ctx, const edge2& edge, const edge_shell& shell,
                                   const vec3& point);

/// Moves a node along `direction`, half of the way to the first face plane of its ball.
bool move_node_halfway(recovery_context& ctx, node_id node, const vec3& direction);

/// Moves a node by `amount` times `direction`, or halfway if that is less.
bool push_node(recovery_context& ctx, node_id node, const vec3& direction, double amount);

/// Moves a node to the middle of its ball if the worst tet gains by it.
bool relocate_node(recovery_context& ctx, node_id node);

/// The same for those of a list that are free and in the mesh. Returns how many moved.
std::size_t relocate_nodes(recovery_context& ctx, std::span<const node_id> nodes);

}  // namespace vx7::korvex
