// The boundary recovery: makes the hard edges and faces appear in a Delaunay mesh of their nodes.
#pragma once

#include "delaunay/delaunay_mgr.hpp"

namespace vx7::korvex {

/// The hard entities as the host gave them. An edge or a face may repeat a node.
struct hard_input {
  std::span<const faceT3> faces;
  std::span<const edge2> edges;
  std::span<const node_id> isolated_nodes;
};

struct recovery_options {
  node_budget steiner_budget = node_budget::unlimited();  ///< Using it up while edges are missing is an error.
  unsigned optim_level = 0;                               ///< The effort spent on taking Steiner nodes out again.
  bool random_nodes = true;  ///< Nodes may be scattered around an entity that resists, far beyond the hard nodes too.
};

/// Changes the mesh of the enclosing cube, all uncoloured, until it holds the entities of `engine.hard`, which were
/// registered from `input`. No hard node moves and no hard entity is split. Those that collide with others go to
/// `engine.intersecting`; those that merely resist are left missing.
///
/// Where flips are not enough, Steiner nodes are added, and taken out again as far as possible. `steiner_nodes` lists
/// those in the mesh, before and after.
void run_boundary_recovery(delaunay_mgr& engine, const hard_input& input, const recovery_options& options,
                           node_list& steiner_nodes);

}  // namespace vx7::korvex
