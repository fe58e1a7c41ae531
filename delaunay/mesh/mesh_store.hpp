#pragma once

#include "delaunay/geometry/primitives.hpp"
#include "delaunay/geometry/quality.hpp"
#include "delaunay/mesh/face_matcher.hpp"
#include "delaunay/search/node_octree.hpp"
#include "delaunay/tables/hard_entity_set.hpp"
#include "delaunay/tables/node_budget.hpp"
#include "delaunay/tables/stamp_marker.hpp"

namespace vx7::korvex {

/// The colour of a tet is the number of its subdomain, or one of these two.
using color_id = std::uint32_t;
inline constexpr color_id outside_color = 0xFFFFFFFF;  ///< Outside the domain, or not yet known to be inside.
inline constexpr color_id deleted_color = 0xFFFFFFFE;  ///< A free slot.

/// The connectivity of a tetrahedral mesh: all that a walk through it needs besides the coordinates.
struct tet_mesh {
  column_pool<tetra, node_id> tets;
  column_array<neighbor_set, tet_id> neighbors;
  column_array<color_id> colors;
  column_array<tet_id> node_tets;  ///< One tet at each node, `no_id` for a node that is not in the mesh.

  /// The number of tet slots, free ones included.
  tet_id tet_slots() const { return static_cast<tet_id>(tets.size()); }

  bool in_domain(tet_id t) const { return t < colors.size() && colors[t] < deleted_color; }
  bool is_deleted(tet_id t) const { return colors[t] == deleted_color; }

  tet_id tet_of(node_id n) const { return n < node_tets.size() ? node_tets[n] : no_id; }
  bool in_mesh(node_id n) const { return tet_of(n) != no_id; }

  faceT3 face_nodes(face_code f) const { return tetra_face_nodes(tets[f.tet()], f.side()); }
  edge2 edge_nodes(edge_code e) const { return tetra_edge_nodes(tets[e.tet], e.edge); }

  /// The node of the face's tet that is not on the face.
  node_id apex(face_code f) const { return tets[f.tet()][f.side()]; }

  /// The tet on the other side of a face, or `no_id`.
  tet_id across(face_code f) const { return neighbors[f.tet()][f.side()]; }

  /// The same face as seen from the tet across it, which must exist.
  face_code mirror(face_code f) const {
    const tet_id other = across(f);
    return {other, position_of(neighbors[other], f.tet())};
  }

  /// Whether the mesh is too small to gain from rehearsed walks.
  bool fits_in_cache() const { return tets.size() < 50'000; }

  /// Hints that a walk is about to reach `t`.
  void prefetch_tetra(tet_id t) const {
    tets.prefetch(t);
    neighbors.prefetch(t);
  }

  /// Points each node of a domain tet at the last such tet.
  void update_node_tetras();

  /// Called once in so many tets of a sweep over the whole mesh, and between the passes of one that makes several, so
  /// that the host is heard during a long one: the engine asks it then whether to stop, which the steps after the
  /// sweep heed.
  void (*sweep_callback)(const tet_mesh&) = nullptr;
  void sweep_step(std::size_t i) const {
    constexpr std::size_t tets_between_calls = 1 << 12;
    if ((i + 1) % tets_between_calls == 0) call_back();
  }
  void call_back() const {
    if (sweep_callback != nullptr) sweep_callback(*this);
  }
  /// `gridkit::change_indices` a slice at a time, with a call back after each.
  void change_indices(std::span<std::uint32_t> ids, std::span<const std::uint32_t> map) const;
};

/// The mesh under construction.
///
/// Every per-tet array has one entry per tet slot, every per-node array one per node slot. Ids are stable until a
/// compaction, and those that were freed are used again. Neighbours are mutual and list their common face in opposite
/// orientations. Running out of memory throws `std::bad_alloc`, after which the store is only fit to be destroyed.
class mesh_store : public tet_mesh {
 public:
  /// The stamp of a free slot, later than every pass.
  static constexpr std::uint32_t deleted_stamp = 0xFFFFFFFF;

  hard_entity_set hard;          ///< What the mesh must contain.
  hard_entity_set intersecting;  ///< Hard entities that collide with others and were given up.

  column_pool<vec3, double> pos;
  column_array<double> sizes;  ///< Target edge length at each node; 0 for none.
  column_array<double> qualities;

