#pragma once

#include "delaunay/delaunay_mgr.hpp"
#include "mesher/refine/pass_mesh.hpp"
#include "mesher/refine/refine_context.hpp"

namespace vx7::korvex {

/// The border between the part of a mesh that is still to be refined and the rest.
///
/// A tet is *open* while it has an edge that is too long and not hard. It is *closed* when it has none, lies outside
/// the domain, or was on the front during a pass that left it unchanged. The front consists of the faces by which open
/// tets touch closed ones, and at first also of the hard faces between open tets.
///
/// While the closed tets are locked against the insertions, the mesh may change between two passes only in its open
/// tets, and a pass need look at no others. Once the lock is lifted, the insertions list the tets they write.
class refinement_front {
 public:
  refinement_front(delaunay_mgr& engine, refine_context& context) : engine_(engine), context_(context) {}

  /// Catches up with the insertion of `new_nodes` and gives them their final sizes. Raises `mesh_store::pass`, by which
  /// the next call knows what was written in between.
  void prepare_refine_pass(std::span<const node_id> new_nodes);

  /// As faces of the open tets, by increasing smallest node.
  const face_code_list& faces() const { return faces_; }

  /// Holds no free slot at the start of a pass, so that it can lock the closed tets against an insertion without
  /// locking the new ones. Once the lock is lifted, a pass may free closed slots, as its 3-2 flips do; their bits stay
  /// until the next pass.
  const bit_set& closed_tets() const { return closed_tets_; }

  /// What the insertions of a pass must not enter: the closed tets, or once the lock is lifted those outside the
  /// domain.
  const bit_set& locked_tets() const { return lock_lifted_ ? outside_tets_ : closed_tets_; }

  /// Lets the insertions rewrite closed tets from now on, for the rest of the run. They must then append the ids of
  /// the tets they write to `written_tets`.
  void lift_lock();
  bool lock_lifted() const { return lock_lifted_; }
  /// Where the insertions list the tets they write; null while the lock holds.
  tet_list* written_tets() { return lock_lifted_ ? &written_tets_ : nullptr; }

  /// With `refine_context::long_edge_flag`, the long edges of the tets that were given up.
  const edge_value_map& long_edges() const { return long_edges_; }

 private:
  struct keyed_face {
    node_id smallest_node;
    face_code face;

    friend auto operator<=>(const keyed_face&, const keyed_face&) = default;
  };

  bool is_closed(tet_id t) const { return t == no_id || closed_tets_.contains(t); }

  std::span<const tet_id> update_active_tets();
  void close_new_tets(std::span<const tet_id> new_tets);
  void give_up_old_front();
  void mark_coarse_tets(std::span<const tet_id> new_tets);
  void mark_coarse_tets_in_background(std::span<const tet_id> new_tets);
  void collect_front_faces();

  delaunay_mgr& engine_;
  refine_context& context_;

  tet_list active_tets_;  ///< The open tets, and those that the present pass has closed.
  bit_set closed_tets_;
  face_code_list faces_;
  edge_value_map long_edges_;
  bool hard_front_ = true;  ///< Whether there may still be a hard face between open tets.

  bool lock_lifted_ = false;
  bit_set outside_tets_;  ///< As of the lift. No insertion enters them, so they stay what they are.
  tet_list written_tets_;

  // The slots as of the last pass. New tets are in these free ones, beyond them all, in place of open tets, or, once
  // the lock is lifted, in place of closed ones.
  tet_id known_slots_ = 0;
  tet_list free_slots_;

  pass_mesh pass_mesh_;
  std::vector<keyed_face> keyed_faces_;
};

}  // namespace vx7::korvex
