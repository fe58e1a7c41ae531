#pragma once

#include <optional>

#include "delaunay/mesh/mesh_store.hpp"

namespace vx7::korvex {

/// Which hard entities an insertion must leave in the mesh.
enum class insertion_mode { free, keep_faces, keep_faces_and_edges };

/// The tets that a new node will replace, and the tets that it will form with their surface.
class insertion_cavity {
 public:
  explicit insertion_cavity(mesh_store& store) : store_(store) {}

  node_id node = no_id;
  tet_list tets;
  face_code_list faces;  ///< The surface, as faces of `tets`.
  tet_block star;        ///< The cone from `node` over each face.

  /// Takes tets out of `tets`, which must be distinct, until the node sees every face of the surface, the surface is a
  /// sphere, and no node nor any hard entity that `mode` protects is inside. Fills `faces` and `star`. False, with
  /// everything empty, when there is no such cavity. Uses the store's marks; the mesh is not changed.
  bool make_cavity_star_shaped(insertion_mode mode);

 private:
  /// What `check_cavity_topology` found. An invalid cavity may be saved when it has an `inner_node` to expose.
  struct topology {
    bool valid;
    node_id inner_node = no_id;
  };

  // While the cavity is corrected, its tets are the marked ones.
  bool contains(tet_id t) const { return t != no_id && store_.marks.is_marked(t); }
  double cone_quality(face_code f) const;
  bool is_above(const tetra& t, double quality) const;

  void cut_cavity_at_hard_faces();
  void collect_boundary();
  void drop_hidden_faces();
  void rebuild_cavity_boundary();
  std::optional<edge2> cavity_deletes_hard_edge();
  topology check_cavity_topology();
  void list_surface_edges();
  tet_id pick_tetra_with(const edge2& nodes) const;

  mesh_store& store_;
  sorted_edge_set cavity_edges_;
  tet_list dropped_;
  bool doubtful_ = false;  ///< Whether some cone may be nearly flat.
};

}  // namespace vx7::korvex
