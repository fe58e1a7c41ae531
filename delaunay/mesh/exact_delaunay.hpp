// The Delaunay mesh of a point set, every sign of it exact.
#pragma once

#include <functional>

#include "delaunay/mesh/numbering.hpp"
#include "delaunay/tables/random.hpp"

namespace vx7::korvex {

/// The Delaunay mesh of some of the nodes of `pos`, grown by insertion. Every orientation and sphere test is exact, and
/// ties on a sphere are broken by the node ids as `perturbed_in_sphere_sign` breaks them, so that a set of nodes has
/// one mesh, whatever the order in which they come and however flat, thin or regular they are. Beyond each face of the
/// hull it has a tet whose fourth corner is `infinite`, seen from which the face has its normal outwards: a node
/// outside the hull is inserted as one inside is. Freed tet ids are used again.
class exact_delaunay {
 public:
  /// The corner that every tet outside the hull has.
  static constexpr node_id infinite = no_id - 1;

  explicit exact_delaunay(point_span pos);

  /// Adds a node, which then has a tet, unless it is at the very place of one that has, or every node so far lies on
  /// one plane: those wait for the first that does not. `near` is a node of the mesh near it, where the search for it
  /// starts, or `no_id`.
  void insert(node_id n, node_id near = no_id);
  /// Makes room for the tets of a mesh of so many nodes.
  void reserve(std::size_t node_count);

  bool contains(node_id n) const { return node_tets_[n] != no_id; }
  /// For a node that was left out, the node of the mesh at its place; else `no_id`.
  node_id twin_of(node_id n) const { return twins_[n]; }
  /// A tet at a node of the mesh.
  tet_id tet_of(node_id n) const { return node_tets_[n]; }

  /// The tet that has the face in this orientation, its normal pointing into it; `no_id` when it is no face.
  tet_id tet_with_face(const faceT3& f) const;

  /// Whether no node of the mesh lies beyond the plane of a face of its nodes, on the side away from its normal: the
  /// face is then on the hull. Its first corner must be in the mesh.
  bool is_on_hull(const faceT3& f) const;

  tet_id tet_slots() const { return static_cast<tet_id>(cells_.size()); }
  bool is_free(tet_id t) const { return cells_[t].nodes[0] == no_id; }
  bool is_finite(tet_id t) const { return !holds(cells_[t].nodes, infinite); }
  const tetra& nodes(tet_id t) const { return cells_[t].nodes; }
  /// Across each side, as in the kernel's numbering.
  const std::array<tet_id, 4>& neighbors(tet_id t) const { return cells_[t].neighbors; }

 private:
  /// A face of a cavity: side `side` of tet `tet`, which the new node joins.
  struct cavity_face {
    tet_id tet;
    unsigned side;
  };

  void start(const tetra& first);
  void insert_in_mesh(node_id n, node_id near);
  tet_id locate(node_id n, tet_id start);
  bool in_conflict(tet_id t, node_id n) const;
  int orientation(const tetra& t) const;
  void grow_cavity(node_id n, tet_id first);
  void fill_cavity(node_id n);
  /// Pairs the faces of the new tets at `apex` with each other.
  void link_around(node_id apex, std::span<const tet_id> ids);
  tet_id new_slot();
  std::uint32_t next_query_stamp() const;
  /// The tets at a node of the mesh, the first of them `tet_of(n)`; each ends the walk when `stop` returns true.
  template <class Stop>
  tet_id find_in_star(node_id n, Stop&& stop) const;

  point_span pos_;
  /// A tet, the tets across its sides, and the stamp of the last insertion that found it in or out of its cavity: what
  /// an insertion reads together.
  struct cell {
    tetra nodes;
    std::array<tet_id, 4> neighbors;
    std::uint32_t mark;
  };
  std::vector<cell> cells_;
  std::vector<tet_id> free_;
  std::vector<tet_id> node_tets_;
  node_list twins_;
  tet_id last_ = no_id;  ///< A tet made last, where a search starts by default.

  /// Until the mesh has a tet: nodes that span a point, a line and a plane, and those that wait.
  node_list basis_;
  node_list waiting_;

  // Scratch of an insertion.
  std::uint32_t stamp_ = 0;
  tet_list cavity_;
  std::vector<cavity_face> boundary_;
  tet_list new_ids_;
  /// The tet to be made over a face of the cavity, the tet behind that face, and the side by which that tet sees it.
  struct cone_to_make {
    tetra nodes;
    unsigned side;
    tet_id outer;
    unsigned back;
  };
  std::vector<cone_to_make> cones_;
  random_sides sides_;
  struct edge_half {
    std::uint64_t edge;
    tet_id tet;
    unsigned side;
    std::uint32_t stamp;
  };
  std::vector<edge_half> edge_table_;
  std::uint32_t edge_stamp_ = 0;

  // Scratch of the queries, which mark the tets that they have met.
  mutable std::vector<std::uint32_t> query_marks_;
  mutable std::uint32_t query_stamp_ = 0;
  mutable tet_list star_;
};

/// The nodes in an order of insertion that keeps the searches short and the mesh's work near the least that random
/// orders give: rounds of doubling size, drawn at random, each sorted along a curve through space. `stop()` is asked
/// between steps of a millisecond or so; once it says so, the order is left as it is.
node_list insertion_order(
    point_span pos, node_list nodes, const std::function<bool()>& stop = [] { return false; });

}  // namespace vx7::korvex
