// The choice of the tets, edges and nodes to work on.
#pragma once

#include "mesher/optim/optim_context.hpp"

namespace vx7::korvex {

/// The `count` worst of the tets that are neither excluded nor above `threshold`, worst first. Qualities are compared
/// in single precision; ids settle ties.
void select_worst_tets(optim_context& ctx, double threshold, std::size_t count, tet_list& tets);

/// Drops repeated tets, and adds up to `rings` rings of neighbours across passable faces, as long as the list has fewer
/// than `count` tets when a ring begins.
void grow_tet_rings_limited(optim_context& ctx, tet_list& tets, unsigned rings, std::size_t count);

/// Whether an operator may reach across the face: it is not hard, and there is a tet behind it that is not excluded.
inline bool is_passable(const optim_context& ctx, face_code face) {
  const tet_id other = ctx.engine.across(face);
  return other != no_id && !ctx.excluded_tets.contains(other) && !ctx.engine.hard.has_face(ctx.engine.face_nodes(face));
}

/// Keeps the tets whose quality is at most `threshold`.
void keep_tets_below_quality(const mesh_store& store, double threshold, tet_list& tets);
void keep_all_hard_node_tets(const mesh_store& store, tet_list& tets);
void keep_all_hard_edge_tets(const mesh_store& store, tet_list& tets);

/// The order of the edges within one tet. Lengths are metric when the context weighs them.
enum class edge_order {
  longest_first,
  shortest_first,
  most_deviant_first,  ///< From the target size, or else from the mean of the tet's edges.
};

/// The edges of `tets` that are not hard, each once, with the first tet that has it.
void collect_element_edges(optim_context& ctx, std::span<const tet_id> tets, edge_order order,
                           std::vector<edge_code>& edges);

/// The edges of the domain that join two hard nodes without being hard, those of bad tets first.
void get_clamped_edges(optim_context& ctx, std::vector<edge_code>& edges);

/// The distinct nodes of `tets` that are not frozen.
void get_free_nodes(optim_context& ctx, std::span<const tet_id> tets, node_list& nodes);

}  // namespace vx7::korvex
