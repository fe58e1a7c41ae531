// Local queries of the mesh. Those that take the store as non-const use its marks and its work stack.
#pragma once

#include "delaunay/mesh/mesh_store.hpp"
#include "delaunay/tables/graph.hpp"

namespace vx7::korvex {

/// The ball of a node is the set of tets around it. These list it from `start`, one of them, and tell whether it is
/// closed, that is, whether the node is off the boundary of the mesh. With `start` = `no_id` the ball is empty.
/// Afterwards the tets of the ball are the marked ones.
bool get_ball(mesh_store& store, node_id node, tet_id start, tet_list& ball);      ///< Breadth first.
bool get_ball_dfs(mesh_store& store, node_id node, tet_id start, tet_list& ball);  ///< Depth first.

inline bool get_ball(mesh_store& store, node_id node, tet_list& ball) {
  return get_ball(store, node, store.tet_of(node), ball);
}
inline bool get_ball_dfs(mesh_store& store, node_id node, tet_list& ball) {
  return get_ball_dfs(store, node, store.tet_of(node), ball);
}

/// `get_ball_dfs` for a mesh that has no marks.
bool get_ball_hashed(std::span<const tetra> tets, std::span<const neighbor_set> neighbors, node_id node, tet_id start,
                     tet_list& ball);

/// Row i is the ball of `nodes[i]`, in no given order, or is empty when that ball is not closed. The nodes are
/// distinct.
void get_closed_balls(mesh_store& store, std::span<const node_id> nodes, csr& balls);

/// A tet that holds the edge, searched for around its first node from `start`; `no_id` when there is none.
tet_id search_tetra_with_edge(mesh_store& store, const edge2& edge, tet_id start);
tet_id find_tetra_with_edge(mesh_store& store, const edge2& edge);

/// The tets around an edge, in turning order.
struct edge_shell {
  tet_list tets;
  /// The other nodes of those tets. In a closed shell, tet i is (a, b, ring[i + 1], ring[i]).
  node_list ring;
  bool closed = false;
};

/// The shell of an edge from `start`, a tet that holds it.
void walk_shell(const tet_mesh& mesh, const edge2& edge, tet_id start, edge_shell& shell);

/// The same for a closed shell of at most `most` tets; false, with the shell cut short, for any other.
bool walk_small_shell(const tet_mesh& mesh, const edge2& edge, tet_id start, std::size_t most, edge_shell& shell);

/// The shell of an edge, searched for from `start` or else from the tet of its first node. Empty when the edge is not
/// in the mesh or repeats a node.
void get_shell(mesh_store& store, const edge2& edge, edge_shell& shell, tet_id start = no_id);

/// Fetches into the cache the shells of the first `prefetch_batch` edges, but for those in tets that `is_new`.
void prefetch_shells(const mesh_store& store, std::span<const edge_code> edges);

/// The tets that hold a triangle, the first `count` of `tets`.
struct face_tets {
  std::array<tet_id, 2> tets{no_id, no_id};
  unsigned count = 0;

  const tet_id* begin() const { return tets.data(); }
  const tet_id* end() const { return tets.data() + count; }
};

/// None for a triangle that repeats a node.
face_tets find_face_tets(mesh_store& store, const faceT3& face);

/// A tet that holds the three nodes, be they distinct or not; `no_id` when there is none.
tet_id find_tetra_with_face(mesh_store& store, const faceT3& face);

/// Appends, and marks, the nodes of the listed tets that are not marked yet.
void collect_tetras_nodes(mesh_store& store, std::span<const tet_id> list, node_list& nodes);

/// The distinct nodes of a block, in the order it brings them.
void get_tetras_nodes(mesh_store& store, std::span<const tetra> block, node_list& nodes);

/// The distinct nodes of the ball of `centre`, without `centre`, in the order the ball brings them.
void get_ball_nodes(mesh_store& store, node_id centre, std::span<const tet_id> ball, node_list& nodes);

/// The listed tets, by their nodes.
void gather_tetras(const tet_mesh& mesh, std::span<const tet_id> list, tet_block& block);

/// The faces of the ball that are opposite its centre; their normals point towards it.
void get_ball_faces(const tet_mesh& mesh, node_id centre, std::span<const tet_id> ball, face_code_list& faces);

bool same_color_tetras(const tet_mesh& mesh, std::span<const tet_id> list);

bool any_tetra_flagged(const bit_set& flags, std::span<const tet_id> list);

// Filters that keep the order.
void keep_live_tetras(const tet_mesh& mesh, tet_list& list);
void keep_nodes_in_mesh(const tet_mesh& mesh, node_list& nodes);
/// Keeps the nodes whose tet lies in the domain.
void keep_inner_nodes(const tet_mesh& mesh, node_list& nodes);
/// Drops the tets written or deleted since `mesh_store::pass` was last raised.
void remove_new_tets(const mesh_store& store, tet_list& list);

}  // namespace vx7::korvex
