// What the operations of the boundary recovery share.
//
// The recovery works in the mesh of the enclosing cube before the subdomains are numbered. All tets are alike then, and
// only the hard entities limit what may be changed.
#pragma once

#include "delaunay/delaunay_mgr.hpp"
#include "mesher/optim/face_plane_system.hpp"
#include "mesher/optim/node_collapser.hpp"
#include "mesher/optim/shell_remesher.hpp"

namespace vx7::korvex {

/// How an attempt at one hard edge or face ended.
enum class recovery_result {
  present,     ///< It was in the mesh already.
  recovered,   ///< It is now.
  postponed,   ///< It needs a larger budget, or another mesh around it.
  blocked,     ///< It met a near-degeneracy, which another attempt at once may get past.
  impossible,  ///< It collides with other hard entities.
};

constexpr bool is_success(recovery_result r) {
  return r == recovery_result::present || r == recovery_result::recovered;
}

/// The hard entities that stand in the way of an `impossible` one.
struct conflict_lists {
  node_list nodes;
  edge_list edges;
  face_list faces;

  void clear() {
    nodes.clear();
    edges.clear();
    faces.clear();
  }
};

/// The ends of the mesh edges that cross a missing face, by their side of its plane.
struct crossing_ends {
  node_list tails;  ///< Below.
  node_list heads;  ///< Above.
  node_list near;   ///< Too near to tell.
};

/// The nodes at which an operation last changed nothing. It changes nothing there again until their balls change, for
/// it depends on nothing else.
class fruitless_nodes {
 public:
  bool contains(const mesh_store& store, node_id n) const {
    return n < counts_.size() && counts_[n] != never && !store.ball_changed_since(n, counts_[n]);
  }

  void add(const mesh_store& store, node_id n) {
    if (n >= counts_.size()) counts_.resize(store.node_slots(), never);
    counts_[n] = store.change_count();
  }

 private:
  static constexpr std::uint64_t never = 0;
  std::vector<std::uint64_t> counts_;  ///< The change count at the last fruitless attempt, by node.
};

struct recovery_context {
  recovery_context(delaunay_mgr& mesh, node_list& steiner_list)
      : engine(mesh), task(mesh.task.stage_subtask(stage::recovery)), steiner_nodes(steiner_list) {}

  delaunay_mgr& engine;
  const task_mgr task;

  /// Operations append the nodes they add. Few take out those they remove, so the list may name nodes that are gone,
  /// and twice a node whose id was used again.
  node_list& steiner_nodes;

  mt19937 random;
  random_sides random_bits;

  shell_remesher remesher{engine};
  node_collapser collapser{engine};
  face_plane_system face_planes;

  // The entity at hand.
  conflict_lists conflicts;
  edge_list crossing;  ///< The mesh edges in its way.
  crossing_ends ends;
  face_code_list pipe_faces;
  node_list spent_nodes;  ///< The Steiner nodes that it needed.

  fruitless_nodes unmovable_nodes;    ///< For `relocate_node`.
  fruitless_nodes unremovable_nodes;  ///< For `remove_steiner_nodes` to any target.

  // Scratch: none of it outlives a call of another operation.
  tet_list ball, old_tets, new_tets;
  edge_shell shell;
  node_list nodes;
  face_list faces;
  face_code_list codes;
  tet_block block;
  std::vector<double> qualities;
  edge_set seen_edges;
  edge_list spare_edges;
  std::vector<std::pair<double, std::size_t>> sort_keys;

  /// Whether the recovery may move or remove a node.
  bool is_free_node(node_id n) const { return !engine.hard.has_node(n) && !engine.is_box_node(n); }

  void keep_free_nodes(node_list& list) const {
    std::erase_if(list, [&](node_id n) { return !engine.in_mesh(n) || !is_free_node(n); });
  }

  bool has_edge(const edge2& e) { return find_tetra_with_edge(engine, e) != no_id; }
  bool has_face(const faceT3& f) { return find_tetra_with_face(engine, f) != no_id; }

  /// Replaces `old` by `block`, whose `qualities` are known, and lists the result in `new_tets`.
  bool commit(std::span<const tet_id> old) { return engine.replace_tetras(old, block, qualities, new_tets); }

  /// Whether all tets of `block` are usable; measures their `qualities`.
  bool block_is_valid() { return check_tetra_block_quality(engine.pos, block, quality_floor, qualities); }
};

/// Offers the items to `settle`, strictly in order, and drops those for which it answers true. Returns how many.
template <class Item, class Settle>
std::size_t settle_each(std::vector<Item>& list, Settle&& settle) {
  std::size_t kept = 0;
  for (const Item item : list) {
    if (!settle(item)) list[kept++] = item;
  }
  const std::size_t settled = list.size() - kept;
  list.resize(kept);
  return settled;
}

}  // namespace vx7::korvex
