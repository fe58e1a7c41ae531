// What stands in the way of a missing edge or face. All tolerances are lengths.
#pragma once

#include "mesher/recovery/recovery_context.hpp"

namespace vx7::korvex {

enum class crossing_search {
  present,  ///< The entity is in the mesh, and the list empty.
  found,    ///< The list is complete.
  lost,     ///< Nothing was found to start from, or the search ran into the boundary of the mesh.
};

enum class at_hard_faces : bool { go_on, stop };

/// The mesh faces that an edge between two nodes of the mesh meets, outwards from its first node.
crossing_search get_edge_crossing_faces(recovery_context& ctx, const edge2& edge, double tol, at_hard_faces policy,
                                        face_code_list& faces);

/// The sides of those faces that it meets: none for an edge in general position.
crossing_search get_edge_crossing_edges(recovery_context& ctx, const edge2& edge, double tol, edge_list& crossing);

/// The mesh edges that pierce a face, found from the shells of its sides.
crossing_search get_face_crossing_edges(recovery_context& ctx, const faceT3& face, double tol, edge_list& crossing);

/// Sorts by increasing key; equal keys keep their order.
template <class Key>
void sort_edges(recovery_context& ctx, edge_list& edges, Key&& key_of) {
  ctx.sort_keys.clear();
  for (const edge2& e : edges) {
    const double key = key_of(e);
    ctx.sort_keys.emplace_back(std::isnan(key) ? max_double : key, ctx.sort_keys.size());
  }
  std::sort(ctx.sort_keys.begin(), ctx.sort_keys.end());
  ctx.spare_edges = edges;
  for (std::size_t i = 0; i < edges.size(); ++i) edges[i] = ctx.spare_edges[ctx.sort_keys[i].second];
}

}  // namespace vx7::korvex