  /// The value of `pass` when each tet was written. A sweep that raises `pass` thus knows its own work.
  column_array<std::uint32_t> stamps;
  std::uint32_t pass = 0;

  /// The store counts the changes to its tets: a tet written, removed or measured again. A node cannot move without the
  /// tets at it being measured again, so a node whose ball has not changed since some count still has the same tets
  /// around it, met in the same order, with the same corners at the same places and the same qualities. Whatever
  /// renumbers or rebuilds the whole mesh changes every ball.
  std::uint64_t change_count() const { return change_count_; }
  bool ball_changed_since(node_id n, std::uint64_t count) const { return ball_changes_[n] > count; }

  /// Scratch of the topology queries, which therefore cannot be nested. The marks cover all nodes and all tets, in one
  /// range: a walk over nodes and a walk over tets need a stamp each.
  stamp_marker marks;
  tet_list work_stack;

  node_octree node_tree{pos};  ///< The repulsive points.

  node_id node_slots() const { return static_cast<node_id>(pos.size()); }
  sized_point sized_node(node_id n) const { return {pos[n], sizes[n]}; }
  double edge_length_ratio(node_id a, node_id b) const {
    return korvex::edge_length_ratio(sized_node(a), sized_node(b));
  }
  double edge_length_quality(node_id a, node_id b) const {
    return korvex::edge_length_quality(sized_node(a), sized_node(b));
  }

  // Hints of what is about to be read. The last three read the tet itself, which should have arrived by then.
  void prefetch_node(node_id n) const {
    pos.prefetch(n);
    sizes.prefetch(n);
  }
  void prefetch_corners(tet_id t) const {
    for (const node_id n : tets[t]) pos.prefetch(n);
  }
  void prefetch_surroundings(tet_id t) const {
    for (const node_id n : tets[t]) prefetch_node(n);
    for (const tet_id next : neighbors[t]) prefetch_tetra(next);
  }
  /// For a sweep that has come to `list[i]`: the tets far ahead, and the nodes of those half as far.
  void prefetch_ahead(std::span<const tet_id> list, std::size_t i) const {
    if (i + prefetch_distance >= list.size()) return;
    tets.prefetch(list[i + prefetch_distance]);
    for (const node_id n : tets[list[i + prefetch_distance / 2]]) prefetch_node(n);
  }

  /// Whether a tet was written, or deleted, since `pass` was last raised.
  bool is_new(tet_id t) const { return stamps[t] >= pass; }

  /// A node that is in no tet yet.
  node_id add_node(vec3 point, double size);
  /// Frees a node that no tet uses. Freeing it twice is harmless.
  void remove_node(node_id n) noexcept;

  /// A tet without neighbours; `node_tets` is the caller's business, here and in `remove_tetra`.
  tet_id new_tetra(const tetra& nodes, color_id color, double quality);
  void remove_tetra(tet_id t);

  /// Replaces the tets `old` by `block`, which has the qualities given, and lists the ids of the new tets in `ids`
  /// (not `old` itself). Fails, changing nothing, unless the faces of `block` pair up into just the surface of `old`.
  /// Volumes are the caller's business. A node that no new tet uses leaves the mesh but is not freed.
  bool replace_tetras(std::span<const tet_id> old, std::span<const tetra> block, std::span<const double> new_qualities,
                      tet_list& ids);
  /// The same where the tets `flat`, of no volume and given by their nodes, close the surface of `old` on the boundary
  /// of the mesh: their faces that the old tets do not have become faces of the boundary, which so takes another
  /// triangulation of a flat part of it.
  bool replace_tetras(std::span<const tet_id> old, std::span<const tetra> flat, std::span<const tetra> block,
                      std::span<const double> new_qualities, tet_list& ids);

  /// Replaces the tets `ids` by `star`, the cones from one new node over `faces`, their whole surface, which must touch
  /// all their nodes. Afterwards `ids[i]` is `star[i]`. Fails, changing nothing, unless that surface is a manifold.
  /// The qualities of the new tets are the caller's business: most are replaced again before anybody asks.
  bool star_tetras(tet_list& ids, std::span<const face_code> faces, std::span<const tetra> star);

  /// A face of a block of new tets, by the position of its tet in the block, and the face of the mesh across.
  struct block_link {
    face_code inner;
    face_code outer;
  };

  /// Adds `block`, tets of the colour given with the qualities given, beside the mesh, and lists their ids in `ids`.
  /// `across[i][side]` is the position in the block of the tet across that face of tet i, or `no_id`; `links` put
  /// faces of the block against faces of the mesh that have no tet across. Fails, changing nothing, unless each pair is
  /// one triangle seen from its two sides. Whether the new tets overlap the mesh elsewhere is the caller's business.
  bool attach_tetras(std::span<const tetra> block, std::span<const neighbor_set> across,
                     std::span<const block_link> links, std::span<const double> new_qualities, color_id color,
                     tet_list& ids);

  void clear_tetras();
  /// Takes as they stand the tets that were written into the arrays of tets all at once, a whole mesh measured: every
  /// ball changes.
  void adopt_tetras();
  /// As for any mesh, and every ball changes.
  void update_node_tetras();
  void remove_outside_tetras();

  /// Close the gaps that removals left, keeping the order. Octrees over the nodes are not updated.
  void compact_tetras();
  /// Returns the new id of each old node.
  node_list compact_nodes();

  /// Room for this many in all; false when it cannot be had.
  [[nodiscard]] bool reserve_tetras(std::size_t count);
  [[nodiscard]] bool reserve_nodes(std::size_t count);

  /// Recomputes `node_tets`, preferring tets of the domain.
  void rebuild_node_tetras();

  /// Recomputes `neighbors`. False, with no tet left a neighbour, when the tets do not form a conforming mesh.
  bool rebuild_neighbors();

  /// Fills `node_tree` with those of `points` that have a size and are not in the mesh.
  void rebuild_node_tree(std::span<const node_id> points);

  /// Measures every live tet and returns the lowest quality, 1 when there is none.
  double compute_qualities();
  void set_qualities(std::span<const tet_id> list, std::span<const double> values);

  /// Whether every listed tet, measured afresh, is above `threshold`. `values` receives the qualities up to the first
  /// that is not.
  bool check_tetras_quality(std::span<const tet_id> list, double threshold, std::vector<double>& values) const;

  /// 1 for an empty list.
  double min_stored_quality(std::span<const tet_id> list) const {
    double lowest = 1;
    for (const tet_id t : list) lowest = std::min(lowest, qualities[t]);
    return lowest;
  }

  /// Over the tets of the domain; 0 when there is none.
  double min_quality() const;
  double volume6() const;
  std::size_t domain_tet_count() const;

  std::size_t nodes_in_mesh() const;
  node_budget remaining_nodes(std::uint32_t limit) const;

 private:
  bool link_block(std::span<const tet_id> old, std::span<const tetra> flat, std::span<const tetra> block);
  bool link_star(std::span<const face_code> faces, std::span<const tetra> star);
  /// Pairs the faces of `block` with each other and with the faces of the old tets in `matcher_`, each seen from the
  /// side where a new tet may have it, whose face of the mesh across is `outer_of(number)`, if any.
  template <class OuterOf>
  bool link_new_faces(std::span<const tetra> block, OuterOf&& outer_of);
  void write_tetras(tet_list& ids, std::span<const tetra> block);
  void connect_written(std::span<const tet_id> ids, std::span<const tetra> block);
  void count_change(const tetra& nodes);
  void count_change_everywhere();

  std::vector<bool> free_nodes_;
  std::uint64_t change_count_ = 0;
  column_array<std::uint64_t> ball_changes_;  ///< The count of the last change to the ball of each node.

  // A commit first works out its links, by position in the block, and only then touches the mesh.
  std::vector<neighbor_set> new_neighbors_;
  std::vector<block_link> outer_links_;
  face_matcher matcher_;
  cone_matcher cones_;
};

/// A node made for a change that may be refused. It is freed at the end of the scope unless it has entered the mesh.
class trial_node {
 public:
  trial_node(mesh_store& store, const sized_point& p) : store_(store), id_(store.add_node(p.point, p.size)) {}
  trial_node(const trial_node&) = delete;
  trial_node& operator=(const trial_node&) = delete;
  ~trial_node() {
    if (!store_.in_mesh(id_)) store_.remove_node(id_);
  }

  node_id id() const { return id_; }

 private:
  mesh_store& store_;
  node_id id_;
};

}  // namespace vx7::korvex
